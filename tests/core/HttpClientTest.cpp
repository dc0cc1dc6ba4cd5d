/*
 * Exercises HttpClient over real sockets on the loopback address: a test starts a listener inside
 * its own process, sends requests through the client, then compares what the listener saw with
 * what the client returned or threw. Handlers run on server threads while the client runs on the
 * thread that calls it, so data the two sides share is held under a mutex or in an atomic. That
 * data is declared before the server that uses it, so the server's threads are joined before it is
 * destroyed. Tables of cases drive the failure, body limit and progress tests. Event callbacks
 * write to a log whose order is checked afterwards.
 */
#include "web/HttpClient.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tarvo {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Uses the steady clock, so a change of the system time during a test cannot upset the lower
// bounds on elapsed time.
double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A cpp-httplib server on 127.0.0.1 with handlers set up by the test. Handlers that stall wait
// on Stall(), which the destructor releases, so the server always stops promptly.
class LocalServer {
  public:
    // The setup function runs before the port is known. A handler that needs the server's own
    // address must therefore keep the LocalServer reference and call Url() when a request arrives,
    // not during setup.
    explicit LocalServer(const std::function<void(httplib::Server&, LocalServer&)>& setup) {
        setup(server_, *this);
        // Without it the server's separate header and body writes meet delayed acknowledgement
        // and every response takes some 40 ms.
        server_.set_tcp_nodelay(true);
        // Binding here rather than in the thread makes the port known by the time the constructor
        // returns. A failed bind leaves a value that Ok() rejects.
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // Waits about one second at most (500 rounds of 2 ms) for the listening loop to start. If
        // it does not start, the constructor still returns and Ok() tells the test.
        for (int i = 0; i < 500 && !server_.is_running(); ++i)
            std::this_thread::sleep_for(2ms);
    }
    // The order matters: stalled handlers are released first, then the server is told to stop,
    // then its thread is joined. Without the release, stopping would have to wait until the stalls
    // run out.
    ~LocalServer() {
        {
            // The flag changes under the mutex so that a handler which has just found it false,
            // but is not yet asleep, cannot miss the notification.
            std::lock_guard lock(mutex_);
            released_ = true;
        }
        released_cv_.notify_all();
        server_.stop();
        // A std::thread that is destroyed while still joinable terminates the program, and the
        // listening loop uses server_, so it must have ended before the members go.
        thread_.join();
    }
    // The thread and the handlers hold the address of this object, so a copy could not take over
    // the running server.
    LocalServer(const LocalServer&) = delete;
    LocalServer& operator=(const LocalServer&) = delete;

    bool Ok() const { return port_ > 0 && server_.is_running(); }
    int Port() const { return port_; }
    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    // Waits until the test ends (at most five seconds).
    void Stall() {
        // The wait gives up the mutex while it sleeps, so several handlers can stall at once. The
        // predicate ignores spurious wake-ups and lets a handler that arrives after the release go
        // straight on.
        std::unique_lock lock(mutex_);
        released_cv_.wait_for(lock, 5s, [this] { return released_; });
    }

  private:
    httplib::Server server_;
    int port_ = -1;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable released_cv_;
    // Guarded by mutex_. It goes from false to true once, in the destructor, and is not reset.
    bool released_ = false;
};

// A port on 127.0.0.1 that refuses connections: bound, never listening.
class ClosedPort {
  public:
    // The address is bound with port 0, which makes the kernel pick a free port, and getsockname
    // then reads back which one it was. If a step fails, port_ stays 0.
    ClosedPort() {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
            getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
            port_ = ntohs(addr.sin_port);
        }
    }
    // The socket stays bound for the life of the object, which keeps the port from being given to
    // a real listener while the test counts on a refusal.
    ~ClosedPort() {
        if (fd_ >= 0)
            close(fd_);
    }
    int Port() const { return port_; }
    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }

  private:
    int fd_ = -1;
    int port_ = 0;
};

// Sends `blocks` blocks of `blockSize` bytes ('a', 'b', ...) with a pause after each.
void ServeBlocks(httplib::Response& res, int blocks, std::size_t blockSize,
                 std::chrono::milliseconds pause) {
    // The provider runs after the route handler has returned, so it holds blockSize and pause by
    // value. The server calls it again with the next offset until blocks * blockSize bytes have
    // gone out.
    res.set_content_provider(
        blocks * blockSize, "application/octet-stream",
        [blockSize, pause](std::size_t offset, std::size_t, httplib::DataSink& sink) {
            // The letter follows from the offset: with blocks of 1000 bytes, offset 0 gives 'a',
            // 1000 gives 'b', and 26000 starts again at 'a'.
            const std::string block(blockSize, static_cast<char>('a' + offset / blockSize % 26));
            const bool ok = sink.write(block.data(), block.size());
            // Sleeping after the write lets the block reach the client on its own before the next
            // one follows. The write result was saved first, because a false return ends the
            // transfer when the client has gone.
            std::this_thread::sleep_for(pause);
            return ok;
        });
}

// ---- request fields ---------------------------------------------------------

struct SeenHeaders {
    std::string agent, referer, pragma, cacheControl, cookie, extra;
    // A missing field and an empty one both read as an empty string, so presence is recorded
    // separately for the two fields whose absence is checked.
    bool hasReferer = false, hasPragma = false;
};

// Sends two requests from one client, the first with every optional field set and the second after
// they were cleared. A setting that stuck to the client would show up in the second record.
TEST(HttpClientTest, SendsItsFieldsAndDropsThemOnceCleared) {
    std::mutex mutex;
    std::vector<SeenHeaders> seen;
    LocalServer server([&](httplib::Server& s, LocalServer&) {
        s.Get("/echo", [&](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mutex);
            // The values are in the order of the SeenHeaders members, because this is aggregate
            // initialisation and a swapped pair of strings would still compile.
            seen.push_back({req.get_header_value("User-Agent"), req.get_header_value("Referer"),
                            req.get_header_value("Pragma"), req.get_header_value("Cache-Control"),
                            req.get_header_value("Cookie"), req.get_header_value("X-Extra"),
                            req.has_header("Referer"), req.has_header("Pragma")});
            res.set_content("ok", "text/plain");
        });
    });
    ASSERT_TRUE(server.Ok());

    HttpClient client;
    client.SetReferer("http://127.0.0.1/album?id=7");
    client.SetNoCache(true);
    client.AddExtraHeader("Cookie: a=1;b=2");
    // The double space checks that the value reaches the server as written, without its inner
    // blanks being folded.
    client.AddExtraHeader("X-Extra: two  spaces");
    // The timeouts and the send buffer size have no check of their own below; the request simply
    // has to succeed with them set.
    client.SetConnectTimeoutMs(60000);
    client.SetReadTimeoutMs(60000);
    client.SetSendBufferSize(8192);
    EXPECT_EQ(client.ExtraHeaders(),
              (std::vector<std::string>{"Cookie: a=1;b=2", "X-Extra: two  spaces"}));
    std::string body;
    client.Get(server.Url("/echo"), body);

    // An empty referer has to remove the field altogether. The server checks for that with
    // has_header, since an empty value alone would not prove it.
    client.SetReferer("");
    client.SetNoCache(false);
    client.ClearExtraHeaders();
    client.SetUserAgent("Other/1.0");
    client.Get(server.Url("/echo"), body);
    // Get appends to the string it is given, so the two answers "ok" and "ok" stand one after the
    // other.
    EXPECT_EQ(body, "okok");
    EXPECT_TRUE(client.ExtraHeaders().empty());

    std::lock_guard lock(mutex);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].agent, HttpClient::kUserAgent);
    EXPECT_EQ(seen[0].referer, "http://127.0.0.1/album?id=7");
    EXPECT_EQ(seen[0].pragma, "no-cache");
    EXPECT_EQ(seen[0].cacheControl, "no-cache");
    EXPECT_EQ(seen[0].cookie, "a=1;b=2");
    EXPECT_EQ(seen[0].extra, "two  spaces");

    EXPECT_EQ(seen[1].agent, "Other/1.0");
    EXPECT_FALSE(seen[1].hasReferer);
    EXPECT_FALSE(seen[1].hasPragma);
    EXPECT_EQ(seen[1].cacheControl, "");
    EXPECT_EQ(seen[1].cookie, "");
    EXPECT_EQ(seen[1].extra, "");
}

