// Request set-up, the page count, list pages and the album information reader against small
// local sites.

#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "base/TextDecoding.h"
#include "plugin/Pattern.h"
#include "plugin/Plugin.h"
#include "support/LocalSection.h"
#include "support/LocalSiteTest.h"
#include "support/RecordingReporter.h"
#include "support/TempDir.h"
#include "support/TestServer.h"
#include "web/AlbumInfoReader.h"
#include "web/AlbumListReader.h"
#include "web/HttpClient.h"
#include "web/RequestSetup.h"

using namespace tarvo;
using tarvo::test::TestServer;

namespace {

using test::RecordingReporter;

// A site section written to a plugin.ini and loaded; "@site@" in values stands for the server.
class SiteTest : public test::LocalSiteTest {
  protected:
    PatternSet patterns;
};

}  // namespace

// Separates three outcomes: text without a colon gives no value, an empty host or port 0 parses
// but does not count as in use, and a port that is no number throws.
TEST(ProxyText, Cases) {
    struct Case {
        const char* text;
        bool parsed;
        std::string host;
        int port;
        bool inUse;
    };
    const Case cases[] = {
        {"10.0.0.1:8080", true, "10.0.0.1", 8080, true},
        {":8080", true, "", 8080, false},
        {"10.0.0.1:0", true, "10.0.0.1", 0, false},
        {"proxy.example: 3128 ", true, "proxy.example", 3128, true},
        {"noport", false, "", 0, false},
    };
    for (const Case& c : cases) {
        const auto value = ParseProxyText(c.text);
        ASSERT_EQ(value.has_value(), c.parsed) << c.text;
        // The "noport" case ends here, since there is no value to dereference.
        if (!value)
            continue;
        EXPECT_EQ(value->host, c.host) << c.text;
        EXPECT_EQ(value->port, c.port) << c.text;
        EXPECT_EQ(value->InUse(), c.inUse) << c.text;
    }
    // A bad port is reported by exception and not by an empty value, so a caller has two ways of
    // failing to handle.
    EXPECT_THROW(ParseProxyText("10.0.0.1:abc"), ConversionError);
    EXPECT_EQ(ProxyAppliedLine({"10.0.0.1", 8080}),
              Big5("代理伺服器設定已套用：") + "10.0.0.1:8080");
}

// Each value is taken up to the end of its header line, attributes such as "path=/" included, and
// the values are joined by ";" without a blank.
TEST(CookieLine, JoinsEveryMatchOfTheHeaders) {
    const std::string headers =
        "HTTP/1.1 200 OK\r\nSet-Cookie: a=1; path=/\r\nContent-Type: text/html\r\n"
        "Set-Cookie: b=2\r\nSet-Cookie: c=3\r\n\r\n";
    EXPECT_EQ(CookieLineFromHeaders(headers, kCookiePattern), "Cookie: a=1; path=/;b=2;c=3");
    // Without a match the prefix remains, so an empty cookie line is recognised by "Cookie: " and
    // not by an empty string.
    EXPECT_EQ(CookieLineFromHeaders("HTTP/1.1 200 OK\r\n\r\n", kCookiePattern), "Cookie: ");
}

