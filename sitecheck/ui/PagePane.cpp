#include "sitecheck/ui/PagePane.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QSyntaxHighlighter>
#include <QTextBlock>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>
#include <iterator>

#include "sitecheck/PageView.h"
#include "sitecheck/SectionEdit.h"
#include "sitecheck/ui/CheckText.h"
#include "web/RequestSetup.h"

namespace tarvo {

namespace {

// A light colour of its own for each key's taken text.
QColor MarkColour(std::size_t index) {
    static const QColor colours[] = {
        QColor(255, 236, 140), QColor(170, 230, 255), QColor(190, 245, 180), QColor(255, 200, 220),
        QColor(220, 205, 255), QColor(255, 215, 170), QColor(200, 240, 235), QColor(235, 235, 180),
    };
    return colours[index % std::size(colours)];
}

// The byte of the Big5 line at which its first `characters` characters (as shown) end: the most
// bytes that show no more characters (a lead byte alone shows as a character of its own).
std::size_t ByteOfCharacter(const std::string& line, int characters) {
    if (characters <= 0)
        return 0;
    std::size_t low = 0;  // the first byte count that shows more characters
    std::size_t high = line.size() + 1;
    while (low < high) {
        const std::size_t mid = (low + high) / 2;
        if (CheckText(line.substr(0, mid)).size() <= characters)
            low = mid + 1;
        else
            high = mid;
    }
    return low - 1;
}

}  // namespace

// Marks the taken text of each page line as its block is laid out (no cursor walks the long
// lines of a page).
class TakenTextMarks : public QSyntaxHighlighter {
  public:
    struct Span {
        int begin = 0;
        int length = 0;
        QColor colour;
    };
    using QSyntaxHighlighter::QSyntaxHighlighter;
    std::vector<std::vector<Span>> spans;  // by line, from 0

