#pragma once

#include <QObject>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QWidget;

namespace tarvo {

class TakenTextMarks;
struct SectionReport;
struct TakenText;

// A stretch of one page line chosen in the page pane, in the line as the patterns see it.
struct PageSelection {
    bool valid = false;     // false: nothing chosen, or the view cannot say where
    std::size_t line = 0;   // index of the line, from 0
    std::size_t begin = 0;  // bytes [begin, end) of the Big5 line
    std::size_t end = 0;
    bool operator==(const PageSelection&) const = default;
};

// The section check window's page (TabSheet1): the page's lines as the patterns see them,
// numbered (Memo1), the text each pattern takes marked in a colour of its key's, and the choice
// of whose text is marked (ComboBox2: "全部樣式" or one key). Long lines wrap while CheckBox1
// "自動換行" is on (at first it is); CheckBox2 "JSON 縮排" shows a JSON page indented, for reading
// only: where that gives other lines than the patterns see, the marks and the selection are off
// and Label7 says so.
class PagePane : public QObject {
    Q_OBJECT

  public:
    explicit PagePane(QWidget* parent);

    QWidget* Sheet() const { return sheet_; }

    // The lines of the report's page (the page bytes as received) with the report's marks. The
    // text is set anew only when the lines changed, so a key edit leaves the view where it is.
    void Show(const SectionReport* report, const std::string& pageBytes);
    // The lines shown, as the patterns see them (Big5).
    const std::vector<std::string>& Lines() const { return lines_; }
    // Chooses line `line` (from 1) and brings it into view.
    void ShowLine(std::size_t line);

    // What is chosen in the page's text now.
    PageSelection Selection() const;

    // Marks these stretches alone (what a proposed value would take), in place of the report's
    // marks, until they are taken away (an empty list) or the page's lines change.
    void MarkOnly(const std::vector<TakenText>& taken);

  signals:
    void selectionChanged(const tarvo::PageSelection& selection);

  private:
    void MarkTakenText();
    int Prefix() const;  // characters of a line's number and the blanks after it
    // Memo1 shows the lines or the indented ones, as CheckBox2 says.
    void ShowText();
    // The indented view shows other lines than the patterns see: no marks, no selection.
    bool Unmarked() const;

    QWidget* sheet_ = nullptr;
    QComboBox* ComboBox2 = nullptr;
    QCheckBox* CheckBox1 = nullptr;
    QCheckBox* CheckBox2 = nullptr;
    QLabel* Label7 = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
    TakenTextMarks* marks_ = nullptr;        // on Memo1's document
    const SectionReport* report_ = nullptr;  // of the last Show
    std::vector<std::string> lines_;
    std::vector<std::string> shownLines_;  // the lines Memo1 holds
    // The page indented (its bytes, then converted by the report's Encode); nullopt for a page
    // that is no JSON.
    std::size_t indentedOf_ = 0;  // the hash of the page laid out
    std::optional<std::vector<std::string>> indentedBytes_;
    std::optional<std::vector<std::string>> indented_;
    PageSelection selection_;
    std::vector<TakenText> only_;  // MarkOnly's stretches
};

}  // namespace tarvo
