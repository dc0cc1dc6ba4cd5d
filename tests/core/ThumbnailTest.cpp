// The favorites manager's thumbnail fetch: the entry picture, the thumbnail and title rules of
// the list pages, and whole fetches against small local sites and the demo site.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>

#include "base/FileIO.h"
#include "base/TextDecoding.h"
#include "download/Extraction.h"
#include "favorites/ThumbList.h"
#include "image/EntryPicture.h"
#include "plugin/Pattern.h"
#include "plugin/Placeholders.h"
#include "plugin/Plugin.h"
#include "support/LocalSection.h"
#include "support/LocalSiteTest.h"
#include "support/RecordingReporter.h"
#include "support/TempDir.h"
#include "support/TestServer.h"
#include "tools/demo-site/DemoSite.h"
#include "web/RequestSetup.h"

using namespace tarvo;
using tarvo::test::TestServer;

namespace {

using test::RecordingReporter;

// Checks the thumbnail path from single pixels up to whole fetches. The first tests call the
// drawing, the line parser and the progress share directly, with no server. The next run the fetch
// against pages scripted on a local server and compare its result with the server's request log,
// the reporter's lines and the event callbacks. The last runs it against a demo site started once
// for the suite. Throughout, a fetch asks for the page count, then the list pages, then the
// thumbnails, and pairs addresses with titles by position.
struct Rgb {
    int r, g, b;
    bool operator==(const Rgb&) const = default;
};

// Lets a failed comparison print the three channels as numbers; GoogleTest finds this operator
// because it stands in the same namespace as Rgb.
std::ostream& operator<<(std::ostream& out, const Rgb& c) {
    return out << "(" << c.r << "," << c.g << "," << c.b << ")";
}

// Pixels lie row by row, three bytes each, with no padding: in a picture 120 wide, (10, 10) starts
// at byte (10 * 120 + 10) * 3 = 3630. Nothing here checks the range, so the caller must know that
// the point lies inside the picture.
Rgb PixelAt(const DecodedImage& image, int x, int y) {
    const std::uint8_t* px = &image.pixels[(std::size_t(y) * image.width + x) * 3];
    return {px[0], px[1], px[2]};
}

// A thumbnail whose every pixel tells where it stands: red x, green y, blue 7.
DecodedImage Gradient(int width, int height) {
    DecodedImage image;
    image.width = image.sourceWidth = width;
    image.height = image.sourceHeight = height;
    // Rows are the outer loop because pixels are appended, and PixelAt expects them row after row.
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // The cast keeps eight bits, so positions repeat from 256 on. The largest thumbnail
            // used here is 150 wide, which keeps each pixel distinct.
            image.pixels.push_back(std::uint8_t(x));
            image.pixels.push_back(std::uint8_t(y));
            image.pixels.push_back(7);
        }
    }
    return image;
}

// Neither background colour can be mistaken for a thumbnail pixel, whose blue is 7.
constexpr Rgb kFill{255, 255, 255};
constexpr Rgb kSilver{192, 192, 192};
// Takes the thumbnail's own coordinates, which are those of the entry picture less 20 each way:
// the point (99, 79) is expected to show Thumb(79, 59).
Rgb Thumb(int x, int y) {
    return {x, y, 7};
}

}  // namespace

// ---- the entry picture -------------------------------------------------------------------------