// ---- GET, connection reuse, cookies ----------------------------------------

TEST(HttpClientTest, GetAppendsBodiesOverOneReusedConnection) {
    std::mutex mutex;
    std::vector<int> clientPorts;
    LocalServer server([&](httplib::Server& s, LocalServer&) {
        // The answer is the word in the path, so /one returns "one" and the order of the answers
        // can be read from the body.
        s.Get("/(\\w+)", [&](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mutex);
            // The client's source port identifies the connection: two requests that arrive from
            // the same port came over the same socket.
            clientPorts.push_back(req.remote_port);
            res.set_content(std::string(req.matches[1]), "text/plain");
        });
    });
    ASSERT_TRUE(server.Ok());

    HttpClient client;
    // Starts with text of its own, to show that Get adds to the string instead of replacing it.
    std::string body = "start;";
    client.Get(server.Url("/one"), body);
    client.Get(server.Url("/two"), body);
    EXPECT_EQ(body, "start;onetwo");
    EXPECT_EQ(client.StatusCode(), 200);

    std::lock_guard lock(mutex);
    ASSERT_EQ(clientPorts.size(), 2u);
    EXPECT_EQ(clientPorts[0], clientPorts[1]) << "the second request opened a new connection";
}

// /set?v=X sets the cookie sid=X; /show answers with the Cookie field it received.
void CookieRoutes(httplib::Server& s) {
    s.Get("/set", [](const httplib::Request& req, httplib::Response& res) {
        // For /set?v=abc the field is "sid=abc; Path=/". The path makes the cookie apply to /show
        // as well.
        res.set_header("Set-Cookie", "sid=" + req.get_param_value("v") + "; Path=/");
        res.set_content("set", "text/plain");
    });
    s.Get("/show", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content(req.get_header_value("Cookie"), "text/plain");
    });
}

// The first client must send back the cookie it was given. The second, made while the first still
// lives, must send none, which /show reports as an empty body.
TEST(HttpClientTest, CookiesStayWithTheClientThatReceivedThem) {
    LocalServer server([](httplib::Server& s, LocalServer&) { CookieRoutes(s); });
    ASSERT_TRUE(server.Ok());

    HttpClient first;
    std::string ignored;
    first.Get(server.Url("/set?v=abc"), ignored);
    std::string firstSends;
    first.Get(server.Url("/show"), firstSends);
    EXPECT_EQ(firstSends, "sid=abc");

    HttpClient second;
    std::string secondSends;
    second.Get(server.Url("/show"), secondSends);
    EXPECT_EQ(secondSends, "");
}

TEST(HttpClientTest, ClientsOnTwoThreadsKeepTheirOwnCookies) {
    LocalServer server([](httplib::Server& s, LocalServer&) { CookieRoutes(s); });
    ASSERT_TRUE(server.Ok());

    // One slot for each thread. They write to different elements and the test reads them only
    // after both joins, so no lock is needed.
    std::string results[2];
    auto run = [&](int id) {
        // An exception that leaves a thread's function terminates the whole program, so it is
        // turned into text that the main thread compares and prints.
        try {
            HttpClient client;
            std::string ignored;
            client.Get(server.Url("/set?v=t" + std::to_string(id)), ignored);
            // The requests are repeated to keep both clients busy at the same time. With one
            // cookie store for both, thread 0 could find "sid=t1" where it expects "sid=t0".
            for (int i = 0; i < 20; ++i) {
                std::string sent;
                client.Get(server.Url("/show"), sent);
                if (sent != "sid=t" + std::to_string(id)) {
                    results[id] = "request " + std::to_string(i) + " sent \"" + sent + "\"";
                    return;
                }
            }
            results[id] = "ok";
        } catch (const std::exception& e) {
            results[id] = e.what();
        }
    };
    std::thread a(run, 0);
    std::thread b(run, 1);
    a.join();
    b.join();
    EXPECT_EQ(results[0], "ok");
    EXPECT_EQ(results[1], "ok");
}

