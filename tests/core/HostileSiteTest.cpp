// The HTTP client, the readers and the download engine against a site that answers badly: a
// refused connection, a reset or a close in the middle of a body, a body far shorter than its
// Content-Length, broken chunking, a redirect loop, a stall and a 50 MB line. Each must end in a
// clear failure (never a whole-looking success), in bounded time and memory, and a stop must end a
// stalled transfer.

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "base/FileIO.h"
#include "base/TextDecoding.h"
#include "download/DownThread.h"
#include "download/DownloadJob.h"
#include "extras/BoardReader.h"
#include "extras/UpdateCheck.h"
#include "favorites/ThumbList.h"
#include "plugin/Placeholders.h"
#include "plugin/Plugin.h"
#include "support/EngineRecorder.h"
#include "support/FaultServer.h"
#include "support/LocalSection.h"
#include "support/RecordingReporter.h"
#include "support/TempDir.h"
#include "support/TestServer.h"
#include "tools/demo-site/DemoSite.h"
#include "web/AlbumInfoReader.h"
#include "web/AlbumListReader.h"
#include "web/HttpClient.h"

using namespace tarvo;
using tarvo::test::FaultServer;
using Mode = FaultServer::Mode;
namespace fs = std::filesystem;

namespace {

constexpr auto kGuard = std::chrono::seconds(30);
constexpr std::size_t kLongLine = 50u << 20;

// Runs `work` on a thread of its own and waits for it; false when it has not ended within the
// guard (a hang), after which the server's stalls are released so that it ends.
template <typename F>
bool EndsWithinGuard(FaultServer& server, F&& work) {
    auto done = std::async(std::launch::async, std::forward<F>(work));
    if (done.wait_for(kGuard) == std::future_status::ready) {
        done.get();
        return true;
    }
    server.Release();
    done.wait();
    return false;
}

FaultServer::Answer MakeAnswer(Mode mode, std::string body, std::string location = "") {
    FaultServer::Answer a;
    a.mode = mode;
    a.body = std::move(body);
    a.location = std::move(location);
    return a;
}

// The faults that end a transfer without the client's time-outs (a huge Content-Length is refused
// by the body limit), each at its own path; "refused" is a port where nothing listens, "ping"
// and "pong" redirect to each other.
struct Fault {
    const char* name;
    Mode mode;
    const char* location = "";  // Redirect
};
const Fault kFaults[] = {
    {"refused", Mode::Normal},
    {"noanswer", Mode::NoAnswer},
    {"reset", Mode::Reset},
    {"short", Mode::ShortBody},
    {"huge", Mode::HugeLength},
    {"badchunk", Mode::BadChunkSize},
    {"cutchunk", Mode::TruncatedChunk},
    {"loop", Mode::Redirect, "/loop"},
    {"ping", Mode::Redirect, "/pong"},
};

// Sets every fault of kFaults at "/<prefix><name>" with `part` as the bytes before the fault, and
// returns the addresses by name.
std::map<std::string, std::string> SetFaults(FaultServer& server, const std::string& prefix,
                                             const std::string& part) {
    std::map<std::string, std::string> urls;
    for (const Fault& f : kFaults) {
        const std::string path = "/" + prefix + f.name;
        if (std::string(f.name) == "refused") {
            urls[f.name] = FaultServer::RefusedUrl(path);
            continue;
        }
        std::string location = f.location;
        if (!location.empty())
            location = "/" + prefix + location.substr(1);
        server.Set(path, MakeAnswer(f.mode, part, location));
        urls[f.name] = server.Url(path);
    }
    server.Set("/" + prefix + "pong", MakeAnswer(Mode::Redirect, "", "/" + prefix + "ping"));
    return urls;
}

using test::RecordingReporter;

// Addresses of schemes other than http and https, those that connect pointing at 127.0.0.1:`port`.
std::vector<std::string> OtherSchemeAddresses(int port) {
    const std::string at = "127.0.0.1:" + std::to_string(port) + "/x";
    return {"gopher://" + at, "dict://" + at,   "telnet://" + at,     "ftp://" + at,
            "smb://" + at,    "GOPHER://" + at, "file:///etc/passwd", "file:///dev/zero"};
}

std::string RefusalLine(const std::string& url) {
    return "Address refused: only http and https addresses are fetched: " + url;
}

// Whether `listener` was reached by nothing but one http request made now: connections are
// accepted in the order they were made, so one made earlier would be counted before it.
bool OnlyTheCheckReached(FaultServer& listener) {
    listener.Set("/check", Mode::Normal, "check");
    HttpClient client;
    std::string body;
    client.Get(listener.Url("/check"), body);
    return body == "check" && listener.Connections() == 1;
}

}  // namespace

// ---- the HTTP client ------------------------------------------------------------------------

namespace {

struct ClientCase {
    const char* name;
    Mode mode;
    std::int64_t limit;  // the client's body limit, 0: none
    bool bodyLimit;      // the failure is a BodyLimitError
    int status;          // of the failed request
};

void PrintTo(const ClientCase& c, std::ostream* os) {
    *os << c.name;
}

class HttpClientFaultTest : public ::testing::TestWithParam<ClientCase> {};

}  // namespace