TEST(EntryPicture, OutlineThenTheThumbnailAtTwentyClippedAtTheEdges) {
    struct Point {
        int x, y;
        Rgb expected;
    };
    struct Case {
        const char* name;
        int width, height;  // 0: no thumbnail
        std::vector<Point> points;
    };
    // The points sit on both sides of each edge. The outline is one pixel wide from 10 to 119, so
    // 9, 11 and 118 are fill. An 80 x 60 thumbnail ends at 20 + 79 = 99 and 20 + 59 = 79, so
    // column 100 and row 80 are fill again. Of 150 x 150 only 120 - 20 = 100 columns and rows fit:
    // the last pixel shown is Thumb(99, 99), and it covers the right and bottom outline except for
    // the stretch before 20.
    const Case cases[] = {
        {"no thumbnail: the outline alone",
         0,
         0,
         {{0, 0, kFill},
          {10, 10, kSilver},
          {119, 10, kSilver},
          {10, 119, kSilver},
          {119, 119, kSilver},
          {60, 10, kSilver},
          {119, 60, kSilver},
          {9, 10, kFill},
          {11, 11, kFill},
          {20, 20, kFill},
          {118, 118, kFill}}},
        {"80 x 60 inside the outline",
         80,
         60,
         {{20, 20, Thumb(0, 0)},
          {99, 79, Thumb(79, 59)},
          {99, 20, Thumb(79, 0)},
          {100, 79, kFill},
          {99, 80, kFill},
          {19, 20, kFill},
          {10, 40, kSilver},
          {119, 40, kSilver},
          {50, 119, kSilver}}},
        {"150 x 150 over the outline, cut at the edges",
         150,
         150,
         {{20, 20, Thumb(0, 0)},
          {119, 119, Thumb(99, 99)},
          {119, 20, Thumb(99, 0)},
          {20, 119, Thumb(0, 99)},
          {60, 119, Thumb(40, 99)},
          {10, 10, kSilver},
          {10, 119, kSilver},
          {19, 119, kSilver},
          {119, 19, kSilver},
          {15, 15, kFill}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DecodedImage thumb = Gradient(c.width, c.height);
        const DecodedImage picture = DrawEntryPicture(c.width > 0 ? &thumb : nullptr);
        // These stop the case before PixelAt would index a picture of another size.
        ASSERT_EQ(picture.width, 120);
        ASSERT_EQ(picture.height, 120);
        ASSERT_EQ(picture.pixels.size(), 120u * 120u * 3u);
        for (const Point& p : c.points)
            EXPECT_EQ(PixelAt(picture, p.x, p.y), p.expected) << p.x << "," << p.y;
    }
}

TEST(EntryPicture, WhatIsNoJpegGivesTheOutlineAlone) {
    const DecodedImage outline = DrawEntryPicture(nullptr);
    DecodedImage mismatched = Gradient(10, 10);
    // Ten by ten pixels need 300 bytes. With 299 the image contradicts its own size, and it must
    // be left out as a whole, not drawn in part.
    mismatched.pixels.pop_back();
    EXPECT_EQ(DrawEntryPicture(&mismatched).pixels, outline.pixels);
    EXPECT_EQ(DrawEntryPictureFromBytes("").pixels, outline.pixels);
    // This text and the next open like a picture, one with the GIF signature and one with a JPEG's
    // first bytes, but neither holds anything to decode. The opening bytes alone must not change
    // what is drawn.
    EXPECT_EQ(DrawEntryPictureFromBytes("GIF89a not a jpeg").pixels, outline.pixels);
    EXPECT_EQ(DrawEntryPictureFromBytes("\xFF\xD8\xFF\xE0 cut short").pixels, outline.pixels);
}

// ---- the rules over the list pages -------------------------------------------------------------

TEST(ThumbnailLines, AddressesAndTitlesInTheOrderOfTheText) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> keys;  // overrides of the profile below
        std::vector<std::string> lines;
        std::vector<std::string> addresses;
        std::vector<std::string> titles;
    };
    const std::string xuite = "http://photo.xuite.example/abc";
    // A composed address is the home text, the home part, the file part and the end text: P +
    // /u/abc/ + 1.jpg + S. A home or end text left at kNullPattern is not skipped but joined as it
    // stands, hence "@null@/h/c.jpg@null@"; cases that want neither set both to empty. A file part
    // on a line without a home part gives nothing, as orphan.jpg shows. Titles are gathered apart
    // from the addresses, so "Three" is kept although no address goes with it.
    const Case cases[] = {
        {"two album cells on one line",
         {},
         {"<img src=\"/t/1.jpg\"><t>One</t> <img src=\"/t/2.jpg\"><t>Two</t>", "<t>Three</t>"},
         {"/t/1.jpg", "/t/2.jpg"},
         {"One", "Two", "Three"}},
        {"composed addresses with the home and end texts",
         {{"re_Url_imgDl_home", "home=\"(.+?)\""},
          {"re_Url_imgDl_comb", "file=\"(.+?)\""},
          {"re_Url_imgDl_home_str_home", "P"},
          {"re_Url_imgDl_home_str_end", "S"}},
         {"home=\"/u/abc/\" file=\"1.jpg\" file=\"2.jpg\" file=\"3.jpg\""},
         {"P/u/abc/1.jpgS", "P/u/abc/2.jpgS", "P/u/abc/3.jpgS"},
         {}},
        {"composed before plain on one line; the home part holds for its own line only",
         {{"re_Url_imgDl_home", "home=\"(.+?)\""}, {"re_Url_imgDl_comb", "file=\"(.+?)\""}},
         {"<img src=\"/plain.jpg\"> home=\"/h/\" file=\"c.jpg\"", "file=\"orphan.jpg\""},
         {"@null@/h/c.jpg@null@", "/plain.jpg"},
         {}},
        {"a home pattern without a sub-expression composes nothing",
         {{"re_Url_imgDl_home", "home="},
          {"re_Url_imgDl_comb", "file=\"(.+?)\""},
          {"re_Url_imgDl_home_str_home", ""},
          {"re_Url_imgDl_home_str_end", ""}},
         {"home= file=\"c.jpg\""},
         {},
         {}},
        {"empty composed patterns are not used",
         {{"re_Url_imgDl_home", ""}, {"re_Url_imgDl_comb", ""}},
         {"<img src=\"/t/1.jpg\">"},
         {"/t/1.jpg"},
         {}},
        {"on Xuite the plain pattern is not used and titles are UTF-8 even with big5",
         {{"Url", xuite},
          {"re_Url_imgDl_home", "home=\"(.+?)\""},
          {"re_Url_imgDl_comb", "file=\"(.+?)\""},
          {"re_Url_imgDl_home_str_home", ""},
          {"re_Url_imgDl_home_str_end", ""}},
         {"<img src=\"/t/1.jpg\"> home=\"/x/\" file=\"9.jpg\" <t>\xE7\x9B\xB8\xE7\xB0\xBF</t>"},
         {"/x/9.jpg"},
         {Big5("相簿")}},
        {"Encode utf8 converts titles after the entities",
         {{"Encode", "utf8"}},
         {"<t>\xE7\x9B\xB8 &amp; B</t>"},
         {},
         {Big5("相") + " & B"}},
        {"Encode big5 leaves titles as they are, entities decoded",
         {},
         {"<t>A&amp;B</t> <t>" + Big5("相簿") + "</t>"},
         {},
         {"A&B", Big5("相簿")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new section for each case, so that one case's overrides cannot reach the next.
        plugin p;
        p.Url = "http://album.example/abc";
        p.Encode = "big5";
        p.re_title = "<t>(.+?)</t>";
        p.re_Thumb_Url_imgDl = "<img src=\"(.+?)\">";
        p.re_Url_imgDl_home = p.re_Url_imgDl_comb = kNullPattern;
        p.re_Url_imgDl_home_str_home = p.re_Url_imgDl_home_str_end = kNullPattern;
        // Lets a case name the fields it overrides. The lookup below uses at(), which throws for a
        // key that is not listed, so a case that overrides another field needs a new entry here.
        const std::map<std::string, std::string plugin::*> members = {
            {"Url", &plugin::Url},
            {"Encode", &plugin::Encode},
            {"re_Url_imgDl_home", &plugin::re_Url_imgDl_home},
            {"re_Url_imgDl_comb", &plugin::re_Url_imgDl_comb},
            {"re_Url_imgDl_home_str_home", &plugin::re_Url_imgDl_home_str_home},
            {"re_Url_imgDl_home_str_end", &plugin::re_Url_imgDl_home_str_end}};
        for (const auto& [key, value] : c.keys)
            p.*members.at(key) = value;
        PatternSet patterns;
        const ThumbListParse parsed = ParseThumbnailLines(c.lines, p, patterns);
        EXPECT_EQ(parsed.addresses, c.addresses);
        EXPECT_EQ(parsed.titles, c.titles);
    }
}

// The thumbnail addresses composed on one line stop at the same budget as the picture
// addresses: a long base part repeated for thousands of parts made gigabytes of a list page line.
TEST(ThumbnailParse, ComposedAddressesOfALineAreBounded) {
    plugin p;
    p.Url = "http://album.example/abc";
    p.Encode = "big5";
    p.re_title = "<t>(.+?)</t>";
    // With the plain pattern off, each address counted below is a composed one.
    p.re_Thumb_Url_imgDl = kNullPattern;
    p.re_Url_imgDl_home = "home=\"(.+?)\"";
    p.re_Url_imgDl_comb = "file=\"(.+?)\"";
    // Empty and not kNullPattern, whose text would be joined into each address and add to its
    // length.
    p.re_Url_imgDl_home_str_home = "";
    p.re_Url_imgDl_home_str_end = "";
    // Without a limit, 10,000 file parts on a base of 100,000 characters would make 10,000 *
    // 100,001 bytes, about a gigabyte, from a line of 190,007 characters.
    std::string line = "home=\"" + std::string(100'000, 'x') + "\"";
    for (int k = 0; k < 10'000; ++k)
        line += " file=\"1\"";
    PatternSet patterns;
    const ThumbListParse parsed = ParseThumbnailLines({line}, p, patterns);
    std::size_t bytes = 0;
    for (const std::string& address : parsed.addresses)
        bytes += address.size();
    // A parser that dropped every address would also keep within the budget, so some must remain.
    EXPECT_FALSE(parsed.addresses.empty());
    EXPECT_LE(bytes, AddressBudget(line.size()));
}

// The arguments are the bytes received and the bytes expected. 2 of 3 is 200 / 3 = 66, not rounded
// up to 67. Nothing received of a known size is 0, which differs from having no position at all.
TEST(ThumbnailProgress, ShareOfTheExpectedSizeCutTowardsZero) {
    EXPECT_EQ(TransferPosition(500, 0), std::nullopt);  // no size given: the bar stays
    EXPECT_EQ(TransferPosition(0, 300), 0);
    EXPECT_EQ(TransferPosition(1, 3), 33);
    EXPECT_EQ(TransferPosition(2, 3), 66);
    EXPECT_EQ(TransferPosition(300, 300), 100);
}

// ---- fetches against a small local site --------------------------------------------------------

namespace {

// The server, the section registry, the web context, the reporter and the proxy come from the base
// class. A test sets the server's pages and calls Load with its section before it uses the
// registry.
class ThumbSiteTest : public test::LocalSiteTest {
  protected:
    ThumbSiteTest() : LocalSiteTest(100) {}
};

// The placeholders are filled in later: for the account abc, page 2 is asked at /list/abc/2. List
// pages and thumbnails have different referers, so the request log shows which rule was applied.
// The map is returned by value, and a test may change its copy.
std::map<std::string, std::string> SmallSite() {
    return {{"Url", "@site@/u/%id%"},
            {"Referer", "@site@/ref/%id%"},
            {"Encode", "big5"},
            {"re_page", "pages=(\\d+)"},
            {"Url_strPage", "@site@/list/%id%/%page%"},
            {"re_title", "<t>(.+?)</t>"},
            {"re_Thumb_Url_imgDl", "<img src=\"(.+?)\">"},
            {"Referer_Thumb_imgDl", "@site@/tref/%id%"}};
}

}  // namespace

TEST_F(ThumbSiteTest, PagesFirstThenThumbnailsPairedByPosition) {
    // Three list pages, page 1 from Url_strPage; four addresses, three titles; page 2 fails.
    server.Set("/u/abc", "pages=3\n");
    server.Set("/list/abc/1", "<img src=\"" + server.Url("/t/1.jpg") +
                                  "\"><t>One</t>\r\n<img src=\"" + server.Url("/t/2.jpg") + "\">");
    server.Set("/list/abc/2", "gone", 500);
    server.Set("/list/abc/3", "<t>Two</t> <img src=\"" + server.Url("/t/3.jpg") + "\"><img src=\"" +
                                  server.Url("/t/4.jpg") + "\"><t>Three</t>");
    Load(SmallSite());
    std::vector<std::string> events;
    ThumbFetchEvents handlers;
    handlers.listed = [&](std::size_t count) {
        events.push_back("listed " + std::to_string(count));
    };
    handlers.thumbnail = [&](std::size_t i, const ThumbEntry& e, const ThumbPicture& picture) {
        events.push_back(std::to_string(i) + " " + e.caption + " " +
                         std::to_string(picture.Decode().width));
    };
    const ThumbFetchResult result = FetchThumbnails(*registry, "abc", "77", context, handlers);

    EXPECT_FALSE(result.cancelled);
    // The announced count, which includes page 2 although it answered 500.
    EXPECT_EQ(result.pages, 3);
    EXPECT_EQ(result.content.kind, ThumbTabKind::Account);
    EXPECT_EQ(result.content.name, "abc");
    // Pairing runs over the gathered lists, not page by page. Page 1 has two addresses and one
    // title, so its second address takes "Two" from page 3. The fourth address has no title left
    // and is kept with an empty caption.
    const std::vector<ThumbEntry> entries = {
        {"One", "", 0}, {"Two", "", 1}, {"Three", "", 2}, {"", "", 3}};
    EXPECT_EQ(result.content.entries, entries);
    ASSERT_EQ(result.content.pictures.size(), 4u);
    // The count is told once, before the first thumbnail. The double space in the last event is
    // the empty caption.
    EXPECT_EQ(events, (std::vector<std::string>{"listed 4", "0 One 120", "1 Two 120", "2 Three 120",
                                                "3  120"}));
    // The thumbnails answered text: each entry shows the outline alone.
    EXPECT_EQ(result.content.pictures[0].Decode().pixels, DrawEntryPicture(nullptr).pixels);

    const auto seen = server.Requests();
    std::vector<std::string> targets, referers;
    for (const auto& r : seen) {
        targets.push_back(r.target);
        referers.push_back(r.referer);
    }
    EXPECT_EQ(targets,
              (std::vector<std::string>{"/u/abc", "/list/abc/1", "/list/abc/2", "/list/abc/3",
                                        "/t/1.jpg", "/t/2.jpg", "/t/3.jpg", "/t/4.jpg"}));
    // Request 1 is the first list page; requests 4 and 7 are the first and last thumbnails.
    EXPECT_EQ(referers[1], server.Url("/ref/abc"));
    EXPECT_EQ(referers[4], server.Url("/tref/abc"));
    EXPECT_EQ(referers[7], server.Url("/tref/abc"));
    // Page 2 and the four missing thumbnails: five lines, and the fetch went on.
    EXPECT_EQ(reporter.logs.size(), 5u);
    // The fetch must leave the runtime data closed when it ends; the cancel test expects the same
    // after an early stop.
    EXPECT_TRUE(registry->runtimeDataClosed());
}

// The fetch's three clients (page count, list pages, thumbnails) go over one connection, and
// each keeps its own cookies.
TEST_F(ThumbSiteTest, OneConnectionForTheWholeFetchAndCookiesStayWithTheirClient) {
    // The path "/" makes a client send the cookie with all its later requests to this server. A
    // cookie missing from a later request therefore means another client sent it, not that the
    // path did not fit.
    const auto withCookie = [](std::string body, const std::string& cookie) {
        return TestServer::Page{std::move(body), 200, {{"Set-Cookie", cookie + "; path=/"}}};
    };
    server.Set("/u/abc", withCookie("pages=2\n", "count=1"));
    server.Set("/list/abc/1",
               withCookie("<img src=\"" + server.Url("/t/1.jpg") + "\"><t>One</t>", "list=1"));
    server.Set("/list/abc/2", "<img src=\"" + server.Url("/t/2.jpg") + "\"><t>Two</t>");
    server.Set("/t/1.jpg", withCookie("not a picture", "thumb=1"));
    server.Set("/t/2.jpg", "not a picture");
    Load(SmallSite());
    const ThumbFetchResult result = FetchThumbnails(*registry, "abc", "", context);
    EXPECT_EQ(result.content.entries.size(), 2u);
    // Thumbnails that arrive with status 200 but hold no picture are not reported; they only show
    // the outline.
    EXPECT_TRUE(reporter.logs.empty());

    std::vector<std::string> seen;
    for (const auto& r : server.Requests())
        seen.push_back(r.target + " [" + r.cookie + "]");
    // The page count's cookie is not seen again, as its client makes one request. The list pages'
    // cookie goes with page 2 only, and the first thumbnail's with the second thumbnail only.
    EXPECT_EQ(seen, (std::vector<std::string>{"/u/abc []", "/list/abc/1 []", "/list/abc/2 [list=1]",
                                              "/t/1.jpg []", "/t/2.jpg [thumb=1]"}));
    EXPECT_EQ(server.Connections(), 1u);
}

TEST_F(ThumbSiteTest, TitlesBeyondTheAddressesAreNotUsed) {
    // Nothing here matches re_page, and the fetch then reads a single list page.
    server.Set("/u/abc", "no count\n");
    server.Set("/first/abc", "<t>A</t><img src=\"" + server.Url("/t/a.jpg") + "\"><t>B</t>");
    auto keys = SmallSite();
    keys["Url_strPage_0"] = "@site@/first/%id%";
    Load(keys);
    // The list is used directly first, because the fetch result no longer shows the surplus title:
    // both titles are read, but the count follows the one address.
    TThumbList list("abc");
    ASSERT_TRUE(list.CollectThumbnails(*registry, "", context));
    EXPECT_EQ(list.Pages(), 1);
    EXPECT_EQ(list.Count(), 1u);
    EXPECT_EQ(list.Titles().size(), 2u);
    const ThumbFetchResult result = FetchThumbnails(*registry, "abc", "", context);
    EXPECT_EQ(result.content.entries, (std::vector<ThumbEntry>{{"A", "", 0}}));
}

TEST_F(ThumbSiteTest, PagesGoThroughTheProxyWithTheStatusTextThumbnailsSilently) {
    // This server plays the proxy and answers every address with the same page.
    TestServer proxyServer;
    // One answer serves all three steps: it holds the page count and the address of a thumbnail.
    proxyServer.SetFallback(
        {"pages=1\n<img src=\"http://album.example.invalid/t/1.jpg\">\n", 200, {}});
    auto keys = SmallSite();
    // The placeholder is replaced here with a host under .invalid, a domain reserved never to
    // resolve. A request that went past the proxy could not be answered and would be missing from
    // the proxy's log.
    for (auto& [key, value] : keys)
        ReplaceAll(value, "@site@", "http://album.example.invalid");
    Load(keys);
    proxy.Set({"127.0.0.1", proxyServer.Port()});
    const ThumbFetchResult result = FetchThumbnails(*registry, "abc", "", context);
    EXPECT_EQ(result.content.entries.size(), 1u);
    std::vector<std::string> targets;
    for (const auto& r : proxyServer.Requests())
        targets.push_back(r.target);
    EXPECT_EQ(targets, (std::vector<std::string>{"http://album.example.invalid/u/abc",
                                                 "http://album.example.invalid/list/abc/1",
                                                 "http://album.example.invalid/t/1.jpg"}));
    // The page count and the list pages say so; the thumbnails do not.
    EXPECT_EQ(reporter.statuses, (std::vector<std::string>(2, Big5("使用者透過代理伺服器連線。"))));
}

TEST_F(ThumbSiteTest, CancelStopsBeforeTheNextPageOrThumbnail) {
    server.Set("/u/abc", "pages=2\n");
    std::string page;
    // Five thumbnails leave three unasked when the second is the last one fetched.
    for (int i = 1; i <= 5; ++i) {
        page += "<img src=\"" + server.Url("/t/" + std::to_string(i) + ".jpg") + "\"><t>T</t>\n";
        server.Set("/t/" + std::to_string(i) + ".jpg", "not a picture");
    }
    server.Set("/list/abc/1", page);
    server.Set("/list/abc/2", "");
    Load(SmallSite());
    std::atomic<bool> cancel{false};
    // The context keeps only the address of the flag, so the flag must live as long as the fetches
    // that use it.
    context.cancel = &cancel;

    // Cancelled while the second thumbnail arrives (the fourth transfer, after the two list
    // pages; a transfer begins at position 0): no third request, the two fetched are entries.
    int begun = 0;
    ThumbFetchEvents handlers;
    handlers.position = [&](int at) {
        // The page count request reports no position, so the starts counted are list page 1, list
        // page 2, the first thumbnail and the second. Later positions of the same transfer are
        // above 0 and do not add to the count.
        if (at == 0 && ++begun == 4)
            cancel = true;
    };
    ThumbFetchResult result = FetchThumbnails(*registry, "abc", "", context, handlers);
    EXPECT_TRUE(result.cancelled);
    EXPECT_EQ(result.content.entries.size(), 2u);
    EXPECT_EQ(result.content.pictures.size(), 2u);
    EXPECT_EQ(server.Requests().size(), 5u);  // page count, two pages, two thumbnails
    EXPECT_EQ(server.Requests().back().target, "/t/2.jpg");

    // Cancelled while the first list page arrives: no second page, no thumbnail.
    cancel = false;
    // Clears the counting callback of the first fetch, so that only the one set next can cancel.
    handlers = {};
    handlers.position = [&](int) { cancel = true; };
    bool listed = false;
    handlers.listed = [&](std::size_t) { listed = true; };
    result = FetchThumbnails(*registry, "abc", "", context, handlers);
    EXPECT_TRUE(result.cancelled);
    EXPECT_FALSE(listed);
    EXPECT_TRUE(result.content.entries.empty());
    // The log still holds the requests of the first fetch, so only its last entry is looked at.
    // The page count is asked before list page 1 and does not trigger the cancel, as it reports no
    // position.
    EXPECT_EQ(server.Requests().back().target, "/list/abc/1");
    EXPECT_TRUE(registry->runtimeDataClosed());
}

// ---- fetches against the demo site -------------------------------------------------------------

namespace {

class DemoThumbTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        site_ = new demo::DemoSite();
        ASSERT_TRUE(site_->Start(0));
        dir_ = new test::TempDir();
        // Written after the start because the text contains the running site's address. The
        // sections come from the source tree's plugin.ini, and the result goes to the temporary
        // directory.
        WriteFileAtomic(*dir_ / "plugin.ini",
                        demo::DemoPluginIni(std::filesystem::path(TARVO_SOURCE_DIR) / "plugin.ini",
                                            site_->BaseUrl()));
    }
    static void TearDownTestSuite() {
        site_->Stop();
        delete site_;
        delete dir_;
    }
    // Usable only between the suite's set-up and tear-down, since the pointer behind it is null
    // before the set-up and its object is deleted at the end.
    static demo::DemoSite& Site() { return *site_; }
    static std::filesystem::path Ini() { return *dir_ / "plugin.ini"; }

    static demo::DemoSite* site_;
    static test::TempDir* dir_;
};

demo::DemoSite* DemoThumbTest::site_ = nullptr;
test::TempDir* DemoThumbTest::dir_ = nullptr;

}  // namespace

TEST_F(DemoThumbTest, EveryFlavourFetchesEveryAlbumsThumbnailOnOneClient) {
    for (const char* section : {"DemoBig5", "DemoUtf8", "DemoXuite", "DemoWretch"}) {
        for (const std::string account : {"demo", "broken"}) {
            SCOPED_TRACE(std::string(section) + " " + account);
            TPlugin registry(Ini());
            registry.LoadSection(section);
            RecordingReporter reporter;
            WebContext context;
            context.reporter = &reporter;
            std::vector<int> positions;
            ThumbFetchEvents handlers;
            handlers.position = [&](int at) { positions.push_back(at); };
            // The expected referer is worked out from the section itself, as the four sections may
            // differ. It is copied, so the fetch cannot change it afterwards.
            const std::string thumbReferer =
                registry.ExpandRuntimeData(account, "").Profile().Referer_Thumb_imgDl;
            // The site is shared by all eight runs, and its log would otherwise still hold the
            // requests of the run before.
            Site().ClearRequests();
            const ThumbFetchResult result =
                FetchThumbnails(registry, account, "", context, handlers);

            const auto albums = demo::DemoSite::Albums(account);
            EXPECT_EQ(result.pages, demo::DemoSite::ListPages(account));
            // The loop below indexes entries, pictures and albums with one counter, so a
            // difference in size must end the test here.
            ASSERT_EQ(result.content.entries.size(), albums.size());
            ASSERT_EQ(result.content.pictures.size(), albums.size());
            for (std::size_t i = 0; i < albums.size(); ++i) {
                SCOPED_TRACE(albums[i].number);
                // Captions are expected in Big5 for each section, whatever encoding its pages use.
                EXPECT_EQ(result.content.entries[i].caption, Utf8ToBig5(albums[i].titleUtf8));
                EXPECT_EQ(result.content.entries[i].picture, int(i));
                const DecodedImage expected = DrawEntryPictureFromBytes(
                    demo::DemoSite::ThumbnailBytes(account, albums[i].number));
                EXPECT_EQ(result.content.pictures[i].Decode().pixels, expected.pixels);
                // Checks the expected picture itself. If a good JPEG drew nothing here, a fetch
                // that also drew nothing would pass the comparison above.
                if (albums[i].thumbKind != demo::PictureKind::Jpeg)
                    EXPECT_EQ(expected.pixels, DrawEntryPicture(nullptr).pixels);
                else
                    EXPECT_NE(expected.pixels, DrawEntryPicture(nullptr).pixels);
            }
            // "broken": list page 2 answers 500 and one thumbnail is missing.
            EXPECT_EQ(reporter.logs.size(), account == "broken" ? 2u : 0u);
            // The range check below would pass with no positions at all.
            EXPECT_FALSE(positions.empty());
            for (int at : positions)
                EXPECT_TRUE(at >= 0 && at <= 100) << at;

            // The thumbnails after the last list page, all from one client: every one after the
            // first carries the cookie the first answer set, none the list pages' cookies.
            const auto seen = Site().Requests();
            std::vector<demo::DemoRequest> thumbs;
            bool pageAfterThumb = false;
            for (const auto& r : seen) {
                // Picks out the paths that begin with "/thumbs/". Any other request seen after the
                // first of them sets pageAfterThumb, which then stays set.
                if (r.path.rfind("/thumbs/", 0) == 0)
                    thumbs.push_back(r);
                else
                    pageAfterThumb = pageAfterThumb || !thumbs.empty();
            }
            EXPECT_FALSE(pageAfterThumb);
            ASSERT_EQ(thumbs.size(), albums.size());
            for (std::size_t i = 0; i < thumbs.size(); ++i) {
                EXPECT_EQ(thumbs[i].path, albums[i].thumbPath);
                EXPECT_EQ(thumbs[i].referer, thumbReferer);
                // The whole list of cookie headers is compared, so a list page's cookie sent
                // along, or a second header, would fail as well as a missing one.
                const std::vector<std::string> cookie =
                    i == 0
                        ? std::vector<std::string>{}
                        : std::vector<std::string>{std::string(demo::kThumbCookie) + "=" + account};
                EXPECT_EQ(thumbs[i].cookieHeaders, cookie) << i;
            }
        }
    }
}
