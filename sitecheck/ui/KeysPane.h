#pragma once

#include <QObject>
#include <QString>
#include <string>

class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

namespace tarvo {

class SectionWorkbench;
struct SectionReport;

// The section check window's keys: Panel1 holding ListView2 (name, value as written and
// editable, as expanded, line in plugin.ini) and the buttons "還原" (Button3), "預設值" (Button4)
// and "儲存" (Button5).
class KeysPane : public QObject {
    Q_OBJECT

  public:
    explicit KeysPane(QWidget* parent);

    QWidget* Panel() const { return panel_; }

    // The bench's keys with the report's reading of them; the chosen key stays chosen.
    void Show(const SectionWorkbench* bench, const SectionReport* report);
    // The chosen key's name ("" for none).
    std::string ChosenKey() const;
    // Chooses the key of that name (letter case ignored) and brings it into view.
    void ChooseKey(const QString& key);
    void SetSaveEnabled(bool enabled);
    // Off while the window has no section to check.
    void SetUsable(bool usable);

  signals:
    // A value typed into the value column (Big5), handed over once the view is done with it.
    void keyTyped(const std::string& key, const std::string& value);
    void revertRequested();   // Button3
    void defaultRequested();  // Button4
    void saveRequested();     // Button5

  private:
    void ItemChanged(QTreeWidgetItem* item, int column);

    QWidget* panel_ = nullptr;
    QTreeWidget* ListView2 = nullptr;
    QPushButton* Button3 = nullptr;
    QPushButton* Button4 = nullptr;
    QPushButton* Button5 = nullptr;
    const SectionWorkbench* bench_ = nullptr;  // of the last Show
    bool filling_ = false;  // the rows are being made: their change signals are no edits
};

}  // namespace tarvo
