#pragma once

#include <QObject>
#include <QSize>
#include <functional>
#include <memory>

#include "app/ui/DownloadReports.h"

class QAction;
class QLabel;
class QPlainTextEdit;
class QToolButton;
class QTreeWidget;
class QWidget;

namespace tarvo {

class LiveSettings;
class ShapeFrame;
struct DecodedImage;
struct StyleSettings;

// The download panel: the thread list "ListViewThreadList" (the thread chosen there is the one
// the monitor follows), the picture box "Image2" in its frame, the picture title "Label1" and the
// thread monitor "MemoThreadinfo" with its two modes (always shown, or shown while the pointer is
// on the thread list).
class DownloadPanel : public QObject {
    Q_OBJECT

  public:
    // The thread list goes on its tab page, the picture box and title on the window.
    DownloadPanel(QWidget* threadPage, QWidget* central, LiveSettings& live);

    // The monitor, made after the busy gauge so that it lies over the log.
    void BuildMonitor(QWidget* central);
    // The view menu's two monitor modes; fade plays the colour fade on the monitor.
    void SetMonitorModes(QAction* always, QAction* autoHide, std::function<void(QWidget*)> fade);
    // Hides the monitor and leaves both modes unmarked.
    void MonitorOff();
    // The board reader's picture in the picture box (none: the box is emptied).
    void ShowPicture(const std::shared_ptr<DecodedImage>& image);
    QSize PictureSize() const { return pictureSize_; }
    // The text under the picture title.
    void SetTitle(const QString& text);
    void ApplyStyle(const StyleSettings& style);

    // The widgets the download threads' reports go to.
    FormDownloadEnvironment::Widgets ReportWidgets(QToolButton* startButton) const;
    QPlainTextEdit* Monitor() const { return MemoThreadinfo; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void AlwaysClicked();
    void AutoHideClicked();
    void ThreadChosen();

    LiveSettings& live_;
    QAction* always_ = nullptr;
    QAction* autoHide_ = nullptr;
    bool hidesItself_ = false;
    std::function<void(QWidget*)> fade_;
    QSize pictureSize_;
    QTreeWidget* ListViewThreadList = nullptr;
    ShapeFrame* ShapeImageView = nullptr;
    QLabel* Image2 = nullptr;
    QLabel* Label1 = nullptr;
    QPlainTextEdit* MemoThreadinfo = nullptr;
};

}  // namespace tarvo
