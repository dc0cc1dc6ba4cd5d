#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "download/DownloadEnvironment.h"
#include "download/DownloadJob.h"
#include "download/Extraction.h"
#include "download/SpeedLimit.h"
#include "web/RequestSetup.h"
#include "web/Retry.h"

namespace tarvo {

class HttpClient;
class HttpError;
class TPlugin;

// One download thread of a job: fetches its picture pages, extracts the picture addresses and
// titles, then downloads, checks, previews and saves every picture it found. Created by
// DownloadThreads::StartJob on the GUI thread, run on its own std::thread.
class TDownThread {
  public:
    // Reads SpeedLimitAtStart from the environment and copies the job's account, password,
    // target folder and run. The job must outlive the thread; the plugin and the environment
    // too.
    TDownThread(DownloadJob& job, TPlugin& plugin, DownloadEnvironment& env, WebContext context,
                int firstPage, int lastPage, std::string albumId);
    ~TDownThread();
    TDownThread(const TDownThread&) = delete;
    TDownThread& operator=(const TDownThread&) = delete;

    // The walk. Returns at once when FirstPage or LastPage is below 1 or AlbumId is empty.
    void Execute();

    // Fields, in their documented order. The window's IdleTimer and ListRow are reached
    // through the environment by ThreadNo; Active lives in Figures, which the timer shares.
    std::int32_t SpeedLimitAtStart = 0;
    std::shared_ptr<ThreadFigures> Figures;
    std::int32_t FirstPage = 0;
    std::int32_t LastPage = 0;
    std::string AlbumId;
    bool PicturePhase = false;
    // TotalBytes and StartTick, and what a continued measurement carries.
    TransferMeasurement Measurement;
    // SpeedKBps as shown: over about the last second of the thread's transfers.
    ShownSpeed Speed;
    std::int32_t ThreadNo = 0;
    std::int32_t PicturesDone = 0;
    std::int32_t PicturesTotal = 0;
    double BytesNow = 0;
    double SpeedKBps = 0;
    double ElapsedSec = 0;

  private:
    // What one walk keeps from phase to phase.
    struct Walk;
    void RunWalk();
    // The phases of the walk, in order.
    void SetUpClient(Walk& walk);
    void PostPassword(Walk& walk);
    // Each page's body, in page order (FollowPages or FetchPageRange), then the picture phase.
    std::vector<std::string> FetchPages(Walk& walk);
    // The pages FirstPage..LastPage, a page that must wait out a pause put aside while the pages
    // after it are fetched.
    std::vector<std::string> FetchPageRange(Walk& walk);
    // The picture pages that each name the next one (re_imgDl_page_next): from the first page on,
    // one after the other, until one names none, one visited before or the bound.
    std::vector<std::string> FollowPages(Walk& walk);
    // A picture page asked for by posting the password form (with its retries); a failure is
    // logged and counted, and `body` keeps what arrived.
    void PostPage(Walk& walk, const std::string& address, std::string& body);
    // A page that failed: its failure in the log, counted in the job's PagesFailed.
    void PageFailed(const HttpError& e);
    PageFinds ExtractPictures(Walk& walk, const std::vector<std::string>& pages);
    // False when a stop ended the picture loop.
    bool FetchPictures(Walk& walk, const PageFinds& finds);
    // A picture between its first request and its end (see FetchPictures).
    struct Picture;
    // Picture k up to its first request; none when it is filtered out, skipped as saved before,
    // or ended by its full-size variant.
    std::optional<Picture> BeginPicture(Walk& walk, const PageFinds& finds, std::size_t k);
    // Requests the picture; false when it must wait out a pause (its `due`), true when it ended.
    // last: no other picture of the thread is left after it.
    bool TryPicture(Walk& walk, Picture& picture, bool last);
    // why: the failure's own text (said in the log only with sayWhy); it is the reason the
    // picture's end report gives.
    void PictureFailed(bool sayWhy, const std::string& why = std::string());
    // The picture's end as the environment hears it (PictureEnded).
    void ReportPictureEnd(PictureEnd::Kind kind, const Picture& picture, std::string file,
                          std::string reason, std::size_t bytes);
    // Saves, checks and previews a picture that ended, with the bytes that arrived.
    void FinishPicture(Walk& walk, const Picture& picture, const std::string& buffer, bool failed,
                       bool lastPicture);
    // Skipping saved pictures: the picture's file is there from an earlier download, whole.
    bool SavedBefore(const Picture& picture);
    void SetPictureLimits(HttpClient& client);
    void EndWalk(bool stopped);
    // The further tries of a page or picture: the environment's count, the job's stop.
    RetryPolicy RetryPolicyOf();
    // A page or picture whose get asked for a pause: its pause line logged, and when it is due.
    std::chrono::steady_clock::time_point PauseUntil(const ResumingGet& get);
    // Waits until `due`; false when a stop ended the wait.
    bool WaitUntil(std::chrono::steady_clock::time_point due);

    void OnBegin(std::int64_t expected);
    void OnProgress(HttpClient& client, std::int64_t soFar);
    void OnEnd();
    void OnTick(HttpClient& client);
    bool StopsTransfer() const;
    std::unique_lock<std::mutex> Locked() const;

    DownloadJob& job_;
    TPlugin& plugin_;
    DownloadEnvironment& env_;
    WebContext context_;
    std::string account_;
    std::string password_;
    std::filesystem::path folder_;
    TemporaryJournal* temporaries_ = nullptr;
    PictureRecord* pictures_ = nullptr;
    std::shared_ptr<JobRun> run_;
    // Why the picture in hand failed (its end report's reason); set by PictureFailed.
    std::string failure_;
};

// Starts the threads of the program's jobs and keeps them until they have ended. One for the
// program, owned by the main window; the job record is the window's too.
class DownloadThreads {
  public:
    // context: the proxy and the Xuite base address (its reporter and cancel are not used).
    DownloadThreads(TPlugin& plugin, DownloadEnvironment& env, WebContext context);
    // Waits for every thread (see Wait).
    ~DownloadThreads();
    DownloadThreads(const DownloadThreads&) = delete;
    DownloadThreads& operator=(const DownloadThreads&) = delete;

    // Starts a job whose Account, AlbumNumber, Password, titles, PageCount and TargetFolder are
    // set: a new JobRun (no stop, no finished thread, its own lock, ThreadsStarted 1 or 2 by the
    // split of the pages), Downloading set, then the threads (1, h) and (h + 1, N); with
    // MostThreads 1 one thread (1, N).
    // Returns false and does nothing when PageCount is below 1. Runs on the GUI thread, also
    // from inside the environment's CompleteJob (the next queued album).
    bool StartJob(DownloadJob& job);

    // Joins every thread started so far, also those started meanwhile. Not from a download
    // thread, and not from the GUI thread while a CompleteJob hand-over may be waiting for it.
    void Wait();

    // True when no started thread is still running.
    bool Idle() const;

  private:
    struct Slot {
        std::unique_ptr<TDownThread> thread;
        std::thread runner;
        std::atomic<bool> done{false};
    };
    void ReapFinished();

    TPlugin& plugin_;
    DownloadEnvironment& env_;
    WebContext context_;
    mutable std::mutex mutex_;
    std::list<Slot> slots_;
};

}  // namespace tarvo