TEST_P(HttpClientFaultTest, EveryFaultFailsAndTheClientGoesOn) {
    const ClientCase& c = GetParam();
    FaultServer server;
    const std::string part = "<html>part of the page\r\n";
    FaultServer::Answer a = MakeAnswer(c.mode, part, "/page");
    if (c.mode == Mode::LongLine)
        a.lineBytes = kLongLine;
    server.Set("/page", a);
    server.Set("/ok", Mode::Normal, "fine");
    const std::string url =
        std::string(c.name) == "Refused" ? FaultServer::RefusedUrl("/page") : server.Url("/page");

    HttpClient client;
    client.SetConnectTimeoutMs(2000);
    client.SetReadTimeoutMs(1000);
    client.SetMaxBodyBytes(c.limit);
    std::string body = "before;";
    bool failed = false;
    bool overLimit = false;
    int status = -1;
    ASSERT_TRUE(EndsWithinGuard(server, [&] {
        try {
            client.Get(url, body);
        } catch (const BodyLimitError& e) {
            failed = overLimit = true;
            status = e.Status();
        } catch (const HttpError& e) {
            failed = true;
            status = e.Status();
            EXPECT_STRNE(e.what(), "");
        }
    })) << "the request hung";
    EXPECT_TRUE(failed) << "a broken answer was taken as whole";
    EXPECT_EQ(overLimit, c.bodyLimit);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(client.StatusCode(), c.status);
    // Whatever arrived follows the caller's text; never more than was sent.
    ASSERT_EQ(body.compare(0, 7, "before;"), 0);
    EXPECT_LE(body.size() - 7, part.size());
    if (c.mode == Mode::Redirect) {
        EXPECT_EQ(server.Requests("/page"), 1);
    }

    // The same client takes the next answer whole, on a fresh connection.
    body.clear();
    ASSERT_TRUE(EndsWithinGuard(server, [&] { client.Get(server.Url("/ok"), body); }));
    EXPECT_EQ(body, "fine");
}

INSTANTIATE_TEST_SUITE_P(
    Modes, HttpClientFaultTest,
    ::testing::Values(ClientCase{"Refused", Mode::Normal, 0, false, 0},
                      ClientCase{"NoAnswer", Mode::NoAnswer, 0, false, 0},
                      ClientCase{"EndlessHeaders", Mode::EndlessHeaders, 0, false, 200},
                      ClientCase{"ResetMidBody", Mode::Reset, 0, false, 200},
                      ClientCase{"ShortBodyThenClose", Mode::ShortBody, 0, false, 200},
                      ClientCase{"HugeLengthEndsByReadTimeout", Mode::HugeLength, 0, false, 200},
                      ClientCase{"HugeLengthOverTheLimit", Mode::HugeLength, 1 << 20, true, 200},
                      ClientCase{"StallEndsByReadTimeout", Mode::Stall, 0, false, 200},
                      ClientCase{"RedirectToItself", Mode::Redirect, 0, false, 302},
                      ClientCase{"BadChunkSize", Mode::BadChunkSize, 0, false, 200},
                      ClientCase{"TruncatedChunk", Mode::TruncatedChunk, 0, false, 200},
                      ClientCase{"LongLineOverTheLimit", Mode::LongLine, 8 << 20, true, 200}),
    [](const ::testing::TestParamInfo<ClientCase>& info) { return info.param.name; });

TEST(HttpClientFaultTest, RedirectLoopOfTwoAddressesEndsAtTheFirst) {
    FaultServer server;
    server.Set("/a", MakeAnswer(Mode::Redirect, "", "/b"));
    server.Set("/b", MakeAnswer(Mode::Redirect, "", "/a"));
    HttpClient client;
    std::string body;
    EXPECT_THROW(client.Get(server.Url("/a"), body), HttpError);
    EXPECT_EQ(client.StatusCode(), 302);
    EXPECT_EQ(server.Requests("/a"), 1);
    EXPECT_EQ(server.Requests("/b"), 0);
    // The raw header text of a redirect is an answer like any other.
    EXPECT_NE(client.FetchHeaders(server.Url("/b"), true).find("Location: " + server.Url("/a")),
              std::string::npos);
}

TEST(HttpClientFaultTest, PostsFailLikeGets) {
    FaultServer server;
    for (const Mode mode : {Mode::Reset, Mode::ShortBody, Mode::TruncatedChunk}) {
        SCOPED_TRACE(static_cast<int>(mode));
        server.Set("/form", MakeAnswer(mode, "answer"));
        HttpClient client;
        EXPECT_THROW(client.Post(server.Url("/form"), {"pwd=secret"}), HttpError);
    }
}

// ---- only http and https, bounded error bodies, the request deadline -------------------------

TEST(HttpClientSchemeTest, OtherSchemesAreRefusedBeforeAnyConnection) {
    FaultServer listener;
    FaultServer site;
    HttpClient client;
    client.SetConnectTimeoutMs(2000);
    client.SetReadTimeoutMs(2000);
    client.SetMaxBodyBytes(1 << 20);
    ASSERT_TRUE(EndsWithinGuard(listener, [&] {
        for (const std::string& url : OtherSchemeAddresses(listener.Port())) {
            SCOPED_TRACE(url);
            std::string body = "before";
            try {
                client.Get(url, body);
                ADD_FAILURE() << "fetched";
            } catch (const AddressRefusedError& e) {
                EXPECT_EQ(e.what(), RefusalLine(url));
                EXPECT_EQ(e.Status(), 0);
            } catch (const HttpError& e) {
                ADD_FAILURE() << e.what();
            }
            EXPECT_EQ(body, "before");
            EXPECT_THROW(client.Post(url, {"a=1"}), AddressRefusedError);
            EXPECT_THROW(client.FetchHeaders(url, true), AddressRefusedError);
            // A redirect to it fails as the redirect it is and is not followed.
            site.Set("/to", MakeAnswer(Mode::Redirect, "", url));
            try {
                client.Get(site.Url("/to"), body);
                ADD_FAILURE() << "the redirect was taken as an answer";
            } catch (const HttpError& e) {
                EXPECT_EQ(e.Status(), 302);
            }
        }
    }));
    EXPECT_TRUE(OnlyTheCheckReached(listener)) << listener.Connections();
}

