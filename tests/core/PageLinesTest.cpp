// Pages as lines: JSON turned into path=value lines, lines split before each tag, and the readers
// taking their lines from PageLines.

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/FileIO.h"
#include "base/JsonLines.h"
#include "base/TextDecoding.h"
#include "download/Extraction.h"
#include "plugin/PageLines.h"
#include "plugin/Pattern.h"
#include "plugin/Plugin.h"
#include "support/LocalSection.h"
#include "support/LocalSiteTest.h"
#include "support/RecordingReporter.h"
#include "support/TempDir.h"
#include "support/TestServer.h"
#include "web/AlbumInfoReader.h"
#include "web/AlbumListReader.h"
#include "web/RequestSetup.h"

using namespace tarvo;
using tarvo::test::TestServer;
using Lines = std::vector<std::string>;

// Checks how a page's bytes become the lines that a section's patterns search. The first tests
// take the two conversions alone: JSON into path=value lines, and a line split before each tag.
// The next ones check PageLines, which applies these as the section's keys ask and otherwise
// leaves the plain line split. The JsonSite tests then load such keys, serve pages from a local
// server and read albums through the list and album readers, which shows that the patterns work on
// the shaped lines.
TEST(JsonLines, PathsValuesAndEscapes) {
    struct Case {
        const char* name;
        std::string json;
        Lines lines;
    };
    // A path joins object keys with dots and puts array indexes in brackets, so the second tag of
    // the first album is "albums[0].tags[1]". Numbers keep their written form, so 1.50 keeps its
    // zero and a 30-digit number loses nothing. Keys are not escaped: "a.b" holding "[c]" gives
    // "a.b.[c]". A line break inside a value becomes a blank for each character, so "\r\n" leaves
    // two; that keeps one value on one line.
    const Case cases[] = {
        {"nested objects and arrays in document order",
         R"({"albums":[{"id":"hokkaido-2024","title":"Hokkaid\u014d","tags":["a","b"]},)"
         R"({"id":"x","cover":{"w":640}}],"next":"\/api\/albums?cursor=abc"})",
         {"albums[0].id=hokkaido-2024", "albums[0].title=Hokkaid\xC5\x8D", "albums[0].tags[0]=a",
          "albums[0].tags[1]=b", "albums[1].id=x", "albums[1].cover.w=640",
          "next=/api/albums?cursor=abc"}},
        {"numbers as written, words for the literals",
         R"({"i":-0,"f":1.50,"e":2E+10,"big":123456789012345678901234567890,)"
         R"("t":true,"n":null,"no":false})",
         {"i=-0", "f=1.50", "e=2E+10", "big=123456789012345678901234567890", "t=true", "n=null",
          "no=false"}},
        {"escapes and a surrogate pair",
         R"({"s":"q\"b\\s\/t\tu\u00e9\ud83d\ude00"})",
         {"s=q\"b\\s/t\tu\xC3\xA9\xF0\x9F\x98\x80"}},
        {"line breaks and zero bytes stay on the value's line",
         R"({"s":"one\ntwo\r\nthree\u0000four"})",
         {"s=one two  three four"}},
        {"keys with odd characters as they are",
         R"({"a.b":{"[c]":1},"":2,"x y\u00e9":3})",
         {"a.b.[c]=1", "=2", "x y\xC3\xA9=3"}},
        {"a top-level array", R"([1,[2,{"k":"v"}]])", {"[0]=1", "[1][0]=2", "[1][1].k=v"}},
        {"empty object and array give no line", R"({"a":{},"b":[],"c":1})", {"c=1"}},
        {"a scalar document", " \"text\" \n", {"=text"}},
        {"blanks around the document", " \r\n\t{ \"a\" : 1 } \n", {"a=1"}},
    };
    for (const Case& c : cases) {
        const std::optional<Lines> lines = JsonLines(c.json);
        // Stops the test before the dereference below. An empty result would still have a value,
        // as no lines and no JSON are different answers.
        ASSERT_TRUE(lines.has_value()) << c.name;
        EXPECT_EQ(*lines, c.lines) << c.name;
    }
}

