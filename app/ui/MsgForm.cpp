#include "app/ui/MsgForm.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QThread>
#include <QTime>

TMsgForm::TMsgForm(QWidget* owner)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      owner_(owner) {
    setObjectName(QStringLiteral("MsgForm"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFixedSize(kWidth, kHeight);
    setAutoFillBackground(true);

    message_ = new QLabel(this);
    message_->setObjectName(QStringLiteral("LabelMessage"));
    message_->setGeometry(6, 18, kWidth - 12, 50);
    message_->setWordWrap(true);
    message_->setCursor(Qt::PointingHandCursor);
    QFont mf(QStringLiteral("Arial"));
    mf.setPixelSize(15);
    message_->setFont(mf);
    message_->installEventFilter(this);

    clock_ = new QLabel(this);
    clock_->setObjectName(QStringLiteral("LabelClock"));
    clock_->setGeometry(kWidth - 80, kHeight - 20, 76, 16);
    clock_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QFont cf = clock_->font();
    cf.setItalic(true);
    clock_->setFont(cf);

    caption_ = new QLabel(this);
    caption_->setObjectName(QStringLiteral("LabelCaption"));
    caption_->setGeometry(0, 0, 70, 16);
    caption_->setAutoFillBackground(true);
    QPalette pp = caption_->palette();
    pp.setColor(QPalette::Window, Qt::gray);
    pp.setColor(QPalette::WindowText, Qt::white);
    caption_->setPalette(pp);
    QFont capf = caption_->font();
    capf.setItalic(true);
    caption_->setFont(capf);
    caption_->hide();
}

void TMsgForm::ShowMessage(const QString& text, int displayMs, bool showCaption, QColor background,
                           Qt::Alignment alignment) {
    if (showCaption)
        caption_->show();
    setWindowOpacity(235.0 / 255.0);
    QPalette p = palette();
    p.setColor(QPalette::Window, background);
    setPalette(p);

    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect work = screen ? screen->availableGeometry() : QRect(0, 0, 800, 600);
    const int screenHeight = screen ? screen->geometry().height() : 600;
    move(work.right() + 1, screenHeight / 2);

    clock_->setText(QTime::currentTime().toString(QStringLiteral("hh:mm:ss")));
    show();
    message_->setAlignment(alignment | Qt::AlignVCenter);
    message_->setText(text);
    caption_->setText(QStringLiteral("處理完成"));

    const int rightEdge = work.right() + 1;
    while (x() > rightEdge - width()) {
        repaint();
        move(x() - 2, y());
        QCoreApplication::processEvents();
    }

    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < displayMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }

    double opacity = 235.0 / 255.0;
    while (x() < rightEdge) {
        repaint();
        move(x() + 5, y());
        opacity = std::max(0.05, opacity - 0.02);
        setWindowOpacity(opacity);
        QThread::msleep(1);
        QCoreApplication::processEvents();
    }
    close();
}

bool TMsgForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == message_ && event->type() == QEvent::MouseButtonPress && owner_) {
        if (owner_->isMinimized()) {
            owner_->showNormal();
        } else {
            owner_->raise();
            owner_->activateWindow();
        }
    }
    return QWidget::eventFilter(watched, event);
}
