/*
 * Fills a three-column list with the caller's notes and then the report's findings, and emits a
 * finding's index when its row becomes current. The rows are sorted for display, so each finding
 * row carries its position in the report's own list; rows without that number are plain text and
 * emit nothing.
 */
#include "sitecheck/ui/FindingsList.h"

#include <QTreeWidget>
#include <algorithm>
#include <vector>

#include "sitecheck/SectionCheck.h"
#include "sitecheck/ui/CheckText.h"

namespace tarvo {

FindingsList::FindingsList(QWidget* parent) : QObject(parent) {
    ListView1 = new QTreeWidget(parent);
    ListView1->setObjectName(QStringLiteral("ListView1"));
    ListView1->setHeaderLabels(
        {QStringLiteral("等級"), QStringLiteral("鍵"), QStringLiteral("說明")});
    ListView1->setRootIsDecorated(false);
    ListView1->setColumnWidth(0, 60);
    ListView1->setColumnWidth(1, 170);
    // The current item is null when the list loses it, and notes and the row for no findings hold
    // no index, so both are passed over.
    connect(ListView1, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        if (item && item->data(0, Qt::UserRole).isValid())
            emit findingChosen(static_cast<std::size_t>(item->data(0, Qt::UserRole).toULongLong()));
    });
}

void FindingsList::Show(const SectionReport* report, const QStringList& notes) {
    ListView1->clear();
    for (const QString& note : notes)
        new QTreeWidgetItem(ListView1, {QStringLiteral("提示"), QStringLiteral("Encode"), note});
    if (!report)
        return;
    // Errors before warnings, each in the checker's order.
    std::vector<const Finding*> findings;
    for (const Finding& f : report->findings)
        findings.push_back(&f);
    std::stable_sort(findings.begin(), findings.end(), [](const Finding* a, const Finding* b) {
        return a->level == Finding::Level::Error && b->level != Finding::Level::Error;
    });
    for (const Finding* f : findings) {
        const bool error = f->level == Finding::Level::Error;
        auto* item =
            new QTreeWidgetItem(ListView1, {error ? QStringLiteral("錯誤") : QStringLiteral("警告"),
                                            CheckText(f->key), CheckText(f->text)});
        // The pointer's distance from the start of report->findings is the unsorted index: a
        // warning, an error and a warning show as 1, 0, 2, and choosing the top row emits 1.
        item->setData(0, Qt::UserRole, static_cast<qulonglong>(f - report->findings.data()));
        item->setForeground(0, error ? QColor(190, 0, 0) : QColor(160, 110, 0));
    }
    if (findings.empty())
        new QTreeWidgetItem(ListView1, {QString(), QString(), QStringLiteral("(沒有發現問題)")});
}

}  // namespace tarvo
