// The favorites commands of the main window: the add-favorite dialog, the manager, the exports
// (HTML, text, data) and the import of a data file.

#include <QDate>
#include <QLocale>

#include "app/AppState.h"
#include "app/ui/Commands.h"
#include "app/ui/Controls.h"
#include "app/ui/Menus.h"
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
    manager_.OpenManager();
    LoadOnce();
}

void FavoritesCommands::LoadOnce() {
    if (p_.state.Thumbs().FavoritesLoaded())
        return;
    p_.state.Thumbs().SetFavoritesLoaded();
    manager_.LoadAtFirstUse();
    p_.favorites.Rebuild();
}

void FavoritesCommands::Export(
    const std::function<void(const std::filesystem::path& folder)>& write) {
    LoadOnce();
    const auto folder = p_.prompts.ChooseFolder(p_.window, QStringLiteral("請選擇存檔資料夾:"),
                                                PathToQString(p_.state.Folders().startFolder));
    if (!folder)
        return;
    write(QStringToPath(*folder));
}

void FavoritesCommands::ExportHtml() {
    Export([this](const std::filesystem::path& folder) {
        const QString date = QLocale::system().toString(QDate::currentDate(), QLocale::ShortFormat);
        ExportFavlistHtml(folder, ResPath(p_.state.Folders(), kFavlistTemplate),
                          p_.state.Thumbs().Tabs(), p_.state.Plugin().TemplateCopy().Url,
                          ToBig5(date));
    });
}

void FavoritesCommands::ExportText() {
    Export([this](const std::filesystem::path& folder) {
        ExportFavlistText(folder, p_.state.Thumbs().Tabs(), p_.state.Plugin().TemplateCopy().Url,
                          p_.state.FavlistColumn());
    });
}

void FavoritesCommands::ExportData() {
    Export([this](const std::filesystem::path& folder) {
        ExportFavlistData(folder, p_.state.Thumbs().Tabs());
    });
}

void FavoritesCommands::ImportData() {
    AppState& state = p_.state;
    if (!p_.prompts.Ask(p_.window, QStringLiteral("提示"),
                        QStringLiteral("是否確定要匯入？(會忽略同名資料夾)")))
        return;
    LoadOnce();
    const auto folder = p_.prompts.ChooseFolder(p_.window, QStringLiteral("請選擇檔案所在資料夾:"),
                                                PathToQString(state.Folders().startFolder));
    if (!folder)
        return;
    ThumbTabs& thumbs = state.Thumbs();
    std::vector<std::string> taken;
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
        const int index = thumbs.AddFavoritesTab(imported.name);
        if (index < 0)
            continue;
        ThumbTabContent& tab = thumbs.Tabs()[static_cast<std::size_t>(index)];
        for (const ImportedEntry& e : imported.entries)
            state.Favorites().AddFavoriteEntry(tab, e.displayName, e.account);
    }
    manager_.ShowTabs();
}

}  // namespace tarvo
