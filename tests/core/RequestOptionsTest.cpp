// A section's own request options (user agent, header lines, cookies file, redirects): how they
// are read from its keys, and that every client of the section takes them while a section
// without them requests exactly as before.

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <set>

#include "base/FileIO.h"
#include "download/DownThread.h"
#include "favorites/ThumbList.h"
#include "plugin/Plugin.h"
#include "support/EngineRecorder.h"
#include "support/LocalSection.h"
#include "support/RecordingReporter.h"
#include "support/TempDir.h"
#include "support/TestServer.h"
#include "tools/demo-site/DemoSite.h"
#include "web/AlbumInfoReader.h"
#include "web/AlbumListReader.h"
#include "web/HttpClient.h"
#include "web/RequestSetup.h"

using namespace tarvo;
using tarvo::test::TestServer;
namespace fs = std::filesystem;

namespace {

// The expiry column of a cookies file line, in seconds since the Unix epoch: now plus 86400, one
// day ahead, so that a cookie carrying it is still valid while the test runs. Each call reads the
// clock again, so a test that compares file contents keeps the text it built instead of building
// it twice.
std::string FutureExpiry() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(now).count() + 86400);
}

// The values of a header field in a recorded request, in their order.
std::vector<std::string> Values(const TestServer::Seen& seen, const std::string& name) {
    std::vector<std::string> values;
    // A field sent twice gives two entries and an absent one gives none, so comparing the result
    // with a vector of one value also proves that the field was sent exactly once.
    const auto [from, to] = seen.headers.equal_range(name);
    for (auto it = from; it != to; ++it)
        values.push_back(it->second);
    return values;
}

// The cookies of a Cookie field, in any order.
std::set<std::string> CookieSet(const std::string& field) {
    std::set<std::string> cookies;
    // "a=1; b=2" gives "a=1" from 0 to 3, then starts again at 5, finds no further separator and
    // takes "b=2" up to the size, 8. That puts the position at 10 and ends the loop. An empty
    // field gives an empty set.
    std::size_t at = 0;
    while (at < field.size()) {
        std::size_t end = field.find("; ", at);
        if (end == std::string::npos)
            end = field.size();
        cookies.insert(field.substr(at, end - at));
        at = end + 2;
    }
    return cookies;
}

// The request line and all header fields as text, for SCOPED_TRACE: a failed check inside a loop
// over requests then shows which request it was and what it carried.
std::string Describe(const TestServer::Seen& seen) {
    std::string text = seen.method + " " + seen.target + "\n";
    for (const auto& [name, value] : seen.headers)
        text += "  " + name + ": " + value + "\n";
    return text;
}

}  // namespace