// Header names are case-insensitive and HTTP/2 sends them in small letters; the patterns spell
// "Set-Cookie" and must find the cookies however the name is written. Values stay as received.
TEST(CookieLine, HeaderNamesInAnyLetterCase) {
    struct Case {
        const char* name;
        std::string headers;
        const char* pattern;
        std::string line;
    };
    // The fourth case has the header's name a second time inside the value: only the name at the
    // start of the line is matched in any letter case, and the rest comes back unchanged. In the
    // last case "set-cookie2" gives no match, because the name has to end where the pattern's
    // does.
    const Case cases[] = {
        {"small letters (HTTP/2)",
         "HTTP/2 200\r\nset-cookie: a=1; path=/\r\nset-cookie: B=2\r\n\r\n", kCookiePattern,
         "Cookie: a=1; path=/;B=2"},
        {"capitals and mixed", "HTTP/1.1 200 OK\r\nSET-COOKIE: a=1\r\nSet-cookie: b=2\r\n\r\n",
         kCookiePattern, "Cookie: a=1;b=2"},
        {"picture cookie pattern", "HTTP/2 200\r\nset-cookie: xuite_photo=P1; path=/\r\n\r\n",
         kPictureCookiePattern, "Cookie: xuite_photo=P1"},
        {"value keeps its letters",
         "HTTP/1.1 200 OK\r\nset-cookie: Set-Cookie: X=Set-cookie\r\n\r\n", kCookiePattern,
         "Cookie: Set-Cookie: X=Set-cookie"},
        {"another name stays another name", "HTTP/1.1 200 OK\r\nset-cookie2: b=2\r\n\r\n",
         kCookiePattern, "Cookie: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CookieLineFromHeaders(c.headers, c.pattern), c.line);
    }
}

// Load is not called in this test, so the context keeps its default values and the fixture's
// reporter and proxy take no part.
TEST_F(SiteTest, CaptureCookiesFindsSmallLetterHeaderNames) {
    server.Set("/home", TestServer::Page{"", 200, {{"set-cookie", "s=1"}, {"set-cookie", "t=2"}}});
    for (int kind : {0, 1}) {
        SCOPED_TRACE(kind);
        EXPECT_EQ(
            CaptureCookies(server.Url("/home"), server.Url("/home"), kind, kCookiePattern, context),
            "Cookie: s=1;t=2");
    }
}

// The kind selects the request: 0 sends a GET, 1 sends a HEAD, and 2 sends nothing and yields the
// bare prefix. The body plays no part, as the cookies come from the headers.
TEST_F(SiteTest, CaptureCookiesRequestsByKind) {
    server.Set("/home",
               TestServer::Page{
                   "", 200, {{"Set-Cookie", "s=1"}, {"Set-Cookie", "t=2"}, {"Set-Cookie", "u=3"}}});
    EXPECT_EQ(CaptureCookies(server.Url("/home"), server.Url("/ref"), 0, kCookiePattern, context),
              "Cookie: s=1;t=2;u=3");
    EXPECT_EQ(CaptureCookies(server.Url("/home"), server.Url("/ref"), 1, kCookiePattern, context),
              "Cookie: s=1;t=2;u=3");
    EXPECT_EQ(CaptureCookies(server.Url("/home"), server.Url("/ref"), 2, kCookiePattern, context),
              "Cookie: ");
    const auto seen = server.Requests();
    // Three calls but two requests: the call with kind 2 did not reach the server.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].method, "GET");
    EXPECT_EQ(seen[1].method, "HEAD");
    EXPECT_EQ(seen[0].referer, server.Url("/ref"));
}

// The first line that matches decides the count, and a read that finds no number falls back to 1.
// Failure is therefore not visible in the result, only in the log.
TEST_F(SiteTest, PageCountCases) {
    struct Case {
        const char* name;
        const char* encode;
        std::string page;
        int status;
        int expected;
    };
    // In the third case "pages=" matches with an empty capture, which ends the search with 1,
    // although the next line would give 4. In the second case the capture is " 7 " and the blanks
    // are dropped before the conversion.
    const Case cases[] = {
        {"first of two matching lines", "big5", "x\npages=3\npages=5\n", 200, 3},
        {"blanks around the count", "big5", "pages= 7 \n", 200, 7},
        {"empty count ends the search", "big5", "pages=\npages=4\n", 200, 1},
        {"no count on the page", "big5", "nothing\n", 200, 1},
        {"encode left empty reads no line", "", "pages=9\n", 200, 1},
        {"utf8 page", "utf8", "\xE9\xA0\x81 pages=6\n", 200, 6},
        {"failed request", "big5", "pages=8\n", 404, 1},
    };
    for (const Case& c : cases) {
        server.Set("/u/abc", c.page, c.status);
        Load({{"Url", "@site@/u/%id%"},
              {"Encode", c.encode},
              {"re_page", "pages=(\\s*\\d*\\s*)"},
              {"Referer", "@site@/ref/%id%"}});
        EXPECT_EQ(ReadPageCount(*registry, "abc", "1", context), c.expected) << c.name;
        // The runtime data has to be closed after every read, including the one answered with 404,
        // as the registry is shared between reads.
        EXPECT_TRUE(registry->runtimeDataClosed());
    }
    // The server keeps the requests of all cases, so the last entry belongs to the 404 case. Its
    // referer shows that %id% is replaced in Referer as well as in Url.
    EXPECT_EQ(server.Requests().back().referer, server.Url("/ref/abc"));
    ASSERT_FALSE(reporter.logs.empty());
    EXPECT_EQ(reporter.logs.back(), "HTTP/1.1 404 Not Found");

    // The wider pattern captures "x1", which is no number, so the conversion throws instead of
    // falling back to 1.
    server.Set("/u/abc", "pages=x1\n");
    Load({{"Url", "@site@/u/%id%"}, {"Encode", "big5"}, {"re_page", "pages=(\\w+)"}});
    EXPECT_THROW(ReadPageCount(*registry, "abc", "1", context), ConversionError);
    // The runtime data is closed even when the read is left by an exception.
    EXPECT_TRUE(registry->runtimeDataClosed());
}

// Twelve albums have twelve titles but eleven counts. The titles line up with the album numbers
// and are used; the counts do not, so every row shows "?" rather than a count that may belong to a
// neighbour.
TEST_F(SiteTest, ListPageLinesUpTitlesAndCounts) {
    std::string page;
    for (int i = 1; i <= 12; ++i) {
        page += "<a book=" + std::to_string(i) + "> <t>Album " + std::to_string(i) + "</t>";
        // Without album 5's count, the fifth count found would be 60, which belongs to album 6.
        if (i != 5)
            page += " <c>" + std::to_string(i * 10) + "</c>";
        // Three albums share a line, so the reader has to collect every match of a line and not
        // just the first.
        page += (i % 3 == 0) ? "\n" : " ";
    }
    server.Set("/list/abc/1", page);
    Load({{"Url", "@site@/u/%id%"},
          {"Encode", "big5"},
          {"Url_strPage", "@site@/list/%id%/%page%"},
          {"re_book", "book=(\\d+)"},
          {"re_title", "<t>(.+?)</t>"},
          {"re_pics", "<c>(\\d+)</c>"}});
    registry->SetListPage(1);
    // The downloaded album numbers are passed as one string with a comma on both sides of each
    // number. A number counts as downloaded when it is found with its commas: ",12," is in
    // ",7,12,", while ",2," is not.
    const ListPageResult result =
        ReadListPage(*registry, "abc", "1", 1, ",7,12,", context, patterns);
    ASSERT_EQ(result.rows.size(), 12u);
    EXPECT_EQ(result.albumNumbers, 12u);
    for (std::size_t k = 0; k < 12; ++k) {
        EXPECT_EQ(result.rows[k].number, std::to_string(k + 1));
        EXPECT_EQ(result.rows[k].title, "Album " + std::to_string(k + 1));
        EXPECT_EQ(result.rows[k].pics, "?");
    }
    EXPECT_EQ(result.rows[11].icon, 1);  // 12
    EXPECT_EQ(result.rows[6].icon, 1);   // 7
    EXPECT_EQ(result.rows[1].icon, 0);   // 2 stands in the line only inside 12
}

// Works on the two steps behind a list page separately: ParseListPage collects numbers, titles and
// counts as independent lists, and LineUpRows joins them by position.
TEST(ListPageParse, EntitiesXuiteTitlesAndMisalignedTitles) {
    plugin p;
    p.Encode = "big5";
    p.re_book = "b=(\\d+)";
    p.re_title = "t=\\[(.*?)\\]";
    p.re_pics = "c=(\\d+)";
    p.Url = "http://x/";
    PatternSet patterns;
    ListPageParse parsed = ParseListPage({"b=1 t=[A &amp;amp; B] c=3", "b=2 c=4"}, p, patterns);
    // The page holds "&amp;amp;", which one pass of decoding would turn into "&amp;"; the plain
    // "&" shows that decoding goes a level further.
    EXPECT_EQ(parsed.titles, std::vector<std::string>{"A & B"});
    std::vector<AlbumEntry> rows = LineUpRows(parsed, "");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].title, "");  // one title for two albums: titles do not line up
    // Two counts for two albums do line up, so they are used even though the titles of the same
    // page were dropped.
    EXPECT_EQ(rows[1].pics, "4");

    // With xuite in the address, the title's UTF-8 bytes are converted to Big5 although Encode
    // still says big5.
    p.Url = "http://photo.xuite.example/%id%";
    parsed = ParseListPage({"b=1 t=[\xE7\x9B\xB8\xE7\xB0\xBF] c=3"}, p, patterns);
    EXPECT_EQ(parsed.titles, std::vector<std::string>{Big5("相簿")});
}

