#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace tarvo::test {

// A small web server on 127.0.0.1 that answers badly on purpose, written on raw sockets so it can
// break a connection in ways a proper server library never does: a reset in the middle of a body,
// a body shorter than its Content-Length, broken chunking, a stall. Each path gets one answer;
// every connection is served by its own thread and closed after one answer. A path may also get
// a sequence of answers, one per request (a picture that fails twice, then comes whole). The
// destructor releases every stall and returns once every thread has ended, also while clients are
// still connected.
class FaultServer {
  public:
    enum class Mode {
        Normal,          // status, Content-Length and the body
        Reset,           // headers announcing more, `body`, then a reset (SO_LINGER 0, close)
        ShortBody,       // Content-Length `announced`, only `body` sent, then a normal close
        HugeLength,      // Content-Length 2000000000, `body` sent, then a stall
        Stall,           // headers announcing more, `body` sent, then a stall
        Redirect,        // 302 to `location` (a path of this server or a whole address)
        BadChunkSize,    // chunked: `body` as one good chunk, then a chunk-size line "zz"
        TruncatedChunk,  // chunked: one chunk announcing 1000 bytes more than `body`, then a close
        EndlessHeaders,  // a status line, then header lines without end
        NoAnswer,        // the request is read, then the connection is closed without a byte
        LongLine,        // `body`, then `filler` repeated over about `lineBytes` bytes without a
                         // line end, then `tail`
        Endless,         // status and no Content-Length, then `filler` in blocks until the
                         // client goes away or Release() (EndlessBytes counts what was sent)
        Drip,            // headers announcing more, then one byte of `filler` every `dripMs`
                         // until the client goes away or Release(), or until `dripReset` bytes
                         // are sent, then a reset
    };
    struct Answer {
        Mode mode = Mode::Normal;
        std::string body;
        int status = 200;
        std::string contentType = "text/html";
        std::string location;         // Redirect
        std::int64_t announced = -1;  // ShortBody, Reset, Stall: the Content-Length (-1: twice
                                      // the body and one byte more)
        std::size_t lineBytes = 0;    // LongLine: rounded down to whole fillers
        std::string filler = "x";     // LongLine
        std::string tail;             // LongLine
        int dripMs = 100;             // Drip
        std::size_t dripReset = 0;    // Drip: 0 drips on
        std::string headers;          // Normal, Reset, ShortBody, Stall, Drip and the chunked
                                      // modes: extra header lines, each ending in CR LF
                                      // ("Retry-After: 5\r\n")
        bool ranges = false;          // Normal: a request "Range: bytes=N-" with N inside the
                                      // body gets 206, its Content-Range and the body from N;
                                      // Drip: N inside `announced` gets 206 and its
                                      // Content-Range, then the drip
        bool noLength = false;        // Reset: no Content-Length (a body ended by the close)
    };

    static constexpr std::int64_t kHugeLength = 2000000000;