// Clients of one share take up the connection an earlier one left, and nothing else: the
// cookies stay with the client that received them. A client outside the share opens its own.
TEST(HttpClientTest, ClientsOfOneShareReuseTheConnectionAndKeepTheirOwnCookies) {
    std::mutex mutex;
    std::vector<int> ports;
    LocalServer server([&](httplib::Server& s, LocalServer&) {
        // Five requests have to travel over one connection, so the server must not close it for
        // having reached its own request limit.
        s.set_keep_alive_max_count(100);
        CookieRoutes(s);
        // Runs before the routes for every request, so one place records the source port.
        // Returning Unhandled passes the request on to the cookie routes.
        s.set_pre_routing_handler([&](const httplib::Request& req, httplib::Response&) {
            std::lock_guard lock(mutex);
            ports.push_back(req.remote_port);
            return httplib::Server::HandlerResponse::Unhandled;
        });
    });
    ASSERT_TRUE(server.Ok());
    // Returns a copy made under the lock, so the checks work on a list that the server threads
    // cannot change.
    const auto portsSeen = [&] {
        std::lock_guard lock(mutex);
        return ports;
    };

    // Declared before the clients that point to it, so it is destroyed after them.
    TransferShare share;
    std::string ignored;
    {
        // This client is gone before the second one is made, so its connection can only be reused
        // if the share keeps it open.
        HttpClient first(&share);
        first.Get(server.Url("/set?v=first"), ignored);
        std::string sent;
        first.Get(server.Url("/show"), sent);
        EXPECT_EQ(sent, "sid=first");
    }
    HttpClient second(&share);
    std::string secondSends;
    second.Get(server.Url("/show"), secondSends);
    EXPECT_EQ(secondSends, "") << "a cookie of another client of the share was sent";
    // While the second client lives, a third one of the share takes the same idle connection.
    HttpClient third(&share);
    third.Get(server.Url("/set?v=third"), ignored);
    std::string secondStill;
    second.Get(server.Url("/show"), secondStill);
    // The third client has just received sid=third over the same connection, and the second must
    // still send no cookie.
    EXPECT_EQ(secondStill, "");
    std::vector<int> seen = portsSeen();
    // Two requests by the first client, one by the second, one by the third and another by the
    // second make five.
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [&](int p) { return p == seen[0]; }))
        << "a client of the share opened a connection of its own";

    HttpClient outside;
    std::string outsideSends;
    outside.Get(server.Url("/show"), outsideSends);
    EXPECT_EQ(outsideSends, "");
    seen = portsSeen();
    ASSERT_EQ(seen.size(), 6u);
    // A source port in use for an open connection to the server cannot serve a second one to the
    // same address, so a different port means a separate connection.
    EXPECT_NE(seen[5], seen[0]) << "a client outside the share took its connection";
}

// ---- POST ------------------------------------------------------------------

TEST(HttpClientTest, PostSendsEncodedFormAsHttp10AndLaterGetsAreNotPosts) {
    // Checks the form encoding, the version used for POST, and that the client returns to a plain
    // GET afterwards. Method, version and body are all settings that could linger on a reused
    // client.
    struct Seen {
        std::string method, version, contentType, body;
    };
    std::mutex mutex;
    std::vector<Seen> seen;
    LocalServer server([&](httplib::Server& s, LocalServer&) {
        // One handler serves both methods, so the records are in the order of the requests
        // whatever their method. The number in the answer is the size of the list after the new
        // entry was added.
        auto handler = [&](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mutex);
            seen.push_back(
                {req.method, req.version, req.get_header_value("Content-Type"), req.body});
            res.set_content("answer" + std::to_string(seen.size()), "text/plain");
        };
        s.Post("/login", handler);
        s.Get("/login", handler);
    });
    ASSERT_TRUE(server.Ok());

    // The expected body shows the rule: a field is split at its first '=', the name goes out
    // unchanged and the value is encoded. A space becomes '+', letters, digits and . _ - ~ stay,
    // and other bytes become %XX. So "eq=a=b" turns into "eq=a%3Db", and "raw name=x" keeps the
    // space in its name.
    const std::vector<std::string> fields = {"user=John Smith",
                                             "pass=a&b=c/d~e.f_g-h*+%",
                                             "big5=\xA4\xA4\xA4\xE5",
                                             "raw name=x",
                                             "empty=",
                                             "eq=a=b"};
    const std::string expected =
        "user=John+Smith&pass=a%26b%3Dc%2Fd~e.f_g-h%2A%2B%25&big5=%A4%A4%A4%E5&raw "
        "name=x&empty=&eq=a%3Db";

    HttpClient client;
    // This overload returns the answer, while the one below appends it to a string of the
    // caller's, as Get does.
    EXPECT_EQ(client.Post(server.Url("/login"), fields), "answer1");
    std::string body = "before;";
    client.Post(server.Url("/login"), {"a=1"}, body);
    EXPECT_EQ(body, "before;answer2");
    client.Get(server.Url("/login"), body);
    EXPECT_EQ(body, "before;answer2answer3");

    std::lock_guard lock(mutex);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].version, "HTTP/1.0");
    EXPECT_EQ(seen[0].contentType, "application/x-www-form-urlencoded");
    EXPECT_EQ(seen[0].body, expected);
    EXPECT_EQ(seen[1].body, "a=1");
    EXPECT_EQ(seen[2].method, "GET");
    EXPECT_EQ(seen[2].version, "HTTP/1.1");
    // The GET must not carry the form data of the POST before it.
    EXPECT_EQ(seen[2].body, "");
}

// ---- failures --------------------------------------------------------------

struct FailureCase {
    // Becomes the end of the test's name, for which GoogleTest accepts only letters, digits and
    // underscores.
    const char* name;
    const char* path;     // nullptr: a port that refuses connections
    const char* message;  // the whole message, or for a refused connection a part of it
    // Expected both in the exception and from the client afterwards. It is 0 when no response
    // arrived at all.
    int status;
};

class HttpClientFailureTest : public ::testing::TestWithParam<FailureCase> {};

// A successful request comes first, so the client holds status 200 and the body "keepfine". The
// failing request must then replace the status but leave the body alone, which means the text of
// an error page is not appended.
TEST_P(HttpClientFailureTest, ThrowsWithMessageAndStatusAndKeepsTheBody) {
    const FailureCase& c = GetParam();
    // Counted on a server thread and read by the test, hence atomic.
    std::atomic<int> targetHits{0};
    LocalServer server([&](httplib::Server& s, LocalServer& self) {
        s.Get("/ok", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("fine", "text/plain");
        });
        s.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
            res.status = 404;
            res.set_content("<html>not here</html>", "text/html");
        });
        s.Get("/broken", [](const httplib::Request&, httplib::Response& res) {
            res.status = 500;
            res.set_content("<html>oops</html>", "text/html");
        });
        // Holds the server object rather than a finished address, because the port is still unset
        // while the routes are being registered.
        s.Get("/moved", [&self](const httplib::Request&, httplib::Response& res) {
            res.status = 302;
            res.set_header("Location", self.Url("/target"));
            res.set_content("moved", "text/html");
        });
        s.Get("/target", [&](const httplib::Request&, httplib::Response& res) {
            ++targetHits;
            res.set_content("target", "text/plain");
        });
    });
    ASSERT_TRUE(server.Ok());
    ClosedPort closed;
    ASSERT_NE(closed.Port(), 0);

    HttpClient client;
    std::string body = "keep";
    client.Get(server.Url("/ok"), body);  // a status to overwrite
    ASSERT_EQ(client.StatusCode(), 200);

    // The null path selects the closed port. The live server is started for that case too, since
    // the first request needs it.
    const std::string url = c.path != nullptr ? server.Url(c.path) : closed.Url("/ok");
    try {
        client.Get(url, body);
        // FAIL() leaves the test function, so the checks after the try block run only when the
        // exception was thrown.
        FAIL() << "no HttpError";
    } catch (const HttpError& e) {
        if (c.path != nullptr) {
            EXPECT_EQ(std::string(e.what()), c.message);
        } else {
            // The text for a refused connection holds more than the part given in the table, so it
            // is searched and not compared as a whole.
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
        EXPECT_EQ(e.Status(), c.status);
    }
    EXPECT_EQ(client.StatusCode(), c.status);
    EXPECT_EQ(body, "keepfine");
    // A client that followed the redirect would have called /target, even if it reported 302 in
    // the end.
    EXPECT_EQ(targetHits.load(), 0);
}

