/*
 * Checks conversions between UTF-8, Big5 and UTF-16, the decoding of HTML references, and the
 * removal of path characters from Big5 and UTF-16 text. Tables of cases feed the parameterized
 * suites, which compare each result byte for byte with a written one, while plain tests cover
 * length limits, malformed input and concurrent calls. The Big5 constants are spelled as raw bytes
 * so that expected values do not depend on the converters under test. The reference decoder gets a
 * second check: random texts go through it and through a slow multi-pass model, and both must
 * agree.
 */
#include "base/TextDecoding.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace tarvo {
namespace {

using namespace std::string_literals;

// Big5 bytes of a few characters used below.
const std::string kZhong = "\xA4\xA4";  // 中
const std::string kWen = "\xA4\xE5";    // 文
const std::string kGong = "\xA5\x5C";   // 功, second byte is the byte of '\'
const std::string kXu = "\xB3\x5C";     // 許, second byte is the byte of '\'
const std::string kYi = "\xA4\x7C";     // 弋, second byte is the byte of '|'

// One UTF-8 input with the result expected from each converter. The two can differ: a Thai letter
// is '?' in Big5 but stays itself in UTF-16, whereas malformed bytes become '?' in both.
struct Utf8Case {
    const char* name;
    std::string utf8;
    std::string big5;
    std::u16string wide;
};

class Utf8Conversion : public testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Conversion, ToBig5AndToWide) {
    const auto& c = GetParam();
    EXPECT_EQ(Utf8ToBig5(c.utf8), c.big5);
    EXPECT_EQ(Utf8ToWide(c.utf8), c.wide);
}

// Inputs holding a NUL need the s suffix, since a plain literal would end at the NUL when it
// becomes a std::string. "\x80" and "b" are separate literals because a hex escape takes in every
// hex digit after it. A cut-off, overlong or out-of-range sequence gives one '?' as a whole, but
// FF FE gives two, as neither byte can start a sequence.
INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8Conversion,
    testing::Values(Utf8Case{"Empty", "", "", u""},
                    Utf8Case{"Ascii", "abc 123", "abc 123", u"abc 123"},
                    Utf8Case{"Chinese", "中文a", kZhong + kWen + "a", u"中文a"},
                    Utf8Case{"EuroSignIsInCp950", "€", "\xA3\xE1", u"€"},
                    Utf8Case{"ThaiIsNotInBig5", "aกb", "a?b", u"aกb"},
                    Utf8Case{"AccentedLatinIsNotInBig5", "é", "?", u"é"},
                    Utf8Case{"AstralCharIsOneQuestionMark", "x😀y", "x?y", u"x😀y"},
                    Utf8Case{"StopsAtNul", "ab\0中"s, "ab", u"ab"},
                    Utf8Case{"NulFirst", "\0abc"s, "", u""},
                    Utf8Case{"StrayContinuationByte",
                             "a\x80"
                             "b",
                             "a?b", u"a?b"},
                    Utf8Case{"ByteThatNeverStartsASequence", "\xFF\xFE", "??", u"??"},
                    Utf8Case{"TruncatedAtEnd", "a\xE4\xB8", "a?", u"a?"},
                    Utf8Case{"TruncatedBeforeAscii", "\xE4\xB8x", "?x", u"?x"},
                    Utf8Case{"TruncatedBeforeGoodChar", "\xE4中", "?" + kZhong, u"?中"},
                    Utf8Case{"OverlongSlash", "\xC0\xAF", "?", u"?"},
                    Utf8Case{"OverlongThreeBytes", "\xE0\x80\xAF", "?", u"?"},
                    Utf8Case{"EncodedSurrogate", "\xED\xA0\x80z", "?z", u"?z"},
                    Utf8Case{"AboveU10FFFF", "\xF4\x90\x80\x80", "?", u"?"}),
    [](const auto& info) { return std::string(info.param.name); });

// The limit is inclusive and counts input bytes, not characters or output bytes.
TEST(Utf8ConversionLimit, SixThousandOneHundredFortyFourBytesAreConverted) {
    std::string ascii(kConversionLimit, 'a');
    EXPECT_EQ(Utf8ToBig5(ascii), ascii);
    EXPECT_EQ(Utf8ToWide(ascii).size(), kConversionLimit);

    std::string chinese;
    while (chinese.size() < kConversionLimit)
        chinese += "中";  // 3 bytes each, 6144 = 3 * 2048
    // The loop only stops at or above the limit, so this confirms that it landed exactly on it.
    // 2048 characters of two Big5 bytes then give 4096, and the last two bytes show that the final
    // character was not cut.
    ASSERT_EQ(chinese.size(), kConversionLimit);
    std::string big5 = Utf8ToBig5(chinese);
    ASSERT_EQ(big5.size(), 4096u);
    EXPECT_EQ(big5.substr(4094), kZhong);
}

