#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tarvo {

// The download of one album. One record, owned by the main window and reused by every job.
// The window writes the texts, PageCount, QueuedAtStart and TargetFolder before it starts the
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
    // 1 or 2; 1 before the first job. Written only by StartJob.
    std::atomic<std::int32_t> ThreadsStarted{1};
    // Threads of the job that have ended; written under DownloadLock.
    std::atomic<std::int32_t> ThreadsFinished{0};
    // The cancel command; cleared at the job's start and by its last thread at the end.
    std::atomic<bool> StopRequested{false};
    // From the start of the threads to the end of the last one (cleared by the last thread).
    std::atomic<bool> Downloading{false};
    // The job's lock; every job gets a new one, so a thread of an earlier job keeps its own.
    std::shared_ptr<std::mutex> DownloadLock;
    // Where the pictures are written, each by its full path (see PrepareTargetFolder). The
    // process's current folder is never changed. Empty: the current folder when the job started.
    std::filesystem::path TargetFolder;
};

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
