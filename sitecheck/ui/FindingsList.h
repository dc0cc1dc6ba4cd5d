#pragma once

#include <QObject>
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
    void Show(const SectionReport* report);

  signals:
    // A finding was chosen: its index in the report's findings.
    void findingChosen(std::size_t index);

  private:
    QTreeWidget* ListView1 = nullptr;
};

}  // namespace tarvo
