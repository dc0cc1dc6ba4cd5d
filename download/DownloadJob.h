#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tarvo {

class PictureRecord;
class TemporaryJournal;

// What the threads of one started job share. Every job gets a new one and each of its threads
// holds it, so a stop, a count or the lock of an ended job never reaches the next job.
struct JobRun {
    // 1 or 2, by the split of the pages.
    std::int32_t ThreadsStarted = 1;
    // Threads of the job that have ended; written under DownloadLock.
    std::atomic<std::int32_t> ThreadsFinished{0};
    // The cancel command of this job.
    std::atomic<bool> StopRequested{false};
    // The job's lock: the short reporting sections and the count of finished threads.
    std::mutex DownloadLock;
    // What the job did, for the texts the user reads at its end: the picture addresses its
    // threads found, and the pictures that could not be fetched or were no JPEG picture.
    std::atomic<std::int32_t> PicturesFound{0};
    std::atomic<std::int32_t> PicturesFailed{0};
    // The picture addresses the threads' pages listed, and those whose turn has ended (fetched,
    // failed or passed over), for the progress of the album while it runs.
    std::atomic<std::int32_t> PicturesListed{0};
    std::atomic<std::int32_t> PicturesEnded{0};
    // Pictures fetched whole that could be written under neither name.
    std::atomic<std::int32_t> PicturesNotSaved{0};
    // Picture pages that could not be fetched (their pictures were never listed).
    std::atomic<std::int32_t> PagesFailed{0};
    // Pictures whose file was there already and that were not fetched again (they count as done).
    std::atomic<std::int32_t> PicturesSkipped{0};
    // Pictures that failed or were stopped and whose bytes so far were written under their name
    // (where no file of it was): left partial, recorded as such.
    std::atomic<std::int32_t> PicturesPartial{0};

    explicit JobRun(std::int32_t threads) : ThreadsStarted(threads) {}
};

// The download of one album. One record, owned by the program state and reused by every job.
// The job set-up writes the texts, PageCount, QueuedAtStart and TargetFolder before it starts the
// threads (DownloadThreads::StartJob); the threads copy what they need when they are created.
// Texts are Big5.
struct DownloadJob {
    std::string Account;
    std::string AlbumNumber;
    std::string Password;  // empty: the album has none
    std::string AlbumTitle;
    std::u16string AlbumTitleWide;  // only with CreateDirWithWCSTR
    std::int32_t PageCount = 0;
    std::int32_t QueuedAtStart = 0;
    // The most threads the job's pages are split between: 2 (the split of SplitPages), or 1 (one
    // thread walks every page). Set by whoever owns the record; the set-up leaves it alone.
    std::int32_t MostThreads = 2;
    // ThreadsStarted of the most recent job; 1 before the first job. Written only by StartJob.
    std::atomic<std::int32_t> ThreadsStarted{1};
    // From the start of the threads to the end of the last one (cleared by the last thread).
    std::atomic<bool> Downloading{false};
    // The most recent job's shared figures (GUI thread; the threads hold their own reference).
    std::shared_ptr<JobRun> Run;
    // Where the pictures are written, each by its full path (see PrepareTargetFolder). The
    // process's current folder is never changed. Empty: the current folder when the job started.
    std::filesystem::path TargetFolder;
    // Where the pictures' temporary files are named while they are written (the program's
    // journal; none: not named). Set once by the program state.
    TemporaryJournal* Temporaries = nullptr;
    // Which picture files were written whole and which were left partial (none: not recorded,
    // and files are judged by their bytes alone). Set once by the program state.
    PictureRecord* Pictures = nullptr;

    // The cancel command: stops the running job. Does nothing once it has ended, and never
    // reaches a job started later.
    void RequestStop() {
        if (Run && Downloading.load())
            Run->StopRequested.store(true);
    }
    // True while the running job has been asked to stop.
    bool StopRequested() const { return Run && Downloading.load() && Run->StopRequested.load(); }
};

// How a job ended, in the words the status line, the tray hint and the pop-up notice use.
enum class JobEndKind {
    Done,        // every picture found was fetched
    Cancelled,   // a stop ended the job
    SomeFailed,  // some pictures could not be fetched
    AllFailed,   // no picture could be fetched
    NoPictures,  // the album's pages showed no picture
};
struct JobEnd {
    JobEndKind kind = JobEndKind::Done;
    int found = 0;
    int failed = 0;
    int skipped = 0;  // found, but saved before and not fetched again
    int partial = 0;  // failed or stopped, their bytes so far written under their names
};
JobEnd SummariseJob(const JobRun& run);
// True when the album's walk ended with all of it downloaded: not stopped, every picture page
// fetched, at least one picture, none failed and none left unsaved. Only such an album counts as
// downloaded in the history.
bool AlbumComplete(const JobRun& run);

// How far a running album has come: pictures whose turn has ended, pictures listed so far (the
// second thread's pages may add to it), pictures failed.
struct JobProgress {
    int done = 0;
    int total = 0;
    int failed = 0;
    bool operator==(const JobProgress&) const = default;
};
JobProgress ProgressOf(const JobRun& run);
// The seconds an album has left at its rate so far (the pictures ended in elapsedMs since its
// start), rounded up: nullopt while too little is known (fewer than 2 pictures ended, under 2
// seconds gone, no count of pictures yet) and once every picture has ended.
std::optional<int> SecondsLeft(const JobProgress& progress, std::int64_t elapsedMs);
// "45 秒", "1 分 20 秒", "2 小時 5 分" (Big5).
std::string DurationText(int seconds);
// The status line of a running album (Big5): "批次 2/5，圖片 12/40，約剩 1 分 20 秒". The batch
// part only in a batch (batchPosition > 0), the estimate only when there is one; empty while the
// album's pictures are not counted yet.
std::string ProgressLine(int batchPosition, int batchSize, const JobProgress& progress,
                         std::optional<int> secondsLeft);
// The line that ends the pop-up notice and stands in the status line (Big5). mayNeedPassword:
// the album showed no picture, was opened without a password, and the site section posts
// album passwords.
std::string JobEndText(const JobEnd& end, bool mayNeedPassword);
// The tray hint's prefix, before "account:title" (Big5).
std::string JobEndTrayPrefix(const JobEnd& end);

// Pages of one thread.
struct PageRange {
    int firstPage = 1;
    int lastPage = 1;
    bool operator==(const PageRange&) const = default;
};

// The split of an album of pageCount pages between its threads: 1 page gives one thread with
// page 1; N >= 2 gives {1, N/2} and {N/2 + 1, N}. Below 1: no thread.
std::vector<PageRange> SplitPages(int pageCount);

}  // namespace tarvo
