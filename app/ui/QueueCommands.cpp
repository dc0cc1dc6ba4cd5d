// The batch queue and the album passwords of the album list.

#include "app/AppState.h"
#include "app/ui/AlbumListView.h"
#include "app/ui/Commands.h"
#include "app/ui/LogView.h"
#include "app/ui/Notices.h"
#include "app/ui/Pages.h"
#include "app/ui/TopRow.h"
#include "base/FileIO.h"
#include "queue/AlbumPasswords.h"
#include "ui/Prompts.h"
#include "ui/QtText.h"

namespace tarvo {

// The queue methods in this class that add rows all end here. The list does not follow the queue
// by itself, so the refresh has to come after the append.
void QueueCommands::AppendRows(const std::vector<QueueRow>& rows) {
    p_.state.Queue().Append(rows);
    p_.queue.Show();
}

// Does nothing in board mode or without a selection. The account is read once from the top row and
// put into each queue row, so a row names its account along with the album's number, title and
// password.
void QueueCommands::QueueSelected() {
    const std::vector<std::size_t> selected = p_.albums.SelectedRows();
    if (p_.state.Albums().BoardMode() || selected.empty())
        return;
    std::vector<QueueRow> rows;
    const std::string account = p_.top.Account();
    for (std::size_t i : selected) {
        const AlbumEntry& e = p_.state.Albums().Row(i);
        rows.push_back({e.number, account, e.title, e.password});
    }
    AppendRows(rows);
    p_.pages.ShowQueuePage();
}

// Like QueueSelected, but for the whole list in its own order, and it also needs an account in the
// top row.
void QueueCommands::QueueAll() {
    const AlbumList& albums = p_.state.Albums();
    if (albums.BoardMode() || albums.Empty() || p_.top.Account().empty())
        return;
    std::vector<QueueRow> rows;
    const std::string account = p_.top.Account();
    for (const AlbumEntry& e : albums.Rows())
        rows.push_back({e.number, account, e.title, e.password});
    AppendRows(rows);
    p_.pages.ShowQueuePage();
}

void QueueCommands::QueueRange() {
    const std::string account = p_.queue.RangeAccount();
    const std::string first = p_.queue.RangeFirst();
    const std::string last = p_.queue.RangeLast();
    if (account.empty() || first.empty() || last.empty())
        return;
    // No numbers come back when the two texts give no usable range; the queue and the shown tab
    // then stay as they were.
    const auto numbers = RangeAlbumNumbers(first, last);
    if (!numbers)
        return;
    AppendRows(RangeRows(account, *numbers));
    p_.pages.ShowQueuePage();
}

// The selected rows are indexes into the queue as it is now, so they are read before the removal
// and the list is redrawn only after it.
void QueueCommands::RemoveSelected() {
    p_.state.Queue().Remove(p_.queue.SelectedRows());
    p_.queue.Show();
}

void QueueCommands::RemoveAll() {
    p_.state.Queue().Clear();
    p_.queue.Show();
}

void QueueCommands::EnterPassword() {
    const std::vector<std::size_t> selected = p_.albums.SelectedRows();
    if (p_.state.Albums().BoardMode() || selected.empty())
        return;
    const QString password =
        p_.prompts.InputPassword(p_.window, QStringLiteral("輸入密碼"), QString())
            .value_or(QString());
    // One password goes to all the selected albums, converted to Big5 like the other stored texts.
    p_.state.Albums().SetPassword(selected, ToBig5(password));
    p_.albums.ShowPasswords();
}

void QueueCommands::ExportPasswords() {
    AppState& state = p_.state;
    if (state.Albums().BoardMode() || state.Albums().Empty())
        return;
    const auto folder =
        p_.prompts.ChooseFolder(p_.window, QStringLiteral("請選擇預設的存檔資料夾:"),
                                PathToQString(state.Folders().startFolder));
    // Cancelling the folder choice ends the export before any file is named or written.
    if (!folder)
        return;
    const std::string name = PasswordFileName(state.CurrentSection(), p_.top.Account());
    const std::filesystem::path file = QStringToPath(*folder) / PathFromBig5(name);
    // The namespace is needed: inside the class the plain name would find this method, which takes
    // no arguments, instead of the free function.
    tarvo::ExportPasswords(file, state.Albums().Passwords());
    p_.notices.SetStatusText(QStringLiteral("已匯出密碼：") + PathToQString(file));
}

void QueueCommands::ImportPasswords() {
    AppState& state = p_.state;
    if (state.Albums().BoardMode() || state.Albums().Empty())
        return;
    const auto file = p_.prompts.OpenFile(p_.window, QStringLiteral("* (*.pwd)"));
    if (!file)
        return;
    const std::vector<std::string> lines = ReadPasswordFile(QStringToPath(*file));
    // The lines are applied to a copy of the current passwords, which then replaces them in one
    // step. An incomplete result is stored too, and the log tells the user about it.
    std::vector<std::string> passwords = state.Albums().Passwords();
    const bool complete = ApplyPasswordLines(passwords, lines);
    state.Albums().SetPasswords(passwords);
    p_.albums.ShowPasswords();
    if (!complete)
        p_.log.Log(QStringLiteral("Import failed."));
}

}  // namespace tarvo
