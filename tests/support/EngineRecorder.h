/*
 * Stands in for the download environment and records what the engine reports through it, so that a
 * test can wait for an event and then check the record. Callbacks and readers share one mutex; a
 * log line or a completion also signals the condition variable on which the two waits sleep. The
 * readers return copies, so a test can examine them while more calls arrive.
 */
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "download/DownloadEnvironment.h"

namespace tarvo::test {

// A download environment for the engine's fault and retry tests: fixed settings (the retry
// count, the skipping of saved pictures and the naming scheme are the test's), every log line
// and status text kept, previews counted, and CompleteJob counted and waking the test.
class EngineRecorder : public DownloadEnvironment {
  public:
    // Upper limit for both waits: they return false after it, so a job that never ends fails the
    // test instead of hanging it.
    static constexpr std::chrono::seconds kGuard{30};

    explicit EngineRecorder(int retries = 0, bool skip = false, int format = 5)
        : retries_(retries), skip_(skip), format_(format) {}

    int SpeedLimit() override { return 0; }
    int SelectedThread() override { return 1; }
    bool UseSaveImg() override { return true; }
    int FileNameFormat() override { return format_; }
    bool UseGetWretchOrgPic() override { return false; }
    int RetryCount() override { return retries_; }
    bool SkipSavedPictures() override { return skip_; }
    void Log(const std::string& line) override {
        std::lock_guard lock(mutex_);
        logs_.push_back(line);
        changed_.notify_all();
    }
    // Wakes nobody, since neither wait looks at the status texts; a wait on them would need a
    // notify here.
    void Status(const std::string& text) override {
        std::lock_guard lock(mutex_);
        statuses_.push_back(text);
    }
    void PictureTitle(const std::string&) override {}
    void Preview(std::shared_ptr<const DecodedImage>) override {
        std::lock_guard lock(mutex_);
        ++previews_;
    }
    void StartButton(bool) override {}
    void ThreadRowAdded(int, std::shared_ptr<ThreadFigures>) override {}
    void ThreadRow(int, std::string, int) override {}
    void IdleTimerOff(int) override {}
    void Monitor(std::vector<std::string>) override {}
    void CompleteJob() override {
        std::lock_guard lock(mutex_);
        ++completions_;
        changed_.notify_all();
    }

    // The count is never reset, so after a first completion this returns true at once, also when a
    // second job is still running.
    bool WaitForCompletion() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kGuard, [&] { return completions_ > 0; });
    }
    // Waits until the log lines so far meet the condition.
    bool WaitForLogs(const std::function<bool(const std::vector<std::string>&)>& done) {
        // The condition runs with the mutex held: it must use the vector it is given, as calling
        // Logs() or Count() from it would lock the same mutex twice.
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kGuard, [&] { return done(logs_); });
    }
    std::vector<std::string> Logs() const {
        std::lock_guard lock(mutex_);
        return logs_;
    }
    // Counts whole-line matches only; a line that merely contains the text is not counted.
    int Count(const std::string& line) const {
        std::lock_guard lock(mutex_);
        return static_cast<int>(std::count(logs_.begin(), logs_.end(), line));
    }
    std::vector<std::string> Statuses() const {
        std::lock_guard lock(mutex_);
        return statuses_;
    }
    int Previews() const {
        std::lock_guard lock(mutex_);
        return previews_;
    }

  private:
    // The three settings are const, so the overrides read them without the lock.
    const int retries_;
    const bool skip_;
    const int format_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> logs_;
    std::vector<std::string> statuses_;
    int previews_ = 0;
    int completions_ = 0;
};

}  // namespace tarvo::test