  protected:
    void highlightBlock(const QString&) override {
        const int line = currentBlock().blockNumber();
        if (line < 0 || static_cast<std::size_t>(line) >= spans.size())
            return;
        for (const Span& span : spans[static_cast<std::size_t>(line)]) {
            QTextCharFormat format;
            format.setBackground(span.colour);
            setFormat(span.begin, span.length, format);
        }
    }
};

PagePane::PagePane(QWidget* parent) : QObject(parent) {
    sheet_ = new QWidget(parent);
    sheet_->setObjectName(QStringLiteral("TabSheet1"));
    auto* layout = new QVBoxLayout(sheet_);
    auto* row = new QHBoxLayout;
    ComboBox2 = new QComboBox(sheet_);
    ComboBox2->setObjectName(QStringLiteral("ComboBox2"));
    CheckBox1 = new QCheckBox(QStringLiteral("自動換行(&W)"), sheet_);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    CheckBox1->setChecked(true);
    CheckBox2 = new QCheckBox(QStringLiteral("JSON 縮排(&J)"), sheet_);
    CheckBox2->setObjectName(QStringLiteral("CheckBox2"));
    CheckBox2->setEnabled(false);
    row->addWidget(ComboBox2, 1);
    row->addWidget(CheckBox1);
    row->addWidget(CheckBox2);
    Label7 = new QLabel(sheet_);
    Label7->setObjectName(QStringLiteral("Label7"));
    Label7->setWordWrap(true);
    Label7->hide();
    Memo1 = MakeCheckMemo("Memo1", sheet_);
    Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    marks_ = new TakenTextMarks(Memo1->document());
    layout->addLayout(row);
    layout->addWidget(Label7);
    layout->addWidget(Memo1, 1);

    connect(CheckBox1, &QCheckBox::toggled, this, [this](bool on) {
        Memo1->setLineWrapMode(on ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
    });
    connect(CheckBox2, &QCheckBox::toggled, this, [this] {
        ShowText();
        MarkTakenText();
    });

    connect(ComboBox2, &QComboBox::currentIndexChanged, this, [this] { MarkTakenText(); });
    connect(Memo1, &QPlainTextEdit::selectionChanged, this, [this] {
        const PageSelection now = Selection();
        if (now == selection_)
            return;
        selection_ = now;
        emit selectionChanged(now);
    });
}

int PagePane::Prefix() const {
    return DigitsOf(shownLines_.size()) + 2;
}

bool PagePane::Unmarked() const {
    return shownLines_ != lines_;
}

void PagePane::ShowText() {
    const bool indent = CheckBox2->isChecked() && indented_;
    const std::vector<std::string>& lines = indent ? *indented_ : lines_;
    if (lines != shownLines_) {
        const int width = DigitsOf(lines.size());
        QStringList text;
        text.reserve(static_cast<qsizetype>(lines.size()));
        for (std::size_t i = 0; i < lines.size(); ++i)
            text << Numbered(i + 1, width, CheckText(lines[i]));
        Memo1->setPlainText(text.join(QLatin1Char('\n')));
        shownLines_ = lines;
        only_.clear();
    }
    Label7->setVisible(Unmarked());
    Label7->setText(Unmarked() ? QStringLiteral("JSON 縮排後的行與樣式看到的行不同：標記與選取"
                                                "只在未縮排時顯示。")
                               : QString());
}

void PagePane::Show(const SectionReport* report, const std::string& pageBytes) {
    report_ = report;
    lines_.clear();
    if (report)
        lines_ = PatternLinesOfPage(*report, pageBytes);
    // The page is laid out once; each report converts the lines by its Encode.
    if (const std::size_t page = std::hash<std::string>{}(pageBytes); page != indentedOf_) {
        indentedOf_ = page;
        indentedBytes_ = IndentedJson(pageBytes);
    }
    indented_.reset();
    if (indentedBytes_ && report) {
        const std::string encode = EncodeOfReport(*report);
        indented_.emplace();
        indented_->reserve(indentedBytes_->size());
        for (const std::string& line : *indentedBytes_)
            indented_->push_back(DecodeLine(encode, line));
    }
    CheckBox2->setEnabled(indented_.has_value());
    // The text is set anew only when the lines changed: a key edit leaves the view where it is.
    ShowText();

    // The keys that took something, for the choice of what is marked.
    const QString chosen = ComboBox2->currentText();
    const QSignalBlocker quiet(ComboBox2);
    ComboBox2->clear();
    ComboBox2->addItem(QStringLiteral("全部樣式"));
    if (report) {
        for (const PatternCheck& p : report->patterns) {
            if (!p.lines.empty())
                ComboBox2->addItem(QString::fromLatin1(p.key.c_str()));
        }
        if (!report->pictures.pictures.empty())
            ComboBox2->addItem(QStringLiteral("Left_str_imgDl"));
    }
    ComboBox2->setCurrentIndex(std::max(0, ComboBox2->findText(chosen)));
    MarkTakenText();
}

void PagePane::MarkTakenText() {
    marks_->spans.assign(lines_.size(), {});
    if (report_ && !lines_.empty() && !Unmarked()) {
        const int prefix = Prefix();
        const QString only = ComboBox2->currentIndex() > 0 ? ComboBox2->currentText() : QString();
        std::vector<std::string> keys;
        // Where the last mark of a line began, in bytes and in characters: a long line with many
        // marks is converted once, not once a mark.
        std::size_t atLine = 0;
        std::size_t atByte = 0;
        int atChar = 0;
        for (const TakenText& taken : only_.empty() ? TakenTexts(*report_, lines_) : only_) {
            if (taken.line == 0 || taken.line > lines_.size())
                continue;
            if (only_.empty() && !only.isEmpty() && QString::fromLatin1(taken.key.c_str()) != only)
                continue;
            auto known = std::find(keys.begin(), keys.end(), taken.key);
            if (known == keys.end())
                known = keys.insert(keys.end(), taken.key);
            const std::string& line = lines_[taken.line - 1];
            if (taken.line != atLine || taken.begin < atByte) {
                atLine = taken.line;
                atByte = 0;
                atChar = 0;
            }
            atChar += static_cast<int>(CheckText(line.substr(atByte, taken.begin - atByte)).size());
            atByte = taken.begin;
            const int length =
                static_cast<int>(CheckText(line.substr(taken.begin, taken.length)).size());
            marks_->spans[taken.line - 1].push_back(
                {prefix + atChar, length,
                 MarkColour(static_cast<std::size_t>(known - keys.begin()))});
        }
    }
    marks_->rehighlight();
}

void PagePane::ShowLine(std::size_t line) {
    // A line of the page is shown as the patterns see it.
    if (Unmarked())
        CheckBox2->setChecked(false);
    ShowMemoLine(Memo1, line, Prefix());
}

void PagePane::MarkOnly(const std::vector<TakenText>& taken) {
    only_ = taken;
    MarkTakenText();
}

PageSelection PagePane::Selection() const {
    const QTextCursor cursor = Memo1->textCursor();
    if (!cursor.hasSelection() || Unmarked())
        return {};
    const QTextDocument* document = Memo1->document();
    const QTextBlock first = document->findBlock(cursor.selectionStart());
    const QTextBlock last = document->findBlock(cursor.selectionEnd());
    const int number = first.blockNumber();
    if (number < 0 || static_cast<std::size_t>(number) >= lines_.size())
        return {};
    const std::string& line = lines_[static_cast<std::size_t>(number)];
    // A choice that runs on into the next line ends with this one.
    const int lineChars = static_cast<int>(CheckText(line).size());
    const int from =
        std::clamp(cursor.selectionStart() - first.position() - Prefix(), 0, lineChars);
    const int to =
        last.blockNumber() == number
            ? std::clamp(cursor.selectionEnd() - first.position() - Prefix(), 0, lineChars)
            : lineChars;
    if (to <= from)
        return {};
    PageSelection chosen;
    chosen.valid = true;
    chosen.line = static_cast<std::size_t>(number);
    chosen.begin = ByteOfCharacter(line, from);
    chosen.end = ByteOfCharacter(line, to);
    return chosen;
}

}  // namespace tarvo
