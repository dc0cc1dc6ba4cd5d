#pragma once

#include <QString>
#include <cstddef>
#include <string>

class QPlainTextEdit;
class QWidget;

namespace tarvo {

// What the parts of the section check window share: the report's texts are Big5 (the text
// report alone is UTF-8); numbered lines are "  N  text" with the numbers right-aligned.
QString CheckText(const std::string& big5);
int DigitsOf(std::size_t n);
QString Numbered(std::size_t number, int width, const QString& text);
// Line `line` (from 1) of the memo chosen, from `prefix` characters on, and in view.
void ShowMemoLine(QPlainTextEdit* memo, std::size_t line, int prefix);
// A read-only memo of that name in the fixed font, lines not wrapped.
QPlainTextEdit* MakeCheckMemo(const char* name, QWidget* parent);

}  // namespace tarvo
