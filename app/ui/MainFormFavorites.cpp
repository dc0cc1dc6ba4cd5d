// The favorites windows' wiring to the main window, and the favorites exports (HTML, text,
// data) and the import of a data file, from the tools menu.

#include <QDate>
#include <QLineEdit>
#include <QLocale>

#include "app/ui/MainForm.h"
#include "favorites/FavoritesExport.h"
#include "favorites/ui/FavPicSelForm.h"
#include "favorites/ui/FavoritAddForm.h"
#include "favorites/ui/ThumbForm.h"
#include "ui/Prompts.h"
#include "ui/QtText.h"

using namespace tarvo;

// Ties the favorites manager and the add dialog to the main window in both directions: they
// receive the menus and the box texts, and their signals come back as calls on this form. The
// windows and both edit boxes must exist before it runs, and a second run would double each
// connection.
void TTarvoForm::WireFavoritesWindows() {
    TThumbListForm* manager = thumbForm_.get();
    TFavoriteAddDlg* addDlg = favoriteAddDlg_.get();
    manager->SetMenus(MenuHistory, MenuFavorites);
    // favPicSelDlg_ is read when a cover is asked for, not now, so the dialog has to exist by
    // then.
    manager->SetCoverChooser(
        [this](const std::string& account) { return favPicSelDlg_->ChooseCover(account); });

    // The boxes they read: as they are now, then on every change.
    manager->SetAccountBoxText(AccountText());
    addDlg->SetAccountBoxText(AccountText());
    manager->SetAlbumBoxText(AlbumText());
    // The receiver is also the connection's context object, so Qt drops the connection when that
    // window is destroyed and the captured pointer is not used afterwards.
    connect(Edit1, &QLineEdit::textChanged, manager,
            [manager](const QString& text) { manager->SetAccountBoxText(ToBig5(text)); });
    connect(Edit1, &QLineEdit::textChanged, addDlg,
            [addDlg](const QString& text) { addDlg->SetAccountBoxText(ToBig5(text)); });
    // Just the manager follows the album box; the add dialog gets the account alone.
    connect(Edit2, &QLineEdit::textChanged, manager,
            [manager](const QString& text) { manager->SetAlbumBoxText(ToBig5(text)); });

    // Their requests, answered before the emit returns: a window that puts an account into the
    // box goes on with the box (and its own copy of it) already changed.
    connect(manager, &TThumbListForm::accountChosen, this, &TTarvoForm::SetAccountText,
            Qt::DirectConnection);
    connect(manager, &TThumbListForm::logLine, this, &TTarvoForm::LogLine, Qt::DirectConnection);
    connect(manager, &TThumbListForm::historyAccountAdded, this,
            &TTarvoForm::AddAccountToHistoryMenu, Qt::DirectConnection);
    connect(manager, &TThumbListForm::historyAccountRemoved, this,
            &TTarvoForm::RemoveAccountFromHistoryMenu, Qt::DirectConnection);
    connect(addDlg, &TFavoriteAddDlg::accountChosen, this, &TTarvoForm::SetAccountText,
            Qt::DirectConnection);
    connect(
        addDlg, &TFavoriteAddDlg::managerRequested, this, [this] { SpeedButton6Click(); },
        Qt::DirectConnection);
}

// The common frame of the three exports: load the favorites, ask for a folder, then call write
// with it. The call happens before this returns, so callers can pass lambdas that use the form.
// Cancelling the folder dialog writes nothing.
void TTarvoForm::ExportFavorites(
    const std::function<void(const std::filesystem::path& folder)>& write) {
    // Loaded before the dialog, so the tabs that write reads are filled even if the favorites were
    // not needed earlier in the session.
    LoadFavoritesOnce();
    const auto folder = prompts_.ChooseFolder(this, QStringLiteral("請選擇存檔資料夾:"),
                                              PathToQString(state_.Folders().startFolder));
    if (!folder)
        return;
    write(QStringToPath(*folder));
}

// The page gets today's date in the system's short format, turned into Big5 before it is handed
// over, and the site address from the current template.
void TTarvoForm::NExportHtmlClick() {
    ExportFavorites([this](const std::filesystem::path& folder) {
        const QString date = QLocale::system().toString(QDate::currentDate(), QLocale::ShortFormat);
        ExportFavlistHtml(folder, ResPath(kFavlistTemplate), state_.Thumbs().Tabs(),
                          state_.Plugin().TemplateCopy().Url, ToBig5(date));
    });
}

// Takes the site address like the HTML export, but passes the column setting instead of a template
// file and a date.
void TTarvoForm::NExportTextClick() {
    ExportFavorites([this](const std::filesystem::path& folder) {
        ExportFavlistText(folder, state_.Thumbs().Tabs(), state_.Plugin().TemplateCopy().Url,
                          state_.FavlistColumn());
    });
}

// Hands over the tabs alone: neither the site address nor a date goes into this call.
void TTarvoForm::NExportDataClick() {
    ExportFavorites([this](const std::filesystem::path& folder) {
        ExportFavlistData(folder, state_.Thumbs().Tabs());
    });
}

// Asks first, then reads the file, and adds to the existing favorites just at the end. Until the
// first AddFavoritesTab call each way out leaves the tabs unchanged.
void TTarvoForm::NImportDataClick() {
    if (!prompts_.Ask(this, QStringLiteral("提示"),
                      QStringLiteral("是否確定要匯入？(會忽略同名資料夾)")))
        return;
    // Has to precede the list of taken names below, which would otherwise lack the folders not yet
    // loaded.
    LoadFavoritesOnce();
    const auto folder = prompts_.ChooseFolder(this, QStringLiteral("請選擇檔案所在資料夾:"),
                                              PathToQString(state_.Folders().startFolder));
    if (!folder)
        return;
    ThumbTabs& thumbs = state_.Thumbs();
    // The prompt promises that folders with an existing name are ignored, and this list is what
    // the reader is given to recognise them.
    std::vector<std::string> taken;
    for (const ThumbTabContent& tab : thumbs.Tabs())
        taken.push_back(tab.name);
    std::vector<ImportedFolder> folders;
    // A missing file gets a message of its own; a file that yields no folders ends silently in the
    // next check.
    if (ReadFavlistData(QStringToPath(*folder), taken, folders) == FavlistRead::Missing) {
        prompts_.Message(this, QStringLiteral("Tarvo"), QStringLiteral("檔案不存在 favlist.data"));
        return;
    }
    if (folders.empty())
        return;
    for (const ImportedFolder& imported : folders) {
        const int index = thumbs.AddFavoritesTab(imported.name);
        // A folder that cannot be added is skipped with its entries, and the remaining ones are
        // still tried.
        if (index < 0)
            continue;
        // Fetched by index for each folder, so no reference to a tab is kept across the next
        // AddFavoritesTab, which may move the stored tabs.
        ThumbTabContent& tab = thumbs.Tabs()[static_cast<std::size_t>(index)];
        for (const ImportedEntry& e : imported.entries)
            state_.Favorites().AddFavoriteEntry(tab, e.displayName, e.account);
    }
    // Shown once after the whole import, not after each folder.
    thumbForm_->ShowTabs();
}
