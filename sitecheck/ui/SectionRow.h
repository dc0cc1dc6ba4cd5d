#pragma once

#include <QObject>
#include <string>
#include <vector>

class QBoxLayout;
class QComboBox;
class QPushButton;
class QWidget;

namespace tarvo {

// The section check window's section row: which section is checked (ComboBox3, caption Label6)
// and the commands on plugin.ini's section list, "新增站台" (Button6), "更名" (Button7) and "刪除"
// (Button8).
class SectionRow : public QObject {
    Q_OBJECT

  public:
    SectionRow(QWidget* window, QBoxLayout* into);

    // The sections offered, with the one checked chosen (none when it is not among them).
    void SetSections(const std::vector<std::string>& names, const std::string& shown);
    // Rename and delete want a section to work on.
    void SetSectionUsable(bool usable);

  signals:
    void sectionChosen(const std::string& section);  // Big5
    void addRequested();
    void renameRequested();
    void deleteRequested();

  private:
    QComboBox* ComboBox3 = nullptr;
    QPushButton* Button6 = nullptr;
    QPushButton* Button7 = nullptr;
    QPushButton* Button8 = nullptr;
};

}  // namespace tarvo
