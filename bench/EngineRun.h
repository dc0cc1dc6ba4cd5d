#pragma once

// A whole download job of the engine as the benchmarks run it: an environment that keeps the
// settings fixed, drops the reports and counts the failures, and the job timed from StartJob to
// CompleteJob.

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/BenchUtil.h"
#include "download/DownThread.h"
#include "download/DownloadEnvironment.h"
#include "base/TemporaryJournal.h"
#include "download/DownloadJob.h"
#include "download/PictureRecord.h"
#include "download/Naming.h"
#include "plugin/Plugin.h"
#include "web/RequestSetup.h"

namespace tarvo::bench {

inline constexpr std::chrono::seconds kJobTimeout{600};
inline const std::string kEngineAlbumNumber = "1";

// The reports a window shows, dropped, and the job's end waited for: what every benchmark's
// environment shares; each gives the settings and may read the log lines.
class QuietEnvironment : public tarvo::WindowlessEnvironment {
  public:
    // As the window does: at most about ten preview pictures a second per thread.
    int PreviewIntervalMs() override { return 100; }
    void CompleteJob() override {
        {
            std::lock_guard lock(completion_);
            completed_ = true;
            completedAt_ = Clock::now();
        }
        wake_.notify_all();
    }

    // Waits for the next CompleteJob and takes it (at: when it came); false when the time-out
    // came first.
    bool WaitComplete(Clock::time_point* at = nullptr, std::chrono::seconds timeout = kJobTimeout) {
        std::unique_lock lock(completion_);
        if (!wake_.wait_for(lock, timeout, [this] { return completed_; }))
            return false;
        completed_ = false;
        if (at)
            *at = completedAt_;
        return true;
    }

  private:
    std::mutex completion_;
    std::condition_variable wake_;
    bool completed_ = false;
    Clock::time_point completedAt_;
};

// Fixed settings, and the failed pictures counted.
class BenchEnvironment final : public QuietEnvironment {
  public:
    BenchEnvironment(int limitKBps, bool save) : limit_(limitKBps), save_(save) {}

    int SpeedLimit() override { return limit_; }
    int SelectedThread() override { return 1; }
    bool UseSaveImg() override { return save_; }
    int FileNameFormat() override { return 0; }
    bool UseGetWretchOrgPic() override { return false; }

    void Log(const std::string& line) override {
        if (line == "... connect failed." || line == "#jpeg error..." ||
            line == "#file name error...") {
            std::lock_guard lock(mutex_);
            ++failures_;
        }
    }
    int Failures() {
        std::lock_guard lock(mutex_);
        return failures_;
    }

  private:
    const int limit_;
    const bool save_;
    std::mutex mutex_;
    int failures_ = 0;
};

struct EngineRun {
    double seconds = 0;
    std::size_t files = 0;
    double bytes = 0;
    int failures = 0;
};

// One whole job of album "1" of the account into an emptied folder, timed from StartJob to
// CompleteJob; every picture saved when save is on. The demo site's "size-" accounts have that
// one album.
inline EngineRun RunEngine(tarvo::TPlugin& registry, const std::string& account,
                           const std::string& title, int pages, int limitKBps,
                           const std::filesystem::path& folder, bool save = true) {
    namespace fs = std::filesystem;
    fs::remove_all(folder);
    fs::create_directories(folder);
    BenchEnvironment env(limitKBps, save);
    // The program's journal of temporaries and record of saved pictures, beside the folder (whose
    // files are counted).
    const fs::path data = folder.parent_path() / (folder.filename().string() + "-data");
    fs::remove_all(data);
    fs::create_directories(data);
    tarvo::TemporaryJournal journal(data / tarvo::TemporaryJournal::kFileName);
    tarvo::PictureRecord record(data / tarvo::PictureRecord::kFolderName);
    tarvo::DownloadJob job;
    job.Temporaries = &journal;
    job.Pictures = &record;
    job.Account = account;
    job.AlbumNumber = kEngineAlbumNumber;
    job.AlbumTitle = title;
    job.PageCount = pages;
    job.TargetFolder =
        tarvo::TargetFolderForJob(folder, folder, 0, job.Account, job.AlbumTitle, u"", false);
    tarvo::DownloadThreads threads(registry, env, tarvo::WebContext{});
    const auto start = Clock::now();
    if (!threads.StartJob(job))
        throw std::runtime_error("the job did not start");
    Clock::time_point end;
    if (!env.WaitComplete(&end)) {
        job.RequestStop();
        threads.Wait();
        throw std::runtime_error("the job did not end within the time-out");
    }
    threads.Wait();
    EngineRun run;
    run.seconds = Seconds(start, end);
    run.failures = env.Failures();
    for (const auto& entry : fs::directory_iterator(folder)) {
        ++run.files;
        run.bytes += static_cast<double>(entry.file_size());
    }
    return run;
}

}  // namespace tarvo::bench
