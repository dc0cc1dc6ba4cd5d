// Pages that name the next one (list and thumbnail reads) and page counts taken as the largest
// of a page's matches.

#include <gtest/gtest.h>

#include <map>

#include "favorites/ThumbList.h"
#include "plugin/Pattern.h"
#include "plugin/Plugin.h"
#include "support/LocalSection.h"
#include "support/LocalSiteTest.h"
#include "support/RecordingReporter.h"
#include "support/TempDir.h"
#include "support/TestServer.h"
#include "web/AlbumInfoReader.h"
#include "web/AlbumListReader.h"
#include "web/NextPage.h"
#include "web/RequestSetup.h"

using namespace tarvo;
using tarvo::test::TestServer;

namespace {

// Checks how a read gets from one page to the next, from the small pieces up: resolving a link,
// picking the next address out of a page's lines, and the record of visited addresses with its
// bound. The FollowSite tests then run whole list and thumbnail reads against a local server. They
// set the server's answers, load a section's keys, read, and compare the rows and the outcome with
// the addresses the server was asked for. The last tests need no server and check how a page count
// is taken from lines.
class FollowSite : public test::LocalSiteTest {
  protected:
    FollowSite() : LocalSiteTest(100) {}
    std::vector<std::string> Targets() const {
        // Targets come in the order the server got the requests, query included, so comparing the
        // whole list also shows that no other page was asked for.
        std::vector<std::string> targets;
        for (const auto& r : server.Requests())
            targets.push_back(r.target);
        return targets;
    }
    // The album numbers of a whole list read, in the order they came.
    std::vector<std::string> ReadNumbers(ListReadOutcome& outcome) {
        std::vector<std::string> numbers;
        // The callback gets the rows page by page and may run several times in one read, so it
        // appends. The outcome is assigned when the read returns.
        outcome = ReadAlbumList(*registry, "abc", "1", "", context,
                                [&](int, std::vector<AlbumEntry> rows) {
                                    for (const AlbumEntry& row : rows)
                                        numbers.push_back(row.number);
                                });
        return numbers;
    }
};

// Holds both a page count pattern and a next-link pattern, so a test can show which one steers the
// read. With re_page_next present, /u/%id% is not requested; a test that erases the key gets the
// counted read. The href group may be empty, and the album pattern takes dots, so "four.x" is one
// number.
std::map<std::string, std::string> FollowedList() {
    return {{"Url", "@site@/u/%id%"},
            {"Encode", "big5"},
            {"re_page", "pages=(\\d+)"},
            {"Url_strPage_0", "@site@/list/%id%/start"},
            {"Url_strPage", "@site@/list/%id%/%page%"},
            {"re_book", "b=([\\w.-]+)"},
            {"re_page_next", "<a rel=\"next\" href=\"([^\"]*)\""}};
}

}  // namespace