// The function at the end names each test after its case, so a failure reads as NotFound or
// Refused and not as a number.
INSTANTIATE_TEST_SUITE_P(
    Cases, HttpClientFailureTest,
    ::testing::Values(FailureCase{"Refused", nullptr, "connect", 0},
                      FailureCase{"NotFound", "/missing", "HTTP/1.1 404 Not Found", 404},
                      FailureCase{"ServerError", "/broken", "HTTP/1.1 500 Internal Server Error",
                                  500},
                      FailureCase{"RedirectNotFollowed", "/moved", "HTTP/1.1 302 Found", 302}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

// ---- body limit -------------------------------------------------------------

struct BodyLimitCase {
    const char* name;
    const char* path;
    // The largest number of body bytes accepted. 0 means no limit.
    std::int64_t limit;
    const char* message;  // nullptr: the body arrives whole
};

class HttpClientBodyLimitTest : public ::testing::TestWithParam<BodyLimitCase> {};

// Runs a request under a limit and checks both outcomes: a body that fits is appended, and one
// that does not leaves the caller's string as it was. A last request then shows that the same
// client can still be used.
TEST_P(HttpClientBodyLimitTest, BodiesPastTheLimitFailAndAreNotKept) {
    const BodyLimitCase& c = GetParam();
    // Counts the bytes offered by /huge and /endless. The other two routes leave it at 0.
    std::atomic<std::int64_t> sent{0};
    LocalServer server([&](httplib::Server& s, LocalServer& self) {
        s.Get("/exact", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(std::string(1000, 'x'), "text/plain");
        });
        s.Get("/chunked", [](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider(
                "text/plain", [](std::size_t offset, httplib::DataSink& sink) {
                    // The offset is the number of bytes sent so far: ten calls send 100 bytes
                    // each, and the eleventh, at offset 1000, ends the body with done().
                    if (offset >= 1000) {
                        sink.done();
                        return true;
                    }
                    // The temporary string lives until the end of the whole expression, so its
                    // data is valid during the write.
                    return sink.write(std::string(100, 'x').data(), 100);
                });
        });
        // Claims 2 GB, sends a little, then waits.
        s.Get("/huge", [&](const httplib::Request&, httplib::Response& res) {
            res.set_content_provider(std::size_t{2000000000}, "image/jpeg",
                                     [&](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                         // The second call stalls. A client that counted only the
                                         // bytes received would wait here with 100 of them, so the
                                         // test passes only if the announced length is enough to
                                         // reject the body.
                                         if (offset > 0) {
                                             self.Stall();
                                             return false;
                                         }
                                         sent += 100;
                                         return sink.write(std::string(100, 'x').data(), 100);
                                     });
        });
        // No length and no end: 64 KB blocks for as long as the client reads (at most 1 GB).
        s.Get("/endless", [&](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("image/jpeg",
                                             [&](std::size_t offset, httplib::DataSink& sink) {
                                                 // The cap gives the route an end even if the client
                                                 // does not stop reading. Normally the write fails
                                                 // first, once the client has closed the connection.
                                                 if (offset >= (std::size_t{1} << 30))
                                                     return false;
                                                 const std::string block(65536, 'y');
                                                 sent += 65536;
                                                 return sink.write(block.data(), block.size());
                                             });
        });
    });
    ASSERT_TRUE(server.Ok());

    HttpClient client;
    EXPECT_EQ(client.MaxBodyBytes(), 0);
    client.SetMaxBodyBytes(c.limit);
    std::string body = "keep";
    std::string message;
    try {
        client.Get(server.Url(c.path), body);
    } catch (const BodyLimitError& e) {
        message = e.what();
        // The status line came in before the body was found too large, so the error carries 200
        // and not 0.
        EXPECT_EQ(e.Status(), 200);
    }
    if (c.message == nullptr) {
        EXPECT_EQ(message, "");
        EXPECT_EQ(body, "keep" + std::string(1000, 'x'));
    } else {
        EXPECT_EQ(message, c.message);
        // With a limit of 999 and ten chunks of 100 bytes, part of the body may fit before the
        // limit is passed. None of it may stay in the string.
        EXPECT_EQ(body, "keep");
        // The string must not have been enlarged for the announced 2000000000 bytes, nor keep room
        // for the part that was read and dropped.
        EXPECT_LT(body.capacity(), 4096u);
        // The transfer was stopped, not read to its end.
        EXPECT_LT(sent.load(), 64 << 20);
    }
    // The client goes on working.
    body.clear();
    // Lifts the limit again, so that the 1000 bytes of /exact also pass in the cases that had set
    // 999.
    client.SetMaxBodyBytes(0);
    client.Get(server.Url("/exact"), body);
    EXPECT_EQ(body, std::string(1000, 'x'));
}

// The limit itself is still allowed: 1000 bytes pass at 1000 and fail at 999. Two messages are
// expected, because a Content-Length lets the client name the size beforehand, while a chunked
// body only shows that the limit was passed.
INSTANTIATE_TEST_SUITE_P(
    Cases, HttpClientBodyLimitTest,
    ::testing::Values(
        BodyLimitCase{"NoLimit", "/exact", 0, nullptr},
        BodyLimitCase{"AtTheLimit", "/exact", 1000, nullptr},
        BodyLimitCase{"ChunkedAtTheLimit", "/chunked", 1000, nullptr},
        BodyLimitCase{"LengthOverTheLimit", "/exact", 999,
                      "Response body too large: Content-Length 1000 bytes is over the limit of "
                      "999 bytes"},
        BodyLimitCase{"ChunkedOverTheLimit", "/chunked", 999,
                      "Response body too large: more than the limit of 999 bytes"},
        BodyLimitCase{"HugeLengthShortBody", "/huge", 1 << 20,
                      "Response body too large: Content-Length 2000000000 bytes is over the "
                      "limit of 1048576 bytes"},
        BodyLimitCase{"EndlessBody", "/endless", 1 << 20,
                      "Response body too large: more than the limit of 1048576 bytes"}),
    [](const ::testing::TestParamInfo<BodyLimitCase>& info) { return info.param.name; });

TEST(HttpClientTest, BadAddressFailsWithoutSpoilingTheClient) {
    LocalServer server([](httplib::Server& s, LocalServer&) {
        s.Get("/page", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("page", "text/plain");
        });
    });
    ASSERT_TRUE(server.Ok());

    HttpClient client;
    std::string body;
    // The first address has a port above 65535 and the second an unknown scheme, so both fail
    // before a connection is made.
    for (const char* bad : {"http://127.0.0.1:99999/", "nosuchscheme://127.0.0.1/"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(client.Get(bad, body), HttpError);
        // In the second round the client still holds 200 from the good request before it, so this
        // also shows that the failure resets the status.
        EXPECT_EQ(client.StatusCode(), 0);
        // Changes a setting between the failure and the next request, which must work with the new
        // size.
        client.SetReceiveBufferSize(client.ReceiveBufferSize() + 1024);
        client.Get(server.Url("/page"), body);
    }
    EXPECT_EQ(body, "pagepage");
}

// Covers silence before and after the start of a response. In the second case the client has
// already received the header and 100 of the promised 1000 bytes.
TEST(HttpClientTest, ReadTimeoutEndsStalledRequestsAndKeepsWhatArrived) {
    LocalServer server([](httplib::Server& s, LocalServer& self) {
        s.Get("/silent", [&self](const httplib::Request&, httplib::Response& res) {
            self.Stall();
            res.set_content("late", "text/plain");
        });
        s.Get("/half", [&self](const httplib::Request&, httplib::Response& res) {
            res.set_content_provider(
                1000, "text/plain",
                [&self](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                    // The first call delivers 100 bytes. The next one stalls, then returns false
                    // to break the response off, because the remaining 900 bytes are not sent.
                    if (offset > 0) {
                        self.Stall();
                        return false;
                    }
                    return sink.write(std::string(100, 'x').data(), 100);
                });
        });
    });
    ASSERT_TRUE(server.Ok());

    struct Case {
        const char* path;
        std::string body;
        int status;
    };
    for (const Case& c : {Case{"/silent", "", 0}, Case{"/half", std::string(100, 'x'), 200}}) {
        SCOPED_TRACE(c.path);
        // A new client for each case, so that the status or connection left by /silent cannot
        // affect /half.
        HttpClient client;
        client.SetReadTimeoutMs(1000);
        std::string body;
        const auto start = Clock::now();
        // Stays empty if Get returns normally, and the search for the time-out text then fails the
        // test.
        std::string message;
        try {
            client.Get(server.Url(c.path), body);
        } catch (const HttpError& e) {
            message = e.what();
        }
        const double elapsed = SecondsSince(start);
        // The client's own idle timer or curl's low-speed check, whichever comes first.
        EXPECT_TRUE(message.find("timed out") != std::string::npos ||
                    message.find("too slow") != std::string::npos)
            << message;
        // The server answers after its 5 s stall: a time-out that does not act ends with that
        // answer instead, so no upper bound on the time is needed here.
        EXPECT_GE(elapsed, 0.9);
        // Unlike a body over the limit, what arrived before a time-out is kept: nothing for
        // /silent, 100 bytes for /half.
        EXPECT_EQ(body, c.body);
        EXPECT_EQ(client.StatusCode(), c.status);
    }
}

// ---- transfer events -------------------------------------------------------

// Records the events of a client as text, in order.
struct EventLog {
    // A run of progress reports is stored as one "progress" entry, because the number of blocks
    // curl hands over is not fixed. Reports of 1000, 2000 and 3000 bytes give begin, progress,
    // end, while the figures themselves go into the other list.
    std::vector<std::string> events;
    std::vector<std::int64_t> progress;
    // The callbacks hold the address of this log, so it must stay in place while a client can
    // still call them. The optional function runs after the report was recorded, so it may
    // disconnect or sleep without losing the entry.
    TransferEvents Make(std::function<void(std::int64_t)> onProgress = nullptr) {
        TransferEvents e;
        e.begin = [this](std::int64_t expected) {
            events.push_back("begin " + std::to_string(expected));
        };
        e.progress = [this, onProgress](std::int64_t soFar) {
            if (events.empty() || events.back() != "progress")
                events.push_back("progress");
            progress.push_back(soFar);
            if (onProgress)
                onProgress(soFar);
        };
        e.end = [this] { events.push_back("end"); };
        return e;
    }
};

struct BlockCase {
    const char* name;
    // Left empty, the client keeps its default size.
    std::optional<long> asked;  // receive buffer set on the client
    // May differ from the size asked for: a request for 100 bytes works with 1024.
    long effective;             // the largest block curl may hand over
    int blocks;
    std::size_t blockSize;
    bool chunked;
};

class HttpClientProgressTest : public ::testing::TestWithParam<BlockCase> {};

// Checks the order of the events and that the running totals rise in steps no larger than the
// buffer. The server pauses between blocks so that they arrive apart and cause at least one report
// each.
TEST_P(HttpClientProgressTest, BeginThenOneProgressPerBlockThenEnd) {
    const BlockCase& c = GetParam();
    LocalServer server([&](httplib::Server& s, LocalServer&) {
        s.Get("/data", [&](const httplib::Request&, httplib::Response& res) {
            if (!c.chunked) {
                ServeBlocks(res, c.blocks, c.blockSize, 30ms);
                return;
            }
            res.set_chunked_content_provider("application/octet-stream",
                                             [&](std::size_t offset, httplib::DataSink& sink) {
                                                 // For three blocks of 700 bytes the end is reached
                                                 // at offset 2100, where done() closes the body
                                                 // without adding data.
                                                 if (offset >= c.blocks * c.blockSize) {
                                                     sink.done();
                                                     return true;
                                                 }
                                                 const std::string block(c.blockSize, 'z');
                                                 std::this_thread::sleep_for(30ms);
                                                 return sink.write(block.data(), block.size());
                                             });
        });
    });
    ASSERT_TRUE(server.Ok());

    HttpClient client;
    if (c.asked)
        client.SetReceiveBufferSize(*c.asked);
    // The getter is expected to return the size that was asked for, even where a larger minimum is
    // in effect.
    EXPECT_EQ(client.ReceiveBufferSize(), c.asked.value_or(HttpClient::kDefaultReceiveBuffer));
    EventLog log;
    client.SetEvents(log.Make());
    std::string body;
    client.Get(server.Url("/data"), body);

    const std::int64_t total = static_cast<std::int64_t>(c.blocks * c.blockSize);
    ASSERT_EQ(static_cast<std::int64_t>(body.size()), total);
    // A chunked response announces no length, which is reported as 0.
    const std::string begin = "begin " + std::to_string(c.chunked ? 0 : total);
    EXPECT_EQ(log.events, (std::vector<std::string>{begin, "progress", "end"}));
    // Only a lower bound holds, since a block larger than the buffer is split: 5000 bytes through
    // 1024 take at least five reports.
    ASSERT_GE(log.progress.size(), static_cast<std::size_t>(c.blocks));
    std::int64_t previous = 0;
    for (const std::int64_t soFar : log.progress) {
        EXPECT_GT(soFar, previous);
        // The reports are running totals, so the difference between two of them is the size of one
        // block handed over.
        EXPECT_LE(soFar - previous, c.effective);
        previous = soFar;
    }
    EXPECT_EQ(log.progress.back(), total);
}

// The sizes cover blocks below the buffer (1000 in 32768) and well above it (30000 in 2000), with
// the smallest request raised to the minimum.
INSTANTIATE_TEST_SUITE_P(
    Cases, HttpClientProgressTest,
    ::testing::Values(BlockCase{"DefaultBuffer", std::nullopt, 32768, 4, 1000, false},
                      BlockCase{"SmallBufferUsesMinimum", 100, 1024, 3, 5000, false},
                      BlockCase{"BufferOf2000", 2000, 2000, 2, 30000, false},
                      BlockCase{"ChunkedHasNoLength", std::nullopt, 32768, 3, 700, true}),
    [](const ::testing::TestParamInfo<BlockCase>& info) { return info.param.name; });

TEST(HttpClientTest, SleepingProgressHandlerHoldsTheTransfer) {
    LocalServer server([](httplib::Server& s, LocalServer&) {
        s.Get("/data", [](const httplib::Request&, httplib::Response& res) {
            ServeBlocks(res, 2, 500, 0ms);
        });
    });
    ASSERT_TRUE(server.Ok());

    HttpClient client;
    EventLog log;
    client.SetEvents(log.Make([](std::int64_t) { std::this_thread::sleep_for(150ms); }));
    std::string body;
    const auto start = Clock::now();
    client.Get(server.Url("/data"), body);
    const double elapsed = SecondsSince(start);
    ASSERT_FALSE(log.progress.empty());
    // The two blocks may arrive together, so the bound grows with the number of reports: two
    // reports need 0.30 s less a tolerance of 0.01 s. This holds only if Get waits for the
    // handler.
    EXPECT_GE(elapsed, 0.15 * static_cast<double>(log.progress.size()) - 0.01);
    EXPECT_EQ(log.events.back(), "end");
}

// Disconnects at the first report while most of the 30 blocks are still to come. The request must
// fail at that point, and the disconnect must not carry over to the next request.
TEST(HttpClientTest, DisconnectFromProgressFailsTheRequestAndNotTheNextOne) {
    LocalServer server([](httplib::Server& s, LocalServer&) {
        s.Get("/big", [](const httplib::Request&, httplib::Response& res) {
            ServeBlocks(res, 30, 1000, 20ms);
        });
        s.Get("/small", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("small", "text/plain");
        });
    });
    ASSERT_TRUE(server.Ok());

    HttpClient client;
    EventLog log;
    client.SetEvents(log.Make([&client](std::int64_t) { client.Disconnect(); }));
    std::string body;
    EXPECT_THROW(client.Get(server.Url("/big"), body), HttpError);
    ASSERT_EQ(log.progress.size(), 1u);
    // The block that was being reported is already in the body or added to it, so the total and
    // the body size agree after the failure.
    EXPECT_EQ(static_cast<std::int64_t>(body.size()), log.progress[0]);
    EXPECT_LT(body.size(), 30000u);
    // A response that had begun also gets its end event when it is broken off.
    EXPECT_EQ(log.events, (std::vector<std::string>{"begin 30000", "progress", "end"}));
    EXPECT_EQ(client.StatusCode(), 200);

    // Takes the callbacks away; the old one would disconnect the next request as well.
    client.SetEvents({});
    std::string next;
    client.Get(server.Url("/small"), next);
    EXPECT_EQ(next, "small");
}

