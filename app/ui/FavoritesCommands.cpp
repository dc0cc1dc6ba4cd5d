// The favorites commands of the main window: the add-favorite dialog, the manager, the exports
// (HTML, text, data) and the import of a data file.

#include <QDate>
#include <QLocale>

#include "app/AppState.h"
#include "app/ui/Commands.h"
#include "app/ui/Controls.h"
#include "app/ui/Menus.h"
#include "app/ui/Notices.h"
#include "favorites/FavoritesExport.h"
#include "favorites/ui/FavoritAddForm.h"
#include "favorites/ui/ThumbForm.h"
#include "ui/Prompts.h"
#include "ui/QtText.h"

namespace tarvo {

void FavoritesCommands::AddFavorite() {
    addDialog_.Open();
}

void FavoritesCommands::OpenManager() {
    // The window opens first and LoadOnce then fills it, so the first opening shows the manager
    // before its favorites have been read.
    manager_.OpenManager();
    LoadOnce();
}

void FavoritesCommands::ShowManager() {
    manager_.show();
    manager_.raise();
    LoadOnce();
}

// Loads the favorites at their first use, whichever command comes first. The flag is kept in the
// program state's Thumbs, so OpenManager, ShowManager, the exports and the import share one load.
void FavoritesCommands::LoadOnce() {
    if (p_.state.Thumbs().FavoritesLoaded())
        return;
    // Set before the loading, so a nested call made while the load runs returns at once instead of
    // loading a second time.
    p_.state.Thumbs().SetFavoritesLoaded();
    manager_.LoadAtFirstUse();
    p_.favorites.Rebuild();
}

// The frame shared by the three exports: it loads the favorites, asks for a folder and lets write
// do the work there. fileName is used only for the status line; the callback decides which file it
// writes.
void FavoritesCommands::Export(
    const char* fileName, const std::function<bool(const std::filesystem::path& folder)>& write) {
    // The callbacks read Thumbs().Tabs(), so the favorites must be loaded before write runs.
    LoadOnce();
    const auto folder = p_.prompts.ChooseFolder(p_.window, QStringLiteral("請選擇存檔資料夾:"),
                                                PathToQString(p_.state.Folders().startFolder));
    if (!folder)
        return;
    const std::filesystem::path to = QStringToPath(*folder);
    if (write(to))
        p_.notices.SetStatusText(QStringLiteral("已匯出：") + PathToQString(to / fileName));
    else
        p_.notices.SetStatusText(QStringLiteral("沒有可匯出的我的最愛。"));
}

// The template comes from the resource path, the date is today's in the system's short format, and
// both the date and the URL template are taken when the folder has been chosen.
void FavoritesCommands::ExportHtml() {
    Export(kFavlistHtml, [this](const std::filesystem::path& folder) {
        const QString date = QLocale::system().toString(QDate::currentDate(), QLocale::ShortFormat);
        return ExportFavlistHtml(folder, ResPath(p_.state.Folders(), kFavlistTemplate),
                                 p_.state.Thumbs().Tabs(), p_.state.Plugin().TemplateCopy().Url,
                                 ToBig5(date));
    });
}

void FavoritesCommands::ExportText() {
    Export(kFavlistText, [this](const std::filesystem::path& folder) {
        return ExportFavlistText(folder, p_.state.Thumbs().Tabs(),
                                 p_.state.Plugin().TemplateCopy().Url, p_.state.FavlistColumn());
    });
}

void FavoritesCommands::ExportData() {
    Export(kFavlistData, [this](const std::filesystem::path& folder) {
        return ExportFavlistData(folder, p_.state.Thumbs().Tabs());
    });
}

void FavoritesCommands::ImportData() {
    AppState& state = p_.state;
    if (!p_.prompts.Ask(p_.window, QStringLiteral("提示"),
                        QStringLiteral("是否確定要匯入？(會忽略同名資料夾)")))
        return;
    // Loaded before the names are collected below; otherwise the saved folders would be missing
    // from taken and could not be recognised as duplicates.
    LoadOnce();
    const auto folder = p_.prompts.ChooseFolder(p_.window, QStringLiteral("請選擇檔案所在資料夾:"),
                                                PathToQString(state.Folders().startFolder));
    if (!folder)
        return;
    ThumbTabs& thumbs = state.Thumbs();
    std::vector<std::string> taken;
    // The names already in use go to ReadFavlistData, which gets them to compare with the folders
    // of the file.
    for (const ThumbTabContent& tab : thumbs.Tabs())
        taken.push_back(tab.name);
    std::vector<ImportedFolder> folders;
    if (ReadFavlistData(QStringToPath(*folder), taken, folders) == FavlistRead::Missing) {
        p_.prompts.Message(p_.window, QStringLiteral("Tarvo"),
                           QStringLiteral("檔案不存在 favlist.data"));
        return;
    }
    if (folders.empty())
        return;
    for (const ImportedFolder& imported : folders) {
        // A negative index means that no tab was added; that folder is skipped with its entries
        // and the import goes on with the next one.
        const int index = thumbs.AddFavoritesTab(imported.name);
        if (index < 0)
            continue;
        // Looked up by the index just returned, after the tab was added, so no reference to a tab
        // is held across AddFavoritesTab.
        ThumbTabContent& tab = thumbs.Tabs()[static_cast<std::size_t>(index)];
        for (const ImportedEntry& e : imported.entries)
            state.Favorites().AddFavoriteEntry(tab, e.displayName, e.account);
    }
    manager_.ShowTabs();
}

}  // namespace tarvo