TEST(HttpClientSchemeTest, AnAddressWithoutASchemeIsAskedForOverHttp) {
    // Through a proxy, so that the address the request names can be seen: curl would take
    // "ftp.example.com/..." for an ftp address.
    FaultServer proxy;
    proxy.Set("http://ftp.example.com/x", Mode::Normal, "over http");
    HttpClient client;
    client.SetProxy("127.0.0.1", proxy.Port());
    std::string body;
    client.Get("ftp.example.com/x", body);
    EXPECT_EQ(body, "over http");
}

TEST(HttpClientErrorBodyTest, AnEndlessErrorBodyEndsAtTheCapAsItsHttpError) {
    for (const int status : {404, 500}) {
        SCOPED_TRACE(status);
        FaultServer server;
        FaultServer::Answer a;
        a.mode = Mode::Endless;
        a.status = status;
        a.filler = "error page ";
        server.Set("/page", a);
        // No body limit: the cap on error bodies holds without one.
        HttpClient client;
        client.SetReadTimeoutMs(5000);
        std::string body = "before";
        std::string message;
        int got = -1;
        ASSERT_TRUE(EndsWithinGuard(server, [&] {
            try {
                client.Get(server.Url("/page"), body);
            } catch (const BodyLimitError& e) {
                ADD_FAILURE() << e.what();
            } catch (const HttpError& e) {
                message = e.what();
                got = e.Status();
            }
        })) << "the error body was read without end";
        EXPECT_EQ(message, "HTTP/1.1 " + std::to_string(status) + " Status");
        EXPECT_EQ(got, status);
        EXPECT_EQ(body, "before");
        // The cap and what the sockets hold between the two sides; nothing like an endless read.
        EXPECT_LT(server.EndlessBytes(), std::int64_t{64} << 20);
    }
}

TEST(HttpClientDeadlineTest, ADripThatNeverIdlesEndsAtTheDeadline) {
    FaultServer server;
    FaultServer::Answer a;
    a.mode = Mode::Drip;
    a.announced = 1 << 20;
    a.dripMs = 50;
    server.Set("/drip", a);
    HttpClient client;
    client.SetReadTimeoutMs(10000);
    client.SetDeadlineMs(1000);
    EXPECT_EQ(client.DeadlineMs(), 1000);
    std::string body;
    std::string message;
    ASSERT_TRUE(EndsWithinGuard(server, [&] {
        try {
            client.Get(server.Url("/drip"), body);
        } catch (const HttpError& e) {
            message = e.what();
        }
    })) << "the drip held the request";
    EXPECT_EQ(message, "Request took longer than 1 s: " + server.Url("/drip"));

    // A deadline of no whole seconds is told in milliseconds; the next request has its own.
    client.SetDeadlineMs(1500);
    ASSERT_TRUE(EndsWithinGuard(server, [&] {
        try {
            client.Get(server.Url("/drip"), body);
        } catch (const HttpError& e) {
            message = e.what();
        }
    }));
    EXPECT_EQ(message, "Request took longer than 1500 ms: " + server.Url("/drip"));
}

// ---- the readers ----------------------------------------------------------------------------

namespace {

class ReaderFaultTest : public ::testing::Test {
  protected:
    ReaderFaultTest() { context.reporter = &reporter; }

    // One section "site"; "@site@" in values stands for the server.
    void Load(std::map<std::string, std::string> keys) {
        registry =
            std::make_unique<TPlugin>(test::WriteSection(dir.path(), "site", keys, server.Url("")));
        registry->LoadSection("ini");
        context.reporter = &reporter;
    }
    // A section whose one list page is at `listUrl` and whose album page at `albumUrl`.
    void LoadSite(const std::string& listUrl, const std::string& albumUrl = "") {
        Load({{"Url", "@site@/home/%id%"},
              {"Referer", "@site@/"},
              {"Encode", "big5"},
              {"re_page", "pages=(\\d+)"},
              {"Url_strPage", listUrl},
              {"re_book", "<b>(\\d+)</b>"},
              {"re_title", "<t>(.+?)</t>"},
              {"re_pics", "<p>(\\d+)</p>"},
              {"re_Thumb_Url_imgDl", "<img src=\"(.+?)\">"},
              {"Url_sub", albumUrl},
              {"re_title_sub", "<h1>(.+?)</h1>"},
              {"re_page_sub", "pics pages=(\\d+)"}});
    }

    std::vector<AlbumEntry> ReadList(ListReadOutcome* outcome = nullptr) {
        std::vector<AlbumEntry> rows;
        const ListReadOutcome o = ReadAlbumList(
            *registry, "acc", "", "", context,
            [&](int, std::vector<AlbumEntry> r) { rows.insert(rows.end(), r.begin(), r.end()); });
        if (outcome != nullptr)
            *outcome = o;
        return rows;
    }

    test::TempDir dir;
    FaultServer server;
    RecordingReporter reporter;
    WebContext context;
    std::unique_ptr<TPlugin> registry;
};

class ThumbFaultTest : public ReaderFaultTest {};

// One whole album line, then the start of another that the fault cuts off.
const std::string kListPart = "<b>11</b><t>one</t><p>3</p>\r\n<b>1";

}  // namespace