TEST(HttpClientTest, TickFiresAboutOnceASecondWhileWaitingAndCanDisconnect) {
    LocalServer server([](httplib::Server& s, LocalServer& self) {
        s.Get("/silent", [&self](const httplib::Request&, httplib::Response& res) {
            self.Stall();
            res.set_content("late", "text/plain");
        });
    });
    ASSERT_TRUE(server.Ok());

    HttpClient client;
    EventLog log;
    TransferEvents events = log.Make();
    std::vector<double> ticks;
    const auto start = Clock::now();
    // The log does not set this callback. It is added to the others here, and the log then shows
    // whether they stayed silent.
    events.tick = [&] {
        ticks.push_back(SecondsSince(start));
        // Disconnecting on the second tick and not the first allows the gap between two ticks to
        // be measured.
        if (ticks.size() == 2)
            client.Disconnect();
    };
    client.SetEvents(events);
    std::string body;
    EXPECT_THROW(client.Get(server.Url("/silent"), body), HttpError);
    const double elapsed = SecondsSince(start);

    // The server answers after its 5 s stall: ticks too rare, or a Disconnect that does not act,
    // end with that answer instead of the failure.
    ASSERT_EQ(ticks.size(), 2u);
    // The bounds are lower ones only, a little under a second to allow for timer rounding.
    EXPECT_GE(ticks[0], 0.9);
    EXPECT_GE(ticks[1] - ticks[0], 0.9);
    EXPECT_GE(elapsed, ticks[1]);
    EXPECT_TRUE(log.events.empty()) << "begin and end without a response";
    EXPECT_EQ(client.StatusCode(), 0);
}

