#pragma once

#include <QObject>
#include <cstddef>

class QPlainTextEdit;
class QTabWidget;
class QTreeWidget;
class QWidget;

namespace tarvo {

class SectionWorkbench;
struct SectionReport;

// The section check window's tabs (PageControl1): the page pane's sheet first ("頁面"), then
// TabSheet2 "結果" (ListView3: page count, album rows, album information, picture addresses),
// TabSheet3 "報告" (Memo2: the checker's text report, written when its tab is shown) and
// TabSheet4 "設定檔" (Memo3: the section's lines of plugin.ini as they would be written).
class ReportTabs : public QObject {
    Q_OBJECT

  public:
    ReportTabs(QWidget* parent, QWidget* pageSheet);

    QTabWidget* Tabs() const { return PageControl1; }

    void Show(const SectionReport* report, const SectionWorkbench* bench);
    void ShowPageTab();
    // Shows the section's line of that number in the file (from 1) on "設定檔", when it is one.
    void ShowFileLine(std::size_t fileLine);

  private:
    void ShowResults();
    void ShowReportText();
    void ShowSectionText();

    QTabWidget* PageControl1 = nullptr;
    QTreeWidget* ListView3 = nullptr;
    QPlainTextEdit* Memo2 = nullptr;
    QPlainTextEdit* Memo3 = nullptr;
    const SectionReport* report_ = nullptr;    // of the last Show
    const SectionWorkbench* bench_ = nullptr;  // of the last Show
    bool reportShown_ = false;                 // Memo2 holds the report of report_
};

}  // namespace tarvo
