#pragma once

#include <QTimer>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "download/DownloadEnvironment.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class TTarvoForm;

namespace tarvo {

// The window's side of the download threads: every report is posted to the GUI thread (the
// reports of one thread keep their order), and the settings the threads read are atomic copies
// the window keeps current.
class FormDownloadEnvironment final : public DownloadEnvironment {
  public:
    struct Widgets {
        QLabel* title;
        QLabel* preview;
        QToolButton* startButton;
        QTreeWidget* threads;
        QPlainTextEdit* monitor;
        QLineEdit* speed;
    };

    FormDownloadEnvironment(TTarvoForm* form, Widgets widgets);
    ~FormDownloadEnvironment() override;

    // Copies the settings the threads read (GUI thread).
    void SyncSettings(TTarvoForm& form);
    // Removes the thread rows and stops their idle timers (GUI thread).
    void ClearRows();
    // The window is going away: reports are dropped and the completion is not handed over.
    void Detach();

    int SpeedLimit() override { return speedLimit_; }
    int SelectedThread() override { return selectedThread_; }
    bool UseSaveImg() override { return useSaveImg_; }
    int FileNameFormat() override { return fileNameFormat_; }
    bool UseGetWretchOrgPic() override { return useWretchOrgPic_; }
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

    TTarvoForm* form_;
    Widgets w_;
    std::mutex pendingMutex_;
    std::map<int, PendingRow> pendingRows_;
    std::vector<std::string> pendingMonitor_;
    bool monitorPosted_ = false;
    std::atomic<bool> detached_{false};
    std::atomic<int> speedLimit_{0};
    std::atomic<int> selectedThread_{1};
    std::atomic<bool> useSaveImg_{true};
    std::atomic<int> fileNameFormat_{0};
    std::atomic<bool> useWretchOrgPic_{false};
    std::map<int, Row> rows_;  // GUI thread only
};

}  // namespace tarvo
