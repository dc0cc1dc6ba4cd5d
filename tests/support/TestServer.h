#pragma once

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace tarvo::test {

// A small web site on 127.0.0.1 whose pages a test sets up by path; it records every request.
class TestServer {
  public:
    struct Page {
        std::string body;
        int status = 200;
        std::vector<std::pair<std::string, std::string>> headers;
        int delayMs = 0;  // wait this long before answering
    };
    struct Seen {
        std::string method;
        std::string target;  // path with query, or the absolute address a proxy receives
        std::string body;
        std::string referer;
        std::string cookie;
        int remotePort = 0;  // the client's port: requests with the same one came on one connection
        // Every header field as received (names compared without regard to case), without the
        // web library's own entries for the connection's addresses.
        httplib::Headers headers;
    };

    // keepAliveMax: requests the server answers on one connection before it closes it (the web
    // library's default is 5).
    explicit TestServer(std::size_t keepAliveMax = CPPHTTPLIB_KEEPALIVE_MAX_COUNT) {
        auto handler = [this](const httplib::Request& req, httplib::Response& res) {
            std::unique_lock lock(mutex_);
            httplib::Headers headers = req.headers;
            for (const char* own : {"REMOTE_ADDR", "REMOTE_PORT", "LOCAL_ADDR", "LOCAL_PORT"})
                headers.erase(own);
            seen_.push_back({req.method, req.target, req.body, req.get_header_value("Referer"),
                             req.get_header_value("Cookie"), req.remote_port, std::move(headers)});
            const auto it = pages_.find(req.method + " " + req.path);
            const auto any = pages_.find(req.path);
            const Page* found = it != pages_.end()    ? &it->second
                                : any != pages_.end() ? &any->second
                                                      : (fallback_ ? &*fallback_ : nullptr);
            if (found == nullptr) {
                res.status = 404;
                return;
            }
            const Page page = *found;
            const auto hold = holds_.find(req.path);
            std::function<void()> wait = hold != holds_.end() ? hold->second : nullptr;
            lock.unlock();
            if (wait)
                wait();
            if (page.delayMs > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(page.delayMs));
            res.status = page.status;
            for (const auto& [name, value] : page.headers)
                res.set_header(name, value);
            res.set_content(page.body, "text/html");
        };
        server_.set_tcp_nodelay(true);
        server_.set_keep_alive_max_count(keepAliveMax);
        server_.Get(".*", handler);
        server_.Post(".*", handler);
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~TestServer() {
        server_.stop();
        thread_.join();
    }

    void Set(const std::string& path, Page page) {
        std::lock_guard lock(mutex_);
        pages_[path] = std::move(page);
    }
    void Set(const std::string& path, std::string body, int status = 200) {
        Set(path, Page{std::move(body), status, {}});
    }
    // Every request of the path waits in `wait` (on the server's thread) before it is answered.
    void Hold(const std::string& path, std::function<void()> wait) {
        std::lock_guard lock(mutex_);
        holds_[path] = std::move(wait);
    }
    // The answer to every path that has no page of its own.
    void SetFallback(Page page) {
        std::lock_guard lock(mutex_);
        fallback_ = std::move(page);
    }
    std::vector<Seen> Requests() const {
        std::lock_guard lock(mutex_);
        return seen_;
    }
    // The connections the requests so far came on.
    std::size_t Connections() const {
        std::lock_guard lock(mutex_);
        std::set<int> ports;
        for (const Seen& s : seen_)
            ports.insert(s.remotePort);
        return ports.size();
    }
    int Port() const { return port_; }
    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }

  private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    mutable std::mutex mutex_;
    std::map<std::string, Page> pages_;
    std::optional<Page> fallback_;
    std::map<std::string, std::function<void()>> holds_;
    std::vector<Seen> seen_;
};

// A port on 127.0.0.1 where nothing listens (bound once to find a free one, then closed).
inline int ClosedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

}  // namespace tarvo::test
