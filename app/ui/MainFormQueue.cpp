// The batch queue and the album passwords of the album list.

#include <QAction>
#include <QLineEdit>
#include <QTabWidget>
#include <QTreeWidget>

#include "base/FileIO.h"
#include "app/ui/MainForm.h"
#include "ui/Prompts.h"
#include "ui/QtText.h"
#include "queue/AlbumPasswords.h"

using namespace tarvo;

namespace {

// Moves albums into the batch queue and sets, exports and imports the passwords of the album list.
// A change goes to the model in state_ first and then to the widget: the queue is redrawn whole by
// ShowQueue, the album list only in its password column. Widget rows and model rows share their
// index, so rows must not be reordered in the widget alone. The commands that read the album list
// do nothing in board mode.
constexpr int kPasswordColumn = 3;

}  // namespace

void TTarvoForm::AppendQueueRows(const std::vector<QueueRow>& rows) {
    state_.Queue().Append(rows);
    ShowQueue();
}

void TTarvoForm::ShowQueue() {
    // Rebuilding from the model drops the selection, so a caller must read it before coming here.
    ListViewQueue->clear();
    QList<QTreeWidgetItem*> items;
    items.reserve(static_cast<qsizetype>(state_.Queue().Size()));
    for (const QueueRow& row : state_.Queue().Rows()) {
        items.push_back(
            new QTreeWidgetItem(QStringList{FromBig5(row.number), FromBig5(row.account),
                                            FromBig5(row.title), FromBig5(row.password)}));
    }
    ListViewQueue->addTopLevelItems(items);
}

void TTarvoForm::N15Click() {
    const std::vector<std::size_t> selected = SelectedAlbumRows();
    if (state_.Albums().BoardMode() || selected.empty())
        return;
    std::vector<QueueRow> rows;
    const std::string account = ToBig5(Edit1->text());
    for (std::size_t i : selected) {
        const AlbumEntry& e = state_.Albums().Row(i);
        rows.push_back({e.number, account, e.title, e.password});
    }
    AppendQueueRows(rows);
    PageControlMain->setCurrentIndex(1);
}

void TTarvoForm::N18Click() {
    // The queue rows carry the account, so an empty account box adds nothing.
    if (state_.Albums().BoardMode() || state_.Albums().Empty() || Edit1->text().isEmpty())
        return;
    std::vector<QueueRow> rows;
    const std::string account = ToBig5(Edit1->text());
    for (const AlbumEntry& e : state_.Albums().Rows())
        rows.push_back({e.number, account, e.title, e.password});
    AppendQueueRows(rows);
    PageControlMain->setCurrentIndex(1);
}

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
    // The indexes are gathered first and removed in one call. Removing them one by one would shift
    // the rest: after row 2 is gone, index 5 means the former row 6.
    std::vector<std::size_t> selected;
    for (int i = 0; i < ListViewQueue->topLevelItemCount(); ++i) {
        if (ListViewQueue->topLevelItem(i)->isSelected())
            selected.push_back(static_cast<std::size_t>(i));
    }
    state_.Queue().Remove(selected);
    ShowQueue();
}

void TTarvoForm::N17Click() {
    state_.Queue().Clear();
    ShowQueue();
}

void TTarvoForm::N29Click() {
    const std::vector<std::size_t> selected = SelectedAlbumRows();
    if (state_.Albums().BoardMode() || selected.empty())
        return;
    const QString password =
        prompts_.InputPassword(this, QStringLiteral("輸入密碼"), QString()).value_or(QString());
    state_.Albums().SetPassword(selected, ToBig5(password));
    for (std::size_t i : selected) {
        // The text is read back from the model, so the list shows what is stored after the
        // conversion to Big5.
        ListView1->topLevelItem(static_cast<int>(i))
            ->setText(kPasswordColumn, FromBig5(state_.Albums().Row(i).password));
    }
}

void TTarvoForm::NExportPwdClick() {
    if (state_.Albums().BoardMode() || state_.Albums().Empty())
        return;
    const auto folder = prompts_.ChooseFolder(this, QStringLiteral("請選擇預設的存檔資料夾:"),
                                              PathToQString(state_.Folders().startFolder));
    if (!folder)
        return;
    const std::string name = PasswordFileName(state_.CurrentSection(), ToBig5(Edit1->text()));
    // The passwords are handed over without their album numbers, so their order is what ties them
    // to the rows.
    ExportPasswords(QStringToPath(*folder) / PathFromBig5(name), state_.Albums().Passwords());
}

void TTarvoForm::NImportPwdClick() {
    if (state_.Albums().BoardMode() || state_.Albums().Empty())
        return;
    const auto file = prompts_.OpenFile(this, QStringLiteral("* (*.pwd)"));
    if (!file)
        return;
    const std::vector<std::string> lines = ReadPasswordFile(QStringToPath(*file));
    // Starts from the present passwords. The result is stored even when complete is false, and the
    // log line at the end then reports it.
    std::vector<std::string> passwords = state_.Albums().Passwords();
    const bool complete = ApplyPasswordLines(passwords, lines);
    state_.Albums().SetPasswords(passwords);
    // Relies on one list row per album: a list longer than passwords would index past its end.
    for (int i = 0; i < ListView1->topLevelItemCount(); ++i) {
        ListView1->topLevelItem(i)->setText(kPasswordColumn,
                                            FromBig5(passwords[static_cast<std::size_t>(i)]));
    }
    if (!complete)
        Log(QStringLiteral("Import failed."));
}