TEST_F(SiteTest, FailingListPagesAreLoggedAndGiveNoRows) {
    // This page answers 500 so that a request to the wrong address would show in the log. Page 1
    // has an address of its own, which the server does not know and answers with 404.
    server.Set("/list/abc/1", "boom", 500);
    Load({{"Url", "@site@/u/%id%"},
          {"Encode", "big5"},
          {"Url_strPage_0", "@site@/list/%id%/first"},
          {"Url_strPage", "@site@/list/%id%/%page%"},
          {"re_book", "b=(\\d+)"}});
    registry->SetListPage(1);
    EXPECT_TRUE(ReadListPage(*registry, "abc", "1", 1, "", context, patterns).rows.empty());
    // From page 2 on the address comes from Url_strPage, with %page% replaced by the page number.
    registry->SetListPage(2);
    server.Set("/list/abc/2", "b=5 b=6");
    EXPECT_EQ(ReadListPage(*registry, "abc", "1", 2, "", context, patterns).rows.size(), 2u);
    ASSERT_EQ(reporter.logs.size(), 1u);
    EXPECT_EQ(reporter.logs[0], "HTTP/1.1 404 Not Found");  // page 1 uses Url_strPage_0
    EXPECT_EQ(server.Requests()[0].target, "/list/abc/first");

    // Nothing listens on this port, so there is no HTTP status to report; the read still gives no
    // rows and adds one line to the log.
    Load({{"Url", "@site@/u/%id%"},
          {"Encode", "big5"},
          {"Url_strPage", "http://127.0.0.1:" + std::to_string(test::ClosedPort()) + "/x"},
          {"re_book", "b=(\\d+)"}});
    EXPECT_TRUE(ReadListPage(*registry, "abc", "1", 1, "", context, patterns).rows.empty());
    EXPECT_EQ(reporter.logs.size(), 2u);
}

