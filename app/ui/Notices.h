#pragma once

#include <QColor>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <string>
#include <vector>

class QComboBox;
class QFrame;
class QMainWindow;
class QPlainTextEdit;
class QProgressBar;
class QWidget;

namespace tarvo {

// What the main window tells the user besides the log: the status line "StatusBar1" with its
// progress bar "ProgressBar1", the busy gauge "CGauge1", the hover hints in "MemoMessage" and the
// page controls' hints in "MemoMessageChd", the transient notice with its colour fade, and the
// pop-up notice in the corner of the desktop.
class Notices : public QObject {
    Q_OBJECT

  public:
    Notices(QMainWindow* window, QWidget* central);

    // The hint memos and the status line, made after the thread monitor so they lie over it.
    void BuildMemosAndStatus(QWidget* central);
    // The page controls whose hints show in the child hint memo while the pointer is on them, the
    // area around them (leaving it hides that memo) and the box whose hint shows on entering it.
    void SetPageHintControls(std::vector<QWidget*> controls, QFrame* area, QComboBox* enterBox);
    // Hints are read from every mouse move of the application from now on.
    void WatchPointer();

    // The control's hint (a tool button also shows it as its tool tip).
    void SetHint(QWidget* w, const QString& hint);
    QString HintOf(const QWidget* w) const;
    // Hides both hint memos (the hover-hint memo not while it shows a transient notice).
    void HideHints();

    void SetStatusText(const QString& text);
    void SetStatus(const std::string& big5);
    QString StatusText() const;
    // Shows the notice in the hint memo with the colour fade; returns when it has ended.
    void ShowNotice(const QString& text);
    // Colour fade on a memo, from the log's green to a deeper green.
    void Fade(QWidget* target);
    void StartBusyGauge();
    void StopBusyGauge(bool keepVisible = false);
    // One tick of the busy gauge's timer (every second while it runs).
    void BusyGaugeTick();
    // A new transfer starts: the gauge counts from zero again.
    void RestartGaugeCount() { busyCounter_ = 0; }
    // The pop-up notice in the lower right of the desktop; returns when it has gone.
    void ShowPopupNotice(const QString& text, int displayMs, bool showCaption, QColor colour,
                         Qt::Alignment alignment);
    void SetPopupNoticePresenter(std::function<void(const QString&)> present) {
        popupPresenter_ = std::move(present);
    }
    QProgressBar* Progress() const { return ProgressBar1; }
    QPlainTextEdit* HintMemo() const { return MemoMessage; }
    QPlainTextEdit* ChildHintMemo() const { return MemoMessageChd; }

    // Scales the waits made on purpose (the fade and pause of the notice, the update check's
    // last pause); 1 is as designed.
    void SetPauseScale(double scale) { pauseScale_ = scale; }
    int Paced(int ms) const { return static_cast<int>(ms * pauseScale_); }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // The hinted control placed directly on the window under the point, or nullptr.
    QWidget* HoverHintControl(const QPoint& globalPos) const;
    // Shows the owner's hint in the memo, unless the owner's hint has had its time already.
    void ShowHintIn(QPlainTextEdit* memo, const QString& hint, QWidget* owner);
    // A hint has been up for its time: it goes, and stays away while the pointer is on its control.
    void HintTimeUp();

    QMainWindow* window_;
    QWidget* central_;
    std::vector<QWidget*> pageHintControls_;
    QFrame* pageHintArea_ = nullptr;
    QComboBox* enterHintBox_ = nullptr;
    bool noticeShowing_ = false;
    double pauseScale_ = 1.0;
    QTimer* hintTimer_ = nullptr;
    QWidget* hintOwner_ = nullptr;      // the control whose hint is shown
    QWidget* hintDismissed_ = nullptr;  // the control whose hint has had its time
    int busyCounter_ = 0;
    QTimer busyTimer_;
    std::function<void(const QString&)> popupPresenter_;
    QProgressBar* CGauge1 = nullptr;
    QPlainTextEdit* MemoMessage = nullptr;
    QPlainTextEdit* MemoMessageChd = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
};

}  // namespace tarvo
