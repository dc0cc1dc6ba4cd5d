#pragma once

#include <QTimer>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "download/DownloadEnvironment.h"
#include "download/LiveSettings.h"
#include "ui/GuiQueue.h"

class QLabel;
class QObject;
class QPlainTextEdit;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace tarvo {

struct IconLists;

// The window's side of the download threads: every report goes through a GuiQueue to the GUI
// thread, which applies them in order (the reports of one thread keep their order), at most
// kReportsPerTurn at a turn, consecutive log lines at once; the settings the threads read are the
// program state's live settings.
class FormDownloadEnvironment final : public DownloadEnvironment {
  public:
    struct Widgets {
        QLabel* title;
        QLabel* preview;
        QToolButton* startButton;
        QTreeWidget* threads;
        QPlainTextEdit* monitor;
    };

    // Where the reports that are not the download panel's go (GUI thread; Big5 texts).
    struct Outlets {
        std::function<void(const std::vector<std::string>& lines)> logLines;
        std::function<void(const std::string& text)> status;
        // The job's completion; the last thread waits until it has run.
        std::function<void()> completeJob;
        // How far the running album has come (the newest figures when several wait).
        std::function<void(const JobProgress& progress)> progress;
    };

    // Reports applied at one turn of the GUI thread's event loop; the rest wait for the next.
    static constexpr int kReportsPerTurn = GuiQueue::kPerTurn;

    // Reports are applied on the GUI thread of context.
    FormDownloadEnvironment(QObject* context, const LiveSettings& settings, Widgets widgets,
                            const IconLists& icons, Outlets outlets);
    ~FormDownloadEnvironment() override;

    // Removes the thread rows and stops their idle timers (GUI thread).
    void ClearRows();
    // The window is going away: reports are dropped and the completion is not handed over.
    void Detach();

    int SpeedLimit() override { return settings_.SpeedLimit(); }
    int SelectedThread() override { return settings_.SelectedThread(); }
    bool UseSaveImg() override { return settings_.UseSaveImg(); }
    int FileNameFormat() override { return settings_.FileNameFormat(); }
    bool UseGetWretchOrgPic() override { return settings_.UseGetWretchOrgPic(); }
    int RetryCount() override { return settings_.RetryCount(); }
    bool SkipSavedPictures() override { return settings_.SkipSavedPictures(); }
    // The preview box shows at most about ten pictures a second per thread.
    int PreviewIntervalMs() override { return 100; }

    void Log(const std::string& line) override;
    void Status(const std::string& text) override;
    void PictureTitle(const std::string& title) override;
    void Preview(std::shared_ptr<const DecodedImage> image) override;
    void StartButton(bool enabled) override;
    void ThreadRowAdded(int threadNo, std::shared_ptr<ThreadFigures> figures) override;
    void ThreadRow(int threadNo, std::string caption, int pictureIndex) override;
    void IdleTimerOff(int threadNo) override;
    void Monitor(std::vector<std::string> lines) override;
    void Progress(JobProgress progress) override;
    void CompleteJob() override;

  private:
    struct Row {
        QTreeWidgetItem* item = nullptr;
        std::unique_ptr<QTimer> timer;
    };
    template <typename F>
    void Post(F&& apply);
    void SetRowPicture(Row& row, int index);

    // Row and monitor updates come once per received block; only the newest state of each is
    // worth showing, so at most one update of each kind waits for the GUI thread at a time.
    struct PendingRow {
        std::string caption;
        int picture = -1;
        bool posted = false;
    };
    void ApplyPendingRow(int threadNo);
    void ApplyPendingMonitor();
    void ApplyPendingProgress();

    QObject* context_;
    Widgets w_;
    const IconLists& icons_;
    Outlets outlets_;
    GuiQueue queue_;
    std::mutex pendingMutex_;
    std::map<int, PendingRow> pendingRows_;
    std::vector<std::string> pendingMonitor_;
    bool monitorPosted_ = false;
    JobProgress pendingProgress_;
    bool progressPosted_ = false;
    std::atomic<bool> detached_{false};
    std::mutex completionMutex_;
    std::condition_variable completionDone_;
    const LiveSettings& settings_;
    std::map<int, Row> rows_;  // GUI thread only
};

}  // namespace tarvo