TEST_F(SiteTest, AListReadOfWhichNoPageCameFailed) {
    server.Set("/u/abc", "pages=2\n");
    Load({{"Url", "@site@/u/%id%"},
          {"Encode", "big5"},
          {"re_page", "pages=(\\d+)"},
          {"Url_strPage", "@site@/list/%id%/%page%"},
          {"re_book", "b=(\\d+)"}});
    // Neither page is there (404).
    ListReadOutcome outcome = ReadAlbumList(*registry, "abc", "", "", context, nullptr);
    EXPECT_TRUE(outcome.completed);
    EXPECT_EQ(outcome.pagesFailed, 2);
    EXPECT_EQ(outcome.pagesFetched, 0);
    EXPECT_TRUE(outcome.Failed());
    EXPECT_EQ(ListReadEndLine(outcome), Big5("相簿列表讀取失敗：2 頁都無法取得."));

    // One page that came, even with no album on it, is a read.
    server.Set("/list/abc/2", "nothing here");
    outcome = ReadAlbumList(*registry, "abc", "", "", context, nullptr);
    EXPECT_EQ(outcome.pagesFailed, 1);
    EXPECT_EQ(outcome.pagesFetched, 1);
    EXPECT_FALSE(outcome.Failed());
    EXPECT_EQ(ListReadEndLine(outcome), Big5("相簿列表完成."));
}

TEST_F(SiteTest, ReadsGoThroughTheCurrentProxy) {
    // This server plays the proxy: it answers the absolute address itself.
    TestServer proxyServer;
    // A request through a proxy carries the whole address as its target, so the page is served as
    // a fallback and not under a path.
    proxyServer.SetFallback({"pages=4\n", 200, {}});
    // Names under ".invalid" are reserved and do not resolve, so the count of 4 can only have come
    // through the proxy.
    Load({{"Url", "http://album.example.invalid/u/%id%"},
          {"Encode", "big5"},
          {"re_page", "pages=(\\d+)"}});
    proxy.Set({"127.0.0.1", proxyServer.Port()});
    EXPECT_EQ(ReadPageCount(*registry, "abc", "1", context), 4);
    ASSERT_EQ(proxyServer.Requests().size(), 1u);
    EXPECT_EQ(proxyServer.Requests()[0].target, "http://album.example.invalid/u/abc");
    ASSERT_EQ(reporter.statuses.size(), 1u);
    EXPECT_EQ(reporter.statuses[0], Big5("使用者透過代理伺服器連線。"));

    // A port alone does not put the proxy in use, so this read goes straight to the site and the
    // proxy's request count stays at 1.
    proxy.Set({"", proxyServer.Port()});  // no host: not in use
    server.Set("/u/abc", "pages=2\n");
    Load({{"Url", "@site@/u/%id%"}, {"Encode", "big5"}, {"re_page", "pages=(\\d+)"}});
    EXPECT_EQ(ReadPageCount(*registry, "abc", "1", context), 2);
    EXPECT_EQ(proxyServer.Requests().size(), 1u);
}