TEST_F(ReaderFaultTest, AlbumListPagesThatBreakAreLoggedAndTheReadEnds) {
    server.Set("/home/acc", Mode::Normal, "pages=1\r\n");
    const auto urls = SetFaults(server, "list-", kListPart);
    for (const auto& [name, url] : urls) {
        SCOPED_TRACE(name);
        RecordingReporter caseReporter;
        context.reporter = &caseReporter;
        LoadSite(url);
        context.reporter = &caseReporter;
        std::vector<AlbumEntry> rows;
        ListReadOutcome outcome;
        ASSERT_TRUE(EndsWithinGuard(server, [&] { rows = ReadList(&outcome); }));
        EXPECT_EQ(outcome.pages, 1);
        // One line: the failure's own message.
        const auto logs = caseReporter.Logs();
        ASSERT_EQ(logs.size(), 1u);
        EXPECT_FALSE(logs[0].empty());
        // Only the album that arrived whole; the cut one is not made up.
        for (const AlbumEntry& row : rows) {
            EXPECT_EQ(row.number, "11");
            EXPECT_EQ(row.title, "one");
        }
    }
}

TEST_F(ReaderFaultTest, AStalledListPageEndsWithTheCancel) {
    std::atomic<bool> cancel{false};
    context.cancel = &cancel;
    server.Set("/home/acc", Mode::Normal, "pages=2\r\n");
    server.Set("/stall", MakeAnswer(Mode::Stall, kListPart));
    LoadSite(server.Url("/stall"));
    ListReadOutcome outcome;
    ASSERT_TRUE(EndsWithinGuard(server, [&] {
        auto read = std::async(std::launch::async, [&] { ReadList(&outcome); });
        ASSERT_TRUE(server.WaitForStalls(1));
        cancel = true;
        read.get();
    }));
    EXPECT_EQ(server.Stalling(), 1) << "the read waited for the server instead of the cancel";
    EXPECT_FALSE(outcome.completed);
    // The second page is not asked for.
    EXPECT_EQ(server.Requests("/stall"), 1);
}

TEST_F(ReaderFaultTest, A50MBLineIsReadWithinItsFirstMegabyteOrRefusedByThePageLimit) {
    server.Set("/home/acc", Mode::Normal, "pages=1\r\n");
    FaultServer::Answer page;
    page.mode = Mode::LongLine;
    page.body = "<b>1</b><t>near</t><p>2</p>";
    page.lineBytes = kLongLine;
    page.tail = "<b>2</b><t>far</t><p>3</p>\r\n<b>3</b><t>next</t><p>4</p>\r\n";
    server.Set("/long", page);
    LoadSite(server.Url("/long"));

    std::vector<AlbumEntry> rows;
    ASSERT_TRUE(EndsWithinGuard(server, [&] { rows = ReadList(); }));
    EXPECT_TRUE(reporter.Logs().empty());
    // The album past the first megabyte of the long line is not seen; the next line is.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].number, "1");
    EXPECT_EQ(rows[0].title, "near");
    EXPECT_EQ(rows[0].pics, "2");
    EXPECT_EQ(rows[1].number, "3");
    EXPECT_EQ(rows[1].title, "next");

    // A page limit below the page's size refuses it at its Content-Length.
    context.pageBodyLimit = 8 << 20;
    rows.clear();
    ASSERT_TRUE(EndsWithinGuard(server, [&] { rows = ReadList(); }));
    EXPECT_TRUE(rows.empty());
    const auto logs = reporter.Logs();
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0].rfind("Response body too large: Content-Length", 0), 0u) << logs[0];
}

TEST_F(ReaderFaultTest, AListPageWithAnEndlessErrorBodyOrADripEnds) {
    server.Set("/home/acc", Mode::Normal, "pages=1\r\n");
    FaultServer::Answer endless;
    endless.mode = Mode::Endless;
    endless.status = 404;
    server.Set("/endless", endless);
    FaultServer::Answer drip;
    drip.mode = Mode::Drip;
    drip.body = kListPart;
    drip.announced = 1 << 20;
    drip.dripMs = 50;
    server.Set("/drip", drip);
    context.requestDeadlineMs = 1000;
    struct Case {
        const char* path;
        std::string line;
    };
    for (const Case& c : {Case{"/endless", "HTTP/1.1 404 Status"},
                          Case{"/drip", "Request took longer than 1 s: " + server.Url("/drip")}}) {
        SCOPED_TRACE(c.path);
        RecordingReporter caseReporter;
        LoadSite(server.Url(c.path));
        context.reporter = &caseReporter;
        ASSERT_TRUE(EndsWithinGuard(server, [&] { ReadList(); }));
        EXPECT_EQ(caseReporter.Logs(), std::vector<std::string>{c.line});
    }
}

TEST_F(ReaderFaultTest, AlbumInfoOfABrokenAlbumPageIsMinusOneEvenWithTheCountInWhatArrived) {
    const std::string part = "<h1>title</h1>\r\npics pages=3\r\n<p>more";
    const auto urls = SetFaults(server, "album-", part);
    for (const auto& [name, url] : urls) {
        SCOPED_TRACE(name);
        LoadSite(server.Url("/list"), url);
        RecordingReporter caseReporter;
        context.reporter = &caseReporter;
        AlbumInfo info;
        ASSERT_TRUE(EndsWithinGuard(
            server, [&] { info = ReadAlbumInfo(*registry, "acc", "5", "", false, context); }));
        EXPECT_EQ(info.pageCount, -1);
        EXPECT_EQ(info.title, "");
        const auto logs = caseReporter.Logs();
        ASSERT_EQ(logs.size(), 2u);
        EXPECT_EQ(logs[1], Big5("取得子相簿數目失敗。"));
    }
}

