// The batch queue and the album passwords of the album list.

#include <QAction>
#include <QLineEdit>
#include <QTabWidget>
#include <QTreeWidget>

#include "app/FileIO.h"
#include "app/MainForm.h"
#include "app/Prompts.h"
#include "app/QtText.h"
#include "queue/AlbumPasswords.h"

using namespace tarvo;

namespace {

// Column of the album list (ListView1) that holds each album's password. AlbumRows and
// AppendAlbumRows use the same position, so a change here has to be made there too.
constexpr int kPasswordColumn = 3;

}  // namespace

// Reads the queue back out of the widget, top to bottom, converting each cell to Big5. The tree
// itself holds the queue, so its columns must stay in the order AppendQueueRows fills them:
// number, account, title, password.
std::vector<QueueRow> TTarvoForm::QueueRows() const {
    std::vector<QueueRow> rows;
    for (int i = 0; i < ListViewQueue->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = ListViewQueue->topLevelItem(i);
        rows.push_back({ToBig5(item->text(0)), ToBig5(item->text(1)), ToBig5(item->text(2)),
                        ToBig5(item->text(3))});
    }
    return rows;
}

// Adds the rows below those already queued, so earlier entries keep their place at the head. The
// items are built first and handed over in one call, after which the tree owns them. Duplicates
// are not filtered out.
void TTarvoForm::AppendQueueRows(const std::vector<QueueRow>& rows) {
    QList<QTreeWidgetItem*> items;
    items.reserve(static_cast<qsizetype>(rows.size()));
    for (const QueueRow& row : rows) {
        items.push_back(
            new QTreeWidgetItem(QStringList{FromBig5(row.number), FromBig5(row.account),
                                            FromBig5(row.title), FromBig5(row.password)}));
    }
    ListViewQueue->addTopLevelItems(items);
}

void TTarvoForm::RemoveQueueHead() {
    // takeTopLevelItem passes ownership to the caller, hence the delete. On an empty queue it
    // returns null and the delete does nothing.
    delete ListViewQueue->takeTopLevelItem(0);
}

void TTarvoForm::ClearQueue() {
    ListViewQueue->clear();
}

// Queues the selected albums under the account now in Edit1, then shows the second tab. Nothing
// happens in board mode or without a selection.
void TTarvoForm::N15Click() {
    if (boardMode_ || ListView1->selectedItems().isEmpty())
        return;
    std::vector<QueueRow> rows;
    const std::string account = ToBig5(Edit1->text());
    // Walking the whole list and testing each row queues the albums in list order, whatever order
    // they were selected in.
    for (int i = 0; i < ListView1->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = ListView1->topLevelItem(i);
        if (!item->isSelected())
            continue;
        // The two lists order their columns differently: the album list has the title in column 0
        // and the number in column 2, while a queue row starts with the number.
        rows.push_back({ToBig5(item->text(2)), account, ToBig5(item->text(0)),
                        ToBig5(item->text(kPasswordColumn))});
    }
    AppendQueueRows(rows);
    PageControlMain->setCurrentIndex(1);
}

// Queues the whole album list, whatever is selected. Unlike N15Click it also refuses an empty
// account box.
void TTarvoForm::N18Click() {
    if (boardMode_ || ListView1->topLevelItemCount() == 0 || Edit1->text().isEmpty())
        return;
    std::vector<QueueRow> rows;
    const std::string account = ToBig5(Edit1->text());
    for (const AlbumEntry& e : AlbumRows())
        rows.push_back({e.number, account, e.title, e.password});
    AppendQueueRows(rows);
    PageControlMain->setCurrentIndex(1);
}

// Queues a range of album numbers for a typed account without reading the album list. All three
// boxes must be filled, and if RangeAlbumNumbers gives no result the queue and the current tab
// stay as they are.
void TTarvoForm::BitBtnBatGOClick() {
    if (EditQueueID->text().isEmpty() || EditQueueBeg->text().isEmpty() ||
        EditQueueEnd->text().isEmpty()) {
        return;
    }
    const auto numbers =
        RangeAlbumNumbers(ToBig5(EditQueueBeg->text()), ToBig5(EditQueueEnd->text()));
    if (!numbers)
        return;
    AppendQueueRows(RangeRows(ToBig5(EditQueueID->text()), *numbers));
    PageControlMain->setCurrentIndex(1);
}

void TTarvoForm::N16Click() {
    const QList<QTreeWidgetItem*> selected = ListViewQueue->selectedItems();
    // Deleting a QTreeWidgetItem also takes it out of its tree, so no separate removal is needed.
    // The loop runs over the list copied above, which does not change as the selection shrinks.
    qDeleteAll(selected);
}

void TTarvoForm::N17Click() {
    ClearQueue();
}

void TTarvoForm::N29Click() {
    if (boardMode_ || ListView1->selectedItems().isEmpty())
        return;
    const QString password =
        prompts_.InputPassword(this, QStringLiteral("輸入密碼"), QString()).value_or(QString());
    // One password goes to every selected row. The cell is where the password is kept: queueing,
    // export and the list cache all read it from there.
    for (QTreeWidgetItem* item : ListView1->selectedItems())
        item->setText(kPasswordColumn, password);
}

// Writes one password per album in list order, with empty ones included, so that a password's
// position tells which row it belongs to. The file name is built from the current section and the
// account, and cancelling the folder dialog writes nothing.
void TTarvoForm::NExportPwdClick() {
    if (boardMode_ || ListView1->topLevelItemCount() == 0)
        return;
    const auto folder = prompts_.ChooseFolder(this, QStringLiteral("請選擇預設的存檔資料夾:"),
                                              PathToQString(folders_.startFolder));
    if (!folder)
        return;
    std::vector<std::string> passwords;
    for (const AlbumEntry& e : AlbumRows())
        passwords.push_back(e.password);
    const std::string name = PasswordFileName(currentSection_, ToBig5(Edit1->text()));
    ExportPasswords(QStringToPath(*folder) / PathFromBig5(name), passwords);
}

void TTarvoForm::NImportPwdClick() {
    if (boardMode_ || ListView1->topLevelItemCount() == 0)
        return;
    const auto file = prompts_.OpenFile(this, QStringLiteral("* (*.pwd)"));
    if (!file)
        return;
    const std::vector<std::string> lines = ReadPasswordFile(QStringToPath(*file));
    std::vector<AlbumEntry> rows = AlbumRows();
    std::vector<std::string> passwords;
    for (const AlbumEntry& e : rows)
        passwords.push_back(e.password);
    // The passwords are changed in place, starting from those now in the list. A false result only
    // adds the log line below; the rows are written back either way.
    const bool complete = ApplyPasswordLines(passwords, lines);
    for (int i = 0; i < ListView1->topLevelItemCount(); ++i) {
        // Entry i belongs to row i because the passwords were collected through AlbumRows, which
        // follows the list from top to bottom.
        ListView1->topLevelItem(i)->setText(kPasswordColumn,
                                            FromBig5(passwords[static_cast<std::size_t>(i)]));
    }
    if (!complete)
        Log(QStringLiteral("Import failed."));
}