// The page count request and the ten page clients of a list read go over one connection, while
// each keeps its own cookies: the cookies the answers set reach no later request.
TEST(ListRead, OneConnectionForEveryPageAndNoCookiesPassedOn) {
    TestServer server(100);
    server.Set("/u/abc", {"pages=10\n", 200, {{"Set-Cookie", "count=1; path=/"}}});
    for (int page = 1; page <= 10; ++page) {
        // Each page holds two albums numbered after it, page 3 for example 31 and 32, so ten pages
        // give 20 rows. Each answer also sets a cookie of its own name, which makes a cookie
        // carried over to a later request visible.
        server.Set("/list/abc/" + std::to_string(page),
                   {"b=" + std::to_string(page) + "1 b=" + std::to_string(page) + "2\n",
                    200,
                    {{"Set-Cookie", "page" + std::to_string(page) + "=1; path=/"}}});
    }
    test::TempDir dir;
    {
        // The inner block closes the stream, so the file is complete before the registry reads it.
        // Binary mode keeps the line ends exactly as written.
        std::ofstream out(dir / "plugin.ini", std::ios::binary);
        out << "[MAIN]\r\nTYPE=site\r\n[site]\r\nUrl=" << server.Url("/u/%id%")
            << "\r\nEncode=big5\r\nre_page=pages=(\\d+)\r\nUrl_strPage="
            << server.Url("/list/%id%/%page%") << "\r\nre_book=b=(\\d+)\r\n";
    }
    TPlugin registry(dir / "plugin.ini");
    registry.LoadSection("site");
    RecordingReporter reporter;
    WebContext context;
    context.reporter = &reporter;

    std::size_t rows = 0;
    // The page count is told once, before the first page's rows.
    std::vector<std::string> heard;
    // The first callback receives the rows page by page, the second the page count. Both change
    // local variables without a lock, which relies on the callbacks not running at the same time.
    const ListReadOutcome outcome = ReadAlbumList(
        registry, "abc", "", "", context,
        [&](int page, std::vector<AlbumEntry> pageRows) {
            rows += pageRows.size();
            // Two pages are enough to show the order, so the later ones are only counted in rows.
            if (page <= 2)
                heard.push_back("page " + std::to_string(page));
        },
        [&](int pages) { heard.push_back("count " + std::to_string(pages)); });
    EXPECT_TRUE(outcome.completed);
    EXPECT_EQ(outcome.pages, 10);
    EXPECT_EQ(rows, 20u);
    EXPECT_EQ(heard, (std::vector<std::string>{"count 10", "page 1", "page 2"}));
    EXPECT_TRUE(reporter.logs.empty());
    const auto requests = server.Requests();
    // One request for the page count and ten for the list pages.
    ASSERT_EQ(requests.size(), 11u);
    EXPECT_EQ(server.Connections(), 1u);
    for (const auto& r : requests)
        EXPECT_EQ(r.cookie, "") << r.target;
}

// The search goes through the lines until it has both a title and a page count. As long as the
// count is missing, a later title replaces an earlier one, and each title found is logged.
TEST(AlbumPageParse, SearchOrderAndRepeatedTitles) {
    plugin p;
    p.Encode = "big5";
    p.Url = "http://x/";
    p.re_title_sub = "<h1>(.+)</h1>";
    p.re_page_sub = "pages:(\\d*)";
    RecordingReporter reporter;
    WebContext context;
    context.reporter = &reporter;

    AlbumInfo info = ParseAlbumPage(
        {"a", "b", "pages:3", "c", "<h1>T5</h1>", "d", "e", "<h1>T8</h1>"}, p, false, context);
    // The count is found in the third line and the title in the fifth, which ends the search, so
    // T8 is neither used nor logged.
    EXPECT_EQ(info.title, "T5");
    EXPECT_EQ(info.pageCount, 3);
    EXPECT_EQ(reporter.logs, std::vector<std::string>{"album title...T5"});

    reporter.logs.clear();
    info =
        ParseAlbumPage({"a", "<h1>T2</h1>", "b", "<h1>T4</h1>", "c", "pages:6"}, p, false, context);
    // Here the count comes last, so T4 replaces T2 and both are logged.
    EXPECT_EQ(info.title, "T4");
    EXPECT_EQ(info.pageCount, 6);
    EXPECT_EQ(reporter.logs.size(), 2u);

    // An empty count gives 1, the same as a page without any count.
    info = ParseAlbumPage({"pages:", "<h1>T</h1>"}, p, false, context);
    EXPECT_EQ(info.pageCount, 1);
    info = ParseAlbumPage({"nothing"}, p, false, context);
    EXPECT_EQ(info.pageCount, 1);
    EXPECT_EQ(info.title, "");
    // The pattern now lets "1x" through to the conversion, which throws; with the earlier pattern
    // only the digit would have been captured.
    p.re_page_sub = "pages:(\\S*)";
    EXPECT_THROW(ParseAlbumPage({"<h1>T</h1>", "pages:1x"}, p, false, context), ConversionError);
}

