/*
 * Checks how placeholders in a site profile are replaced, and how an album address template
 * becomes a pattern, reads a pasted address and yields an example hint. Replacement is tried first
 * on single strings through ReplaceAll, then on a whole plugin record through ReplaceInProfile,
 * whose member list is held against a separate list kept here. The address tests follow the same
 * path as the data: the pattern text from AlbumAddressPattern, that text compiled as a Pattern,
 * and the account and album that ParseAlbumAddressText takes from the match.
 */
#include "plugin/Placeholders.h"

#include "plugin/Pattern.h"
#include "plugin/Plugin.h"
#include "base/TextDecoding.h"

#include <gtest/gtest.h>

#include <string>

namespace tarvo {
namespace {

// The name becomes part of the generated test name, so it must be unique in its table and use only
// letters, digits and underscores.
struct ReplaceCase {
    const char* name;
    std::string text;
    std::string placeholder;
    std::string value;
    std::string expected;
};

class ReplaceAllCases : public testing::TestWithParam<ReplaceCase> {};

TEST_P(ReplaceAllCases, Replace) {
    const auto& c = GetParam();
    // ReplaceAll edits its first argument in place and the parameter is const, so the row's text
    // is copied first.
    std::string text = c.text;
    ReplaceAll(text, c.placeholder, c.value);
    EXPECT_EQ(text, c.expected);
}

// The rows fix a single pass from left to right that respects letter case. In NoOverlap, "aa" is
// taken at offset 0 and the search resumes at offset 2, where one "a" is left, giving "ba". An
// empty placeholder leaves the text as it is. The Big5 literals are split before the 7 because a
// hex escape would otherwise swallow that digit.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReplaceAllCases,
    testing::Values(
        ReplaceCase{"Every", "/%id%/x/%id%", "%id%", "bob", "/bob/x/bob"},
        ReplaceCase{"Adjacent", "%id%%id%", "%id%", "ab", "abab"},
        ReplaceCase{"None", "/x/", "%id%", "bob", "/x/"},
        ReplaceCase{"CapitalsNotReplaced", "%ID%/%Id%/%id%", "%id%", "u", "%ID%/%Id%/u"},
        ReplaceCase{"ValueWithPlaceholderInsertedOnce", "a%id%b", "%id%", "%id%%id%", "a%id%%id%b"},
        ReplaceCase{"EmptyValue", "a%id%b%id%", "%id%", "", "ab"},
        ReplaceCase{"EmptyPlaceholder", "abc", "", "X", "abc"},
        ReplaceCase{"EmptyText", "", "%id%", "X", ""},
        ReplaceCase{"NoOverlap", "aaa", "aa", "b", "ba"},
        // Deleting the placeholder joins "%i" and "d%" into a new one; the search goes on after
        // the inserted (empty) value, so it stays.
        ReplaceCase{"JoinIsNotSearchedAgain", "%i%id%d%", "%id%", "", "%id%"},
        ReplaceCase{"Big5Bytes", "\xA5\x5C%book%\xA5\x5C", "%book%", "7",
                    "\xA5\x5C"
                    "7\xA5\x5C"}),
    [](const auto& info) { return std::string(info.param.name); });

// A picture address found on a page can be megabytes long and hold the replaced text at every
// few bytes; each replacement used to move the whole rest of the text.
TEST(ReplaceAllLong, EveryOccurrenceOfALongText) {
    // Both directions of length change are covered: each "a_s.jpg" shrinks from 7 bytes to 5, and
    // each "/p/" grows from 3 to 10, a million times over.
    std::string shrinking, shrunk, growing, grown;
    for (int k = 0; k < 1'000'000; ++k) {
        shrinking += "a_s.jpg";
        shrunk += "a.jpg";
        growing += "/p/";
        grown += "/wretch-p/";
    }
    ReplaceAll(shrinking, "_s.jpg", ".jpg");
    EXPECT_EQ(shrinking, shrunk);
    // The new value contains the searched "p" itself, so this also needs the search to go on after
    // the inserted text; starting again from its beginning would never end.
    ReplaceAll(growing, "p", "wretch-p");
    EXPECT_EQ(growing, grown);
}

// Every text member of the profile, written out here on its own so that a wrong entry in the
// substitution list shows up.
const std::vector<std::pair<const char*, std::string plugin::*>> kAllTextMembers = {
    {"Url", &plugin::Url},
    {"Referer", &plugin::Referer},
    {"Encode", &plugin::Encode},
    {"re_page", &plugin::re_page},
    {"Url_strPage_0", &plugin::Url_strPage_0},
    {"Url_strPage", &plugin::Url_strPage},
    {"re_book", &plugin::re_book},
    {"re_title", &plugin::re_title},
    {"re_pics", &plugin::re_pics},
    {"Url_sub", &plugin::Url_sub},
    {"re_title_sub", &plugin::re_title_sub},
    {"re_page_sub", &plugin::re_page_sub},
    {"Url_imgDl_home", &plugin::Url_imgDl_home},
    {"Referer_imgDl", &plugin::Referer_imgDl},
    {"Url_imgDl_page_0", &plugin::Url_imgDl_page_0},
    {"Url_imgDl_page_N", &plugin::Url_imgDl_page_N},
    {"Left_str_imgDl", &plugin::Left_str_imgDl},
    {"Right_str_imgDl", &plugin::Right_str_imgDl},
    {"Line_str_imgDl_delete_while", &plugin::Line_str_imgDl_delete_while},
    {"re_imgDl_title", &plugin::re_imgDl_title},
    {"Line_str_imgDl_filter", &plugin::Line_str_imgDl_filter},
    {"Image_Url_filter", &plugin::Image_Url_filter},
    {"Image_Url_replace_old", &plugin::Image_Url_replace_old},
    {"Image_Url_replace_new", &plugin::Image_Url_replace_new},
    {"Image_Url_replace_old_2", &plugin::Image_Url_replace_old_2},
    {"Image_Url_replace_new_2", &plugin::Image_Url_replace_new_2},
    {"re_Url_imgDl_home", &plugin::re_Url_imgDl_home},
    {"re_Url_imgDl_comb", &plugin::re_Url_imgDl_comb},
    {"re_Url_imgDl_home_str_home", &plugin::re_Url_imgDl_home_str_home},
    {"re_Url_imgDl_home_str_end", &plugin::re_Url_imgDl_home_str_end},
    {"re_Thumb_Url_imgDl", &plugin::re_Thumb_Url_imgDl},
    {"Referer_Thumb_imgDl", &plugin::Referer_Thumb_imgDl},
    {"Pwd_Url_post", &plugin::Pwd_Url_post},
    {"Pwd_Referer_post", &plugin::Pwd_Referer_post},
    {"Pwd_Header_str", &plugin::Pwd_Header_str},
};

TEST(ReplaceInProfile, EveryTextMemberButTheTwoLiterals) {
    plugin p;
    // Each member gets its own key as a prefix, so a value that landed in another member would
    // show up in the comparison below.
    for (const auto& [name, member] : kAllTextMembers)
        p.*member = std::string(name) + "=%spc%";
    // Both values differ from the defaults, so a reset of the members that hold no text would be
    // noticed.
    p.Cookie_method = 5;
    p.Pwd_Store_post = true;

    ReplaceInProfile(p, "%spc%", " ");

    for (const auto& [name, member] : kAllTextMembers) {
        std::string key = name;
        // These two keep "%spc%" as written, while the others end in one blank: "Url=%spc%"
        // becomes "Url= ".
        bool literal = key == "Encode" || key == "Line_str_imgDl_delete_while";
        EXPECT_EQ(p.*member, key + (literal ? "=%spc%" : "= ")) << key;
    }
    EXPECT_EQ(p.Cookie_method, 5);
    EXPECT_TRUE(p.Pwd_Store_post);
}

TEST(ReplaceInProfile, MembersInOrderWithoutRepeats) {
    // The list names each substitutable member once, in the order of the record.
    std::size_t next = 0;
    for (auto member : kSubstitutableMembers) {
        // The cursor moves forward only. A member that is repeated or comes too early lies behind
        // it, so this loop runs off the end and the assertion fails. Entries skipped on the way,
        // such as the two literals, are accepted here; the test above is the one that notices a
        // missing member.
        while (next < kAllTextMembers.size() && kAllTextMembers[next].second != member)
            ++next;
        ASSERT_LT(next, kAllTextMembers.size()) << "member out of order or repeated";
        ++next;
    }
}

struct EscapeCase {
    const char* name;
    std::string urlSub;
    std::string pattern;
};

class AlbumAddressPatternCases : public testing::TestWithParam<EscapeCase> {};

TEST_P(AlbumAddressPatternCases, Build) {
    EXPECT_EQ(AlbumAddressPattern(GetParam().urlSub), GetParam().pattern);
}

// Literal text is escaped, "%id%" becomes "(.+)" and "%book%" becomes "(\w+)". The groups stand in
// the order of the template, so in BookBeforeId group 1 is the album part.
INSTANTIATE_TEST_SUITE_P(
    Cases, AlbumAddressPatternCases,
    testing::Values(EscapeCase{"Typical", "http://a.com/show.php?id=%id%&b=%book%",
                               "http://a\\.com/show\\.php\\?id=(.+)&b=(\\w+)"},
                    EscapeCase{"EverySpecialChar", "$()*+.?[\\]^{|}",
                               "\\$\\(\\)\\*\\+\\.\\?\\[\\\\\\]\\^\\{\\|\\}"},
                    EscapeCase{"OtherPunctuationKept", "-_/:=&#%~!,;'\"<>@", "-_/:=&#%~!,;'\"<>@"},
                    EscapeCase{"BookBeforeId", "/%book%/%id%", "/(\\w+)/(.+)"},
                    EscapeCase{"CapitalsStayLiteral", "/%ID%/%Book%", "/%ID%/%Book%"},
                    EscapeCase{"HighBytesKept", "/\xA4\xA4\xFF/%id%", "/\xA4\xA4\xFF/(.+)"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AlbumAddressPattern, EscapedTemplateMatchesItselfLiterally) {
    // Big5 with a second byte that is the byte of '\' and '|', plus every special character.
    std::string literal = "http://x.tw/\xA5\x5C\xA4\x7C?a=(1)+[2]{3}^$*.|\\";
    // The template has no placeholder, so the pattern has no capture groups and group 0 is what
    // can be compared. The angle brackets around the subject show that the match is found inside
    // other text and takes in nothing beyond the literal.
    Pattern pattern(AlbumAddressPattern(literal));
    auto m = pattern.MatchOnce("<" + literal + ">");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->Group(0), literal);
    // With an unescaped dot, "a.b" would match "aXb".
    EXPECT_FALSE(Pattern(AlbumAddressPattern("a.b")).MatchOnce("aXb"));
}

// A match and usable values are two separate results: a template without placeholders can match
// and still have nothing to fill in, as in NoPlaceholderMatches.
struct ParseCase {
    const char* name;
    std::string urlSub;
    std::string pasted;
    bool matched;
    bool setsBoxes;
    std::string account;
    std::string album;
};

class ParseAlbumAddressCases : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseAlbumAddressCases, Parse) {
    const auto& c = GetParam();
    ParsedAlbumAddress r = ParseAlbumAddressText(c.urlSub, c.pasted);
    EXPECT_EQ(r.matched, c.matched);
    EXPECT_EQ(r.setsBoxes, c.setsBoxes);
    EXPECT_EQ(r.account, c.account);
    EXPECT_EQ(r.album, c.album);
}

const std::string kSub = "http://www.example.tw/album/album.php?id=%id%&book=%book%";

// Groups are assigned by position, not by placeholder name: "/%book%/%id%" on "/12/bob" gives
// account "12" and album "bob". A single group goes to the album, and the account then holds the
// text "NULL!". In SurroundingText the album stops at the blank after "7" because "\w+" cannot
// cross it.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseAlbumAddressCases,
    testing::Values(
        ParseCase{"AccountAndAlbum", kSub, "http://www.example.tw/album/album.php?id=alice&book=12",
                  true, true, "alice", "12"},
        ParseCase{"SurroundingText", kSub,
                  "see http://www.example.tw/album/album.php?id=bo.b&book=7 now", true, true,
                  "bo.b", "7"},
        ParseCase{"DotIsLiteral", kSub, "http://wwwXexample.tw/album/album.php?id=a&book=1", false,
                  false, "", ""},
        ParseCase{"QuestionMarkIsLiteral", kSub, "http://www.example.tw/album/album.phpid=a&book=1",
                  false, false, "", ""},
        ParseCase{"AlbumMustBeWordChars", kSub,
                  "http://www.example.tw/album/album.php?id=a&book=", false, false, "", ""},
        ParseCase{"BookBeforeIdGoesToAccount", "http://s.tw/%book%/%id%", "http://s.tw/12/bob",
                  true, true, "12", "bob"},
        ParseCase{"OnlyBook", "http://s.tw/a/%book%", "http://s.tw/a/77", true, true, "NULL!",
                  "77"},
        ParseCase{"OnlyId", "http://s.tw/%id%", "http://s.tw/carol", true, true, "NULL!", "carol"},
        ParseCase{"NoPlaceholderMatches", "http://s.tw/fixed", "http://s.tw/fixed", true, false, "",
                  ""},
        ParseCase{"NoMatch", kSub, "ftp://elsewhere", false, false, "", ""},
        ParseCase{"EmptyUrlSub", "", "anything", false, false, "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// The example shows "%id%" as USER and "%book%" as 7, while "%ID%" stays because letter case
// counts. An empty template leaves just the prefix.
TEST(AlbumAddressHint, PrefixThenExample) {
    std::string hint = AlbumAddressHint("http://s.tw/%id%/%book%/%ID%");
    // The hint is Big5 text, so it is converted before it is compared with the UTF-8 literal.
    EXPECT_EQ(Big5ToUtf8(hint), "輸入要下載的相簿網址          例:http://s.tw/USER/7/%ID%");
    EXPECT_EQ(Big5ToUtf8(AlbumAddressHint("")), "輸入要下載的相簿網址          例:");
}

}  // namespace
}  // namespace tarvo
