#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "download/DownloadJob.h"
#include "image/Image.h"

namespace tarvo {

// The figures of one download thread that the window's idle timer reads. Active is set by the
// thread at every transfer progress event; the timer (every 2000 ms) shows "0 KBps" on the
// thread's row when it finds Active false, and then clears it.
struct ThreadFigures {
    int threadNo = 0;
    std::atomic<bool> Active{false};
};

// How one picture's turn ended, for a front end that lists the pictures (Big5 texts).
struct PictureEnd {
    enum class Kind {
        Saved,    // fetched whole (and written, when saving is on)
        Skipped,  // saved whole before and not fetched again
        Failed,   // not fetched, stopped, no picture, or written under neither name
    };
    Kind kind = Kind::Saved;
    int threadNo = 1;
    int number = 0;       // the picture's number within its thread (from 0)
    std::string address;  // as fetched
    std::string file;     // the name written in the target folder; empty: none
    std::string reason;   // for a failed picture
    std::size_t bytes = 0;
};

// What the download threads need from the window. Every member is called from a download
// thread (never from the GUI thread), possibly from two threads at once. The window hands each
// report over to the GUI thread and applies the reports of one thread in the order they were
// made. The settings are read each time they are needed and must be safe to read from any
// thread (copies the GUI thread keeps current). All texts are Big5.
class DownloadEnvironment {
  public:
    virtual ~DownloadEnvironment() = default;

    // ---- live settings ----
    // The speed box value in KBps (0: no limit).
    virtual int SpeedLimit() = 0;
    // The thread number whose figures the thread monitor follows (1 at start-up).
    virtual int SelectedThread() = 0;
    virtual bool UseSaveImg() = 0;
    virtual int FileNameFormat() = 0;
    virtual bool UseGetWretchOrgPic() = 0;
    // The shortest time between two preview pictures of one thread: pictures that arrive faster
    // are checked but not decoded for the preview (the last picture of a thread always is).
    // 0: every picture; below 0: none (no preview is shown).
    virtual int PreviewIntervalMs() { return 0; }
    // Further tries of a picture or album page that failed transiently (0: none).
    virtual int RetryCount() { return 0; }
    // A picture whose file is there already with a size above zero is not fetched again.
    virtual bool SkipSavedPictures() { return false; }

    // ---- reports ----
    // A line for the log memo.
    virtual void Log(const std::string& line) = 0;
    // The status line text (empty: clear it).
    virtual void Status(const std::string& text) = 0;
    // The picture-title label.
    virtual void PictureTitle(const std::string& title) = 0;
    // The preview image: a picture that passed the JPEG check.
    virtual void Preview(std::shared_ptr<const DecodedImage> image) = 0;
    // The start button.
    virtual void StartButton(bool enabled) = 0;
    // A thread started: add its row (caption empty, sub-item threadNo, row picture 2) and start
    // the thread's 2000 ms idle timer, which reads and clears figures->Active.
    virtual void ThreadRowAdded(int threadNo, std::shared_ptr<ThreadFigures> figures) = 0;
    // The thread's row: caption (the speed text or "0 KBps"; empty: keep the caption) and row
    // picture (2 transferring, 3 transfer ended, 4 completed; -1: keep the picture). The row's
    // sub-item stays threadNo.
    virtual void ThreadRow(int threadNo, std::string caption, int pictureIndex) = 0;
    // The thread's walk ended: stop its idle timer.
    virtual void IdleTimerOff(int threadNo) = 0;
    // The whole new content of the thread monitor, one entry per line.
    virtual void Monitor(std::vector<std::string> lines) = 0;
    // A picture's turn ended: how far the album has come.
    virtual void Progress(JobProgress progress) { (void)progress; }
    // A picture's turn ended: how (called before Progress of the same turn).
    virtual void PictureEnded(const PictureEnd& end) { (void)end; }
    // The last thread of a job has ended (Downloading already cleared): run the job completion
    // on the GUI thread and return when it has run. It may start the next job.
    virtual void CompleteJob() = 0;
};

// The environment of a front end without a window (a command line, a benchmark): every report
// that only a window shows is dropped; the settings, the picture and progress reports and the
// completion are left to it.
class WindowlessEnvironment : public DownloadEnvironment {
  public:
    // Nothing to show a preview in: no picture is decoded for one.
    int PreviewIntervalMs() override { return -1; }
    void Log(const std::string&) override {}
    void Status(const std::string&) override {}
    void PictureTitle(const std::string&) override {}
    void Preview(std::shared_ptr<const DecodedImage>) override {}
    void StartButton(bool) override {}
    void ThreadRowAdded(int, std::shared_ptr<ThreadFigures>) override {}
    void ThreadRow(int, std::string, int) override {}
    void IdleTimerOff(int) override {}
    void Monitor(std::vector<std::string>) override {}
};

}  // namespace tarvo
