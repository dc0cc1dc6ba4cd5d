#pragma once

// A TCP relay on 127.0.0.1 in front of one server that holds back every chunk it carries, in
// both directions, by a set one-way delay: a chunk read at time t is written on at t + delay, in
// order, while the chunks behind it are already being read. A delay line, not a bandwidth limit:
// it gives loopback the round trip of a distant site and nothing else. The connection itself is
// made with the relay at once, so the handshake's round trip is charged to the first bytes
// instead: nothing a client sends reaches the server before one round trip after the connection
// was accepted, plus the one-way delay, as if the client had waited for the server's answer to
// its connection request before sending.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

namespace tarvo::bench {

class DelayRelay {
  public:
    // Listens on a free port of 127.0.0.1 at once; connections are carried once Start names the
    // server.
    explicit DelayRelay(std::chrono::milliseconds oneWay) : delay_(oneWay) {
        listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
        if (listen_ < 0)
            throw std::runtime_error("relay: no socket");
        const int yes = 1;
        ::setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in addr = Loopback(0);
        socklen_t len = sizeof addr;
        if (::bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(listen_, 64) != 0 ||
            ::getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
            ::close(listen_);
            throw std::runtime_error("relay: cannot listen on 127.0.0.1");
        }
        port_ = ntohs(addr.sin_port);
    }

    ~DelayRelay() {
        stopping_ = true;
        ::shutdown(listen_, SHUT_RDWR);
        if (acceptor_.joinable())
            acceptor_.join();
        ::close(listen_);
        std::lock_guard lock(linksMutex_);
        for (auto& link : links_)
            link->Stop();
        links_.clear();
    }
    DelayRelay(const DelayRelay&) = delete;
    DelayRelay& operator=(const DelayRelay&) = delete;

    int Port() const { return port_; }
    std::string BaseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }

    void Start(int serverPort) {
        serverPort_ = serverPort;
        acceptor_ = std::thread([this] { Accept(); });
    }

  private:
    static sockaddr_in Loopback(int port) {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(static_cast<std::uint16_t>(port));
        return addr;
    }
    static void NoDelay(int fd) {
        const int yes = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    }

    using Clock = std::chrono::steady_clock;

    // One direction of a connection: a reader that stamps every chunk as it arrives, and a writer
    // that passes it on when its time has come. An empty chunk is the end of the stream.
    class Pipe {
      public:
        // notBefore: no chunk counts as read before then.
        Pipe(int from, int to, std::chrono::milliseconds delay, Clock::time_point notBefore)
            : from_(from), to_(to), delay_(delay), notBefore_(notBefore) {
            reader_ = std::thread([this] { Read(); });
            writer_ = std::thread([this] { Write(); });
        }
        ~Pipe() {
            Stop();
            reader_.join();
            writer_.join();
        }
        bool Done() const { return readDone_ && writeDone_; }
        void Stop() {
            {
                std::lock_guard lock(mutex_);
                stop_ = true;
            }
            wake_.notify_all();
        }

      private:
        void Read() {
            std::string buffer(65536, '\0');
            for (;;) {
                const ssize_t n = ::recv(from_, buffer.data(), buffer.size(), 0);
                {
                    std::lock_guard lock(mutex_);
                    chunks_.push_back({std::max(Clock::now(), notBefore_) + delay_,
                                       n > 0 ? buffer.substr(0, n) : ""});
                }
                wake_.notify_all();
                if (n <= 0)
                    break;
            }
            readDone_ = true;
        }
        void Write() {
            std::unique_lock lock(mutex_);
            for (;;) {
                wake_.wait(lock, [this] { return stop_ || !chunks_.empty(); });
                if (stop_)
                    break;
                const Clock::time_point due = chunks_.front().due;
                if (wake_.wait_until(lock, due, [this] { return stop_.load(); }))
                    break;
                std::string data = std::move(chunks_.front().data);
                chunks_.pop_front();
                lock.unlock();
                bool ok = !data.empty();
                for (std::size_t sent = 0; ok && sent < data.size();) {
                    const ssize_t n =
                        ::send(to_, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
                    ok = n > 0;
                    sent += n > 0 ? static_cast<std::size_t>(n) : 0;
                }
                lock.lock();
                if (!ok) {
                    // The end of the stream, or the other side is gone: pass the end on.
                    ::shutdown(to_, SHUT_WR);
                    if (!data.empty())
                        ::shutdown(from_, SHUT_RD);
                    break;
                }
            }
            writeDone_ = true;
        }

        struct Chunk {
            Clock::time_point due;
            std::string data;
        };
        const int from_;
        const int to_;
        const std::chrono::milliseconds delay_;
        const Clock::time_point notBefore_;
        std::mutex mutex_;
        std::condition_variable wake_;
        std::deque<Chunk> chunks_;
        std::atomic<bool> stop_{false};
        std::atomic<bool> readDone_{false};
        std::atomic<bool> writeDone_{false};
        std::thread reader_;
        std::thread writer_;
    };

    // A client's connection and the relay's own connection to the server.
    class Link {
      public:
        Link(int client, int server, std::chrono::milliseconds delay)
            : client_(client),
              server_(server),
              // The client's first bytes wait for the handshake's round trip.
              up_(std::make_unique<Pipe>(client, server, delay, Clock::now() + 2 * delay)),
              down_(std::make_unique<Pipe>(server, client, delay, Clock::time_point{})) {}
        ~Link() {
            Stop();
            up_.reset();
            down_.reset();
            ::close(client_);
            ::close(server_);
        }
        bool Done() const { return up_->Done() && down_->Done(); }
        void Stop() {
            ::shutdown(client_, SHUT_RDWR);
            ::shutdown(server_, SHUT_RDWR);
            up_->Stop();
            down_->Stop();
        }

      private:
        const int client_;
        const int server_;
        std::unique_ptr<Pipe> up_;
        std::unique_ptr<Pipe> down_;
    };

    void Accept() {
        while (!stopping_) {
            const int client = ::accept(listen_, nullptr, nullptr);
            if (client < 0) {
                if (stopping_)
                    return;
                continue;
            }
            const int server = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in addr = Loopback(serverPort_);
            if (server < 0 ||
                ::connect(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
                ::close(client);
                if (server >= 0)
                    ::close(server);
                continue;
            }
            NoDelay(client);
            NoDelay(server);
            std::lock_guard lock(linksMutex_);
            // Links whose both directions have ended are let go here.
            links_.remove_if([](const std::unique_ptr<Link>& link) { return link->Done(); });
            links_.push_back(std::make_unique<Link>(client, server, delay_));
        }
    }

    const std::chrono::milliseconds delay_;
    int listen_ = -1;
    int port_ = 0;
    int serverPort_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread acceptor_;
    std::mutex linksMutex_;
    std::list<std::unique_ptr<Link>> links_;
};

}  // namespace tarvo::bench
