// The download engine against a flaky site: an album of 300 pictures of about 100 KB on 10 picture
// pages, served by a local site that resets 30 % of its connections in the middle of the body
// and answers 10 % of the requests with 503, beside the same album from a clean site in the same
// run. Both sites answer ranges (206) as a static server does. Each pair runs twice: once on
// plain loopback, and once with both sites modelling a site on the internet: every answer starts
// kInternetFirstByteMs after the request (a new connection's handshake and the request's round
// trip at a 30 ms round trip; the sites close each connection after one answer) and its body
// comes at kInternetBytesPerSecond. Prints the times, the tries and the pauses, checks that every
// picture is saved whole, and the ratio of the two times.
//
// Usage: tarvo_bench_flaky [retries...]   (default: 3, the setting's default, and 6)

#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/FileIO.h"
#include "bench/BenchUtil.h"
#include "bench/EngineRun.h"
#include "bench/OneAnswerSite.h"
#include "download/DownThread.h"
#include "download/DownloadEnvironment.h"
#include "download/DownloadJob.h"
#include "plugin/Plugin.h"
#include "tools/demo-site/DemoSite.h"
#include "web/RequestSetup.h"

namespace fs = std::filesystem;
using tarvo::bench::Clock;
using tarvo::bench::Seconds;

namespace {

constexpr int kPictures = 300;
constexpr int kPages = 10;
constexpr int kPerPage = kPictures / kPages;
constexpr double kResetShare = 0.30;
constexpr double kBusyShare = 0.10;
constexpr std::uint32_t kSeed = 22;
// Two round trips of 30 ms (the latency bench's) before the first byte: the handshake of the new
// connection and the request itself.
constexpr int kInternetFirstByteMs = 60;
// 1 MB/s (8 Mbit/s) for one connection's body: a home line of that time, or a busy album site's
// share of one connection.
constexpr double kInternetBytesPerSecond = 1024.0 * 1024.0;

std::string PictureBytes(int index) {
    return tarvo::demo::DemoSite::PictureBytes("size-10-300-102400", "1", index);
}

// How the site's answers travel.
struct Line {
    const char* name;
    int firstByteMs = 0;          // before the head of every answer
    double bytesPerSecond = 0;    // of the body; 0: as fast as the socket takes it
};

// One answer per connection (Connection: close), each connection on a thread of its own. When
// flaky, the fate of a request is drawn from a generator seeded by kSeed, the path and how many
// times that path was asked for, so a run does not depend on how the two download threads
// interleave.
class Site {
  public:
    Site(bool flaky, Line line) : flaky_(flaky), line_(line) {
        for (int k = 0; k < kPictures; ++k)
            answers_["/pic/" + std::to_string(k) + ".jpg"] = PictureBytes(k);
        for (int page = 1; page <= kPages; ++page) {
            std::string text;
            for (int i = 0; i < kPerPage; ++i) {
                const int k = (page - 1) * kPerPage + i;
                text += "<img src=\"" + Url("/pic/" + std::to_string(k) + ".jpg") + "\" />\r\n";
            }
            answers_[page == 1 ? "/album/1/" : "/album/1/p" + std::to_string(page)] = text;
        }
        site_.Start([this](int fd, const std::string& request, const std::string& path) {
            Serve(fd, request, path);
        });
    }

    std::string Url(const std::string& path) const { return site_.Url(path); }
    int Resets() const { return resets_.load(); }
    int Busy() const { return busy_.load(); }
    int Served() const { return served_.load(); }

  public:
    enum class Fate { Serve, Reset, Busy };
    // The fate of request `attempt` (from 0) of a path on the flaky site.
    static Fate FateOf(const std::string& path, int attempt) {
        std::seed_seq seq{kSeed, static_cast<std::uint32_t>(std::hash<std::string>{}(path)),
                          static_cast<std::uint32_t>(attempt)};
        std::mt19937 generator(seq);
        const double r = std::uniform_real_distribution<double>(0, 1)(generator);
        if (r < kResetShare)
            return Fate::Reset;
        if (r < kResetShare + kBusyShare)
            return Fate::Busy;
        return Fate::Serve;
    }

  private:
    Fate Draw(const std::string& path) {
        if (!flaky_)
            return Fate::Serve;
        int attempt = 0;
        {
            std::lock_guard lock(mutex_);
            attempt = asked_[path]++;
        }
        return FateOf(path, attempt);
    }

