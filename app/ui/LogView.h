#pragma once

#include <QObject>
#include <QString>
#include <string>
#include <vector>

class QPlainTextEdit;
class QWidget;

namespace tarvo {

class Prompts;
struct StyleSettings;

// The log "Memo1": its lines, its two looks (the banner's and the normal one), its scroll bars
// and the address a double-click on a line opens.
class LogView : public QObject {
    Q_OBJECT

  public:
    LogView(QWidget* central, Prompts& prompts);

    QPlainTextEdit* Memo() const { return memo_; }

    void Log(const QString& line);
    // Big5 lines; LogLines adds them at once, one paragraph a line.
    void LogLine(const std::string& line);
    void LogLines(const std::vector<std::string>& lines);
    void Clear();
    // Replaces the lines by those of a Big5 text, in the normal look.
    void ReplaceWithText(const std::string& text);

    // White bold text, as the banner is written.
    void BannerLook();
    // The window's text colour, neither bold nor italic.
    void NormalLook();
    // Neither scroll bar (album lists and downloads) or a vertical one always (board posts).
    void ScrollBarsOff();
    void VerticalScrollBarOn();
    void ApplyColours(const StyleSettings& style);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // A double-click on an address ("http://" up to the line's end) opens it.
    void OpenClickedAddress();

    QPlainTextEdit* memo_;
    Prompts& prompts_;
};

}  // namespace tarvo