TEST(ResolveAddress, RelativeLinksAgainstThePage) {
    struct Case {
        const char* page;
        const char* link;
        const char* expected;
    };
    // A relative path replaces what follows the page's last slash, so "../x" on /a/b/c gives /a/x,
    // and surplus ".." steps stop at the root. "?q=1" keeps the path, "#f" keeps path and query,
    // and an empty link drops just the fragment. "//cdn.example/x" takes the page's scheme but not
    // its port 8080. A link with its own scheme comes back unchanged, letter case and ".."
    // included.
    const Case cases[] = {
        {"http://h.example/a/b/c?p=1#top", "/x", "http://h.example/x"},
        {"http://h.example/a/b/c?p=1#top", "x", "http://h.example/a/b/x"},
        {"http://h.example/a/b/c?p=1#top", "../x", "http://h.example/a/x"},
        {"http://h.example/a/b/c?p=1#top", "../../../../x", "http://h.example/x"},
        {"http://h.example/a/b/c?p=1#top", "./x/./y/../z", "http://h.example/a/b/x/z"},
        {"http://h.example/a/b/c?p=1#top", "..", "http://h.example/a/"},
        {"http://h.example/a/b/c?p=1#top", "?q=1", "http://h.example/a/b/c?q=1"},
        {"http://h.example/a/b/c?p=1#top", "#f", "http://h.example/a/b/c?p=1#f"},
        {"http://h.example/a/b/c?p=1#top", "", "http://h.example/a/b/c?p=1"},
        {"http://h.example/a/b/c?p=1#top", "x?y=/z#w", "http://h.example/a/b/x?y=/z#w"},
        {"https://h.example/a/", "//cdn.example/x", "https://cdn.example/x"},
        {"http://h.example:8080/a/", "//cdn.example/x", "http://cdn.example/x"},
        {"http://h.example/a/", "https://o.example/p?q", "https://o.example/p?q"},
        {"http://h.example/a/", "HTTP://O.example/../p", "HTTP://O.example/../p"},
        {"http://h.example", "x", "http://h.example/x"},
        {"http://h.example", "?page=2", "http://h.example?page=2"},
        {"http://h.example:81/list/", "page/2/", "http://h.example:81/list/page/2/"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ResolveAddress(c.page, c.link), c.expected) << c.page << " + " << c.link;
}

TEST(NextPageAddress, FirstMatchDecidesAndIsDecodedAndResolved) {
    const Pattern next("next=\"([^\"]*)\"");
    const std::string page = "http://h.example/list/1";
    // The match is on the second line. "&amp;" becomes "&" before the link replaces the "1" of
    // /list/1, and "9", a later match on the same line, is ignored.
    EXPECT_EQ(NextPageAddress({"none", "next=\"2?a=1&amp;b=2\" next=\"9\""}, next, "big5", page),
              "http://h.example/list/2?a=1&b=2");
    // The first match took nothing: no next page, also when a later line has one.
    EXPECT_EQ(NextPageAddress({"next=\"\"", "next=\"3\""}, next, "big5", page), "");
    EXPECT_EQ(NextPageAddress({"nothing here"}, next, "big5", page), "");
}

TEST(PageFollow, EndsAtNoneARepeatOrTheBound) {
    // The start address counts as visited, so a bound of 3 leaves room for two advances: "b" and
    // "c".
    PageFollow follow("a", 3);
    EXPECT_TRUE(follow.Advance("b"));
    EXPECT_FALSE(follow.Advance("a"));  // visited before
    EXPECT_FALSE(follow.BoundReached());
    EXPECT_TRUE(follow.Advance("c"));
    // Still 3 after four addresses were seen, because the refused repeat of "a" was not counted.
    EXPECT_EQ(follow.Visited(), 3);
    EXPECT_FALSE(follow.Advance("d"));
    // Set by refusing "d", a new address beyond the bound. The refused "a" above left it unset,
    // which is how a caller tells a loop from a walk cut short. The current address stays "c".
    EXPECT_TRUE(follow.BoundReached());
    EXPECT_EQ(follow.Address(), "c");
    PageFollow single("a");
    EXPECT_FALSE(single.Advance(""));
    EXPECT_FALSE(single.BoundReached());
}

// Three pages linked by relative addresses; the third links back to the first. No page count
// is asked for.
TEST_F(FollowSite, ListReadFollowsNextLinksUntilOneRepeats) {
    // A count of 7 that the read must not use: /u/abc is missing from the expected targets below.
    server.Set("/u/abc", "pages=7\n");
    server.Set("/list/abc/start", "b=one b=two\n<a rel=\"next\" href=\"page/2?s=a&amp;t=b\">\n");
    // Resolved from /list/abc/page/, two steps up lead to /list/, so the link becomes
    // /list/abc/last. The server finds this page by its path, although the request carries
    // "?s=a&t=b".
    server.Set("/list/abc/page/2", "b=three\n<a rel=\"next\" href=\"../../abc/last\">\n");
    server.Set("/list/abc/last", "b=four.x\n<a rel=\"next\" href=\"/list/abc/start\">\n");
    Load(FollowedList());
    ListReadOutcome outcome;
    const std::vector<std::string> numbers = ReadNumbers(outcome);
    EXPECT_EQ(numbers, (std::vector<std::string>{"one", "two", "three", "four.x"}));
    EXPECT_EQ(outcome.pages, 3);
    EXPECT_TRUE(outcome.completed);
    // Counts the albums of the last page read, here "four.x" alone, not those of the whole list.
    EXPECT_EQ(outcome.lastPageAlbums, 1u);
    EXPECT_EQ(Targets(), (std::vector<std::string>{"/list/abc/start", "/list/abc/page/2?s=a&t=b",
                                                   "/list/abc/last"}));
    EXPECT_TRUE(registry->runtimeDataClosed());
}

TEST_F(FollowSite, ListReadEndsAtAPageWithoutNextLink) {
    server.Set("/list/abc/start", "b=1\n<a rel=\"next\" href=\"two\">\n");
    server.Set("/list/abc/two", "b=2 b=3\n");
    Load(FollowedList());
    ListReadOutcome outcome;
    EXPECT_EQ(ReadNumbers(outcome), (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_EQ(outcome.pages, 2);
    EXPECT_TRUE(outcome.completed);
    EXPECT_EQ(outcome.lastPageAlbums, 2u);
    // Running out of links is an ordinary end and logs nothing, unlike stopping at the bound.
    EXPECT_TRUE(reporter.logs.empty());
}

// Every page links to a deeper one: the walk stops at the bound and says so.
TEST_F(FollowSite, ListReadStopsAtTheBound) {
    // The link "x/" adds one level on each page: /list/abc/x/, then /list/abc/x/x/ and so on. No
    // address repeats, so the bound has to end the walk.
    server.SetFallback({"b=1\n<a rel=\"next\" href=\"x/\">\n", 200, {}});
    Load(FollowedList());
    ListReadOutcome outcome;
    EXPECT_EQ(ReadNumbers(outcome).size(), static_cast<std::size_t>(kMaxFollowedPages));
    EXPECT_EQ(outcome.pages, kMaxFollowedPages);
    // A read stopped at the bound still counts as completed; the log line is what tells it apart.
    EXPECT_TRUE(outcome.completed);
    EXPECT_EQ(server.Requests().size(), static_cast<std::size_t>(kMaxFollowedPages));
    EXPECT_EQ(reporter.logs, std::vector<std::string>{FollowBoundLine()});
}

TEST_F(FollowSite, ListReadWithoutTheKeyCountsPages) {
    server.Set("/u/abc", "pages=2\n");
    // The link to "9" is bait: without re_page_next the second address comes from Url_strPage and
    // the count of 2.
    server.Set("/list/abc/start", "b=1\n<a rel=\"next\" href=\"9\">\n");
    server.Set("/list/abc/2", "b=2\n");
    std::map<std::string, std::string> keys = FollowedList();
    keys.erase("re_page_next");
    Load(keys);
    ListReadOutcome outcome;
    EXPECT_EQ(ReadNumbers(outcome), (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(Targets(), (std::vector<std::string>{"/u/abc", "/list/abc/start", "/list/abc/2"}));
}

TEST_F(FollowSite, ThumbnailListFollowsNextLinks) {
    server.Set("/list/abc/start", "<img src=\"/t/1.jpg\">\n<a rel=\"next\" href=\"2\">\n");
    server.Set("/list/abc/2", "<img src=\"/t/2.jpg\">\n");
    std::map<std::string, std::string> keys = FollowedList();
    // The thumbnail read takes its image addresses with this key but moves on by the same
    // re_page_next as the list read.
    keys["re_Thumb_Url_imgDl"] = "<img src=\"(.+?)\">";
    Load(keys);
    TThumbList list("abc");
    ASSERT_TRUE(list.CollectThumbnails(*registry, "", context));
    EXPECT_EQ(list.Pages(), 2);
    EXPECT_EQ(Targets(), (std::vector<std::string>{"/list/abc/start", "/list/abc/2"}));
}

TEST(PageCountLargest, ListPagesLargestOfAllMatchesOnlyWithTheKey) {
    plugin p;
    p.Encode = "big5";
    // The group may match nothing, so the bare "page=" line is a match with an empty value.
    p.re_page = "page=(\\w*)";
    const std::vector<std::string> lines = {"page=3 page=2", "page=", "page=12 page=4"};
    EXPECT_EQ(PageCountOfLines(lines, p), 3);  // the first match
    p.extras.Page_count = "max";
    // Values compare as numbers, so 12 beats 4, and the empty one is passed over.
    EXPECT_EQ(PageCountOfLines(lines, p), 12);
    // With no number in the matches the count falls back to 1.
    EXPECT_EQ(PageCountOfLines({"none", "page="}, p), 1);
    // A match that is not a whole number throws, even though an earlier line gave a usable 3.
    EXPECT_THROW(PageCountOfLines({"page=3", "page=4x"}, p), ConversionError);
    p.Encode = "other";  // no line is searched, as without the key
    EXPECT_EQ(PageCountOfLines(lines, p), 1);
}

TEST(PageCountLargest, AlbumPageLargestOfAllMatchesOnlyWithTheKey) {
    plugin p;
    p.Encode = "big5";
    p.re_title_sub = "<h1>(.*?)</h1>";
    p.re_page_sub = "p=(\\d+)";
    // The largest value is neither the first nor the last match and is the second on its line, so
    // stopping early in the page or in a line would show.
    const std::vector<std::string> lines = {"<h1>T</h1> p=2", "p=5 p=9", "p=7"};
    WebContext context;
    EXPECT_EQ(ParseAlbumPage(lines, p, false, context).pageCount, 2);
    p.extras.Page_count = "max";
    const AlbumInfo info = ParseAlbumPage(lines, p, false, context);
    EXPECT_EQ(info.pageCount, 9);
    EXPECT_EQ(info.title, "T");
    // The title matches but no page pattern does, so the count is 1 even with the key set.
    EXPECT_EQ(ParseAlbumPage({"<h1>T</h1>"}, p, false, context).pageCount, 1);
}