TEST(JsonLines, NoJsonGivesNothing) {
    // Nesting of exactly kMaxJsonDepth is accepted. The result holds no lines, since the innermost
    // array is empty, but it does have a value.
    const std::string deepOk = std::string(kMaxJsonDepth, '[') + std::string(kMaxJsonDepth, ']');
    EXPECT_TRUE(JsonLines(deepOk).has_value());
    // One error rejects the whole text, also when it comes after a complete document, as in the
    // cases with an extra brace, a second object or a stray "x". No lines of the part before it
    // are handed out.
    const char* cases[] = {
        "",
        "   ",
        "<html><body>not json</body></html>",
        R"({"a":1)",
        R"({"a":1}})",
        R"({"a":1} {"b":2})",
        R"({"a":1} x)",
        R"({"a":01})",
        R"({"a":1.})",
        R"([12abc])",
        R"({"a":tru})",
        R"({a:1})",
        R"({"a":"\x"})",
        R"({"a":"\ud83d"})",        // a lone high surrogate
        "{\"a\":\"\xFF\"}",         // not UTF-8
        "{\"a\":\"line\nbreak\"}",  // a raw control character in a string
        "[1,]",
    };
    for (const char* json : cases)
        EXPECT_FALSE(JsonLines(json).has_value()) << json;
    // One level more than the accepted text above, and otherwise well formed, so the depth alone
    // is the reason for the refusal.
    const std::string tooDeep =
        std::string(kMaxJsonDepth + 1, '[') + std::string(kMaxJsonDepth + 1, ']');
    EXPECT_FALSE(JsonLines(tooDeep).has_value());
    // A million unclosed brackets. Code that went one call deeper for each could run out of stack,
    // so the text must be refused without following it all the way down.
    const std::string veryDeep = std::string(1'000'000, '[');
    EXPECT_FALSE(JsonLines(veryDeep).has_value());
}

TEST(SplitBeforeTags, Cases) {
    struct Case {
        std::string line;
        Lines pieces;
    };
    // Each "<" starts a new piece, and text before the first one is a piece of its own. A line
    // that begins with "<" gets no empty piece in front, while an empty line still gives one empty
    // piece, so no line is lost.
    const Case cases[] = {
        {"<a><b>x</b>", {"<a>", "<b>x", "</b>"}},
        {"text<a>more", {"text", "<a>more"}},
        {"no tags", {"no tags"}},
        {"", {""}},
        {"<", {"<"}},
        {"<<", {"<", "<"}},
        {"x<", {"x", "<"}},
    };
    for (const Case& c : cases) {
        // Starts with an entry already in place to show that the function appends and leaves
        // earlier lines alone.
        Lines out{"before"};
        AppendSplitBeforeTags(c.line, out);
        Lines expected{"before"};
        expected.insert(expected.end(), c.pieces.begin(), c.pieces.end());
        EXPECT_EQ(out, expected) << c.line;
    }
    // A hostile line: the pieces stop at the bound and the rest stays whole in the last one.
    const std::string hostile(kMaxTagPieces + 10, '<');
    Lines out;
    AppendSplitBeforeTags(hostile, out);
    ASSERT_EQ(out.size(), kMaxTagPieces);
    EXPECT_EQ(out.back(), std::string(11, '<'));
}

namespace {

// Builds a section without a registry or a server. Each key is looked up by name in kExtraKeys and
// its value stored through the member pointer found there. A name that is not in the table is
// dropped silently, so a misspelled key in a test acts like an absent one.
plugin Section(std::map<std::string, std::string> extras) {
    plugin p;
    for (const auto& [key, value] : extras) {
        for (const ExtraKey& k : kExtraKeys) {
            if (key == k.name)
                p.extras.*k.member = value;
        }
    }
    return p;
}

}  // namespace

