// A batch of 5 albums broken off in the middle and taken up again. A child process runs the batch
// with the program's own core (the program state with its queue and queue file, the job set-up,
// the download threads) against a local site; once half of the batch's bytes have been sent the
// parent breaks it off in one of three ways, then starts it again on the same folders with
// "略過已下載的圖片" on:
// - kill: SIGKILL; the new child goes on from the saved queue ("data/queue.kx"), as a user who
//   answers yes to the offer at the next start;
// - cancel: the running album is cancelled ("取消下載", SIGUSR1 to the child) and the batch goes on
//   to its end; the new child downloads the 5 albums again, as a user who starts them once more;
// - term: SIGTERM, which the child takes as the program takes a termination request (the running
//   album stopped, kept at the head of the saved queue); the new child goes on from it.
// A cancel and a termination request leave the bytes of the picture they cut off under its name.
// Checks that every picture of the 5 albums is then byte for byte the site's, and prints the bytes
// the site sent against the albums' total (goal: at most 1.1 x).
//
// Usage: tarvo_bench_kill_resume [kill|cancel|term ...]   (all three when none is named; the
// child: --child <folder> <site address>)

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/AppState.h"
#include "base/FileIO.h"
#include "base/FolderLock.h"
#include "bench/BenchUtil.h"
#include "bench/EngineRun.h"
#include "bench/OneAnswerSite.h"
#include "download/DownThread.h"
#include "download/DownloadEnvironment.h"
#include "download/JobSetUp.h"
#include "tools/demo-site/DemoSite.h"
#include "web/AlbumInfoReader.h"

namespace fs = std::filesystem;
using tarvo::bench::Clock;
using tarvo::bench::Seconds;

namespace {

constexpr int kAlbums = 5;
constexpr int kPages = 2;  // picture pages per album
constexpr int kPerPage = 20;
constexpr double kKillShare = 0.50;
// Each answer's body at 2 MB/s, so that the batch takes a few seconds and the kill falls in the
// middle of a picture.
constexpr double kBytesPerSecond = 2.0 * 1024 * 1024;

std::string Picture(int album, int k) {
    return tarvo::demo::DemoSite::PictureBytes("size-10-300-102400", "1",
                                               (album * kPages * kPerPage + k) % 300);
}

std::string AlbumNumber(int album) {
    return std::to_string(101 + album);
}

// One answer per connection; counts the body bytes handed to the sockets.
class Site {
  public:
    Site() {
        for (int a = 0; a < kAlbums; ++a) {
            const std::string n = AlbumNumber(a);
            answers_["/info/" + n] =
                "<h1>Album " + n + "</h1>\r\npages=" + std::to_string(kPages) + "\r\n";
            for (int page = 1; page <= kPages; ++page) {
                std::string text;
                for (int i = 0; i < kPerPage; ++i) {
                    const int k = (page - 1) * kPerPage + i;
                    const std::string path = "/pic/" + n + "/" + std::to_string(k) + ".jpg";
                    answers_[path] = Picture(a, k);
                    text += "<img src=\"" + Url(path) + "\" />\r\n";
                }
                answers_[page == 1 ? "/album/" + n + "/"
                                   : "/album/" + n + "/p" + std::to_string(page)] = text;
            }
        }
        for (const auto& [path, body] : answers_)
            total_ += static_cast<std::int64_t>(body.size());
        site_.Start(
            [this](int fd, const std::string&, const std::string& path) { Serve(fd, path); });
    }

    std::string Url(const std::string& path) const { return site_.Url(path); }
    // Every body once: the albums' pages and pictures.
    std::int64_t Total() const { return total_; }
    std::int64_t Sent() const { return sent_.load(); }