TEST_F(ThumbFaultTest, ThumbnailsThatBreakAreLoggedAndEveryAddressKeepsItsEntry) {
    const std::string jpeg = demo::DemoSite::PictureBytes("demo", "5101", 0);
    const auto urls = SetFaults(server, "thumb-", jpeg.substr(0, jpeg.size() / 2));
    server.Set("/good.jpg", MakeAnswer(Mode::Normal, jpeg));
    std::string list;
    for (const auto& [name, url] : urls)
        list += "<img src=\"" + url + "\"><t>" + name + "</t>\r\n";
    list += "<img src=\"" + server.Url("/good.jpg") + "\"><t>good</t>\r\n";
    server.Set("/home/acc", Mode::Normal, "pages=1\r\n");
    server.Set("/list", Mode::Normal, list);
    LoadSite(server.Url("/list"));

    ThumbFetchResult result;
    ASSERT_TRUE(
        EndsWithinGuard(server, [&] { result = FetchThumbnails(*registry, "acc", "", context); }));
    EXPECT_FALSE(result.cancelled);
    ASSERT_EQ(result.content.entries.size(), urls.size() + 1);
    EXPECT_EQ(result.content.entries.back().caption, "good");
    // One line per broken thumbnail: its failure's message.
    EXPECT_EQ(reporter.Logs().size(), urls.size());
    EXPECT_EQ(server.Requests("/good.jpg"), 1);
}

TEST_F(ThumbFaultTest, AStalledThumbnailEndsWithTheCancelAndTheOnesBeforeItStay) {
    std::atomic<bool> cancel{false};
    context.cancel = &cancel;
    const std::string jpeg = demo::DemoSite::PictureBytes("demo", "5101", 0);
    server.Set("/good.jpg", MakeAnswer(Mode::Normal, jpeg));
    server.Set("/stall.jpg", MakeAnswer(Mode::Stall, jpeg.substr(0, 100)));
    server.Set("/home/acc", Mode::Normal, "pages=1\r\n");
    server.Set("/list", Mode::Normal,
               "<img src=\"" + server.Url("/good.jpg") + "\"><t>a</t><img src=\"" +
                   server.Url("/stall.jpg") + "\"><t>b</t><img src=\"" + server.Url("/good.jpg") +
                   "\"><t>c</t>\r\n");
    LoadSite(server.Url("/list"));
    ThumbFetchResult result;
    ASSERT_TRUE(EndsWithinGuard(server, [&] {
        auto fetch = std::async(std::launch::async,
                                [&] { result = FetchThumbnails(*registry, "acc", "", context); });
        ASSERT_TRUE(server.WaitForStalls(1));
        cancel = true;
        fetch.get();
    }));
    EXPECT_EQ(server.Stalling(), 1);
    EXPECT_TRUE(result.cancelled);
    ASSERT_EQ(result.content.entries.size(), 1u);
    EXPECT_EQ(result.content.entries[0].caption, "a");
    EXPECT_EQ(server.Requests("/good.jpg"), 1);
}

// A thumbnail is handed over as soon as it is drawn, not when the next one has arrived: the first
// reaches the handler while the second one stalls, and the cancel set there ends the stall.
TEST_F(ThumbFaultTest, AThumbnailIsHandedOverWhileTheNextOneIsStillArriving) {
    std::atomic<bool> cancel{false};
    context.cancel = &cancel;
    const std::string jpeg = demo::DemoSite::PictureBytes("demo", "5101", 0);
    server.Set("/good.jpg", MakeAnswer(Mode::Normal, jpeg));
    server.Set("/stall.jpg", MakeAnswer(Mode::Stall, jpeg.substr(0, 100)));
    server.Set("/home/acc", Mode::Normal, "pages=1\r\n");
    server.Set("/list", Mode::Normal,
               "<img src=\"" + server.Url("/good.jpg") + "\"><t>a</t><img src=\"" +
                   server.Url("/stall.jpg") + "\"><t>b</t>\r\n");
    LoadSite(server.Url("/list"));
    std::vector<std::string> handedOver;
    ThumbFetchEvents events;
    events.thumbnail = [&](std::size_t i, const ThumbEntry& entry, const ThumbPicture& picture) {
        handedOver.push_back(std::to_string(i) + " " + entry.caption + " " +
                             std::to_string(picture.Decode().width));
        // The hand-over may come before the fetch has even asked for the next one: the cancel
        // waits for that request (a guard, not a timing), so that it ends a stall under way.
        for (int tries = 0; tries < 10000 && server.Requests("/stall.jpg") == 0; ++tries)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        cancel = true;
    };
    ThumbFetchResult result;
    ASSERT_TRUE(EndsWithinGuard(
        server, [&] { result = FetchThumbnails(*registry, "acc", "", context, events); }));
    EXPECT_EQ(handedOver, std::vector<std::string>{"0 a 120"});
    EXPECT_TRUE(result.cancelled);
    ASSERT_EQ(result.content.entries.size(), 1u);
    EXPECT_EQ(result.content.entries[0].caption, "a");
    EXPECT_EQ(server.Requests("/stall.jpg"), 1);
}

TEST_F(ReaderFaultTest, BoardIndexAndPostsThatBreakAreLogged) {
    const std::string index =
        "<a href=\"/bbs/Beauty/M.1.html\">first</a></td>\r\n<a href=\"/bbs/Be";
    const auto urls = SetFaults(server, "board-", index);
    for (const auto& [name, url] : urls) {
        SCOPED_TRACE(name);
        RecordingReporter caseReporter;
        context.reporter = &caseReporter;
        const std::string base = url.substr(0, url.find('/', 7));
        ASSERT_TRUE(EndsWithinGuard(server, [&] {
            ReadBoardPost(url, BoardAddresses{base, base}, context, nullptr);
        }));
        // Neither a post start nor a picture: the failure alone, once (only a 404 is asked for
        // again).
        ASSERT_EQ(caseReporter.Logs().size(), 1u);
        if (name != "refused") {
            EXPECT_EQ(server.Requests(url.substr(base.size())), 1);
        }
    }
    // The index: the failure is logged, and only the row that arrived whole is shown.
    server.Set(kBoardIndexPath, MakeAnswer(Mode::ShortBody, index));
    RecordingReporter indexReporter;
    context.reporter = &indexReporter;
    std::vector<AlbumEntry> rows;
    ASSERT_TRUE(EndsWithinGuard(server, [&] {
        rows = ReadBoardIndex(BoardAddresses{server.Url(""), server.Url("")}, context);
    }));
    EXPECT_EQ(indexReporter.Logs().size(), 1u);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].title, "first");
}

