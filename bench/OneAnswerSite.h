#pragma once

// A local site on 127.0.0.1 for the benchmarks that need to shape each answer themselves: one
// request per connection (the answers say "Connection: close"), each connection served on a
// thread of its own by the owner's handler, which gets the request head and its path.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <list>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

namespace tarvo::bench {

class OneAnswerSite {
  public:
    using Handler =
        std::function<void(int fd, const std::string& request, const std::string& path)>;

    // Listens at once on a free port; Start begins taking connections.
    OneAnswerSite() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int one = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(listener_, 128) != 0)
            throw std::runtime_error("cannot listen");
        socklen_t len = sizeof addr;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
    }
    // Stops taking connections and waits for those being served. The owner declares the site
    // after what its handler uses, so that this runs first.
    ~OneAnswerSite() {
        stopping_ = true;
        if (acceptor_.joinable())
            acceptor_.join();
        ::close(listener_);
        std::lock_guard lock(mutex_);
        for (std::thread& t : threads_)
            t.join();
    }
    OneAnswerSite(const OneAnswerSite&) = delete;
    OneAnswerSite& operator=(const OneAnswerSite&) = delete;

    void Start(Handler handler) {
        handler_ = std::move(handler);
        acceptor_ = std::thread([this] { Accept(); });
    }

    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }

    static bool SendAll(int fd, std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }
    // The bytes in blocks of 8 KB at bytesPerSecond (0: as fast as the socket takes them), each
    // block added to *sent once it is handed to the socket.
    static bool SendPaced(int fd, std::string_view bytes, double bytesPerSecond,
                          std::atomic<std::int64_t>* sent = nullptr) {
        if (bytesPerSecond <= 0 && sent == nullptr)
            return SendAll(fd, bytes);
        const auto start = std::chrono::steady_clock::now();
        for (std::size_t at = 0; at < bytes.size();) {
            const std::size_t n = std::min<std::size_t>(8192, bytes.size() - at);
            if (!SendAll(fd, bytes.substr(at, n)))
                return false;
            at += n;
            if (sent)
                *sent += static_cast<std::int64_t>(n);
            if (bytesPerSecond > 0) {
                std::this_thread::sleep_until(start +
                                              std::chrono::microseconds(static_cast<std::int64_t>(
                                                  static_cast<double>(at) / bytesPerSecond * 1e6)));
            }
        }
        return true;
    }

  private:
    void Accept() {
        while (!stopping_) {
            pollfd p{listener_, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            std::lock_guard lock(mutex_);
            threads_.emplace_back([this, fd] {
                Serve(fd);
                ::close(fd);
            });
        }
    }

    void Serve(int fd) const {
        std::string request;
        char block[4096];
        while (request.find("\r\n\r\n") == std::string::npos) {
            const ssize_t n = ::recv(fd, block, sizeof block, 0);
            if (n <= 0)
                return;
            request.append(block, static_cast<std::size_t>(n));
        }
        const std::size_t sp1 = request.find(' ');
        const std::size_t sp2 = request.find(' ', sp1 + 1);
        handler_(fd, request, request.substr(sp1 + 1, sp2 - sp1 - 1));
    }

    int listener_ = -1;
    int port_ = 0;
    Handler handler_;
    std::atomic<bool> stopping_{false};
    std::thread acceptor_;
    std::mutex mutex_;
    std::list<std::thread> threads_;
};

// A plugin.ini whose section "bench" (the active one) reads the albums of a site at the address
// as the benchmarks lay them out: album pages "/album/<album>/" and "/album/<album>/p<page>" of
// lines <img src="<picture address>" />. With album information, "/info/<album>" gives the title
// in <h1> and the page count as "pages=<n>"; without, the job is given both.
inline void WriteBenchPluginIni(const std::filesystem::path& file, const std::string& site,
                                bool albumInformation) {
    std::ofstream out(file, std::ios::binary);
    out << "[MAIN]\r\nTYPE=bench\r\n[bench]\r\n"
        << "Url=" << site << "/site/%id%/\r\nReferer=" << site << "/\r\nEncode=big5\r\n"
        << "Cookie_method=0\r\nre_page=@null@\r\nre_book=@null@\r\nre_title=@null@\r\n"
        << "re_pics=@null@\r\n"
        << (albumInformation ? "Url_sub=" + site +
                                   "/info/%book%\r\nre_title_sub=<h1>(.+?)</h1>\r\n"
                                   "re_page_sub=pages=(\\d+)\r\n"
                             : std::string("re_title_sub=@null@\r\nre_page_sub=@null@\r\n"))
        << "Url_imgDl_home=%null%\r\nReferer_imgDl=" << site << "/album/%book%/\r\n"
        << "Url_imgDl_page_0=" << site << "/album/%book%/\r\n"
        << "Url_imgDl_page_N=" << site << "/album/%book%/p@page@\r\n"
        << "Left_str_imgDl=<img src=\"\r\nRight_str_imgDl=\" />\r\n"
        << "re_imgDl_title=@null@\r\nImage_Url_filter=%null%\r\n"
        << "Image_Url_replace_old=%null%\r\nImage_Url_replace_old_2=%null%\r\n"
        << "re_Url_imgDl_home=@null@\r\nre_Url_imgDl_comb=@null@\r\nPwd_Store_post=0\r\n";
}

}  // namespace tarvo::bench