TEST(PageLines, WithoutTheKeysTheLinesOfToday) {
    // The second body is given its length, 13, because a string built from the bare literal would
    // end at the zero byte.
    const std::string bodies[] = {
        "a\r\nb\nc\rd\r\n\r\ne",
        std::string("one\0two\nthree", 13),
        "<a><b>\n{\"x\":1}\n",
        "",
        "\n\n",
    };
    const plugin p;
    for (const std::string& body : bodies) {
        EXPECT_EQ(PageLines(body, p), SplitLines(body));
        // With ZeroByte::EndsText the lines must equal those of PageBufferLines. In the joined
        // pages below, the zero byte after "d" ends the whole text, so the third page's "f" is
        // missing too.
        EXPECT_EQ(PageLines(body, p, {}, ZeroByte::EndsText), PageBufferLines(body));
    }
    // Pages read as one text run on into each other, as they always did.
    EXPECT_EQ(PagesLines({"a\nb", std::string("c\nd\0e", 5), "f"}, p, {}, ZeroByte::EndsText),
              (Lines{"a", "bc", "d"}));
    EXPECT_FALSE(ShapesPageLines(p));
}

TEST(PageLines, KeysShapeTheLines) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> keys;
        std::string body;
        Lines lines;
        // True where text expected to be JSON could not be read as such; the log must then hold
        // exactly one line.
        bool logged;
    };
    // The pattern used on this line captures the object alone, yet the whole line is replaced,
    // script tags included.
    const std::string state = "<script>window.__STATE__ = {\"a\":[1,\"x\"]};</script>";
    // The two kinds of failure differ: a whole page that is no JSON gives no lines, while a state
    // that is no JSON leaves its line in place. Where the state stands twice, the first is
    // replaced and the second stays. In the last case the split comes first, so "</script>" is
    // already a line of its own and survives the replacement.
    const Case cases[] = {
        {"the whole page is JSON",
         {{"Page_json", "true"}},
         "{\"a\":{\"b\":\"<i>\"}}\r\n",
         {"a.b=<i>"},
         false},
        {"a page that is no JSON gives no line",
         {{"Page_json", "true"}},
         "<html>\n</html>",
         {},
         true},
        {"any other word leaves the page as it is",
         {{"Page_json", "TRUE"}},
         "{\"a\":1}",
         {"{\"a\":1}"},
         false},
        {"a script's state takes its line's place",
         {{"re_Page_json", "__STATE__ = (\\{.*\\});"}},
         "<html>\n" + state + "\n" + state + "\n</html>",
         {"<html>", "a[0]=1", "a[1]=x", state, "</html>"},
         false},
        {"a state that is no JSON leaves its line",
         {{"re_Page_json", "__STATE__ = (\\{.*\\});"}},
         "x\n<script>window.__STATE__ = {oops};</script>\n",
         {"x", "<script>window.__STATE__ = {oops};</script>"},
         true},
        {"a state pattern that never matches", {{"re_Page_json", "@null@"}}, state, {state}, false},
        {"split before each tag",
         {{"Page_split_tags", "true"}},
         "<ul><li>a</li>\nb<li>c",
         {"<ul>", "<li>a", "</li>", "b", "<li>c"},
         false},
        {"the state found in a minified page after the split",
         {{"Page_split_tags", "true"}, {"re_Page_json", "__STATE__ = (\\{.*\\});"}},
         "<html><head>" + state + "<body>",
         {"<html>", "<head>", "a[0]=1", "a[1]=x", "</script>", "<body>"},
         false},
    };
    for (const Case& c : cases) {
        const plugin p = Section(c.keys);
        Lines logs;
        // The log callback is optional, as other calls here leave it out; it is passed so that the
        // messages can be counted.
        const Lines lines =
            PageLines(c.body, p, [&logs](const std::string& line) { logs.push_back(line); });
        EXPECT_EQ(lines, c.lines) << c.name;
        EXPECT_EQ(logs, c.logged ? Lines{NoJsonLogLine()} : Lines{}) << c.name;
    }
    // Pages of JSON read one after another each give their own lines.
    EXPECT_EQ(PagesLines({"{\"p\":1}", "{\"p\":2}"}, Section({{"Page_json", "true"}})),
              (Lines{"p=1", "p=2"}));
    // A pattern that does not compile throws out of PageLines instead of being treated as one that
    // finds nothing.
    EXPECT_THROW(PageLines("x", Section({{"re_Page_json", "(unclosed"}})), PatternError);
}