TEST_F(ReaderFaultTest, A50MBPostLineOfEntitiesIsDecodedInOneWalk) {
    FaultServer::Answer post;
    post.mode = Mode::LongLine;
    post.body = "<pre>start\r\n";
    post.filler = "&amp;";
    post.lineBytes = kLongLine;
    post.tail = "\r\n</pre></div>\r\n";
    server.Set("/post.html", post);
    ASSERT_TRUE(EndsWithinGuard(server, [&] {
        ReadBoardPost(server.Url("/post.html"), BoardAddresses{server.Url(""), server.Url("")},
                      context, nullptr);
    })) << "decoding the long line hung";
    const auto logs = reporter.Logs();
    ASSERT_EQ(logs.size(), 2u);
    EXPECT_EQ(logs[0], "start");
    EXPECT_EQ(logs[1], std::string(kLongLine / 5, '&'));
}

TEST_F(ReaderFaultTest, UpdateFilesThatBreakFail) {
    const auto urls = SetFaults(server, "update-", "0.9.1");
    for (const auto& [name, url] : urls) {
        SCOPED_TRACE(name);
        bool failed = false;
        ASSERT_TRUE(EndsWithinGuard(server, [&] {
            try {
                FetchUpdateFile(url, context);
            } catch (const HttpError&) {
                failed = true;
            }
        }));
        EXPECT_TRUE(failed) << "a broken version text was taken as whole";
    }
}

TEST_F(ReaderFaultTest, UpdateTextsAreHeldToThePageLimitAndTheArchiveToThePictureLimit) {
    FaultServer::Answer text;
    text.mode = Mode::LongLine;
    text.body = "0.9.1";
    text.lineBytes = 12u << 20;
    server.Set("/ver.txt", text);
    server.Set("/Tarvo.0.9.1.rar", text);
    context.pageBodyLimit = 8 << 20;
    context.pictureBodyLimit = 16 << 20;
    std::string archive;
    bool textRefused = false;
    ASSERT_TRUE(EndsWithinGuard(server, [&] {
        try {
            FetchUpdateFile(server.Url("/ver.txt"), context);
        } catch (const BodyLimitError&) {
            textRefused = true;
        }
        archive =
            FetchUpdateFile(server.Url("/Tarvo.0.9.1.rar"), context, {}, UpdateFileKind::Archive);
    }));
    EXPECT_TRUE(textRefused) << "a version text past the page limit was read";
    EXPECT_EQ(archive.size(), text.body.size() + text.lineBytes);
}

TEST_F(ThumbFaultTest, ThumbnailsOfOtherSchemesAreRefusedAndLogged) {
    FaultServer listener;
    const std::string jpeg = demo::DemoSite::PictureBytes("demo", "5101", 0);
    server.Set("/good.jpg", MakeAnswer(Mode::Normal, jpeg));
    const std::vector<std::string> others = OtherSchemeAddresses(listener.Port());
    std::string list;
    for (const std::string& url : others)
        list += "<img src=\"" + url + "\"><t>bad</t>\r\n";
    list += "<img src=\"" + server.Url("/good.jpg") + "\"><t>good</t>\r\n";
    server.Set("/home/acc", Mode::Normal, "pages=1\r\n");
    server.Set("/list", Mode::Normal, list);
    LoadSite(server.Url("/list"));

    ThumbFetchResult result;
    ASSERT_TRUE(
        EndsWithinGuard(server, [&] { result = FetchThumbnails(*registry, "acc", "", context); }));
    ASSERT_EQ(result.content.entries.size(), others.size() + 1);
    EXPECT_EQ(result.content.entries.back().caption, "good");
    std::vector<std::string> expected;
    for (const std::string& url : others)
        expected.push_back(RefusalLine(url));
    EXPECT_EQ(reporter.Logs(), expected);
    EXPECT_TRUE(OnlyTheCheckReached(listener));
}

TEST_F(ReaderFaultTest, BoardPostsAndPicturePagesOfOtherSchemesAreRefused) {
    FaultServer listener;
    const std::string gopher = "gopher://127.0.0.1:" + std::to_string(listener.Port()) + "/1";
    const std::string dict = "dict://127.0.0.1:" + std::to_string(listener.Port()) + "/x";
    const BoardAddresses addresses{server.Url(""), server.Url("")};
    const std::string prefix = addresses.PicturePagePrefix();
    const auto picturePage = [](const std::string& picture) {
        return "<img id='DisplayImage' src='" + picture + "' border=0>\r\n";
    };
    server.Set("/album/show.php", Mode::Normal, picturePage(dict));
    // A post line naming a picture page of another scheme, and one whose picture page names a
    // picture of another scheme.
    server.Set("/post.html", Mode::Normal,
               "<pre>start\r\n" + gopher + prefix + "a\r\n" + prefix + "b\r\n</pre></div>\r\n");
    int shown = 0;
    ASSERT_TRUE(EndsWithinGuard(server, [&] {
        ReadBoardPost(server.Url("/post.html"), addresses, context,
                      [&](std::shared_ptr<DecodedImage>) { ++shown; });
        // The post address itself.
        ReadBoardPost(dict, addresses, context, nullptr);
    }));
    EXPECT_EQ(shown, 2);
    const auto logs = reporter.Logs();
    EXPECT_EQ(std::count(logs.begin(), logs.end(), RefusalLine(gopher + prefix + "a")), 1);
    // Once for the picture page's picture, once for the post address (only a 404 is asked for
    // again).
    EXPECT_EQ(std::count(logs.begin(), logs.end(), RefusalLine(dict)), 2);
    EXPECT_TRUE(OnlyTheCheckReached(listener));
}

