#include "sitecheck/ui/ReportTabs.h"

#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <vector>

#include "sitecheck/SectionEdit.h"
#include "sitecheck/ui/CheckText.h"

namespace tarvo {

ReportTabs::ReportTabs(QWidget* parent, QWidget* pageSheet) : QObject(parent) {
    PageControl1 = new QTabWidget(parent);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    pageSheet->setParent(PageControl1);
    PageControl1->addTab(pageSheet, QStringLiteral("頁面"));

    auto* resultSheet = new QWidget(PageControl1);
    resultSheet->setObjectName(QStringLiteral("TabSheet2"));
    auto* resultLayout = new QVBoxLayout(resultSheet);
    ListView3 = new QTreeWidget(resultSheet);
    ListView3->setObjectName(QStringLiteral("ListView3"));
    ListView3->setHeaderLabels({QStringLiteral("項目"), QStringLiteral("編號 / 網址"),
                                QStringLiteral("標題"), QStringLiteral("張數 / 頁數"),
                                QStringLiteral("行")});
    ListView3->setRootIsDecorated(false);
    ListView3->setColumnWidth(0, 80);
    ListView3->setColumnWidth(1, 260);
    resultLayout->addWidget(ListView3);
    PageControl1->addTab(resultSheet, QStringLiteral("結果"));

    auto* reportSheet = new QWidget(PageControl1);
    reportSheet->setObjectName(QStringLiteral("TabSheet3"));
    auto* reportLayout = new QVBoxLayout(reportSheet);
    Memo2 = MakeCheckMemo("Memo2", reportSheet);
    reportLayout->addWidget(Memo2);
    PageControl1->addTab(reportSheet, QStringLiteral("報告"));

    auto* fileSheet = new QWidget(PageControl1);
    fileSheet->setObjectName(QStringLiteral("TabSheet4"));
    auto* fileLayout = new QVBoxLayout(fileSheet);
    Memo3 = MakeCheckMemo("Memo3", fileSheet);
    fileLayout->addWidget(Memo3);
    PageControl1->addTab(fileSheet, QStringLiteral("設定檔"));

    connect(PageControl1, &QTabWidget::currentChanged, this, [this] { ShowReportText(); });
}

void ReportTabs::Show(const SectionReport* report, const SectionWorkbench* bench) {
    report_ = report;
    bench_ = bench;
    ShowResults();
    ShowSectionText();
    // The whole text report runs to a line per pick: it is written when its tab is shown.
    reportShown_ = false;
    ShowReportText();
}

void ReportTabs::ShowPageTab() {
    PageControl1->setCurrentIndex(0);
}

void ReportTabs::ShowResults() {
    ListView3->clear();
    if (!report_)
        return;
    const SectionReport& r = *report_;
    // Made apart and added at once: a page of thousands of albums fills the list in one go.
    QList<QTreeWidgetItem*> rows;
    auto row = [&rows](const QString& what, const QString& a, const QString& b, const QString& c,
                       std::size_t line) {
        rows << new QTreeWidgetItem(
            QStringList{what, a, b, c, line ? QString::number(line) : QString()});
    };
    row(QStringLiteral("列表頁數"), QString(), QString(),
        r.pageCount.error.empty() ? QString::number(r.pageCount.count)
                                  : CheckText(r.pageCount.error),
        0);
    for (const AlbumEntry& album : r.list.rows)
        row(QStringLiteral("相簿"), CheckText(album.number), CheckText(album.title),
            CheckText(album.pics), 0);
    if (!r.list.error.empty())
        row(QStringLiteral("相簿"), CheckText(r.list.error), QString(), QString(), 0);
    row(QStringLiteral("相簿資訊"), CheckText(r.info.address), CheckText(r.info.title),
        r.info.error.empty() ? QString::number(r.info.pageCount) : CheckText(r.info.error), 0);
    for (const PictureCheck& picture : r.pictures.pictures) {
        row(QStringLiteral("圖片"),
            picture.skipped ? CheckText(picture.found) + QStringLiteral("  (略過)")
                            : CheckText(picture.address),
            CheckText(picture.title), QString(), picture.line);
    }
    if (!r.pictures.error.empty())
        row(QStringLiteral("圖片"), CheckText(r.pictures.error), QString(), QString(), 0);
    ListView3->addTopLevelItems(rows);
}

void ReportTabs::ShowReportText() {
    if (reportShown_ || PageControl1->currentWidget() != Memo2->parentWidget())
        return;
    reportShown_ = true;
    Memo2->setPlainText(report_ ? QString::fromUtf8(RenderSectionReportText(*report_)) : QString());
}

void ReportTabs::ShowSectionText() {
    if (!bench_) {
        Memo3->clear();
        return;
    }
    const std::vector<NumberedLine> lines =
        SectionTextLines(bench_->EditedBytes(), bench_->Section());
    const int width = DigitsOf(lines.empty() ? 1 : lines.back().line);
    QStringList text;
    for (const NumberedLine& line : lines)
        text << Numbered(line.line, width, CheckText(line.text));
    Memo3->setPlainText(text.join(QLatin1Char('\n')));
}

void ReportTabs::ShowFileLine(std::size_t fileLine) {
    if (!bench_)
        return;
    const std::vector<NumberedLine> lines =
        SectionTextLines(bench_->EditedBytes(), bench_->Section());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].line == fileLine) {
            PageControl1->setCurrentIndex(3);
            ShowMemoLine(Memo3, i + 1, DigitsOf(lines.back().line) + 2);
        }
    }
}

}  // namespace tarvo
