#include "app/ui/Notices.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLineEdit>
#include <QMainWindow>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QStatusBar>
#include <QThread>
#include <QToolButton>
#include <algorithm>

#include "app/ui/Controls.h"
#include "app/ui/MsgForm.h"
#include "ui/BlockingCall.h"
#include "ui/QtText.h"

namespace tarvo {

namespace {

constexpr const char* kHintProperty = "tarvoHint";
constexpr int kStatusHeight = 19;
// How long a hint memo stays up while the pointer rests on its control.
constexpr int kHintTimeMs = 5000;
const QColor kSilver(0xC0, 0xC0, 0xC0);

void SetMemoColour(QPlainTextEdit* memo, QColor colour) {
    QPalette p = memo->palette();
    p.setColor(QPalette::Base, colour);
    memo->setPalette(p);
}

}  // namespace

Notices::Notices(QMainWindow* window, QWidget* central)
    : QObject(window), window_(window), central_(central) {
    CGauge1 = Make<QProgressBar>(central, "CGauge1", QRect(256, 308, 257, 17));
    CGauge1->setRange(0, 40);
    CGauge1->setValue(0);
    CGauge1->setTextVisible(false);
    QPalette p = CGauge1->palette();
    p.setColor(QPalette::Highlight, Qt::white);
    p.setColor(QPalette::Base, kSilver);
    CGauge1->setPalette(p);
    CGauge1->hide();
    connect(&busyTimer_, &QTimer::timeout, this, [this] { BusyGaugeTick(); });
    busyTimer_.setInterval(1000);
}

void Notices::BuildMemosAndStatus(QWidget* central) {
    MemoMessage = MakeNoticeMemo(central, "MemoMessage", QRect(270, 80, 161, 97), kSilver);
    MemoMessage->hide();
    MemoMessageChd = MakeNoticeMemo(central, "MemoMessageChd", QRect(270, 80, 161, 97), kSilver);
    MemoMessageChd->hide();
    hintTimer_ = new QTimer(window_);
    hintTimer_->setObjectName(QStringLiteral("TimerHint"));
    hintTimer_->setSingleShot(true);
    hintTimer_->setInterval(kHintTimeMs);
    connect(hintTimer_, &QTimer::timeout, this, [this] { HintTimeUp(); });

    auto* status = new QStatusBar(window_);
    status->setObjectName(QStringLiteral("StatusBar1"));
    status->setSizeGripEnabled(false);
    status->setFixedHeight(kStatusHeight);
    window_->setStatusBar(status);
    ProgressBar1 = new QProgressBar(status);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setFixedWidth(150);
    ProgressBar1->setFixedHeight(kStatusHeight - 4);
    status->addPermanentWidget(ProgressBar1);
    ProgressBar1->hide();
}

void Notices::SetPageHintControls(std::vector<QWidget*> controls, QFrame* area,
                                  QComboBox* enterBox) {
    pageHintControls_ = std::move(controls);
    pageHintArea_ = area;
    enterHintBox_ = enterBox;
}

void Notices::WatchPointer() {
    qApp->installEventFilter(this);
}

// ---- hints -------------------------------------------------------------------------------

void Notices::SetHint(QWidget* w, const QString& hint) {
    w->setProperty(kHintProperty, hint);
    if (qobject_cast<QToolButton*>(w) != nullptr) {
        // Without a save folder its button still says what it is for.
        w->setToolTip(w->objectName() == QLatin1String("SpBtnFileSaveTo") && hint.isEmpty()
                          ? QStringLiteral("請選擇預設的存檔資料夾")
                          : hint);
    }
}

QString Notices::HintOf(const QWidget* w) const {
    return w->property(kHintProperty).toString();
}

void Notices::ShowHintIn(QPlainTextEdit* memo, const QString& hint, QWidget* owner) {
    if (owner == hintDismissed_)
        return;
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

void Notices::HideHints() {
    if (!noticeShowing_)
        MemoMessage->hide();
    MemoMessageChd->hide();
    hintTimer_->stop();
}

void Notices::HintTimeUp() {
    if (noticeShowing_) {
        MemoMessageChd->hide();
        return;
    }
    HideHints();
    hintDismissed_ = hintOwner_;
}

QWidget* Notices::HoverHintControl(const QPoint& globalPos) const {
    const QPoint at = central_->mapFromGlobal(globalPos);
    // Direct children only, topmost first: controls inside tab pages are not found.
    QWidget* found = nullptr;
    const QObjectList& kids = central_->children();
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

bool Notices::eventFilter(QObject* watched, QEvent* event) {
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget == nullptr || widget->window() != window_ || MemoMessage == nullptr)
        return QObject::eventFilter(watched, event);

    switch (event->type()) {
        case QEvent::MouseMove: {
            const QPoint at = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
            QWidget* hovered = noticeShowing_ ? nullptr : HoverHintControl(at);
            const bool onPageControl = std::find(pageHintControls_.begin(), pageHintControls_.end(),
                                                 widget) != pageHintControls_.end();
            QWidget* child = onPageControl ? widget : nullptr;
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
            else if (widget == pageHintArea_)
                MemoMessageChd->hide();
            break;
        }
        case QEvent::Enter:
            if (widget == enterHintBox_) {
                hintDismissed_ = nullptr;
                ShowHintIn(MemoMessageChd, HintOf(enterHintBox_), enterHintBox_);
            }
            break;
        case QEvent::Leave:
            if (widget == enterHintBox_)
                MemoMessageChd->hide();
            // The pointer has left the window: no hint stays behind over the log or the monitor.
            if (widget == window_) {
                HideHints();
                hintDismissed_ = nullptr;
            }
            break;
        case QEvent::WindowDeactivate:
            if (widget == window_)
                HideHints();
            break;
        default:
            break;
    }
    return QObject::eventFilter(watched, event);
}

// ---- status line, notice, fade, gauge, pop-up --------------------------------------------

void Notices::SetStatusText(const QString& text) {
    if (text.isEmpty()) {
        window_->statusBar()->clearMessage();
    } else {
        window_->statusBar()->showMessage(text);
    }
}

void Notices::SetStatus(const std::string& big5) {
    SetStatusText(FromBig5(big5));
}

QString Notices::StatusText() const {
    return window_->statusBar()->currentMessage();
}

void Notices::Fade(QWidget* target) {
    auto* memo = qobject_cast<QPlainTextEdit*>(target);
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

void Notices::ShowNotice(const QString& text) {
    noticeShowing_ = true;
    MemoMessage->show();
    MemoMessage->raise();
    MemoMessage->clear();
    MemoMessage->setPlainText(text);
    Fade(MemoMessage);
    PauseKeepingPaint(Paced(1000));
    SetMemoColour(MemoMessage, kSilver);
    MemoMessage->hide();
    noticeShowing_ = false;
}

void Notices::StartBusyGauge() {
    busyTimer_.start();
    CGauge1->show();
}

void Notices::BusyGaugeTick() {
    ++busyCounter_;
    CGauge1->setValue(std::min(busyCounter_, CGauge1->maximum()));
}

void Notices::StopBusyGauge(bool keepVisible) {
    busyTimer_.stop();
    busyCounter_ = 0;
    CGauge1->setValue(0);
    if (!keepVisible)
        CGauge1->hide();
}

void Notices::ShowPopupNotice(const QString& text, int displayMs, bool showCaption, QColor colour,
                              Qt::Alignment alignment) {
    if (popupPresenter_) {
        popupPresenter_(text);
        return;
    }
    TMsgForm notice(window_);
    notice.ShowMessage(text, displayMs, showCaption, colour, alignment);
}

}  // namespace tarvo
