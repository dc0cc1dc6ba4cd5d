#pragma once

#include <QColor>
#include <QWidget>

class QLabel;

// The pop-up notice: a small translucent window that slides in at the right edge of the desktop,
// stays for a while and slides out again.
class TMsgForm : public QWidget {
    Q_OBJECT

  public:
    static constexpr int kWidth = 205;
    static constexpr int kHeight = 90;

    // owner: the window brought forward when the message is clicked.
    explicit TMsgForm(QWidget* owner);

    // Shows the message for displayMs milliseconds between the slides; returns when it has gone.
    void ShowMessage(const QString& text, int displayMs, bool showCaption, QColor background,
                     Qt::Alignment alignment);

    QLabel* MessageLabel() const { return message_; }
    QLabel* ClockLabel() const { return clock_; }
    QLabel* CaptionLabel() const { return caption_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QWidget* owner_;
    QLabel* message_;
    QLabel* clock_;
    QLabel* caption_;
};
