#pragma once

#include <QObject>
#include <QStringList>
#include <cstddef>

class QTreeWidget;
class QWidget;

namespace tarvo {

struct SectionReport;

// The section check window's findings (ListView1): level, key and text, errors before warnings.
class FindingsList : public QObject {
    Q_OBJECT

  public:
    explicit FindingsList(QWidget* parent);

    QTreeWidget* View() const { return ListView1; }
    // The report's findings, after the window's own notes on how the page was read (level
    // "提示", key Encode).
    void Show(const SectionReport* report, const QStringList& notes = {});

  signals:
    // A finding was chosen: its index in the report's findings.
    void findingChosen(std::size_t index);

  private:
    QTreeWidget* ListView1 = nullptr;
};

}  // namespace tarvo