TEST(RequestOptionsOfSection, KeysBecomeOneValue) {
    struct Case {
        const char* name;
        // Pointers to members let a case set just the keys it is about; the other fields of the
        // section keep their defaults.
        std::vector<std::pair<std::string SectionExtras::*, std::string>> keys;
        RequestOptions expected;
    };
    // The folder a relative cookies file is resolved against; an absolute path ignores it.
    const fs::path folder = "/opt/tarvo";
    // The expected values stand in the order agent, header lines, cookies file, write back, follow
    // redirects. Values are trimmed, and a header piece that is empty, has no colon or has no name
    // before it is dropped, which leaves two of the five pieces in the second case. The switches
    // want "true" in exactly this spelling: "TRUE" and "yes" count as off. Write back without a
    // file leaves the options at their defaults.
    const Case cases[] = {
        {"none", {}, {}},
        {"agent and headers",
         {{&SectionExtras::User_agent, " Agent/2.0 "},
          {&SectionExtras::Request_headers,
           "Accept: application/json%crlf% X-Api-Token: abc %crlf%%crlf%no colon%crlf%: nameless"}},
         {"Agent/2.0", {"Accept: application/json", "X-Api-Token: abc"}, {}, false, false}},
        {"relative cookies file, written back",
         {{&SectionExtras::Cookies_file, "cookies.txt"},
          {&SectionExtras::Cookies_write_back, "true"}},
         {"", {}, folder / "cookies.txt", true, false}},
        {"absolute cookies file",
         {{&SectionExtras::Cookies_file, "/data/c.txt"},
          {&SectionExtras::Cookies_write_back, "TRUE"}},
         {"", {}, "/data/c.txt", false, false}},
        {"write back without a file", {{&SectionExtras::Cookies_write_back, "true"}}, {}},
        {"redirects", {{&SectionExtras::Follow_redirects, "true"}}, {"", {}, {}, false, true}},
        {"redirects not literally true", {{&SectionExtras::Follow_redirects, "yes"}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        plugin section;
        for (const auto& [member, value] : c.keys)
            section.extras.*member = value;
        // The whole value is compared, so a key that also changed an option it has nothing to do
        // with would fail here.
        EXPECT_EQ(RequestOptionsOf(section, folder), c.expected);
    }
}

// ---- every client of a section ----------------------------------------------------------------

namespace {

// A site read by every reader: the page count, one list page with a thumbnail, and an album
// behind a password, read by the section with a Xuite-style address (so that the password asks
// for its cookie first; Xuite sections find no thumbnails by pattern).
class SectionClientsTest : public ::testing::Test {
  protected:
    // The bodies are cut to fit the patterns in Load: "pages=1" for re_page, the b, t, p and img
    // pieces of the list page for number, title, count and thumbnail, "pages:1" for re_page_sub. A
    // change to one side needs the same change on the other.
    SectionClientsTest() {
        server.Set("/u/abc", "pages=1\n");
        server.Set("/xuite/abc", "");
        server.Set("/list/abc/1",
                   "<b>7</b><t>One</t><p>3</p><img src=\"" + server.Url("/t/1.jpg") + "\">\n");
        // Registered with its method in front, as this address is asked with POST.
        server.Set("POST /unlock", "ok");
        server.Set("/album/abc/7", "<h1>Seven</h1>\npages:1\n");
        server.Set("/t/1.jpg", demo::DemoSite::PictureBytes("demo", "5101", 0));
    }

    // Writes the section anew and replaces the registry by one that has loaded it. With xuite set,
    // Url begins with XuiteBaseAddress, which makes the section a Xuite one.
    void Load(std::map<std::string, std::string> extra, bool xuite) {
        std::map<std::string, std::string> keys = {
            {"Url", xuite ? "@site@/xuite/%id%" : "@site@/u/%id%"},
            {"XuiteBaseAddress", "@site@/xuite/"},
            {"Referer", "@site@/ref"},
            {"Encode", "big5"},
            {"re_page", "pages=(\\d+)"},
            {"Url_strPage", "@site@/list/%id%/%page%"},
            {"re_book", "<b>(\\d+)</b>"},
            {"re_title", "<t>(.+?)</t>"},
            {"re_pics", "<p>(\\d+)</p>"},
            {"Url_sub", "@site@/album/%id%/%book%"},
            {"re_title_sub", "<h1>(.+)</h1>"},
            {"re_page_sub", "pages:(\\d+)"},
            {"Pwd_Url_post", "@site@/unlock"},
            {"Pwd_Referer_post", "@site@/pwref"},
            {"Pwd_Header_str", "pwd=%pwd%"},
            {"re_Thumb_Url_imgDl", "<img src=\"(.+?)\">"},
            {"Referer_Thumb_imgDl", "@site@/tref"},
        };
        // A map's insert keeps an entry that already exists, so the extra keys can add to the
        // section but can't replace one of the keys above.
        keys.insert(extra.begin(), extra.end());
        registry =
            std::make_unique<TPlugin>(test::WriteSection(dir.path(), "site", keys, server.Url("")));
        registry->LoadSection("ini");
        context.reporter = &reporter;
    }

    // Every reader once, the section given the keys; the requests the server saw.
    std::vector<TestServer::Seen> ReadEverything(const std::map<std::string, std::string>& extra) {
        // The list and the thumbnails are read with the plain section, the album with the Xuite
        // one. The order of the three reads fixes the order of the requests, which kTargets and
        // the indices in the tests rely on. The server keeps adding to its record, so a test calls
        // this once.
        Load(extra, false);
        ReadAlbumList(*registry, "abc", "", "", context, nullptr);
        const ThumbFetchResult thumbs = FetchThumbnails(*registry, "abc", "", context, {});
        EXPECT_EQ(thumbs.content.pictures.size(), 1u);
        Load(extra, true);
        const AlbumInfo info = ReadAlbumInfo(*registry, "abc", "7", "pw", false, context);
        EXPECT_EQ(info.title, "Seven");
        return server.Requests();
    }

    // Members are destroyed from the last to the first: the registry goes before the reporter, the
    // server and the folder its section was written to.
    test::TempDir dir;
    TestServer server{100};
    test::RecordingReporter reporter;
    WebContext context;
    std::unique_ptr<TPlugin> registry;
};

// What each reader asks for, in order: page count and list page; page count, list page,
// thumbnail; cookie, password, album page.
const std::vector<std::string> kTargets = {"/u/abc",   "/list/abc/1", "/u/abc",  "/list/abc/1",
                                           "/t/1.jpg", "/xuite/abc",  "/unlock", "/album/abc/7"};

}  // namespace

TEST_F(SectionClientsTest, ASectionWithoutOptionsSendsExactlyTheOldHeaders) {
    const auto seen = ReadEverything({});
    std::vector<std::string> targets;
    for (const auto& s : seen)
        targets.push_back(s.target);
    // Stops the test when a request is missing or out of order, since the indices 1, 4 and 6 below
    // stand for the list page, the thumbnail and the password.
    ASSERT_EQ(targets, kTargets);
    for (const auto& s : seen) {
        SCOPED_TRACE(Describe(s));
        // The complete set of fields is compared, so one additional field, such as a Cookie, fails
        // the test. The Referer is copied from the request because it differs between the readers;
        // its value is checked after the loop for three of them.
        httplib::Headers expected = {{"Host", "127.0.0.1:" + std::to_string(server.Port())},
                                     {"User-Agent", HttpClient::kUserAgent},
                                     {"Accept", "*/*"}};
        if (!s.referer.empty())
            expected.emplace("Referer", s.referer);
        if (s.method == "POST") {
            // The password "pw" put into "pwd=%pwd%" gives "pwd=pw", which is 6 bytes.
            expected.emplace("Content-Length", "6");
            expected.emplace("Content-Type", "application/x-www-form-urlencoded");
        }
        EXPECT_EQ(s.headers, expected);
    }
    // The readers' own referers.
    EXPECT_EQ(seen[1].referer, server.Url("/ref"));
    EXPECT_EQ(seen[4].referer, server.Url("/tref"));
    EXPECT_EQ(seen[6].referer, server.Url("/pwref"));
}

TEST_F(SectionClientsTest, EveryClientSendsTheSectionsAgentHeadersAndCookies) {
    // A relative cookies file is in the program folder, beside plugin.ini.
    const std::string cookies = "127.0.0.1\tFALSE\t/\tFALSE\t" + FutureExpiry() + "\tsid\ts1\n";
    // The columns, separated by tabs, are domain, whether subdomains match too, path, secure only,
    // expiry, name and value.
    WriteFileAtomic(dir.path() / "cookies.txt", cookies);
    const auto seen =
        ReadEverything({{"User_agent", "TarvoTest/1.0"},
                        {"Request_headers", "Accept: application/json%crlf%X-Api-Token: abc"},
                        {"Cookies_file", "cookies.txt"}});
    // Guards the indexing below; the targets themselves are compared in the test without options.
    ASSERT_EQ(seen.size(), kTargets.size());
    for (const auto& s : seen) {
        SCOPED_TRACE(Describe(s));
        EXPECT_EQ(Values(s, "User-Agent"), std::vector<std::string>{"TarvoTest/1.0"});
        EXPECT_EQ(Values(s, "Accept"), std::vector<std::string>{"application/json"});
        EXPECT_EQ(Values(s, "X-Api-Token"), std::vector<std::string>{"abc"});
        EXPECT_NE(s.cookie.find("sid=s1"), std::string::npos);
        // A field the section does not name stays the reader's.
        EXPECT_FALSE(s.referer.empty());
    }
    EXPECT_EQ(seen[1].referer, server.Url("/ref"));
    EXPECT_EQ(seen[4].referer, server.Url("/tref"));
    EXPECT_EQ(seen[6].referer, server.Url("/pwref"));
    // Cookies_write_back is not set, so the file must still hold the same bytes after all the
    // requests.
    EXPECT_EQ(ReadFileBytes(dir.path() / "cookies.txt"), std::optional<std::string>(cookies));
}

// ---- the cookies file -------------------------------------------------------------------------

TEST(CookiesFile, CookiesGoToTheirHostAndPathOnlyAndTheFileIsWrittenOnlyWhenAsked) {
    // Requests to photos.site.example go through the server as a proxy, so that the cookies'
    // domains are a name and not the server's own address (which curl also counts as secure).
    TestServer proxyServer;
    // The fallback answers whatever address is asked, so no page has to be set for the three hosts
    // and paths. Its cookie names no domain and therefore belongs to the one host that answered.
    proxyServer.SetFallback({"page", 200, {{"Set-Cookie", "fresh=9; Path=/"}}});
    const std::string later = FutureExpiry();
    // Each line stands for one rule: exact host, subdomains, path, the "#HttpOnly_" prefix (a
    // cookie, although it begins like a comment), secure, an expiry long past (1000 seconds after
    // the epoch), a sibling host, and a host below the one asked.
    const std::string file =
        "# Netscape HTTP Cookie File\n"
        "photos.site.example\tFALSE\t/\tFALSE\t" +
        later +
        "\thost\th1\n"
        ".site.example\tTRUE\t/\tFALSE\t" +
        later +
        "\tdomain\td1\n"
        "photos.site.example\tFALSE\t/album\tFALSE\t" +
        later +
        "\tpathed\tp1\n"
        "#HttpOnly_photos.site.example\tFALSE\t/\tFALSE\t" +
        later +
        "\tho\to1\n"
        "photos.site.example\tFALSE\t/\tTRUE\t" +
        later +
        "\tsecure\ts1\n"
        "photos.site.example\tFALSE\t/\tFALSE\t1000\texpired\te1\n"
        "other.site.example\tFALSE\t/\tFALSE\t" +
        later +
        "\tother\tx1\n"
        "sub.photos.site.example\tFALSE\t/\tFALSE\t" +
        later + "\tsub\tu1\n";
    for (const bool writeBack : {false, true}) {
        SCOPED_TRACE(writeBack);
        test::TempDir dir;
        const fs::path path = dir.path() / "cookies.txt";
        WriteFileAtomic(path, file);
        // The server is shared by both rounds and keeps its record, so the second round's requests
        // are found from this offset on.
        const std::size_t before = proxyServer.Requests().size();
        {
            // The client lives in a block of its own, so that it is gone, with anything it writes
            // on its way out, before the file is read below.
            HttpClient client;
            client.SetProxy("127.0.0.1", proxyServer.Port());
            RequestOptions options;
            options.cookiesFile = path;
            options.writeCookiesBack = writeBack;
            client.Apply(options);
            std::string body;
            client.Get("http://photos.site.example/album/7", body);
            client.Get("http://photos.site.example/list", body);
            client.Get("http://www.site.example/", body);
        }
        const auto seen = proxyServer.Requests();
        ASSERT_EQ(seen.size(), before + 3);
        using Set = std::set<std::string>;
        // "/album/7" lies under "/album", so the pathed cookie goes along. The secure one stays
        // back because the request is plain http, the expired one is dropped, and the other two
        // belong to different hosts.
        EXPECT_EQ(CookieSet(seen[before].cookie),
                  (Set{"pathed=p1", "host=h1", "domain=d1", "ho=o1"}));
        // The cookie the site set is the client's own from then on, beside the file's.
        EXPECT_EQ(CookieSet(seen[before + 1].cookie),
                  (Set{"host=h1", "domain=d1", "ho=o1", "fresh=9"}));
        EXPECT_EQ(CookieSet(seen[before + 2].cookie), (Set{"domain=d1"}));
        const std::string after = ReadFileBytes(path).value_or("");
        if (!writeBack) {
            EXPECT_EQ(after, file);
        } else {
            // Name and value are the last two columns. The file now holds the site's new cookie as
            // well as the ones it had, and the HttpOnly mark survives the rewriting.
            EXPECT_NE(after.find("\tfresh\t9"), std::string::npos) << after;
            EXPECT_NE(after.find("\thost\th1"), std::string::npos) << after;
            EXPECT_NE(after.find("#HttpOnly_photos.site.example"), std::string::npos) << after;
        }
    }
}

// ---- redirects --------------------------------------------------------------------------------

namespace {

// The client logs through a callback that adds to the log vector, so the log is declared before
// the client and outlives it.
class RedirectTest : public ::testing::Test {
  protected:
    // A chain of `hops` redirects from "/<name>0" to "/<name>end", the odd ones by a relative
    // Location.
    void Chain(const std::string& name, int hops) {
        // Chain("a", 3) sets /a0 to /a1 with a full address, /a1 to /a2 with a path only, /a2 to
        // /aend with a full address, and then the page /aend itself.
        for (int i = 0; i < hops; ++i) {
            const std::string to =
                i + 1 == hops ? "/" + name + "end" : "/" + name + std::to_string(i + 1);
            server.Set("/" + name + std::to_string(i),
                       TestServer::Page{"moved", 302, {{"Location", i % 2 ? to : server.Url(to)}}});
        }
        server.Set("/" + name + "end", "arrived");
    }
    std::size_t Asked(const std::string& path) const {
        std::size_t n = 0;
        // The comparison counts as 0 or 1. The target has to match whole, so "/b1" does not count
        // "/b10".
        for (const auto& s : server.Requests())
            n += s.target == path;
        return n;
    }

    TestServer server;
    std::vector<std::string> log;
    HttpClient client;
};

}  // namespace

TEST_F(RedirectTest, FollowedHopsAreLoggedAndBounded) {
    RequestOptions options;
    options.followRedirects = true;
    client.Apply(options, [this](const std::string& line) { log.push_back(line); });

    Chain("a", 3);
    std::string body;
    client.Get(server.Url("/a0"), body);
    EXPECT_EQ(body, "arrived");
    EXPECT_EQ(client.StatusCode(), 200);
    // Both sides of a logged hop are full addresses, also for the second one, whose Location was
    // only a path.
    EXPECT_EQ(log, (std::vector<std::string>{
                       "redirect 1: " + server.Url("/a0") + " -> " + server.Url("/a1"),
                       "redirect 2: " + server.Url("/a1") + " -> " + server.Url("/a2"),
                       "redirect 3: " + server.Url("/a2") + " -> " + server.Url("/aend")}));
    // The headers of the answer are those of the last hop.
    EXPECT_TRUE(client.ResponseHeader("Location").empty());

    // Ten hops are the most: the eleventh redirect fails.
    log.clear();
    // The pages are /b0 to /b10 and /bend. Ten hops lead from /b0 to /b10, whose own redirect is
    // the eleventh.
    Chain("b", 11);
    // Still holds "arrived" from the first chain; emptied so that the check below shows that the
    // failed request left no text of a redirect page in it.
    body.clear();
    try {
        client.Get(server.Url("/b0"), body);
        // Reached only if Get returns without throwing; without it a missing exception would go
        // unnoticed.
        ADD_FAILURE() << "eleven hops were followed";
    } catch (const HttpError& e) {
        EXPECT_EQ(std::string(e.what()), "Too many redirects: more than 10, the last from " +
                                             server.Url("/b10") + " to " + server.Url("/bend"));
    }
    // The refused eleventh hop is not logged: /b10 was still asked, /bend was not.
    EXPECT_EQ(log.size(), 10u);
    EXPECT_EQ(Asked("/b10"), 1u);
    EXPECT_EQ(Asked("/bend"), 0u);
    EXPECT_EQ(body, "");

    // A hop to a scheme other than http and https is refused, without a request.
    log.clear();
    const std::string ftp = "ftp://127.0.0.1:" + std::to_string(server.Port()) + "/x";
    server.Set("/to-ftp", TestServer::Page{"moved", 302, {{"Location", ftp}}});
    EXPECT_THROW(client.Get(server.Url("/to-ftp"), body), AddressRefusedError);
    // Unlike the hop over the limit, this one is logged before it is refused. The number is 1
    // again, as the count starts anew with each Get.
    EXPECT_EQ(log, std::vector<std::string>{"redirect 1: " + server.Url("/to-ftp") + " -> " + ftp});
}

TEST_F(RedirectTest, WithoutFollowingARedirectFailsNamingItsLocation) {
    // The callback is given although nothing is followed, so that the empty log at the end means
    // something.
    client.Apply(RequestOptions{}, [this](const std::string& line) { log.push_back(line); });
    server.Set("/moved", TestServer::Page{"moved", 302, {{"Location", "/there"}}});
    server.Set("/nowhere", TestServer::Page{"moved", 302, {}});
    server.Set("/there", "arrived");
    struct Case {
        const char* path;
        std::string message;
    };
    // The Location is quoted as the server sent it, not made into a full address, and the brackets
    // are left out when there is none.
    const Case cases[] = {
        {"/moved", "HTTP/1.1 302 Found (Location: /there)"},
        {"/nowhere", "HTTP/1.1 302 Found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::string body;
        try {
            client.Get(server.Url(c.path), body);
            ADD_FAILURE() << "followed";
        } catch (const HttpError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
            EXPECT_EQ(e.Status(), 302);
        }
    }
    EXPECT_EQ(Asked("/there"), 0u);
    EXPECT_TRUE(log.empty());
}

// ---- the download walk ------------------------------------------------------------------------

TEST(DownloadWalkRequestOptions, AlbumPagesAndPicturesCarryTheSectionsOptions) {
    test::TempDir dir;
    TestServer server;
    const std::string picture = demo::DemoSite::PictureBytes("demo", "5101", 0);
    server.Set("/album/7/", "<img src=\"" + server.Url("/pic/1.jpg") + "\" />\r\n");
    // The picture moves by a relative Location, so the walk gets it only if the redirect is
    // followed; the text "moved" must not end up as the picture.
    server.Set("/pic/1.jpg", TestServer::Page{"moved", 302, {{"Location", "/cdn/1.jpg"}}});
    server.Set("/cdn/1.jpg", TestServer::Page{picture, 200, {}});
    const std::string cookies = "127.0.0.1\tFALSE\t/\tFALSE\t" + FutureExpiry() + "\tsid\ts1\n";
    WriteFileAtomic(dir.path() / "cookies.txt", cookies);
    auto keys = test::LocalSiteKeys(server.Url(""), "/site/%id%/");
    keys["User_agent"] = "TarvoTest/1.0";
    // A Referer among the header lines, to show that the section's own lines win over what the
    // walk would send for album page and picture.
    keys["Request_headers"] = "X-Api-Token: abc%crlf%Referer: " + server.Url("/given");
    keys["Cookies_file"] = "cookies.txt";
    keys["Follow_redirects"] = "true";
    TPlugin registry(test::WriteSection(dir.path(), "local", keys));
    registry.LoadSection("ini");

    test::TempDir save;
    test::EngineRecorder env;
    // The threads get a pointer to this proxy, so it is declared before them and is destroyed
    // after them.
    CurrentProxy proxy;
    DownloadJob job;
    job.Account = "acc";
    job.AlbumNumber = "7";
    job.PageCount = 1;
    job.TargetFolder = save.path();
    DownloadThreads threads(registry, env, WebContext{&proxy});
    ASSERT_TRUE(threads.StartJob(job));
    ASSERT_TRUE(env.WaitForCompletion()) << "the job hung";
    // The completion has been reported by now; waiting for the threads to end as well keeps the
    // checks below from racing with them.
    threads.Wait();

    // The bytes of the redirect's target, not the body of the 302 answer.
    EXPECT_EQ(ReadFileBytes(save.path() / "a_0.jpg"), std::optional<std::string>(picture));
    const auto seen = server.Requests();
    std::vector<std::string> targets;
    for (const auto& s : seen) {
        SCOPED_TRACE(Describe(s));
        targets.push_back(s.target);
        EXPECT_EQ(Values(s, "User-Agent"), std::vector<std::string>{"TarvoTest/1.0"});
        EXPECT_EQ(Values(s, "X-Api-Token"), std::vector<std::string>{"abc"});
        // The section's Referer replaces the walk's own.
        EXPECT_EQ(Values(s, "Referer"), std::vector<std::string>{server.Url("/given")});
        // Compared whole: the request after the redirect carries the cookie once, just like the
        // two before it.
        EXPECT_EQ(s.cookie, "sid=s1");
    }
    // The order of the walk: the album page, the picture it names, then the address the picture
    // moved to.
    EXPECT_EQ(targets, (std::vector<std::string>{"/album/7/", "/pic/1.jpg", "/cdn/1.jpg"}));
    // The walk's log receives the hop exactly once, with the relative Location completed.
    EXPECT_EQ(
        env.Count("redirect 1: " + server.Url("/pic/1.jpg") + " -> " + server.Url("/cdn/1.jpg")),
        1);
    EXPECT_EQ(ReadFileBytes(dir.path() / "cookies.txt"), std::optional<std::string>(cookies));
}