// The title is always returned in Big5, whatever the page's encoding; the wide title is filled
// only when the wide flag is set.
TEST(AlbumPageParse, WhichTextThePatternsSee) {
    const std::string utf8Title = "\xE7\x9B\xB8\xE7\xB0\xBF";  // 相簿
    const std::string big5Title = Big5("相簿");
    struct Case {
        bool wide;
        const char* encode;
        bool xuite;
        std::string line;  // the title line, as received
        std::string title;
        std::u16string titleWide;
    };
    // In the third and sixth cases the section says big5 but the line is UTF-8: for a xuite
    // address the page is read as UTF-8 regardless of Encode.
    const Case cases[] = {
        {false, "utf8", false, "<h1>" + utf8Title + "</h1>", big5Title, u""},
        {false, "big5", false, "<h1>" + big5Title + "</h1>", big5Title, u""},
        {false, "big5", true, "<h1>" + utf8Title + "</h1>", big5Title, u""},
        {true, "utf8", false, "<h1>" + utf8Title + "</h1>", big5Title, u"相簿"},
        {true, "big5", false, "<h1>" + big5Title + "</h1>", big5Title, u"相簿"},
        {true, "big5", true, "<h1>" + utf8Title + "</h1>", big5Title, u"相簿"},
    };
    for (const Case& c : cases) {
        plugin p;
        p.Encode = c.encode;
        p.Url = c.xuite ? "http://photo.xuite.example/" : "http://x/";
        p.re_title_sub = "<h1>(.+)</h1>";
        p.re_page_sub = "pages:(\\d+)";
        const AlbumInfo info = ParseAlbumPage({c.line, "pages:2"}, p, c.wide, WebContext{});
        EXPECT_EQ(info.title, c.title) << c.encode << c.wide << c.xuite;
        EXPECT_EQ(info.titleWide, c.titleWide) << c.encode << c.wide << c.xuite;
        EXPECT_EQ(info.pageCount, 2);
    }
}

TEST_F(SiteTest, AlbumInfoPostsThePasswordFirst) {
    // The key names the method too, so this page answers only a POST to the address.
    server.Set("POST /unlock", TestServer::Page{"<h1>From post</h1>\npages:4\n", 200, {}});
    server.Set("/album/abc/7", "<h1>Locked</h1>\n");
    // Pwd_Store_post decides which answer is parsed: with "1" the answer to the post, with "0" the
    // album page. The album page is requested in both cases.
    for (const bool store : {false, true}) {
        Load({{"Url", "@site@/u/%id%"},
              {"Encode", "big5"},
              {"Url_sub", "@site@/album/%id%/%book%"},
              {"Referer", "@site@/ref"},
              {"re_title_sub", "<h1>(.+)</h1>"},
              {"re_page_sub", "pages:(\\d+)"},
              {"Pwd_Store_post", store ? "1" : "0"},
              {"Pwd_Url_post", "@site@/unlock"},
              {"Pwd_Referer_post", "@site@/pwref/%book%"},
              {"Pwd_Header_str", "pwd=%pwd%"}});
        const AlbumInfo info = ReadAlbumInfo(*registry, "abc", "7", "s e&cret", false, context);
        EXPECT_EQ(info.title, store ? "From post" : "Locked");
        // The locked page has no count line, which gives 1.
        EXPECT_EQ(info.pageCount, store ? 4 : 1);
        const auto seen = server.Requests();
        ASSERT_GE(seen.size(), 2u);
        // Requests pile up over both rounds, so the post is found by counting back from the end:
        // the post comes second to last, the album request last.
        const auto& post = seen[seen.size() - 2];
        EXPECT_EQ(post.method, "POST");
        // The password is form-encoded before it goes into the template: the blank becomes "+" and
        // "&" becomes "%26", so it cannot start a new form field.
        EXPECT_EQ(post.body, "pwd=s+e%26cret");
        EXPECT_EQ(post.referer, server.Url("/pwref/7"));
        EXPECT_EQ(seen.back().referer, server.Url("/ref"));
        EXPECT_TRUE(registry->runtimeDataClosed());
    }

    // Without a password nothing is posted.
    const std::size_t before = server.Requests().size();
    ReadAlbumInfo(*registry, "abc", "7", "", false, context);
    EXPECT_EQ(server.Requests().size(), before + 1);
    EXPECT_EQ(server.Requests().back().method, "GET");
}