  private:
    void Serve(int fd, const std::string& path) {
        using tarvo::bench::OneAnswerSite;
        const auto it = answers_.find(path);
        if (it == answers_.end()) {
            OneAnswerSite::SendAll(
                fd, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            return;
        }
        const std::string_view body = it->second;
        if (OneAnswerSite::SendAll(
                fd, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                        "\r\nConnection: close\r\n\r\n"))
            OneAnswerSite::SendPaced(fd, body, kBytesPerSecond, &sent_);
    }

    std::map<std::string, std::string> answers_;
    std::int64_t total_ = 0;
    std::atomic<std::int64_t> sent_{0};
    tarvo::bench::OneAnswerSite site_;  // last: it stops before what its handler uses goes
};

// ---- the child: the batch as the program runs it ------------------------------------------------

// The download threads' window: the live settings, reports dropped, the job's end handed to the
// main thread.
class ChildEnvironment final : public tarvo::bench::QuietEnvironment {
  public:
    explicit ChildEnvironment(tarvo::LiveSettings& live) : live_(live) {}
    int SpeedLimit() override { return live_.SpeedLimit(); }
    int SelectedThread() override { return live_.SelectedThread(); }
    bool UseSaveImg() override { return live_.UseSaveImg(); }
    int FileNameFormat() override { return live_.FileNameFormat(); }
    bool UseGetWretchOrgPic() override { return live_.UseGetWretchOrgPic(); }
    int RetryCount() override { return live_.RetryCount(); }
    bool SkipSavedPictures() override { return live_.SkipSavedPictures(); }

