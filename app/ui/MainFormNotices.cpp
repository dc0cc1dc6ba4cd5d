// Hover hints, child hints, the transient notice and its fade, the busy gauge, the thread
// monitor modes, the tips box and the pop-up notice.

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEventLoop>
#include <QFrame>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <algorithm>

#include "ui/BlockingCall.h"
#include "app/ui/MainForm.h"
#include "app/ui/MsgForm.h"
#include "ui/Prompts.h"

namespace {

// Shows the hover hints and notices of the main window, fades them, and runs the busy gauge and
// the thread monitor. Mouse events reach eventFilter, which finds the control under the pointer
// and passes its stored hint to ShowHintIn; HintTimeUp takes the hint away again. Hints and
// notices share MemoMessage, so noticeShowing_ keeps the hint code away from it while a notice is
// up. Fade handles events between its steps, so other handlers can run in the middle of a notice.
constexpr const char* kHintProperty = "tarvoHint";
const QColor kSilver(0xC0, 0xC0, 0xC0);
const QColor kSkyBlue(0xA6, 0xCA, 0xF0);

void SetMemoColour(QPlainTextEdit* memo, QColor colour) {
    QPalette p = memo->palette();
    p.setColor(QPalette::Base, colour);
    memo->setPalette(p);
}

}  // namespace

// The hint is stored as a property on the widget, where eventFilter reads it through HintOf. Tool
// buttons get a Qt tooltip as well, because HoverHintControl does not pick them.
void TTarvoForm::SetHint(QWidget* w, const QString& hint) {
    w->setProperty(kHintProperty, hint);
    if (qobject_cast<QToolButton*>(w) != nullptr) {
        // Without a save folder its button still says what it is for.
        w->setToolTip(w == SpBtnFileSaveTo && hint.isEmpty()
                          ? QStringLiteral("請選擇預設的存檔資料夾")
                          : hint);
    }
}

QString TTarvoForm::HintOf(const QWidget* w) const {
    return w->property(kHintProperty).toString();
}

void TTarvoForm::ShowHintIn(QPlainTextEdit* memo, const QString& hint, QWidget* owner) {
    if (owner == hintDismissed_)
        return;
    // Must be worked out before show(), which makes the memo visible. Mouse moves call this again
    // and again, so the timer starts only for a new owner or a hidden memo; otherwise a moving
    // pointer would keep putting off the end of the hint.
    const bool fresh = !memo->isVisible() || owner != hintOwner_;
    memo->show();
    memo->raise();
    if (memo->toPlainText() != hint)
        memo->setPlainText(hint);
    if (fresh) {
        hintOwner_ = owner;
        hintTimer_->start();
    }
}

void TTarvoForm::HideHints() {
    if (!noticeShowing_)
        MemoMessage->hide();
    MemoMessageChd->hide();
    hintTimer_->stop();
}

void TTarvoForm::HintTimeUp() {
    // A notice owns MemoMessage until it is done, so only the child memo goes. Otherwise the owner
    // is remembered as dismissed, and ShowHintIn refuses it until eventFilter clears that.
    if (noticeShowing_) {
        MemoMessageChd->hide();
        return;
    }
    HideHints();
    hintDismissed_ = hintOwner_;
}

QWidget* TTarvoForm::HoverHintControl(const QPoint& globalPos) const {
    QWidget* central = centralWidget();
    const QPoint at = central->mapFromGlobal(globalPos);
    // Direct children only, topmost first: controls inside tab pages are not found.
    QWidget* found = nullptr;
    const QObjectList& kids = central->children();
    // Later siblings are drawn on top, so the walk goes backwards and stops at the first hit. If
    // that one is no line edit, combo box or check box there is no hint, even if such a control
    // lies beneath it.
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) {
        auto* w = qobject_cast<QWidget*>(*it);
        if (w && w->isVisible() && w->geometry().contains(at)) {
            found = w;
            break;
        }
    }
    const bool hinted =
        found && (qobject_cast<QLineEdit*>(found) || qobject_cast<QComboBox*>(found) ||
                  qobject_cast<QCheckBox*>(found));
    return hinted ? found : nullptr;
}

bool TTarvoForm::eventFilter(QObject* watched, QEvent* event) {
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget == nullptr || widget->window() != this)
        return QMainWindow::eventFilter(watched, event);

    switch (event->type()) {
        case QEvent::MouseMove: {
            const QPoint at = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
            // During a notice nothing counts as hovered, so a move cannot put a hint into the
            // shared memo.
            QWidget* hovered = noticeShowing_ ? nullptr : HoverHintControl(at);
            QWidget* child = (widget == EditQueueID || widget == EditQueueBeg ||
                              widget == EditQueueEnd || widget == EditLimitSpeed)
                                 ? widget
                                 : nullptr;
            // A hint that had its time comes back once the pointer is on another control.
            if ((hovered ? hovered : child) != hintDismissed_)
                hintDismissed_ = nullptr;
            if (!noticeShowing_) {
                if (hovered)
                    ShowHintIn(MemoMessage, HintOf(hovered), hovered);
                else
                    MemoMessage->hide();
            }
            if (child)
                ShowHintIn(MemoMessageChd, HintOf(child), child);
            else if (widget == ShapeQueue)
                MemoMessageChd->hide();
            break;
        }
        case QEvent::Enter:
            if (widget == ComboBoxProxy) {
                hintDismissed_ = nullptr;
                ShowHintIn(MemoMessageChd, HintOf(ComboBoxProxy), ComboBoxProxy);
            }
            if (widget == ListViewThreadList && autoHide_) {
                MemoThreadinfo->show();
                Fade(MemoThreadinfo);
            }
            break;
        case QEvent::Leave:
            if (widget == ComboBoxProxy)
                MemoMessageChd->hide();
            if (widget == ListViewThreadList && autoHide_)
                MemoThreadinfo->hide();
            // The pointer has left the window: no hint stays behind over the log or the monitor.
            if (widget == this) {
                HideHints();
                hintDismissed_ = nullptr;
            }
            break;
        case QEvent::WindowDeactivate:
            if (widget == this)
                HideHints();
            break;
        case QEvent::KeyRelease:
            if (widget == EditLimitSpeed)
                EditLimitSpeedKeyUp();
            break;
        case QEvent::MouseButtonDblClick:
            // Mouse events over the text go to the memo's viewport, not to the memo itself.
            if (widget == Memo1->viewport()) {
                // After the memo has made its own selection.
                QMetaObject::invokeMethod(
                    this, [this] { Memo1DblClick(); }, Qt::QueuedConnection);
            }
            break;
        default:
            break;
    }
    return QMainWindow::eventFilter(watched, event);
}