// Having xuite in the path of Url is enough to make the reader fetch cookies first. The order is
// cookie page, password post, album page. No page is set for the post, and the read carries on
// regardless.
TEST_F(SiteTest, AlbumInfoOnXuiteSendsTheSitesCookie) {
    server.Set("/xuite/abc",
               TestServer::Page{"", 200, {{"Set-Cookie", "k=1"}, {"Set-Cookie", "m=2"}}});
    server.Set("/album/abc/7", "<h1>Open</h1>\npages:2\n");
    // The cookie address comes from the setting, or from the section when it names its own (the
    // setting then points where nothing answers).
    for (const bool sectionKey : {false, true}) {
        SCOPED_TRACE(sectionKey);
        std::map<std::string, std::string> keys = {{"Url", "@site@/xuite/%id%"},
                                                   {"Encode", "big5"},
                                                   {"Url_sub", "@site@/album/%id%/%book%"},
                                                   {"re_title_sub", "<h1>(.+)</h1>"},
                                                   {"re_page_sub", "pages:(\\d+)"},
                                                   {"Pwd_Url_post", "@site@/unlock"},
                                                   {"Pwd_Header_str", "p=%pwd%"}};
        if (sectionKey)
            keys["XuiteBaseAddress"] = "@site@/xuite/";
        Load(keys);
        // In the second round the setting leads to a closed port, so the read can only succeed if
        // the section's own address takes precedence.
        context.xuiteBaseAddress =
            sectionKey ? "http://127.0.0.1:" + std::to_string(test::ClosedPort()) + "/"
                       : server.Url("/xuite/");
        const std::size_t before = server.Requests().size();
        const AlbumInfo info = ReadAlbumInfo(*registry, "abc", "7", "pw", false, context);
        EXPECT_EQ(info.pageCount, 2);
        const auto all = server.Requests();
        // Cuts off the first round's requests, so the positions below hold in both rounds.
        const std::vector<TestServer::Seen> seen(all.begin() + before, all.end());
        ASSERT_EQ(seen.size(), 3u);
        EXPECT_EQ(seen[0].target, "/xuite/abc");
        EXPECT_EQ(seen[0].referer, server.Url("/xuite/abc"));
        EXPECT_EQ(seen[1].method, "POST");
        // Both cookies of the first answer reach the album request, joined in the order received.
        EXPECT_EQ(seen[2].cookie.find("k=1;m=2") != std::string::npos, true) << seen[2].cookie;
    }
}

// A count of -1 means the album page could not be read, as opposed to 1, which is also the result
// for a page without a count. The server's status line is logged first, then the reader's own
// message.
TEST_F(SiteTest, AlbumInfoOfAnUnreachableAlbumIsMinusOne) {
    Load({{"Url", "@site@/u/%id%"},
          {"Encode", "big5"},
          {"Url_sub", "@site@/missing/%book%"},
          {"re_title_sub", "<h1>(.+)</h1>"},
          {"re_page_sub", "pages:(\\d+)"}});
    const AlbumInfo info = ReadAlbumInfo(*registry, "abc", "7", "", false, context);
    EXPECT_EQ(info.pageCount, -1);
    ASSERT_EQ(reporter.logs.size(), 2u);
    EXPECT_EQ(reporter.logs[0], "HTTP/1.1 404 Not Found");
    EXPECT_EQ(reporter.logs[1], Big5("取得子相簿數目失敗。"));
    EXPECT_TRUE(registry->runtimeDataClosed());
}