TEST(Utf8ConversionLimit, OneByteMoreGivesTheMarkers) {
    std::string ascii(kConversionLimit + 1, 'a');
    EXPECT_EQ(Utf8ToBig5(ascii), "0");
    EXPECT_EQ(Utf8ToWide(ascii), u"FAIL_OUT_OF_RANGE");

    // The limit counts the whole input, also what stands after a NUL.
    std::string withNul = "ab" + std::string(1, '\0') + std::string(kConversionLimit, 'c');
    // The input is 2 + 1 + 6144 = 6147 bytes. If the length were taken up to the NUL, the result
    // would be "ab".
    EXPECT_EQ(Utf8ToBig5(withNul), "0");
    EXPECT_EQ(Utf8ToWide(withNul), u"FAIL_OUT_OF_RANGE");
}

// Starting from Big5, bad bytes become U+FFFD rather than '?', and a NUL is converted like any
// other character instead of ending the text.
TEST(EdgeConversions, Big5ToWide) {
    EXPECT_EQ(Big5ToWide(""), u"");
    EXPECT_EQ(Big5ToWide(kZhong + kWen + "x" + kGong), u"中文x功");
    EXPECT_EQ(Big5ToWide("a\0b"s), u"a\0b"s);
    // Bytes that form no character: a pair that maps to nothing is one bad character, a lead
    // byte without a usable second byte is bad alone and what follows is read normally.
    EXPECT_EQ(Big5ToWide("\x81\x40"
                         "a"),
              u"\uFFFDa");
    EXPECT_EQ(Big5ToWide("\x81 a"), u"\uFFFD a");
    EXPECT_EQ(Big5ToWide("a\xFF"
                         "b"),
              u"a\uFFFDb");
    // A lead byte with nothing after it is one bad character, and the conversion must not read
    // past the end.
    EXPECT_EQ(Big5ToWide("a" + kZhong.substr(0, 1)), u"a\uFFFD");
}

TEST(EdgeConversions, WideToBig5) {
    EXPECT_EQ(WideToBig5(u""), "");
    EXPECT_EQ(WideToBig5(u"中文x"), kZhong + kWen + "x");
    EXPECT_EQ(WideToBig5(u"aกb😀c"), "a?b?c");
    // The emoji is two UTF-16 units but gives one mark, so three characters give three marks.
    EXPECT_EQ(WideToBig5(u"ก😀ก"), "???");
    // Lone surrogates are one bad character each.
    EXPECT_EQ(WideToBig5(std::u16string{u'a', char16_t(0xD800), u'b', char16_t(0xDC00)}), "a?b?");
}

TEST(EdgeConversions, Utf8AndBig5HaveNoLengthLimit) {
    std::string utf8;
    std::string big5;
    for (int i = 0; i < 5000; ++i) {
        utf8 += "中a";
        big5 += kZhong + "a";
    }
    // The input is 5000 * 4 = 20000 bytes, well above the limit of the bounded converters.
    EXPECT_EQ(Utf8ToBig5Unbounded(utf8), big5);
    EXPECT_EQ(Big5ToUtf8(big5), utf8);
    EXPECT_EQ(Big5ToUtf8("x\xFF"), "x\xEF\xBF\xBD");  // U+FFFD
    EXPECT_EQ(Utf8ToBig5Unbounded("ก\xC0\xAF"), "??");
}

TEST(EdgeConversions, Big5OfFixedTexts) {
    EXPECT_EQ(Big5("中文"), kZhong + kWen);
    EXPECT_EQ(Big5("相簿列表完成."), Utf8ToBig5Unbounded("相簿列表完成."));
    EXPECT_EQ(Big5ToUtf8(Big5("錯誤：regex屬性值不得為空白!")), "錯誤：regex屬性值不得為空白!");
}

TEST(EdgeConversions, ThreadsConvertAtTheSameTime) {
    std::string utf8;
    // Nine bytes a round make 1800, below the limit, so real conversions are compared and not the
    // out-of-range marker.
    for (int i = 0; i < 200; ++i)
        utf8 += "相簿ก";
    const std::string expected = Utf8ToBig5(utf8);
    std::vector<std::thread> threads;
    std::vector<int> failures(4, 0);
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop goes on changing it. Each thread writes only its
        // own element of a vector that is never resized, so the counts need no lock and are read
        // after the joins.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 300; ++i) {
                if (Utf8ToBig5(utf8) != expected)
                    ++failures[t];
                if (Big5ToUtf8(expected).empty())
                    ++failures[t];
            }
        });
    }
    for (auto& th : threads)
        th.join();
    for (int f : failures)
        EXPECT_EQ(f, 0);
}

struct TextCase {
    const char* name;
    std::string in;
    std::string out;
};

class HtmlEntities : public testing::TestWithParam<TextCase> {};