// ---- raw headers -----------------------------------------------------------

TEST(HttpClientTest, FetchHeadersReturnsEveryHeaderLineWithGetAndHead) {
    std::mutex mutex;
    std::vector<std::string> seen;
    LocalServer server([&](httplib::Server& s, LocalServer&) {
        // The server answers HEAD through its GET routes, so this one handler records both
        // methods.
        s.Get("/account", [&](const httplib::Request& req, httplib::Response& res) {
            {
                std::lock_guard lock(mutex);
                seen.push_back(req.method + " " + req.version + " " +
                               req.get_header_value("Referer"));
            }
            // Three fields of the same name show that repeated lines are all kept, in order, and
            // not merged into one.
            res.set_header("Set-Cookie", "a=1; path=/");
            res.set_header("Set-Cookie", "b=2; path=/");
            res.set_header("Set-Cookie", "c=3");
            res.set_content("page body", "text/html");
        });
        s.Get("/gone", [](const httplib::Request&, httplib::Response& res) {
            res.status = 404;
            res.set_header("Set-Cookie", "d=4");
        });
        CookieRoutes(s);
    });
    ASSERT_TRUE(server.Ok());

    for (const bool head : {false, true}) {
        SCOPED_TRACE(head ? "HEAD" : "GET");
        HttpClient client;
        client.SetReferer("http://127.0.0.1/ref");
        const std::string text = client.FetchHeaders(server.Url("/account"), head);
        // Searching backwards from position 0 can match only at the start, so this is a test for a
        // prefix.
        EXPECT_EQ(text.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << text;
        EXPECT_NE(text.find("\r\nSet-Cookie: a=1; path=/\r\nSet-Cookie: b=2; path=/\r\n"
                            "Set-Cookie: c=3\r\n"),
                  std::string::npos)
            << text;
        EXPECT_EQ(text.find("page body"), std::string::npos);
        // The text includes the blank line that ends the header.
        EXPECT_EQ(text.substr(text.size() - 4), "\r\n\r\n");

        // The cookies are the client's own now (in an order of curl's choosing).
        std::string sent;
        client.Get(server.Url("/show"), sent);
        // The order is open, so the length is compared first: 13 characters for three pairs and
        // two separators. Together with the three searches this leaves no room for another cookie.
        EXPECT_EQ(sent.size(), std::string("a=1; b=2; c=3").size()) << sent;
        for (const char* cookie : {"a=1", "b=2", "c=3"}) {
            EXPECT_NE(sent.find(cookie), std::string::npos) << sent;
        }

        const std::string gone = client.FetchHeaders(server.Url("/gone"), head);
        // Get throws for a 404, but here the header lines are the result that was asked for, so
        // they are returned and the status is read from the client.
        EXPECT_EQ(gone.rfind("HTTP/1.1 404 Not Found\r\n", 0), 0u) << gone;
        EXPECT_NE(gone.find("\r\nSet-Cookie: d=4\r\n"), std::string::npos);
        EXPECT_EQ(client.StatusCode(), 404);
    }
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(seen, (std::vector<std::string>{"GET HTTP/1.1 http://127.0.0.1/ref",
                                                  "HEAD HTTP/1.1 http://127.0.0.1/ref"}));
    }

    ClosedPort closed;
    HttpClient client;
    // Without a response there are no lines to return, so a refused connection does throw.
    EXPECT_THROW(client.FetchHeaders(closed.Url("/"), true), HttpError);
}

