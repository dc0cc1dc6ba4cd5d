#include "app/ui/Menus.h"

#include <QAction>
#include <QIcon>
#include <QKeySequence>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

#include "app/AppState.h"
#include "app/ui/Controls.h"
#include "ui/Prompts.h"
#include "ui/QtText.h"

namespace tarvo {

namespace {

// Menu captions show '&' literally.
QString MenuCaption(const std::string& big5) {
    return FromBig5(big5).replace(QLatin1Char('&'), QStringLiteral("&&"));
}

void ClearMenu(QMenu* menu) {
    for (QAction* a : menu->actions()) {
        if (QMenu* sub = a->menu())
            sub->deleteLater();
    }
    menu->clear();
}

}  // namespace

Menus::Menus(QMainWindow* window) : QObject(window), window_(window) {
    QMenuBar* bar = window->menuBar();
    bar->setObjectName(QStringLiteral("MainMenu1"));

    QMenu* file = bar->addMenu(QStringLiteral("檔案(&F)"));
    file->setObjectName(QStringLiteral("MenuFile"));
    AddMenuAction(file, QStringLiteral("開啟已下載圖片資料夾(&I)"), "NOpenPictureFolder");
    QAction* openFiles =
        AddMenuAction(file, QStringLiteral("開啟已下載檔案資料夾(&F)"), "NOpenFileFolder");
    openFiles->setVisible(false);
    file->addSeparator();
    AddMenuAction(file, QStringLiteral("離開(&X)"), "NExit");
    AddMenuAction(file, QStringLiteral("強制關閉程式(&K)"), "NForceClose");

    // The top row's main commands, with their keys (the buttons' tool tips show the same keys).
    QMenu* album = bar->addMenu(QStringLiteral("相簿(&A)"));
    album->setObjectName(QStringLiteral("MenuAlbum"));
    AddMenuAction(album, QStringLiteral("讀取相簿列表(&L)"), "NReadList")
        ->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_L)});
    AddMenuAction(album, QStringLiteral("開始下載(&D)"), "NStartDownload")
        ->setShortcuts({QKeySequence(Qt::Key_F5), QKeySequence(Qt::CTRL | Qt::Key_D)});
    AddMenuAction(album, QStringLiteral("取消下載(&C)"), "NCancelDownload")
        ->setShortcuts({QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_Period)});
    album->addSeparator();
    AddMenuAction(album, QStringLiteral("加入我的最愛(&F)"), "NAddFavorite")
        ->setShortcuts({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F)});
    AddMenuAction(album, QStringLiteral("管理我的最愛(&M)"), "NFavManager")
        ->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_M)});

    QMenu* view = bar->addMenu(QStringLiteral("檢視(&V)"));
    view->setObjectName(QStringLiteral("MenuView"));
    QMenu* monitor = view->addMenu(QStringLiteral("執行緒監視視窗(&Z)"));
    monitor->setObjectName(QStringLiteral("NThreadMonitor"));
    N13 = AddMenuAction(monitor, QStringLiteral("永遠顯示(&A)"), "N13");
    N13->setCheckable(true);
    N13->setChecked(true);
    N14 = AddMenuAction(monitor, QStringLiteral("自動隱藏(&H)"), "N14");
    N14->setCheckable(true);
    N14->setEnabled(false);
    QMenu* favTabs = view->addMenu(QStringLiteral("我的最愛管理器(&F)"));
    favTabs->setObjectName(QStringLiteral("NFavManagerTabs"));
    NMultiLine = AddMenuAction(favTabs, QStringLiteral("多行標籤(&M)"), "NMultiLine");
    NMultiLine->setCheckable(true);
    NSingleLine = AddMenuAction(favTabs, QStringLiteral("單行標籤(&S)"), "NSingleLine");
    NSingleLine->setCheckable(true);

    QMenu* tools = bar->addMenu(QStringLiteral("工具(&O)"));
    tools->setObjectName(QStringLiteral("MenuTools"));
    AddMenuAction(tools, QStringLiteral("設定(&S)"), "NSettings");
    AddMenuAction(tools, QStringLiteral("版本更新(&U)"), "N19");
    AddMenuAction(tools, QStringLiteral("站台設定檢查(&C)"), "NSiteCheck");
    QMenu* exportFav = tools->addMenu(QStringLiteral("匯出我的最愛(&E)"));
    exportFav->setObjectName(QStringLiteral("NExportFavorites"));
    AddMenuAction(exportFav, QStringLiteral("Html檔(&H)"), "NExportHtml");
    AddMenuAction(exportFav, QStringLiteral("文字檔(&T)"), "NExportText");
    AddMenuAction(exportFav, QStringLiteral("Data檔(&D)"), "NExportData");
    QMenu* importFav = tools->addMenu(QStringLiteral("匯入我的最愛(&P)"));
    importFav->setObjectName(QStringLiteral("NImportFavorites"));
    AddMenuAction(importFav, QStringLiteral("Data檔(&D)"), "NImportData");
    NWretchOrgPic = AddMenuAction(tools, QStringLiteral("無名下載原圖(&O)"), "NWretchOrgPic");
    NWretchOrgPic->setCheckable(true);

    QMenu* help = bar->addMenu(QStringLiteral("說明(&H)"));
    help->setObjectName(QStringLiteral("MenuHelp"));
    AddMenuAction(help, QStringLiteral("小提示(&H)"), "N39");
    AddMenuAction(help, QStringLiteral("關於(&A)..."), "NAbout");

    MenuHistory = bar->addMenu(QStringLiteral("瀏覽記錄(&G)"));
    MenuHistory->setObjectName(QStringLiteral("MenuHistory"));
    MenuFavorites = bar->addMenu(QStringLiteral("我的最愛(&B)"));
    MenuFavorites->setObjectName(QStringLiteral("MenuFavorites"));
}