// ---- the readers ------------------------------------------------------------------------------

namespace {

// A site section on a local server ("@site@" in values stands for it).
class JsonSite : public test::LocalSiteTest {
  protected:
    // Selects list page 1 in the registry before reading that page. The PatternSet is new on each
    // call, so a test can load other keys and read again without patterns left from the read
    // before. The comma-enclosed argument names hokkaido-2024, the album whose icon a test below
    // expects to be 1.
    std::vector<AlbumEntry> ReadFirstListPage() {
        registry->SetListPage(1);
        PatternSet patterns;
        return ReadListPage(*registry, "abc", "1", 1, ",hokkaido-2024,", context, patterns).rows;
    }
};

// Flattens rows to text so that two reads can be compared in one check. The icon is not part of
// it.
Lines RowTexts(const std::vector<AlbumEntry>& rows) {
    Lines texts;
    for (const AlbumEntry& row : rows)
        texts.push_back(row.number + "|" + row.title + "|" + row.pics);
    return texts;
}

const char* const kAlbumsJson =
    R"({"albums":[{"id":"hokkaido-2024","title":"\u5317\u6d77\u9053 &amp; snow","count":12},)"
    R"({"id":"kyoto","title":"Kyoto \"old\"","count":3}],"next":"\/api\/albums?cursor=abc",)"
    R"("pages":2})";

}  // namespace

TEST_F(JsonSite, ListReadOfAJsonApiPage) {
    server.Set("/api/albums", kAlbumsJson);
    // The page count and the rows come from the same address. Since each value has its own line,
    // "^" and "$" can tie a pattern to one path, and "\\[\\d+\\]" lets it match at any album's
    // index.
    Load({{"Url", "@site@/api/albums"},
          {"Url_strPage", "@site@/api/albums"},
          {"Encode", "utf8"},
          {"Page_json", "true"},
          {"re_page", "^pages=(\\d+)$"},
          {"re_book", "^albums\\[\\d+\\]\\.id=(.*)$"},
          {"re_title", "^albums\\[\\d+\\]\\.title=(.*)$"},
          {"re_pics", "^albums\\[\\d+\\]\\.count=(\\d+)$"}});
    EXPECT_EQ(ReadPageCount(*registry, "abc", "1", context), 2);
    const std::vector<AlbumEntry> rows = ReadFirstListPage();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].number, "hokkaido-2024");
    // Three steps show here: the JSON escapes become characters, "&amp;" becomes "&", and the
    // title ends up in Big5 although the page is read as utf8.
    EXPECT_EQ(rows[0].title, Big5("北海道 & snow"));
    EXPECT_EQ(rows[0].pics, "12");
    EXPECT_EQ(rows[0].icon, 1);
    EXPECT_EQ(rows[1].number, "kyoto");
    EXPECT_EQ(rows[1].title, "Kyoto \"old\"");
    EXPECT_EQ(rows[1].pics, "3");
    EXPECT_TRUE(reporter.logs.empty());

    // An answer that is no JSON: no rows, and the log says so.
    server.Set("/api/albums", "<html>maintenance</html>");
    // The HTML answer gives no lines, so the read ends with no rows rather than an exception.
    EXPECT_TRUE(ReadFirstListPage().empty());
    EXPECT_EQ(reporter.logs, Lines{NoJsonLogLine()});
}

