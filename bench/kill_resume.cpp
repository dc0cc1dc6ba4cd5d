// A batch of 5 albums killed in the middle and taken up again. A child process runs the batch with
// the program's own core (the program state with its queue and queue file, the job set-up, the
// download threads) against a local site; the parent kills it with SIGKILL once half of
// the batch's bytes have been sent, starts it again on the same folders, and the new child goes
// on from the saved queue ("data/queue.kx") with "略過已下載的圖片" on, as a user who answers
// yes to the offer at the next start. Checks that every picture of the 5 albums is saved whole
// and prints the bytes the site sent against the albums' total (goal: at most 1.1 x).
//
// Usage: tarvo_bench_kill_resume   (the child: --child <folder> <site address>)

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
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
            answers_["/info/" + n] = "<h1>Album " + n + "</h1>\r\npages=" +
                                     std::to_string(kPages) + "\r\n";
            for (int page = 1; page <= kPages; ++page) {
                std::string text;
                for (int i = 0; i < kPerPage; ++i) {
                    const int k = (page - 1) * kPerPage + i;
                    const std::string path = "/pic/" + n + "/" + std::to_string(k) + ".jpg";
                    answers_[path] = Picture(a, k);
                    text += "<img src=\"" + Url(path) + "\" />\r\n";
                }
                answers_[page == 1 ? "/album/" + n + "/" : "/album/" + n + "/p" +
                                                               std::to_string(page)] = text;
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

class ChildPort final : public tarvo::JobSetUpPort {
  public:
    explicit ChildPort(tarvo::AppState& state) : state_(state) {}
    void Log(const std::string&) override {}
    void Notice(const std::string&) override {}
    void ShowAlbum(const std::string&, const std::string&) override {}
    void AddressRead(const std::string&, bool) override {}
    tarvo::AlbumInfo ReadAlbumInfo(const std::string& account, const std::string& album,
                                   const std::string& password, bool wide) override {
        return tarvo::ReadAlbumInfo(state_.Plugin(), account, album, password, wide,
                                    state_.ReadContext(nullptr));
    }
    void ChooseSaveFolder() override {}

  private:
    tarvo::AppState& state_;
};

int RunChild(const fs::path& folder) {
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
    ChildPort port(state);
    for (;;) {
        if (tarvo::SetUpJob(state.SetUpContext(), port, tarvo::JobStartInput{"bench", "", "", ""}) !=
            tarvo::JobSetUpOutcome::Started)
            return 2;
        if (!env.WaitComplete()) {
            std::fprintf(stderr, "an album of the batch did not end\n");
            std::_Exit(2);  // its threads still run
        }
        state.Threads().Wait();
        if (!state.CompleteQueuedJob(false).startNext)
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

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--child")
        return RunChild(argv[2]);

    const fs::path work =
        fs::temp_directory_path() / ("tarvo-bench-kill-" + std::to_string(::getpid()));
    fs::create_directories(work / "save");
    Site site;
    tarvo::bench::WriteBenchPluginIni(work / "plugin.ini", site.Url(""), true);
    std::printf(
        "Kill -9 in a batch: %d albums of %d pictures of about 100 KB (%.1f MB with the pages), "
        "bodies at %.0f KB/s a connection, killed once %.0f %% are sent\n",
        kAlbums, kPages * kPerPage, static_cast<double>(site.Total()) / 1e6,
        kBytesPerSecond / 1024, kKillShare * 100);

    const auto start = Clock::now();
    const pid_t first = StartChild(argv[0], work, site.Url(""));
    const auto killAt = static_cast<std::int64_t>(static_cast<double>(site.Total()) * kKillShare);
    int firstStatus = -1;
    for (;;) {
        int status = 0;
        if (::waitpid(first, &status, WNOHANG) == first) {
            firstStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            break;
        }
        if (site.Sent() >= killAt) {
            ::kill(first, SIGKILL);
            Wait(first);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const std::int64_t sentAtKill = site.Sent();
    const double killedAfter = Seconds(start);
    const tarvo::SavedQueueRead queue =
        tarvo::ReadQueueFile(work / "data" / tarvo::kQueueFile);
    const auto left = tarvo::AlbumsToGoOn(queue.saved);
    const int onDisk = [&] {
        int n = 0;
        for (const auto& entry : fs::recursive_directory_iterator(work / "save"))
            n += entry.is_regular_file() && entry.path().extension() == ".jpg";
        return n;
    }();
    const pid_t second = StartChild(argv[0], work, site.Url(""));
    const int secondStatus = Wait(second);
    const double total = Seconds(start);

    int whole = 0;
    for (int a = 0; a < kAlbums; ++a) {
        const fs::path album = work / "save" / "bench" / ("Album " + AlbumNumber(a));
        for (int k = 0; k < kPages * kPerPage; ++k) {
            // Scheme 5: thread 1 has page 1 (a_0 ...), thread 2 page 2 (b_0 ...).
            const std::string name = (k < kPerPage ? "a_" : "b_") +
                                     std::to_string(k % kPerPage) + ".jpg";
            const auto bytes = tarvo::ReadFileBytes(album / name);
            whole += bytes && *bytes == Picture(a, k);
        }
    }
    const double ratio = static_cast<double>(site.Sent()) / static_cast<double>(site.Total());
    std::printf("  killed after %.2f s with %.1f MB sent (%s), %d pictures on disk, %zu albums "
                "left in the queue file\n",
                killedAfter, static_cast<double>(sentAtKill) / 1e6,
                firstStatus < 0 ? "SIGKILL" : "it had ended", onDisk, left.size());
    std::printf("  restarted: ended with %d after %.2f s in all\n", secondStatus, total);
    std::printf("  %d/%d pictures whole; the site sent %.2f MB for %.2f MB of albums: %.3f x "
                "(goal at most 1.1 x)\n",
                whole, kAlbums * kPages * kPerPage, static_cast<double>(site.Sent()) / 1e6,
                static_cast<double>(site.Total()) / 1e6, ratio);
    fs::remove_all(work);
    return whole == kAlbums * kPages * kPerPage && ratio <= 1.1 && secondStatus == 0 ? 0 : 1;
}