QAction* Menus::Action(const char* objectName) const {
    return window_->menuBar()->findChild<QAction*>(QString::fromLatin1(objectName));
}

void Menus::MarkTabLayout(bool multiLine) {
    NMultiLine->setChecked(multiLine);
    NSingleLine->setChecked(!multiLine);
}

// ---- history menu --------------------------------------------------------------------------

HistoryMenuView::HistoryMenuView(QMenu* menu, AppState& state)
    : QObject(menu), menu_(menu), state_(state) {}

void HistoryMenuView::Rebuild() {
    ClearMenu(menu_);
    const QIcon sectionIcon(PathToQString(ResPath(state_.Folders(), "mainmenu_history.bmp")));
    const auto& sections = state_.HistoryMenuModel().Sections();
    for (std::size_t i = 0; i < sections.size(); ++i) {
        auto* sub = new QMenu(MenuCaption(sections[i].name), menu_);
        sub->setIcon(sectionIcon);
        menu_->addMenu(sub);
        // Thousands of accounts over all sections: each section's entries are made when it is
        // first opened (every change of the model rebuilds the sections).
        connect(sub, &QMenu::aboutToShow, this, [this, sub, i] { FillSection(sub, i); });
    }
}

void HistoryMenuView::FillSection(QMenu* sub, std::size_t section) {
    const auto& sections = state_.HistoryMenuModel().Sections();
    if (!sub->actions().isEmpty() || section >= sections.size())
        return;
    const QIcon accountIcon(PathToQString(ResPath(state_.Folders(), "submenu_history.bmp")));
    for (const auto& account : sections[section].accounts) {
        QAction* a = sub->addAction(accountIcon, MenuCaption(account));
        connect(a, &QAction::triggered, this, [this, account] { emit accountChosen(account); });
    }
}

void HistoryMenuView::AddAccount(const std::string& account) {
    if (state_.AddAccountToHistoryMenu(account))
        Rebuild();
}

void HistoryMenuView::RemoveAccount(const std::string& account) {
    if (state_.RemoveAccountFromHistoryMenu(account))
        Rebuild();
}

// ---- favorites menu ------------------------------------------------------------------------

FavoritesMenuView::FavoritesMenuView(QMenu* menu, AppState& state)
    : QObject(menu), menu_(menu), state_(state) {
    // Opening the menu may be the favorites' first use; it is answered before the menu shows.
    connect(menu_, &QMenu::aboutToShow, this, [this] { emit opening(); });
}

void FavoritesMenuView::Rebuild() {
    ClearMenu(menu_);
    const QIcon icon(PathToQString(ResPath(state_.Folders(), "submenu_favorits.bmp")));
    for (const ThumbTabContent& tab : state_.Thumbs().Tabs()) {
        if (tab.kind == ThumbTabKind::Account) {
            const std::string account = tab.name;
            connect(menu_->addAction(icon, MenuCaption(tab.name)), &QAction::triggered, this,
                    [this, account] { emit accountChosen(account); });
            continue;
        }
        auto* sub = new QMenu(MenuCaption(tab.name), menu_);
        sub->setIcon(icon);
        menu_->addMenu(sub);
        // Folders of thousands of entries: each folder's entries are made when it is first
        // opened (every change of the tabs rebuilds the menu).
        const std::uint64_t serial = tab.serial;
        connect(sub, &QMenu::aboutToShow, this, [this, sub, serial] { FillFolder(sub, serial); });
    }
}

void FavoritesMenuView::FillFolder(QMenu* sub, std::uint64_t serial) {
    const int at = state_.Thumbs().FindSerial(serial);
    if (!sub->actions().isEmpty() || at < 0)
        return;
    const QIcon icon = sub->icon();  // the entries' icon is the folder's
    for (const ThumbEntry& e : state_.Thumbs().Tabs()[static_cast<std::size_t>(at)].entries) {
        const std::string account = e.account;
        connect(sub->addAction(icon, MenuCaption(account)), &QAction::triggered, this,
                [this, account] { emit accountChosen(account); });
    }
}

// ---- help --------------------------------------------------------------------------------

void ShowTips(Prompts& prompts, QWidget* parent) {
    const QString tips =
        QStringLiteral("囧:  滑鼠雙擊URL會呼叫瀏覽器開啟此連結\n\n\n") +
        QStringLiteral("囧:  右下角切換頁籤可以找到限制速度及proxy設定選項\n\n\n") +
        QStringLiteral("囧:  (危險)我的最愛管理器中,按下「關閉全部」按鈕會移除所有書籤\n\n\n") +
        QStringLiteral("囧:  PIXNET相簿帳號必須輸入內部ID, 檢視原始碼->搜尋「 cat= 」\n\n\n");
    prompts.Message(parent, QStringLiteral("Tarvo"), tips);
}

void ShowAbout(Prompts& prompts, QWidget* parent, const char* version) {
    prompts.Message(parent, QStringLiteral("關於 Tarvo"),
                    QStringLiteral("Tarvo ver.%1\n網路相簿下載器\n\n"
                                   "輸入相簿網站的帳號，讀取相簿列表，選取相簿後開始下載。\n"
                                   "網站的讀法寫在 plugin.ini 中。\n\nQt %2")
                        .arg(QLatin1String(version), QLatin1String(qVersion())));
}

}  // namespace tarvo