TEST_F(ReaderFaultTest, UpdateFilesOfOtherSchemesAreRefused) {
    FaultServer listener;
    UpdateAddresses addresses;
    for (const std::string& url : OtherSchemeAddresses(listener.Port())) {
        SCOPED_TRACE(url);
        addresses.archiveFolder = url.substr(0, url.rfind('/') + 1);
        const auto archive = ArchiveAddress(addresses, "0.9.1");
        ASSERT_TRUE(archive.has_value());
        for (const auto& [address, kind] :
             {std::pair{url, UpdateFileKind::Text}, std::pair{*archive, UpdateFileKind::Archive}}) {
            try {
                FetchUpdateFile(address, context, {}, kind);
                ADD_FAILURE() << "fetched " << address;
            } catch (const AddressRefusedError& e) {
                EXPECT_EQ(e.what(), RefusalLine(address));
            }
        }
    }
    EXPECT_TRUE(OnlyTheCheckReached(listener));
}

// ---- the download engine --------------------------------------------------------------------

namespace {

class DownloadFaultTest : public ::testing::Test {
  protected:
    DownloadFaultTest() {
        const std::string site = server.Url("");
        registry = std::make_unique<TPlugin>(
            test::WriteSection(dir.path(), "local", test::LocalSiteKeys(site, "/site/%id%/")));
        registry->LoadSection("ini");
    }

    // The album page lists the addresses, one per line.
    void SetAlbum(const std::vector<std::string>& addresses) {
        std::string page;
        for (const std::string& a : addresses)
            page += "<img src=\"" + a + "\" />\r\n";
        server.Set("/album/7/", Mode::Normal, page);
    }

    // One job of a one-page album into `folder`, reported to `env`.
    struct Job {
        test::EngineRecorder env;
        DownloadJob job;
        std::unique_ptr<DownloadThreads> threads;
    };
    void Start(Job& j, const fs::path& folder) {
        j.job.Account = "acc";
        j.job.AlbumNumber = "7";
        j.job.PageCount = 1;
        j.job.TargetFolder = folder;
        j.threads = std::make_unique<DownloadThreads>(*registry, j.env, context);
        ASSERT_TRUE(j.threads->StartJob(j.job));
    }

    std::set<std::string> FilesIn(const fs::path& folder) const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            names.insert(entry.path().filename().string());
        return names;
    }

    test::TempDir dir;
    FaultServer server;
    CurrentProxy proxy;
    WebContext context{&proxy, nullptr, nullptr, FaultServer::RefusedUrl("/xuite/")};
    std::unique_ptr<TPlugin> registry;
};

}  // namespace

TEST_F(DownloadFaultTest, BrokenPicturesFailTheWalkGoesOnAndEarlierFilesStay) {
    const std::string good = demo::DemoSite::PictureBytes("demo", "5101", 0);
    const std::string part = demo::DemoSite::PictureBytes("demo", "5101", 1);
    const std::string sent = part.substr(0, part.size() / 2);
    const auto urls = SetFaults(server, "pic-", sent);
    server.Set("/first.jpg", MakeAnswer(Mode::Normal, good));
    server.Set("/last.jpg", MakeAnswer(Mode::Normal, good));
    // The good ones around the broken ones: a_0 and a_<n + 1>.
    std::vector<std::string> addresses{server.Url("/first.jpg")};
    for (const auto& [name, url] : urls)
        addresses.push_back(url);
    addresses.push_back(server.Url("/last.jpg"));
    SetAlbum(addresses);
    const int broken = static_cast<int>(urls.size());
    const int all = broken + 2;

    for (const bool earlier : {true, false}) {
        SCOPED_TRACE(earlier ? "into earlier pictures" : "into an empty folder");
        test::TempDir save;
        std::set<std::string> names;
        for (int k = 0; k < all; ++k) {
            const std::string name = "a_" + std::to_string(k) + ".jpg";
            names.insert(name);
            if (earlier)
                std::ofstream(save / name, std::ios::binary) << "old " << k;
        }
        Job j;
        Start(j, save.path());
        ASSERT_TRUE(j.env.WaitForCompletion()) << "the job hung";
        j.threads->Wait();
        const test::EngineRecorder& env = j.env;

        EXPECT_EQ(env.Count("... connect failed."), broken);
        EXPECT_EQ(env.Count("thread 1... process completed."), 1);
        EXPECT_EQ(env.Count("process OK!"), 1);
        EXPECT_EQ(env.Previews(), 2);
        const JobEnd end = SummariseJob(*j.job.Run);
        EXPECT_EQ(end.kind, JobEndKind::SomeFailed);
        EXPECT_EQ(end.found, all);
        EXPECT_EQ(end.failed, broken);
        // The broken pictures that brought bytes into an empty folder are left partial.
        int partial = 0;
        for (int k = 1; !earlier && k <= broken; ++k)
            partial += ReadFileBytes(save / ("a_" + std::to_string(k) + ".jpg")).value_or("") != "";
        EXPECT_EQ(end.partial, partial);
        EXPECT_EQ(JobEndText(end, false), Big5("處理完成，") + std::to_string(broken) + "/" +
                                              std::to_string(all) + Big5(" 張圖片下載失敗") +
                                              (partial ? Big5("，") + std::to_string(partial) +
                                                             Big5(" 張圖片只下載了一部分")
                                                       : std::string()) +
                                              ".");

        // The whole pictures are written; a broken one never replaces an earlier file and gets
        // at most what was sent. No temporary file is left behind.
        EXPECT_EQ(FilesIn(save.path()), names);
        EXPECT_EQ(ReadFileBytes(save / "a_0.jpg"), std::optional<std::string>(good));
        EXPECT_EQ(ReadFileBytes(save / ("a_" + std::to_string(all - 1) + ".jpg")),
                  std::optional<std::string>(good));
        for (int k = 1; k <= broken; ++k) {
            SCOPED_TRACE(k);
            const auto bytes = ReadFileBytes(save / ("a_" + std::to_string(k) + ".jpg"));
            ASSERT_TRUE(bytes.has_value());
            if (earlier) {
                EXPECT_EQ(*bytes, "old " + std::to_string(k));
            } else {
                EXPECT_LE(bytes->size(), sent.size());
                EXPECT_EQ(sent.compare(0, bytes->size(), *bytes), 0);
            }
        }
        EXPECT_EQ(server.Requests("/pic-loop"), earlier ? 1 : 2);
        EXPECT_EQ(server.Requests("/pic-pong"), 0);
    }
}