    // "Range: bytes=N-": N; 0 when the request has none.
    static std::size_t RangeFrom(const std::string& request) {
        std::string lower = request;
        for (char& c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        constexpr std::string_view kField = "\r\nrange: bytes=";
        const auto at = lower.find(kField);
        if (at == std::string::npos)
            return 0;
        return std::strtoul(request.c_str() + at + kField.size(), nullptr, 10);
    }

    void Serve(int fd, const std::string& request, const std::string& path) {
        using tarvo::bench::OneAnswerSite;
        if (line_.firstByteMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(line_.firstByteMs));
        const auto it = answers_.find(path);
        if (it == answers_.end()) {
            OneAnswerSite::SendAll(
                fd, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            return;
        }
        const std::string& whole = it->second;
        // A range inside the body is answered as a static server does, with the body's strong
        // ETag (a resumed transfer combines its parts only under one).
        const std::size_t from = RangeFrom(request);
        const bool ranged = from > 0 && from < whole.size();
        const std::string_view body = std::string_view(whole).substr(ranged ? from : 0);
        const std::string head =
            (ranged ? "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " +
                          std::to_string(from) + "-" + std::to_string(whole.size() - 1) + "/" +
                          std::to_string(whole.size()) + "\r\n"
                    : std::string("HTTP/1.1 200 OK\r\n")) +
            "ETag: \"" + std::to_string(std::hash<std::string>{}(whole)) +
            "\"\r\nContent-Length: " + std::to_string(body.size()) +
            "\r\nConnection: close\r\n\r\n";
        switch (Draw(path)) {
            case Fate::Serve:
                ++served_;
                if (OneAnswerSite::SendAll(fd, head))
                    OneAnswerSite::SendPaced(fd, body, line_.bytesPerSecond);
                return;
            case Fate::Busy:
                ++busy_;
                OneAnswerSite::SendAll(fd,
                                       "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 4\r\n"
                                       "Connection: close\r\n\r\nbusy");
                return;
            case Fate::Reset: {
                ++resets_;
                if (OneAnswerSite::SendAll(fd, head))
                    OneAnswerSite::SendPaced(fd, body.substr(0, body.size() / 2),
                                             line_.bytesPerSecond);
                // Let the bytes leave before the reset overtakes them.
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                const linger hard{1, 0};
                ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
                return;
            }
        }
    }

    const bool flaky_;
    const Line line_;
    std::mutex mutex_;
    std::map<std::string, std::string> answers_;
    std::map<std::string, int> asked_;
    std::atomic<int> resets_{0};
    std::atomic<int> busy_{0};
    std::atomic<int> served_{0};
    tarvo::bench::OneAnswerSite site_;  // last: it stops before what its handler uses goes
};

// Fixed settings, the retry lines counted and their pauses summed.
class Environment final : public tarvo::bench::QuietEnvironment {
  public:
    explicit Environment(int retries) : retries_(retries) {}
    int SpeedLimit() override { return 0; }
    int SelectedThread() override { return 1; }
    bool UseSaveImg() override { return true; }
    int FileNameFormat() override { return 5; }
    bool UseGetWretchOrgPic() override { return false; }
    int RetryCount() override { return retries_; }
    void Log(const std::string& line) override {
        std::lock_guard lock(mutex_);
        int seconds = 0;
        if (std::sscanf(line.c_str(), "retry %*d/%*d in %d s:", &seconds) == 1) {
            ++retries;
            pauseSeconds += seconds;
        } else if (line.rfind("resumed at ", 0) == 0) {
            ++resumes;
        } else if (line == "... connect failed.") {
            ++failures;
        }
    }

    // Read once the job has ended.
    int retries = 0;
    int resumes = 0;
    int pauseSeconds = 0;
    int failures = 0;

  private:
    const int retries_;
    std::mutex mutex_;
};

struct Run {
    double seconds = 0;
    int whole = 0;  // pictures saved whole
    int retries = 0;
    int resumes = 0;
    int pauseSeconds = 0;
    int failures = 0;
    int resets = 0;
    int busy = 0;
};

Run RunAlbum(bool flaky, const Line& line, int retries, const fs::path& work) {
    Site site(flaky, line);
    const fs::path folder = work / (flaky ? "flaky" : "clean");
    fs::remove_all(folder);
    fs::create_directories(folder);
    const fs::path ini = work / "plugin.ini";
    tarvo::bench::WriteBenchPluginIni(ini, site.Url(""), false);
    tarvo::TPlugin registry(ini);
    registry.LoadSection("ini");
    Environment env(retries);
    tarvo::DownloadJob job;
    job.Account = "bench";
    job.AlbumNumber = "1";
    job.PageCount = kPages;
    job.TargetFolder = folder;
    tarvo::DownloadThreads threads(registry, env, tarvo::WebContext{});
    const auto start = Clock::now();
    if (!threads.StartJob(job))
        throw std::runtime_error("the job did not start");
    Clock::time_point end;
    if (!env.WaitComplete(&end, std::chrono::minutes(30))) {
        job.RequestStop();
        threads.Wait();
        throw std::runtime_error("the job did not end");
    }
    threads.Wait();
    Run run;
    run.seconds = Seconds(start, end);
    run.retries = env.retries;
    run.resumes = env.resumes;
    run.pauseSeconds = env.pauseSeconds;
    run.failures = env.failures;
    run.resets = site.Resets();
    run.busy = site.Busy();
    // Thread 1 has pages 1 to 5 (a_0 ...), thread 2 pages 6 to 10 (b_0 ...).
    for (int k = 0; k < kPictures; ++k) {
        const int half = kPictures / 2;
        const std::string name =
            (k < half ? "a_" : "b_") + std::to_string(k < half ? k : k - half) + ".jpg";
        const auto bytes = tarvo::ReadFileBytes(folder / name);
        if (bytes && *bytes == PictureBytes(k))
            ++run.whole;
    }
    return run;
}

void Print(const char* name, const Run& r) {
    std::printf(
        "    %-12s %8.2f s  %3d/%d whole  %4d resumed  %4d retries  %4d s of pauses  %3d failed  "
        "(%d resets, %d 503s sent)\n",
        name, r.seconds, r.whole, kPictures, r.resumes, r.retries, r.pauseSeconds, r.failures,
        r.resets, r.busy);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<int> counts;
    for (int i = 1; i < argc; ++i)
        counts.push_back(std::atoi(argv[i]));
    if (counts.empty())
        counts = {3, 6};
    const fs::path work =
        fs::temp_directory_path() / ("tarvo-bench-flaky-" + std::to_string(::getpid()));
    fs::create_directories(work);
    std::printf(
        "Flaky site: %d pictures of %zu bytes on average on %d pages, %.0f %% of connections "
        "reset mid-body, %.0f %% answered 503, seed %u\n",
        kPictures, [] {
            std::size_t total = 0;
            for (int k = 0; k < kPictures; ++k)
                total += PictureBytes(k).size();
            return total / kPictures;
        }(),
        kPages, kResetShare * 100, kBusyShare * 100, kSeed);
    const Line lines[] = {
        {"loopback", 0, 0},
        {"internet model", kInternetFirstByteMs, kInternetBytesPerSecond},
    };
    // A reset brings bytes and uses up no try; a 503 brings none and uses one. A picture whose
    // fates hold more 503s than a count's tries before its first whole answer fails whatever the
    // engine does.
    std::map<std::string, int> busyFirst;
    for (int k = 0; k < kPictures; ++k) {
        const std::string path = "/pic/" + std::to_string(k) + ".jpg";
        int busy = 0;
        for (int attempt = 0; attempt < 100; ++attempt) {
            const Site::Fate fate = Site::FateOf(path, attempt);
            if (fate == Site::Fate::Serve)
                break;
            busy += fate == Site::Fate::Busy;
        }
        busyFirst[path] = busy;
    }
    int status = 0;
    for (const int retries : counts) {
        std::string lost;
        for (const auto& [path, busy] : busyFirst) {
            if (busy > retries)
                lost += " " + path + " (" + std::to_string(busy) + " 503s)";
        }
        std::printf("RetryCount %d (pictures whose fates hold more than %d 503s before their "
                    "first whole answer, lost whatever the engine does:%s):\n",
                    retries, retries, lost.empty() ? " none" : lost.c_str());
        for (const Line& line : lines) {
            if (line.firstByteMs > 0)
                std::printf("  %s (%d ms to the first byte, %.0f KB/s):\n", line.name,
                            line.firstByteMs, line.bytesPerSecond / 1024);
            else
                std::printf("  %s:\n", line.name);
            const Run clean = RunAlbum(false, line, retries, work);
            const Run flaky = RunAlbum(true, line, retries, work);
            Print("clean site", clean);
            Print("flaky site", flaky);
            std::printf("    flaky / clean: %.2f x%s\n", flaky.seconds / clean.seconds,
                        line.firstByteMs > 0 ? " (goal at most 1.5 x)" : "");
            if (flaky.whole != kPictures || clean.whole != kPictures)
                status = 1;
        }
    }
    fs::remove_all(work);
    return status;
}