TEST_P(HtmlEntities, Decode) {
    EXPECT_EQ(DecodeHtmlEntities(GetParam().in), GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HtmlEntities,
    testing::Values(TextCase{"Plain", "no refs", "no refs"},
                    TextCase{"All", "&lt;b&gt; &quot;x&quot; &#039;y&#039; &amp;",
                             "<b> \"x\" 'y' &"},
                    TextCase{"AmpThenLt", "&amp;lt;", "<"},
                    TextCase{"AmpThenAmp", "&amp;amp;", "&"},
                    TextCase{"DeeplyNestedAmp", "&amp;amp;amp;gt;", ">"},
                    TextCase{"ProducedByAmpJoinsOnTheLeft", "&&amp;gt;", "&>"},
                    TextCase{"QuotWithoutSemicolon", "&quotx", "\"x"},
                    TextCase{"AmpThenQuotWithoutSemicolon", "&amp;quot", "\""},
                    TextCase{"GtWithoutSemicolonStays", "a&gt b", "a&gt b"},
                    TextCase{"OtherRefsStay", "&nbsp;&#39;&#65;&apos;", "&nbsp;&#39;&#65;&apos;"},
                    TextCase{"Big5Kept", kGong + "&amp;" + kXu, kGong + "&" + kXu}),
    [](const auto& info) { return std::string(info.param.name); });

// The decoding as six passes, each replacing the first occurrence again and again until none is
// left: the plain statement of the result, kept to check the one-walk decoder against.
std::string DecodeHtmlEntitiesByPasses(std::string_view text) {
    std::string out(text);
    // The order matters. "&amp;" goes first, so the '&' it yields can still start another
    // reference: "&amp;lt;" becomes "&lt;", then "<". "&quot;" goes before "&quot", which would
    // otherwise leave the semicolon behind.
    const std::pair<std::string_view, std::string_view> passes[] = {
        {"&amp;", "&"},   {"&gt;", ">"}, {"&#039;", "'"},
        {"&quot;", "\""}, {"&lt;", "<"}, {"&quot", "\""}};
    for (const auto& [from, to] : passes) {
        // Searching again from the start lets a new '&' join what follows it: "&amp;amp;" becomes
        // "&amp;", then "&". Each replacement shortens the text, so the loop ends.
        for (std::size_t at = out.find(from); at != std::string::npos; at = out.find(from))
            out.replace(at, from.size(), to);
    }
    return out;
}

TEST(HtmlEntitiesFuzz, SameAsRepeatedPasses) {
    // Pieces of references, whole ones and stray characters, so that random joins build nested
    // and broken references; plus plain random bytes over the characters the references use.
    const std::string_view pieces[] = {
        "&",     "amp;",  "&amp;", "&amp",  "gt;", "&gt;", "&gt", "lt;",      "&lt;", "quot",
        "quot;", "&quot", "#039;", "&#039", ";",   "a",    "x",   "\xA5\x5C", "&#39;"};
    const std::string_view letters = "&amp;gtlquo#039x";
    std::mt19937 rng(20240611);
    // The fixed seed repeats the same texts on every run. Even rounds join up to 23 pieces, odd
    // rounds up to 23 single characters.
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        const int length = static_cast<int>(rng() % 24);
        for (int k = 0; k < length; ++k) {
            if (round % 2 == 0)
                text += pieces[rng() % std::size(pieces)];
            else
                text += letters[rng() % letters.size()];
        }
        ASSERT_EQ(DecodeHtmlEntities(text), DecodeHtmlEntitiesByPasses(text)) << text;
    }
}

class BadPathChars : public testing::TestWithParam<TextCase> {};

TEST_P(BadPathChars, Remove) {
    EXPECT_EQ(RemoveBadPathChars(GetParam().in), GetParam().out);
}

// Bytes are read in pairs after a lead byte, so A5 5C 2F B3 5C loses only the 2F: both 5C bytes
// are second halves of characters. After the full pair A4 A4, a 5C stands alone and is removed. 80
// is no lead byte, so the '|' after it goes too.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadPathChars,
    testing::Values(TextCase{"SlashAndColon", "ab/cd:ef", "abcdef"},
                    TextCase{"OnlyBadChars", "\\/:*?<>|\\\\//", ""}, TextCase{"Empty", "", ""},
                    TextCase{"TrailByteBackslashKept", kGong + "/" + kXu, kGong + kXu},
                    TextCase{"TrailBytePipeKept", "|" + kYi + "|", kYi},
                    TextCase{"AsciiBackslashAfterBig5Removed", kZhong + "\\" + kWen, kZhong + kWen},
                    TextCase{"LeadBytePairsWithAnyByte", "\xA4/", "\xA4/"},
                    TextCase{"LoneLeadByteAtEnd", "a?\xA4", "a\xA4"},
                    TextCase{"ByteBelowLeadRange", "\x80|", "\x80"},
                    TextCase{"DotsAndQuotesStay", "a.b\"c'", "a.b\"c'"}),
    [](const auto& info) { return std::string(info.param.name); });

// In UTF-16 no pairing is needed: the removed characters are ASCII, and neither 功 nor the halves
// of a surrogate pair can equal one of them.
TEST(BadPathCharsWide, EachUnitOnItsOwn) {
    EXPECT_EQ(RemoveBadPathCharsW(u"a/b\\c:d*e?f<g>h|i"), u"abcdefghi");
    EXPECT_EQ(RemoveBadPathCharsW(u"功許|😀"), u"功許😀");
    EXPECT_EQ(RemoveBadPathCharsW(u"\\/:*?<>|"), u"");
}

}  // namespace
}  // namespace tarvo
