/*
 * Runs the log box: a read-only, unwrapped text field that takes lines singly or in batches,
 * switches between a banner look and a normal one, and opens a web address that is double-clicked.
 * Big5 lines are converted here on their way in. Double-clicks are caught by an event filter on
 * the field's viewport and handled by a queued call, after the field has finished with the click
 * itself.
 */
#include "app/ui/LogView.h"

#include <QEvent>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QUrl>

#include "app/Settings.h"
#include "app/ui/Controls.h"
#include "base/FileIO.h"
#include "ui/Prompts.h"
#include "ui/QtText.h"

namespace tarvo {

LogView::LogView(QWidget* central, Prompts& prompts) : QObject(central), prompts_(prompts) {
    memo_ = Make<QPlainTextEdit>(central, "Memo1", QRect(8, 56, 505, 137));
    memo_->setReadOnly(true);
    memo_->setLineWrapMode(QPlainTextEdit::NoWrap);
    // The filter sits on the viewport because a scroll area receives its mouse events there, not
    // on the outer widget.
    memo_->viewport()->installEventFilter(this);
}

void LogView::Log(const QString& line) {
    memo_->appendPlainText(line);
}

void LogView::LogLine(const std::string& line) {
    Log(FromBig5(line));
}

// Joins the batch so that the field is updated once rather than once per line; three lines become
// one text with two breaks and still end up as three paragraphs.
void LogView::LogLines(const std::vector<std::string>& lines) {
    QStringList texts;
    texts.reserve(static_cast<qsizetype>(lines.size()));
    for (const auto& line : lines)
        texts << FromBig5(line);
    // One paragraph per line, as one line at a time would give.
    memo_->appendPlainText(texts.join(QLatin1Char('\n')));
}

void LogView::Clear() {
    memo_->clear();
}

void LogView::ReplaceWithText(const std::string& text) {
    // Undoes a banner look first, which would otherwise leave the new text white and bold.
    NormalLook();
    memo_->clear();
    for (const std::string& line : SplitLines(text))
        LogLine(line);
}

void LogView::BannerLook() {
    QPalette p = memo_->palette();
    p.setColor(QPalette::Text, Qt::white);
    memo_->setPalette(p);
    QFont f = memo_->font();
    f.setBold(true);
    memo_->setFont(f);
}

void LogView::NormalLook() {
    QPalette p = memo_->palette();
    // The colour comes from the window's palette because BannerLook has overwritten the field's
    // own text colour.
    p.setColor(QPalette::Text, memo_->window()->palette().color(QPalette::WindowText));
    memo_->setPalette(p);
    QFont f = memo_->font();
    f.setBold(false);
    f.setItalic(false);
    memo_->setFont(f);
}

void LogView::ScrollBarsOff() {
    memo_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    memo_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

void LogView::VerticalScrollBarOn() {
    memo_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
}

void LogView::ApplyColours(const StyleSettings& style) {
    SetColours(memo_, FromBgr(style.LogWindow_BK_color), FromBgr(style.LogWindow_TX_color));
}

bool LogView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == memo_->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        // After the memo has made its own selection.
        QMetaObject::invokeMethod(
            this, [this] { OpenClickedAddress(); }, Qt::QueuedConnection);
    }
    return QObject::eventFilter(watched, event);
}

void LogView::OpenClickedAddress() {
    const QString selected = memo_->textCursor().selectedText();
    // A double-click selects one word; an address counts as one word up to the next blank.
    QTextCursor cursor = memo_->textCursor();
    const QString line = cursor.block().text();
    const int column = cursor.positionInBlock();
    int from = column;
    int to = column;
    while (from > 0 && !line.at(from - 1).isSpace())
        --from;
    while (to < line.size() && !line.at(to).isSpace())
        ++to;
    const QString word = line.mid(from, to - from);
    const QString scheme = QStringLiteral("http://");
    if (!selected.contains(scheme) && !word.contains(scheme))
        return;
    const int at = line.indexOf(scheme);
    // The selection can contain the scheme while the cursor's own line does not, for instance when
    // it spans several lines.
    if (at < 0)
        return;
    OpenWithDesktop(prompts_, memo_->window(), QUrl(line.mid(at)));
}

}  // namespace tarvo