void TTarvoForm::Fade(QWidget* target) {
    auto* memo = qobject_cast<QPlainTextEdit*>(target);
    // 99 steps take the colour from (192, 220, 192) to (94, 220, 94), at 10 ms a step before
    // Paced, and the call returns only after the last. repaint draws at once, so each colour is on
    // screen before the sleep.
    for (int i = 0; i <= 98; ++i) {
        const QColor colour(192 - i, 220, 192 - i);
        if (memo) {
            SetMemoColour(memo, colour);
        } else {
            QPalette p = target->palette();
            p.setColor(QPalette::Window, colour);
            target->setPalette(p);
        }
        target->repaint();
        QThread::msleep(Paced(10));
        QCoreApplication::processEvents();
    }
}

void TTarvoForm::ShowNotice(const QString& text) {
    // Set before Fade can handle an event, and cleared only after the memo is hidden, so no hint
    // writes into the notice. The fade leaves the memo green, hence the return to silver for later
    // hints.
    noticeShowing_ = true;
    MemoMessage->show();
    MemoMessage->raise();
    MemoMessage->clear();
    MemoMessage->setPlainText(text);
    Fade(MemoMessage);
    tarvo::PauseKeepingPaint(Paced(1000));
    SetMemoColour(MemoMessage, kSilver);
    MemoMessage->hide();
    noticeShowing_ = false;
}

void TTarvoForm::StartBusyGauge() {
    busyTimer_.start();
    CGauge1->show();
}

void TTarvoForm::BusyGaugeTick() {
    ++busyCounter_;
    // The counter runs on past the end while the gauge stays full: with a maximum of 100, tick 130
    // still shows 100.
    CGauge1->setValue(std::min(busyCounter_, CGauge1->maximum()));
}

// The counter is reset here and not in StartBusyGauge, so a start without a stop goes on from the
// old value. keepVisible leaves the gauge on screen, empty.
void TTarvoForm::StopBusyGauge(bool keepVisible) {
    busyTimer_.stop();
    busyCounter_ = 0;
    CGauge1->setValue(0);
    if (!keepVisible)
        CGauge1->hide();
}

void TTarvoForm::N13Click() {
    // Each of the two monitor modes disables the other's menu item, so the active one has to be
    // switched off before the other can be chosen.
    if (N13->isChecked()) {
        SetMemoColour(MemoThreadinfo, kSkyBlue);
        MemoThreadinfo->show();
        N14->setChecked(false);
        N14->setEnabled(false);
    } else {
        MemoThreadinfo->hide();
        N14->setEnabled(true);
    }
}

void TTarvoForm::N14Click() {
    if (N14->isChecked()) {
        autoHide_ = true;
        MemoThreadinfo->hide();
        N13->setChecked(false);
        N13->setEnabled(false);
    } else {
        autoHide_ = false;
        N13->setEnabled(true);
    }
}

void TTarvoForm::ThreadMonitorOff() {
    // autoHide_ is left as it is, so in that mode the monitor returns the next time the pointer
    // enters the thread list.
    MemoThreadinfo->hide();
    N14->setEnabled(true);
    N13->setChecked(false);
}

void TTarvoForm::N39Click() {
    const QString tips =
        QStringLiteral("囧:  滑鼠雙擊URL會呼叫瀏覽器開啟此連結\n\n\n") +
        QStringLiteral("囧:  右下角切換頁籤可以找到限制速度及proxy設定選項\n\n\n") +
        QStringLiteral("囧:  (危險)我的最愛管理器中,按下「關閉全部」按鈕會移除所有書籤\n\n\n") +
        QStringLiteral("囧:  PIXNET相簿帳號必須輸入內部ID, 檢視原始碼->搜尋「 cat= 」\n\n\n");
    prompts_.Message(this, QStringLiteral("Tarvo"), tips);
}

void TTarvoForm::AboutClick() {
    prompts_.Message(this, QStringLiteral("關於 Tarvo"),
                     QStringLiteral("Tarvo ver.%1\n網路相簿下載器\n\n"
                                    "輸入相簿網站的帳號，讀取相簿列表，選取相簿後開始下載。\n"
                                    "網站的讀法寫在 plugin.ini 中。\n\nQt %2")
                         .arg(QLatin1String(kVersion), QLatin1String(qVersion())));
}

void TTarvoForm::ShowPopupNotice(const QString& text, int displayMs, bool showCaption,
                                 QColor colour, Qt::Alignment alignment) {
    // A presenter that has been set replaces the window and gets the text alone; time, caption,
    // colour and alignment are then unused.
    if (popupPresenter_) {
        popupPresenter_(text);
        return;
    }
    TMsgForm notice(this);
    notice.ShowMessage(text, displayMs, showCaption, colour, alignment);
}
