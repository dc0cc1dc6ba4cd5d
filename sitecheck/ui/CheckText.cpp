/*
 * Converts report texts from Big5 for display and gives the memos their numbered lines, where the
 * number's width plus two spaces is the prefix that ShowMemoLine skips when it selects a line's
 * text.
 */
#include "sitecheck/ui/CheckText.h"

#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <algorithm>

#include "ui/QtText.h"

namespace tarvo {

QString CheckText(const std::string& big5) {
    return FromBig5(big5);
}

int DigitsOf(std::size_t n) {
    int digits = 1;
    while (n >= 10) {
        n /= 10;
        ++digits;
    }
    return digits;
}

QString Numbered(std::size_t number, int width, const QString& text) {
    return QStringLiteral("%1  ").arg(static_cast<qulonglong>(number), width) + text;
}

void ShowMemoLine(QPlainTextEdit* memo, std::size_t line, int prefix) {
    const QTextBlock block = memo->document()->findBlockByNumber(static_cast<int>(line) - 1);
    if (!block.isValid())
        return;
    QTextCursor cursor(block);
    // length() counts the block separator too, so a 3-character line has length 4 and a prefix of
    // 6 is cut to 3, the end of its text; setPosition never leaves the block.
    cursor.setPosition(block.position() + std::min(prefix, block.length() - 1));
    cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    memo->setTextCursor(cursor);
    memo->centerCursor();
}

QPlainTextEdit* MakeCheckMemo(const char* name, QWidget* parent) {
    auto* m = new QPlainTextEdit(parent);
    m->setObjectName(QString::fromLatin1(name));
    m->setReadOnly(true);
    m->setLineWrapMode(QPlainTextEdit::NoWrap);
    m->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    return m;
}

}  // namespace tarvo