    FaultServer() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int one = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(listener_, 64) != 0)
            std::abort();
        socklen_t len = sizeof addr;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        acceptor_ = std::thread([this] { AcceptLoop(); });
    }

    ~FaultServer() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        acceptor_.join();
        ::close(listener_);
        // No new connection threads start now; each one ends within a poll interval.
        std::list<std::thread> threads;
        {
            std::lock_guard lock(mutex_);
            threads.swap(connections_);
        }
        for (std::thread& t : threads)
            t.join();
    }

    FaultServer(const FaultServer&) = delete;
    FaultServer& operator=(const FaultServer&) = delete;

    void Set(const std::string& path, Answer answer) {
        std::lock_guard lock(mutex_);
        sequences_.erase(path);
        answers_[path] = std::move(answer);
    }
    // Answers given in turn to the requests of a path; the last one stays for every request
    // after them.
    void SetSequence(const std::string& path, std::vector<Answer> answers) {
        std::lock_guard lock(mutex_);
        answers_.erase(path);
        sequences_[path] = std::deque<Answer>(answers.begin(), answers.end());
    }
    void Set(const std::string& path, Mode mode, std::string body = "") {
        Answer answer;
        answer.mode = mode;
        answer.body = std::move(body);
        Set(path, std::move(answer));
    }

    int Port() const { return port_; }
    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    // An address on a port where nothing listens: bound once to find a free one, then closed.
    static std::string RefusedUrl(const std::string& path) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        socklen_t len = sizeof addr;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
        ::close(fd);
        return "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + path;
    }

    // Requests received for a path (without its query).
    int Requests(const std::string& path) const {
        std::lock_guard lock(mutex_);
        const auto it = requests_.find(path);
        return it == requests_.end() ? 0 : it->second;
    }
    // The Range field of each request of a path, in order (empty: none).
    std::vector<std::string> RangesAsked(const std::string& path) const {
        std::lock_guard lock(mutex_);
        const auto it = ranges_.find(path);
        return it == ranges_.end() ? std::vector<std::string>() : it->second;
    }
    // The If-Range field of each request of a path, in order (empty: none).
    std::vector<std::string> IfRangesAsked(const std::string& path) const {
        std::lock_guard lock(mutex_);
        const auto it = ifRanges_.find(path);
        return it == ifRanges_.end() ? std::vector<std::string>() : it->second;
    }
    // Body bytes the Endless answers handed to the socket.
    std::int64_t EndlessBytes() const {
        std::lock_guard lock(mutex_);
        return endlessBytes_;
    }
    int Connections() const {
        std::lock_guard lock(mutex_);
        return connectionCount_;
    }
    // Answers now waiting in a stall.
    int Stalling() const {
        std::lock_guard lock(mutex_);
        return stalling_;
    }
    // Waits until `count` stalls have begun since the start (false after `guard`: a hang).
    bool WaitForStalls(int count, std::chrono::seconds guard = std::chrono::seconds(30)) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, guard, [&] { return stallsBegun_ >= count; });
    }
    // Ends every stall, now and later: the stalled answers close their connections.
    void Release() {
        {
            std::lock_guard lock(mutex_);
            released_ = true;
        }
        changed_.notify_all();
    }

  private:
    static constexpr int kPollMs = 20;

    bool Stopping() const {
        std::lock_guard lock(mutex_);
        return stopping_;
    }

    bool Released() const {
        std::lock_guard lock(mutex_);
        return released_;
    }

    void AcceptLoop() {
        while (!Stopping()) {
            pollfd p{listener_, POLLIN, 0};
            if (::poll(&p, 1, kPollMs) <= 0)
                continue;
            const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            std::lock_guard lock(mutex_);
            ++connectionCount_;
            connections_.emplace_back([this, fd] {
                Serve(fd);
                ::close(fd);
            });
        }
    }

    // Reads one request's head and body; the path, or empty when the client went away first.
    // `range` and `ifRange` get the values of its Range and If-Range fields.
    std::string ReadRequest(int fd, std::string& range, std::string& ifRange) {
        std::string data;
        std::size_t headEnd = std::string::npos;
        while (headEnd == std::string::npos) {
            if (!ReceiveMore(fd, data))
                return {};
            headEnd = data.find("\r\n\r\n");
            if (data.size() > (1 << 16))
                return {};
        }
        // Read a request body too, so that closing never meets unread bytes (which would turn
        // the close into a reset).
        std::size_t bodyLength = 0;
        std::string lower = data.substr(0, headEnd);
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (const auto at = lower.find("\r\ncontent-length:"); at != std::string::npos)
            bodyLength = std::strtoul(lower.c_str() + at + 17, nullptr, 10);
        if (const auto at = lower.find("\r\nrange:"); at != std::string::npos) {
            const std::size_t from = data.find_first_not_of(' ', at + 8);
            range = data.substr(from, data.find("\r\n", from) - from);
        }
        if (const auto at = lower.find("\r\nif-range:"); at != std::string::npos) {
            const std::size_t from = data.find_first_not_of(' ', at + 11);
            ifRange = data.substr(from, data.find("\r\n", from) - from);
        }
        while (data.size() < headEnd + 4 + bodyLength) {
            if (!ReceiveMore(fd, data))
                return {};
        }
        const std::size_t sp1 = data.find(' ');
        const std::size_t sp2 = sp1 == std::string::npos ? sp1 : data.find(' ', sp1 + 1);
        if (sp2 == std::string::npos)
            return {};
        std::string target = data.substr(sp1 + 1, sp2 - sp1 - 1);
        return target.substr(0, target.find('?'));
    }

    // Polls until the socket is ready for `events`; false when the server stops or it fails.
    // Appends what the client sends next; false when it went away or the server is stopping.
    bool ReceiveMore(int fd, std::string& data) {
        if (!WaitFor(fd, POLLIN))
            return false;
        char block[8192];
        const ssize_t n = ::recv(fd, block, sizeof block, 0);
        if (n <= 0)
            return false;
        data.append(block, static_cast<std::size_t>(n));
        return true;
    }

    bool WaitFor(int fd, short events) {
        while (!Stopping()) {
            pollfd p{fd, events, 0};
            const int r = ::poll(&p, 1, kPollMs);
            if (r < 0)
                return false;
            if (r > 0)
                return (p.revents & events) != 0 || (p.revents & POLLHUP) == 0;
        }
        return false;
    }

    bool Send(int fd, std::string_view bytes) {
        while (!bytes.empty()) {
            if (!WaitFor(fd, POLLOUT))
                return false;
            const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0) {
                if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
                    continue;
                return false;
            }
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }

    void StallUntilReleased() {
        std::unique_lock lock(mutex_);
        ++stalling_;
        ++stallsBegun_;
        changed_.notify_all();
        changed_.wait(lock, [this] { return released_ || stopping_; });
        --stalling_;
    }

    static std::string Head(int status, const std::string& type, const std::string& extra) {
        const char* reason = status == 200 ? "OK" : status == 302 ? "Found" : "Status";
        return "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\nContent-Type: " + type +
               "\r\nConnection: close\r\n" + extra + "\r\n";
    }
    static std::string Length(std::int64_t n) {
        return "Content-Length: " + std::to_string(n) + "\r\n";
    }
    static std::string Hex(std::size_t n) {
        char text[32];
        std::snprintf(text, sizeof text, "%zx", n);
        return text;
    }

    void Serve(int fd) {
        std::string range;
        std::string ifRange;
        const std::string path = ReadRequest(fd, range, ifRange);
        if (path.empty())
            return;
        Answer a;
        bool found = false;
        {
            std::lock_guard lock(mutex_);
            ++requests_[path];
            ranges_[path].push_back(range);
            ifRanges_[path].push_back(ifRange);
            if (const auto it = answers_.find(path); it != answers_.end()) {
                a = it->second;
                found = true;
            } else if (const auto seq = sequences_.find(path);
                       seq != sequences_.end() && !seq->second.empty()) {
                a = seq->second.front();
                if (seq->second.size() > 1)
                    seq->second.pop_front();
                found = true;
            }
        }
        if (!found) {
            Send(fd, Head(404, "text/html", Length(9)) + "not found");
            return;
        }
        const std::int64_t more =
            a.announced >= 0 ? a.announced : static_cast<std::int64_t>(a.body.size()) * 2 + 1;
        switch (a.mode) {
            case Mode::Normal: {
                std::size_t from = 0;
                if (a.ranges && range.rfind("bytes=", 0) == 0 && range.back() == '-')
                    from = std::strtoul(range.c_str() + 6, nullptr, 10);
                if (from > 0 && from < a.body.size()) {
                    const std::string rest = a.body.substr(from);
                    Send(fd, Head(206, a.contentType,
                                  a.headers + "Content-Range: bytes " + std::to_string(from) +
                                      "-" + std::to_string(a.body.size() - 1) + "/" +
                                      std::to_string(a.body.size()) + "\r\n" +
                                      Length(rest.size())) +
                                 rest);
                    return;
                }
                Send(fd, Head(a.status, a.contentType, a.headers + Length(a.body.size())) + a.body);
                return;
            }
            case Mode::Reset: {
                if (!Send(fd, Head(a.status, a.contentType,
                                   a.headers + (a.noLength ? std::string() : Length(more))) +
                                  a.body))
                    return;
                // Let the bytes leave before the reset overtakes them.
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                const linger hard{1, 0};
                ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
                return;
            }
            case Mode::ShortBody:
                Send(fd, Head(a.status, a.contentType, a.headers + Length(more)) + a.body);
                return;
            case Mode::HugeLength:
                if (Send(fd, Head(a.status, a.contentType, Length(kHugeLength)) + a.body))
                    StallUntilReleased();
                return;
            case Mode::Stall:
                if (Send(fd, Head(a.status, a.contentType, a.headers + Length(more)) + a.body))
                    StallUntilReleased();
                return;
            case Mode::Redirect: {
                const std::string to =
                    !a.location.empty() && a.location[0] == '/' ? Url(a.location) : a.location;
                Send(fd, Head(302, "text/html", "Location: " + to + "\r\n" + Length(5)) + "moved");
                return;
            }
            case Mode::BadChunkSize:
                Send(fd,
                     Head(a.status, a.contentType, a.headers + "Transfer-Encoding: chunked\r\n") +
                         Hex(a.body.size()) + "\r\n" + a.body + "\r\nzz\r\nbroken\r\n0\r\n\r\n");
                return;
            case Mode::TruncatedChunk:
                Send(fd,
                     Head(a.status, a.contentType, a.headers + "Transfer-Encoding: chunked\r\n") +
                         Hex(a.body.size() + 1000) + "\r\n" + a.body);
                return;
            case Mode::NoAnswer:
                return;
            case Mode::EndlessHeaders: {
                if (!Send(fd, "HTTP/1.1 200 OK\r\n"))
                    return;
                const std::string line = "X-Padding: " + std::string(1000, 'p') + "\r\n";
                std::string block;
                for (int i = 0; i < 64; ++i)
                    block += line;
                while (Send(fd, block)) {
                }
                return;
            }
            case Mode::LongLine: {
                const std::size_t perBlock = std::max<std::size_t>(1, 65536 / a.filler.size());
                std::string block;
                for (std::size_t i = 0; i < perBlock; ++i)
                    block += a.filler;
                const std::size_t line = a.lineBytes / a.filler.size() * a.filler.size();
                const std::int64_t total =
                    static_cast<std::int64_t>(a.body.size() + line + a.tail.size());
                if (!Send(fd, Head(a.status, a.contentType, Length(total)) + a.body))
                    return;
                for (std::size_t left = line; left > 0;) {
                    const std::size_t n = std::min(left, block.size());
                    if (!Send(fd, std::string_view(block).substr(0, n)))
                        return;
                    left -= n;
                }
                Send(fd, a.tail);
                return;
            }
            case Mode::Endless: {
                if (!Send(fd, Head(a.status, a.contentType, "")))
                    return;
                std::string block;
                while (block.size() < 65536)
                    block += a.filler;
                while (!Released() && Send(fd, block)) {
                    std::lock_guard lock(mutex_);
                    endlessBytes_ += static_cast<std::int64_t>(block.size());
                }
                return;
            }
            case Mode::Drip: {
                std::int64_t from = 0;
                if (a.ranges && range.rfind("bytes=", 0) == 0 && range.back() == '-')
                    from = std::strtoll(range.c_str() + 6, nullptr, 10);
                std::string head;
                if (from > 0 && from < more) {
                    head = Head(206, a.contentType,
                                a.headers + "Content-Range: bytes " + std::to_string(from) + "-" +
                                    std::to_string(more - 1) + "/" + std::to_string(more) + "\r\n" +
                                    Length(more - from));
                } else {
                    head = Head(a.status, a.contentType, a.headers + Length(more)) + a.body;
                }
                if (!Send(fd, head))
                    return;
                for (std::size_t i = 0; !Stopping() && !Released(); ++i) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(a.dripMs));
                    if (a.dripReset > 0 && i == a.dripReset) {
                        const linger hard{1, 0};
                        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
                        return;
                    }
                    if (!Send(fd, std::string_view(a.filler).substr(i % a.filler.size(), 1)))
                        return;
                }
                return;
            }
        }
    }

    int listener_ = -1;
    int port_ = 0;
    std::thread acceptor_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool stopping_ = false;
    bool released_ = false;
    int stalling_ = 0;
    int stallsBegun_ = 0;
    int connectionCount_ = 0;
    std::int64_t endlessBytes_ = 0;
    std::map<std::string, Answer> answers_;
    std::map<std::string, std::deque<Answer>> sequences_;
    std::map<std::string, int> requests_;
    std::map<std::string, std::vector<std::string>> ranges_;
    std::map<std::string, std::vector<std::string>> ifRanges_;
    std::list<std::thread> connections_;
};

}  // namespace tarvo::test