// ---- protocol version --------------------------------------------------------

// A TLS listener on 127.0.0.1 that notes the protocols each client offers in its greeting
// (ALPN) and then breaks the handshake off: over HTTPS that offer decides whether a request is
// spoken in HTTP/2 or HTTP/1.1.
class AlpnProbe {
  public:
    AlpnProbe() {
        // The context gets no certificate, because the handshake ends at the client's greeting,
        // before one would be needed.
        ctx_ = SSL_CTX_new(TLS_server_method());
        if (ctx_ != nullptr)
            SSL_CTX_set_client_hello_cb(ctx_, &AlpnProbe::OnHello, this);
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
            listen(fd_, 8) == 0 &&
            getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
            // The thread starts only when bind, listen and getsockname have all succeeded.
            // Otherwise port_ stays 0 and Ok() is false.
            port_ = ntohs(addr.sin_port);
            thread_ = std::thread([this] { Serve(); });
        }
    }
    // The descriptor is shut down first, which ends the accept, and closed only after the join.
    // Closed earlier, its number could be reused while the thread still works with it. The context
    // is freed last, as the thread makes its sessions from it.
    ~AlpnProbe() {
        if (fd_ >= 0)
            shutdown(fd_, SHUT_RDWR);  // wakes the accept
        if (thread_.joinable())
            thread_.join();
        if (fd_ >= 0)
            close(fd_);
        SSL_CTX_free(ctx_);
    }
    AlpnProbe(const AlpnProbe&) = delete;
    AlpnProbe& operator=(const AlpnProbe&) = delete;

    bool Ok() const { return ctx_ != nullptr && port_ > 0; }
    std::string Url(const std::string& path) const {
        return "https://127.0.0.1:" + std::to_string(port_) + path;
    }
    // The protocols offered, one list per greeting, in order.
    std::vector<std::vector<std::string>> Offers() const {
        std::lock_guard lock(mutex_);
        return offers_;
    }

  private:
    void Serve() {
        for (;;) {
            const int connection = accept(fd_, nullptr, nullptr);
            // This is how the loop ends: after the shutdown in the destructor, accept fails.
            if (connection < 0)
                return;
            SSL* ssl = SSL_new(ctx_);
            SSL_set_fd(ssl, connection);
            SSL_accept(ssl);  // ends in OnHello
            SSL_free(ssl);
            // SSL_set_fd does not hand the socket over, so freeing the session leaves it open and
            // it is closed separately.
            close(connection);
        }
    }

    // OpenSSL takes a plain function pointer, so this is static and gets the object through the
    // argument registered in the constructor.
    static int OnHello(SSL* ssl, int* alert, void* arg) {
        auto* self = static_cast<AlpnProbe*>(arg);
        std::vector<std::string> offered;
        const unsigned char* data = nullptr;
        std::size_t size = 0;
        // The extension: a two-byte list length, then names, each after its one-byte length.
        if (SSL_client_hello_get0_ext(ssl, TLSEXT_TYPE_application_layer_protocol_negotiation,
                                      &data, &size) == 1 &&
            size >= 2) {
            // The end is the smaller of the real size and the stated length plus its own two
            // bytes. For "http/1.1" alone the data is 0, 9, 8 and eight letters: 11 bytes, so the
            // end is 11 and the single name runs from 3 to 11.
            const std::size_t end = std::min<std::size_t>(size, 2 + (data[0] << 8 | data[1]));
            for (std::size_t i = 2; i < end;) {
                const std::size_t n = data[i++];
                // A name that would run past the end stops the reading. The names before it are
                // kept.
                if (i + n > end)
                    break;
                offered.emplace_back(reinterpret_cast<const char*>(data + i), n);
                i += n;
            }
        }
        {
            std::lock_guard lock(self->mutex_);
            // A greeting without the extension adds an empty list, so the entries still match the
            // connections one for one. It is stored before the alert goes out, so the record is
            // there by the time the client sees its request fail.
            self->offers_.push_back(std::move(offered));
        }
        *alert = SSL_AD_HANDSHAKE_FAILURE;
        return SSL_CLIENT_HELLO_ERROR;
    }

    SSL_CTX* ctx_ = nullptr;
    int fd_ = -1;
    int port_ = 0;
    std::thread thread_;
    // Mutable so that the const Offers() can lock it.
    mutable std::mutex mutex_;
    std::vector<std::vector<std::string>> offers_;
};

// HTTP/2 would hand over the response's header names in small letters; GET and HEAD ask for
// HTTP/1.1 alone, POST for HTTP/1.0 as before, so no request offers "h2".
TEST(HttpClientTest, HttpsRequestsOfferHttp11AndNotHttp2) {
    AlpnProbe probe;
    ASSERT_TRUE(probe.Ok());
    HttpClient client;
    std::string body;
    EXPECT_THROW(client.Get(probe.Url("/get"), body), HttpError);
    EXPECT_THROW(client.FetchHeaders(probe.Url("/head"), true), HttpError);
    EXPECT_THROW(client.FetchHeaders(probe.Url("/get"), false), HttpError);
    EXPECT_THROW(client.Post(probe.Url("/post"), {"a=1"}), HttpError);
    const auto offers = probe.Offers();
    // Four requests give four greetings, so a failed handshake is not tried again with another
    // offer.
    ASSERT_EQ(offers.size(), 4u);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(offers[i], std::vector<std::string>{"http/1.1"}) << i;
    // For POST only the absence of "h2" is required; what else is offered is left open.
    EXPECT_EQ(std::count(offers[3].begin(), offers[3].end(), "h2"), 0);
}