  private:
    tarvo::LiveSettings& live_;
};

// Set by the parent's signals: SIGUSR1 cancels the running album, SIGTERM ends the batch.
volatile std::sig_atomic_t cancelAsked = 0;
volatile std::sig_atomic_t endAsked = 0;

int RunChild(const fs::path& folder) {
    std::signal(SIGUSR1, [](int) { cancelAsked = 1; });
    std::signal(SIGTERM, [](int) { endAsked = 1; });
    const tarvo::FolderLock lock(folder);
    tarvo::AppState state(tarvo::AppFolders{folder, folder});
    state.CreateWorkingFolders();
    state.RemoveLeftoverTemporaries();
    state.ReadSettings(folder);
    state.LoadCurrentSection();
    state.ChangeSettings([&](tarvo::AppSettings& s) {
        s.useSaveImg = true;
        s.file_save_to = (folder / "save").string();
        s.FileNameFormat = 5;
        s.RetryCount = 3;
        s.SkipSavedPictures = true;
    });
    ChildEnvironment env(state.Live());
    state.AttachDownloads(env);
    // As at the program's start: a saved queue is offered, and taken up.
    const std::vector<tarvo::QueueRow> saved = tarvo::AlbumsToGoOn(state.ReadSavedQueue().saved);
    if (!saved.empty()) {
        state.GoOnWithSavedAlbums(saved);
    } else {
        std::vector<tarvo::QueueRow> rows;
        for (int a = 0; a < kAlbums; ++a)
            rows.push_back({AlbumNumber(a), "bench", "", ""});
        state.Queue().Append(rows);
    }
    tarvo::UnattendedSetUpPort port(state.Plugin(), state.ReadContext(nullptr));
    bool cancelled = false;
    for (;;) {
        if (tarvo::SetUpJob(state.SetUpContext(), port,
                            tarvo::JobStartInput{"bench", "", "", ""}) !=
            tarvo::JobSetUpOutcome::Started)
            return 2;
        // The signals are taken on this thread, as the window takes its commands.
        const auto until = Clock::now() + tarvo::bench::kJobTimeout;
        while (!env.WaitComplete(nullptr, std::chrono::seconds(0))) {
            if (Clock::now() > until) {
                std::fprintf(stderr, "an album of the batch did not end\n");
                std::_Exit(2);  // its threads still run
            }
            if ((endAsked || (cancelAsked && !cancelled)) && state.Downloading()) {
                state.Job().RequestStop();
                cancelled = cancelled || cancelAsked;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        state.Threads().Wait();
        if (!state.CompleteQueuedJob(endAsked != 0).startNext || endAsked)
            break;
    }
    state.DetachDownloads();
    return 0;
}

pid_t StartChild(const char* self, const fs::path& folder, const std::string& site) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execl(self, self, "--child", folder.c_str(), site.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    return pid;
}

int Wait(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// How the first child is broken off.
struct Break {
    const char* name;
    int signal;
    const char* what;
};
constexpr Break kBreaks[] = {
    {"kill", SIGKILL, "Kill -9"},
    {"cancel", SIGUSR1, "Cancel of the running album"},
    {"term", SIGTERM, "Termination request"},
};

// One case on a new site and new folders; true when its goals hold.
bool RunCase(const char* self, const Break& how) {
    const fs::path work = fs::temp_directory_path() /
                          ("tarvo-bench-kill-" + std::to_string(::getpid()) + "-" + how.name);
    fs::create_directories(work / "save");
    Site site;
    tarvo::bench::WriteBenchPluginIni(work / "plugin.ini", site.Url(""), true);
    std::printf(
        "%s in a batch: %d albums of %d pictures of about 100 KB (%.1f MB with the pages), "
        "bodies at %.0f KB/s a connection, broken off once %.0f %% are sent\n",
        how.what, kAlbums, kPages * kPerPage, static_cast<double>(site.Total()) / 1e6,
        kBytesPerSecond / 1024, kKillShare * 100);

    const auto start = Clock::now();
    const pid_t first = StartChild(self, work, site.Url(""));
    const auto killAt = static_cast<std::int64_t>(static_cast<double>(site.Total()) * kKillShare);
    int firstStatus = -1;
    bool signalled = false;
    for (;;) {
        int status = 0;
        if (::waitpid(first, &status, WNOHANG) == first) {
            firstStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        if (!signalled && site.Sent() >= killAt) {
            ::kill(first, how.signal);
            signalled = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // When the first run ended (killed, or by itself after the cancel or the request).
    const std::int64_t sentAtBreak = site.Sent();
    const double brokenAfter = Seconds(start);
    const tarvo::SavedQueueRead queue = tarvo::ReadQueueFile(work / "data" / tarvo::kQueueFile);
    const auto left = tarvo::AlbumsToGoOn(queue.saved);
    int onDisk = 0;
    for (const auto& entry : fs::recursive_directory_iterator(work / "save"))
        onDisk += entry.is_regular_file() && entry.path().extension() == ".jpg";
    const pid_t second = StartChild(self, work, site.Url(""));
    const int secondStatus = Wait(second);
    const double total = Seconds(start);

    int whole = 0;
    for (int a = 0; a < kAlbums; ++a) {
        const fs::path album = work / "save" / "bench" / ("Album " + AlbumNumber(a));
        for (int k = 0; k < kPages * kPerPage; ++k) {
            // Scheme 5: thread 1 has page 1 (a_0 ...), thread 2 page 2 (b_0 ...).
            const std::string name =
                (k < kPerPage ? "a_" : "b_") + std::to_string(k % kPerPage) + ".jpg";
            const auto bytes = tarvo::ReadFileBytes(album / name);
            whole += bytes && *bytes == Picture(a, k);
        }
    }
    const double ratio = static_cast<double>(site.Sent()) / static_cast<double>(site.Total());
    std::printf(
        "  the first run %s after %.2f s with %.1f MB sent, %d pictures on disk, %zu albums left "
        "in the queue file\n",
        firstStatus == 128 + SIGKILL ? "was killed"
        : firstStatus == 0           ? "ended by itself"
                                     : "failed",
        brokenAfter, static_cast<double>(sentAtBreak) / 1e6, onDisk, left.size());
    std::printf("  restarted: ended with %d after %.2f s in all\n", secondStatus, total);
    std::printf(
        "  %d/%d pictures byte for byte the site's; the site sent %.2f MB for %.2f MB of "
        "albums: %.3f x (goal at most 1.1 x)\n",
        whole, kAlbums * kPages * kPerPage, static_cast<double>(site.Sent()) / 1e6,
        static_cast<double>(site.Total()) / 1e6, ratio);
    std::fflush(stdout);
    fs::remove_all(work);
    return whole == kAlbums * kPages * kPerPage && ratio <= 1.1 && secondStatus == 0 &&
           (how.signal == SIGKILL || firstStatus == 0);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--child")
        return RunChild(argv[2]);
    bool good = true;
    for (const Break& how : kBreaks) {
        bool named = argc == 1;
        for (int i = 1; i < argc; ++i)
            named = named || std::string(argv[i]) == how.name;
        if (named)
            good = RunCase(argv[0], how) && good;
    }
    return good ? 0 : 1;
}