TEST_F(DownloadFaultTest, TheStopEndsAPictureThatStallsMidBody) {
    const std::string good = demo::DemoSite::PictureBytes("demo", "5101", 0);
    server.Set("/stall.jpg", MakeAnswer(Mode::Stall, good.substr(0, good.size() / 3)));
    server.Set("/next.jpg", MakeAnswer(Mode::Normal, good));
    SetAlbum({server.Url("/stall.jpg"), server.Url("/next.jpg")});
    test::TempDir save;
    std::ofstream(save / "a_0.jpg", std::ios::binary) << "old";

    Job j;
    Start(j, save.path());
    ASSERT_TRUE(server.WaitForStalls(1));
    j.job.RequestStop();
    ASSERT_TRUE(j.env.WaitForCompletion()) << "the stop did not end the stalled transfer";
    // The job ended while the server still held the transfer: the stop ended it.
    EXPECT_EQ(server.Stalling(), 1);
    j.threads->Wait();
    const test::EngineRecorder& env = j.env;

    EXPECT_EQ(env.Count("... connect failed."), 1);
    EXPECT_EQ(env.Count("thread 1... terminated."), 1);
    EXPECT_EQ(server.Requests("/next.jpg"), 0);
    const JobEnd end = SummariseJob(*j.job.Run);
    EXPECT_EQ(end.kind, JobEndKind::Cancelled);
    EXPECT_EQ(JobEndText(end, false), Big5("下載已取消."));
    EXPECT_EQ(ReadFileBytes(save / "a_0.jpg"), std::optional<std::string>("old"));
    EXPECT_EQ(FilesIn(save.path()), std::set<std::string>{"a_0.jpg"});
}

TEST_F(DownloadFaultTest, PicturesOfOtherSchemesAndEndlessErrorBodiesFailAndTheWalkGoesOn) {
    FaultServer listener;
    const std::string good = demo::DemoSite::PictureBytes("demo", "5101", 0);
    server.Set("/first.jpg", MakeAnswer(Mode::Normal, good));
    server.Set("/last.jpg", MakeAnswer(Mode::Normal, good));
    FaultServer::Answer endless;
    endless.mode = Mode::Endless;
    endless.status = 500;
    server.Set("/endless.jpg", endless);
    const std::vector<std::string> others = OtherSchemeAddresses(listener.Port());
    std::vector<std::string> addresses{server.Url("/first.jpg")};
    addresses.insert(addresses.end(), others.begin(), others.end());
    addresses.push_back(server.Url("/endless.jpg"));
    addresses.push_back(server.Url("/last.jpg"));
    SetAlbum(addresses);
    const int broken = static_cast<int>(others.size()) + 1;

    test::TempDir save;
    Job j;
    Start(j, save.path());
    const bool completed = j.env.WaitForCompletion();
    if (!completed)
        server.Release();  // ends the endless body, so that the threads end
    j.threads->Wait();
    ASSERT_TRUE(completed) << "the job hung";
    EXPECT_EQ(j.env.Count("... connect failed."), broken);
    // The refusal says why; the error answer is failed like any other.
    for (const std::string& url : others)
        EXPECT_EQ(j.env.Count(RefusalLine(url)), 1) << url;
    EXPECT_EQ(j.env.Count("process OK!"), 1);
    EXPECT_EQ(j.env.Previews(), 2);
    const JobEnd end = SummariseJob(*j.job.Run);
    EXPECT_EQ(end.found, broken + 2);
    EXPECT_EQ(end.failed, broken);
    EXPECT_EQ(ReadFileBytes(save / ("a_" + std::to_string(broken + 1) + ".jpg")),
              std::optional<std::string>(good));
    EXPECT_TRUE(OnlyTheCheckReached(listener));
}

// The deadline holds the site, not the caller: the time the caller's progress handler holds the
// transfer (a speed limit's waits) does not count, so a throttled picture can take longer.
TEST(HttpClientDeadlineTest, TheProgressHandlersWaitsDoNotCountAgainstTheDeadline) {
    tarvo::test::TestServer site;
    site.Set("/big", std::string(512 * 1024, 'x'));
    HttpClient client;
    client.SetReceiveBufferSize(16 * 1024);
    client.SetDeadlineMs(400);
    int calls = 0;
    TransferEvents events;
    events.progress = [&calls](std::int64_t) {
        ++calls;
        if (calls <= 5)
            std::this_thread::sleep_for(std::chrono::milliseconds(120));
    };
    client.SetEvents(events);
    std::string body;
    EXPECT_NO_THROW(client.Get(site.Url("/big"), body));
    EXPECT_EQ(body.size(), 512u * 1024u);
    EXPECT_GE(calls, 5);
}