TEST_F(JsonSite, MinifiedPageSplitBeforeTagsGivesTheAlbumsOfTheMultiLinePage) {
    const std::string multiLine =
        "<html>\n<ul>\n"
        "<li><a href=\"/a/7\">Seven</a></li>\n"
        "<li><a href=\"/a/9\">Nine</a></li>\n"
        "</ul>\n<span>2 pages</span>\n</html>\n";
    // The same page with its line breaks removed, so both forms hold the same tags and text.
    std::string oneLine;
    for (const std::string& line : SplitLines(multiLine))
        oneLine += line;
    std::map<std::string, std::string> keys{{"Url", "@site@/u/%id%"},
                                            {"Url_strPage", "@site@/list/%id%"},
                                            {"Encode", "big5"},
                                            {"re_page", "^<span>(\\d+) pages"},
                                            {"re_book", "^<a href=\"/a/(\\d+)\">"},
                                            {"re_title", "^<a href=\"/a/\\d+\">(.*)$"},
                                            {"re_pics", "@null@"}};
    server.Set("/u/abc", multiLine);
    server.Set("/list/abc", multiLine);
    Load(keys);
    const std::vector<AlbumEntry> expected = ReadFirstListPage();
    // Unsplit, an album's line starts with "<li>", so "^<a" does not match. This makes sure the
    // rows found after the next Load come from the split.
    ASSERT_EQ(expected.size(), 0u) << "the anchored patterns need lines that start at a tag";

    // Now "<li><a href=\"/a/7\">Seven</a></li>" becomes four pieces. The link starts its own line,
    // and the title's "(.*)$" stops at "Seven" because "</a>" begins the next piece.
    keys["Page_split_tags"] = "true";
    Load(keys);
    const std::vector<AlbumEntry> fromMultiLine = ReadFirstListPage();
    ASSERT_EQ(fromMultiLine.size(), 2u);
    EXPECT_EQ(fromMultiLine[0].number, "7");
    EXPECT_EQ(fromMultiLine[0].title, "Seven");
    EXPECT_EQ(fromMultiLine[1].number, "9");
    EXPECT_EQ(ReadPageCount(*registry, "abc", "1", context), 2);

    // The count has to come from the one-line page as well, where "<span>2 pages" starts a line
    // only after the split.
    server.Set("/u/abc", oneLine);
    server.Set("/list/abc", oneLine);
    EXPECT_EQ(RowTexts(ReadFirstListPage()), RowTexts(fromMultiLine));
    EXPECT_EQ(ReadPageCount(*registry, "abc", "1", context), 2);
}

TEST_F(JsonSite, AlbumInfoFromAScriptsState) {
    server.Set("/album/7",
               "<html><head><title>x</title></head>\n"
               "<script>window.__STATE__ = {\"album\":{\"title\":\"\\u4eac\\u90fd\","
               "\"pages\":3}};</script>\n</html>\n");
    // The greedy "\\{.*\\}" runs on to the brace before ";</script>", so the nested album object
    // is captured whole. The closing tag must be on the same line, so this pattern would not match
    // with Page_split_tags on. The title pattern is tied to the "album.title" path and passes over
    // the page's own title tag.
    Load({{"Url", "@site@/u/%id%"},
          {"Url_sub", "@site@/album/%book%"},
          {"Encode", "utf8"},
          {"re_Page_json", "window\\.__STATE__ = (\\{.*\\});</script>"},
          {"re_title_sub", "^album\\.title=(.*)$"},
          {"re_page_sub", "^album\\.pages=(\\d+)$"}});
    const AlbumInfo info = ReadAlbumInfo(*registry, "abc", "7", "", false, context);
    EXPECT_EQ(info.title, Big5("京都"));
    EXPECT_EQ(info.pageCount, 3);
}