// ---- proxies ---------------------------------------------------------------

// An HTTP proxy: takes the absolute address of the request line, fetches it from its server
// and returns the answer, recording each address it carried.
class TestProxy {
  public:
    TestProxy()
        : server_([this](httplib::Server& s, LocalServer&) {
              s.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
                  Forward(req, res);
              });
          }) {}
    bool Ok() const { return server_.Ok(); }
    int Port() const { return server_.Port(); }
    std::vector<std::string> Carried() {
        std::lock_guard lock(mutex_);
        return carried_;
    }

  private:
    void Forward(const httplib::Request& req, httplib::Response& res) {
        {
            std::lock_guard lock(mutex_);
            // Recorded before the address is examined, so a request that is turned down below is
            // listed too.
            carried_.push_back(req.target);
        }
        // Only addresses of the test server on 127.0.0.1 are carried.
        const std::string prefix = "http://127.0.0.1:";
        const auto slash = req.target.find('/', prefix.size());
        if (req.target.rfind(prefix, 0) != 0 || slash == std::string::npos) {
            res.status = 400;
            return;
        }
        const int port = std::stoi(req.target.substr(prefix.size(), slash - prefix.size()));
        httplib::Client upstream("127.0.0.1", port);
        httplib::Headers headers;
        // Only these three request fields are passed on. On the way back it is the status, the
        // body and the content type.
        for (const char* name : {"User-Agent", "Referer", "Cookie"}) {
            if (req.has_header(name))
                headers.emplace(name, req.get_header_value(name));
        }
        auto answer = upstream.Get(req.target.substr(slash), headers);
        // No answer from the server behind the proxy is reported as 502, so the client sees an
        // error status and not a broken connection.
        if (!answer) {
            res.status = 502;
            return;
        }
        res.status = answer->status;
        res.set_content(answer->body, answer->get_header_value("Content-Type"));
    }

    std::mutex mutex_;
    std::vector<std::string> carried_;
    // Declared last, so it is built after the mutex and the list and destroyed before them. Its
    // handlers use both for as long as it runs.
    LocalServer server_;
};

TEST(HttpClientTest, RequestsGoThroughTheProxyOnlyWhileOneIsSet) {
    std::atomic<int> hits{0};
    LocalServer site([&](httplib::Server& s, LocalServer&) {
        s.Get("/page", [&](const httplib::Request&, httplib::Response& res) {
            ++hits;
            res.set_content("real page", "text/plain");
        });
    });
    TestProxy proxy;
    ASSERT_TRUE(site.Ok());
    ASSERT_TRUE(proxy.Ok());

    HttpClient client;
    client.SetProxy("127.0.0.1", proxy.Port());
    std::string body;
    client.Get(site.Url("/page?n=1"), body);
    EXPECT_EQ(body, "real page");
    // The full address arrives here, query included, because a client sends the absolute form to a
    // proxy and only the path to the server itself.
    EXPECT_EQ(proxy.Carried(), (std::vector<std::string>{site.Url("/page?n=1")}));

    struct NoProxy {
        std::string host;
        int port;
    };
    // Either an empty host or port 0 switches the proxy off, even when the other value would be
    // usable.
    for (const NoProxy& off : {NoProxy{"", proxy.Port()}, NoProxy{"127.0.0.1", 0}}) {
        client.SetProxy(off.host, off.port);
        std::string direct;
        client.Get(site.Url("/page?n=2"), direct);
        EXPECT_EQ(direct, "real page");
    }
    EXPECT_EQ(proxy.Carried().size(), 1u) << "a request went through the proxy after it was unset";
    // One request came through the proxy and two directly.
    EXPECT_EQ(hits.load(), 3);
}

// Clients of one share with and without the proxy never take each other's connections: the
// proxied requests reach the proxy (as absolute addresses) and only those.
TEST(HttpClientTest, ShareKeepsProxiedAndDirectConnectionsApart) {
    LocalServer site([&](httplib::Server& s, LocalServer&) {
        s.set_keep_alive_max_count(100);
        s.Get("/page", [&](const httplib::Request& req, httplib::Response& res) {
            res.set_content("page " + req.get_param_value("n"), "text/plain");
        });
    });
    TestProxy proxy;
    ASSERT_TRUE(site.Ok());
    ASSERT_TRUE(proxy.Ok());

    TransferShare share;
    std::vector<std::string> expected;
    for (int n = 1; n <= 4; ++n) {
        // Requests 1 and 3 use the proxy, 2 and 4 do not. By the third and fourth the share can
        // hold a connection of both kinds, and taking the wrong one would show in the proxy's
        // list.
        const bool proxied = n % 2 == 1;
        // Made anew in each round, so a connection can pass from one request to the next only by
        // way of the share.
        HttpClient client(&share);
        if (proxied)
            client.SetProxy("127.0.0.1", proxy.Port());
        const std::string url = site.Url("/page?n=" + std::to_string(n));
        std::string body;
        client.Get(url, body);
        EXPECT_EQ(body, "page " + std::to_string(n));
        if (proxied)
            expected.push_back(url);
    }
    EXPECT_EQ(proxy.Carried(), expected);
}

// Sets environment variables for the length of a test.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        // The value is copied into a string, because the setenv that follows may invalidate the
        // pointer from getenv.
        if (const char* old = std::getenv(name))
            old_ = old;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        // A variable that was not set before is removed again, since setting it to an empty string
        // would leave it defined.
        if (old_) {
            setenv(name_, old_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }

  private:
    // Only the pointer is kept, so the name must outlive the object, as a string literal does.
    const char* name_;
    std::optional<std::string> old_;
};

TEST(HttpClientTest, EnvironmentProxiesAreNotUsed) {
    LocalServer site([](httplib::Server& s, LocalServer&) {
        s.Get("/page", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("direct", "text/plain");
        });
    });
    ASSERT_TRUE(site.Ok());
    // Refuses connections, so a client that took its proxy from the environment would fail with an
    // exception and not return the page.
    ClosedPort dead;
    const std::string deadProxy = "http://127.0.0.1:" + std::to_string(dead.Port());
    // Written in small letters because curl does not read the upper-case form of this one
    // variable.
    ScopedEnv http("http_proxy", deadProxy);
    ScopedEnv all("ALL_PROXY", deadProxy);
    ScopedEnv allLower("all_proxy", deadProxy);

    // Made after the variables are set, so they are in place both when the client is built and
    // when the request runs.
    HttpClient client;
    std::string body;
    client.Get(site.Url("/page"), body);
    EXPECT_EQ(body, "direct");
}

}  // namespace
}  // namespace tarvo
