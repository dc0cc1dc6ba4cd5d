// The favorites manager window: its tabs, their pages and the commands of the tab row.

#include "favorites/ui/ThumbForm.h"

#include <QAction>
#include <QBitmap>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QTabBar>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <functional>

#include "app/AppState.h"
#include "favorites/FavoritesStore.h"
#include "favorites/ThumbList.h"
#include "favorites/ThumbTabs.h"
#include "favorites/ui/ThumbEntryView.h"
#include "ui/BlockingCall.h"
#include "ui/GuiQueue.h"
#include "ui/Prompts.h"
#include "ui/QtText.h"

using namespace tarvo;

namespace {

// The icon of favorites tabs: "favorites_tab.bmp" of the res folder, its grey made transparent.
QIcon FavoritesTabIcon(const AppFolders& folders) {
    // The start folder is tried before the program folder, and a missing or unreadable bitmap
    // moves on to the next. With neither, the favorites tabs simply have no icon.
    for (const auto& folder : {folders.startFolder, folders.programFolder}) {
        QPixmap pixmap(PathToQString(folder / "res" / "favorites_tab.bmp"));
        if (pixmap.isNull())
            continue;
        pixmap.setMask(pixmap.createMaskFromColor(QColor(0xC7, 0xC1, 0xBD), Qt::MaskInColor));
        return QIcon(pixmap);
    }
    return {};
}

}  // namespace

// The order counts: the tab menu hooks into the tab bar that BuildLayout makes. The restore comes
// last and fills only the tab data; no page exists until the window is first shown or a command
// calls ShowTabs.
TThumbListForm::TThumbListForm(AppState& state, QWidget* parent)
    : QWidget(parent, Qt::Window),
      state_(state),
      prompts_(UiPrompts()),
      icons_(std::make_unique<ThumbIconCache>(kShownIcons)) {
    setObjectName(QStringLiteral("ThumbListForm"));
    setWindowTitle(QStringLiteral("管理我的最愛"));
    resize(560, 409);
    BuildLayout();
    BuildTabMenu();
    SetMultiLine(state_.Settings().MultiLine);
    // Tab look: ordinary tabs, or flat buttons.
    PageControl1->setDocumentMode(!state_.Settings().UseFlatThumbTab);
    RestoreSession();
}

// Removing a page changes the current one, so showingTabs_ is raised to keep PageControl1Change
// from altering the active tab or emitting signals during destruction.
TThumbListForm::~TThumbListForm() {
    // The pages' models ask the icon cache, which goes before the children: the pages go first.
    showingTabs_ = true;
    while (PageControl1->count() > 0) {
        QWidget* page = PageControl1->widget(0);
        // removeTab takes the page out of the widget without deleting it, hence the separate
        // delete.
        PageControl1->removeTab(0);
        delete page;
    }
}

void TThumbListForm::BuildLayout() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    ToolBar1 = new QToolBar(this);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    auto button = [this](const char* name, const QString& caption) {
        auto* b = new QToolButton(ToolBar1);
        b->setObjectName(QString::fromLatin1(name));
        b->setText(caption);
        b->setFixedSize(75, 44);
        ToolBar1->addWidget(b);
        return b;
    };
    ToolButton1 = button("ToolButton1", QStringLiteral("新增分頁"));
    ToolButton2 = button("ToolButton2", QStringLiteral("關閉分頁"));
    ToolButton3 = button("ToolButton3", QStringLiteral("瀏覽記錄(&G)"));
    ToolButton4 = button("ToolButton4", QStringLiteral("我的最愛(&B)"));
    ToolButton5 = button("ToolButton5", QStringLiteral("關閉全部"));
    // These two buttons have no click handler; a press opens the menu that SetMenus gave them.
    ToolButton3->setPopupMode(QToolButton::InstantPopup);
    ToolButton4->setPopupMode(QToolButton::InstantPopup);
    layout->addWidget(ToolBar1);

    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    PageControl1->setMovable(true);
    layout->addWidget(PageControl1, 1);
    // The progress bar, and beside it the stop command of a thumbnail fetch.
    auto* progressRow = new QHBoxLayout;
    progressRow->setContentsMargins(0, 0, 0, 0);
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setRange(0, 100);
    ProgressBar1->hide();
    progressRow->addWidget(ProgressBar1, 1);
    ButtonStopFetch = new QToolButton(this);
    ButtonStopFetch->setObjectName(QStringLiteral("ButtonStopFetch"));
    ButtonStopFetch->setText(QStringLiteral("停止下載"));
    ButtonStopFetch->setToolTip(QStringLiteral("停止下載相簿縮圖，保留已下載的縮圖"));
    ButtonStopFetch->hide();
    progressRow->addWidget(ButtonStopFetch);
    layout->addLayout(progressRow);
    StaticTextID = new QLabel(this);
    StaticTextID->setObjectName(QStringLiteral("StaticTextID"));
    StaticTextID->setAlignment(Qt::AlignCenter);
    QFont bold = StaticTextID->font();
    bold.setBold(true);
    StaticTextID->setFont(bold);
    layout->addWidget(StaticTextID);

    connect(ToolButton1, &QToolButton::clicked, this, [this] { NnewtabClick(); });
    connect(ToolButton2, &QToolButton::clicked, this, [this] { NclosetabClick(); });
    connect(ToolButton5, &QToolButton::clicked, this, [this] { ToolButton5Click(); });
    connect(ButtonStopFetch, &QToolButton::clicked, this, [this] { StopFetch(); });
    connect(PageControl1, &QTabWidget::currentChanged, this,
            [this](int index) { PageControl1Change(index); });
    // Page i and tab i must be the same tab, as most commands turn a page index straight into a
    // tab index. This connection carries a dragged page's move over to the tab data.
    connect(PageControl1->tabBar(), &QTabBar::tabMoved, this,
            [this](int from, int to) { PageControl1TabMoved(from, to); });
}

// The popup passes on no tab, so its commands do not learn which one was right-clicked: they work
// on the active tab, on the account box, on the account tabs or on the running fetch.
void TThumbListForm::BuildTabMenu() {
    TabPopupMenu = new QMenu(this);
    TabPopupMenu->setObjectName(QStringLiteral("TabPopupMenu"));
    auto entry = [this](const char* name, const QString& caption, void (TThumbListForm::*run)()) {
        QAction* a = TabPopupMenu->addAction(caption);
        a->setObjectName(QString::fromLatin1(name));
        if (run)
            connect(a, &QAction::triggered, this, [this, run] { (this->*run)(); });
        return a;
    };
    entry("Nnewtab", QStringLiteral("新增分頁(&N)"), &TThumbListForm::NnewtabClick);
    entry("Nclosetab", QStringLiteral("關閉分頁(&C)"), &TThumbListForm::NclosetabClick);
    entry("Nrentab", QStringLiteral("更改名稱(&R)"), &TThumbListForm::NrentabClick);
    TabPopupMenu->addSeparator()->setObjectName(QStringLiteral("N1"));
    entry("N2", QStringLiteral("加入瀏覽記錄(&H)"), &TThumbListForm::N2Click);
    entry("N3", QStringLiteral("移除瀏覽記錄(&D)"), &TThumbListForm::N3Click);
    TabPopupMenu->addSeparator()->setObjectName(QStringLiteral("N4"));
    entry("N6", QStringLiteral("讀入所有縮圖(&L)"), &TThumbListForm::N6Click);
    entry("N5", QStringLiteral("儲存所有縮圖(&S)"), &TThumbListForm::N5Click);
    TabPopupMenu->addSeparator()->setObjectName(QStringLiteral("N9"));
    entry("NclearThumbCache", QStringLiteral("清除縮圖暫存(&M)"),
          &TThumbListForm::NclearThumbCacheClick);
    TabPopupMenu->addSeparator()->setObjectName(QStringLiteral("N7"));
    entry("N8", QStringLiteral("同時開啟全部(&A)"), &TThumbListForm::N8Click);
    TabPopupMenu->addSeparator()->setObjectName(QStringLiteral("N10"));
    NstopFetch =
        entry("NstopFetch", QStringLiteral("停止下載縮圖(&T)"), &TThumbListForm::StopFetch);
    // ShowFetching switches this entry together with the progress bar and the stop button.
    NstopFetch->setEnabled(false);
    QTabBar* bar = PageControl1->tabBar();
    bar->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(bar, &QWidget::customContextMenuRequested, this,
            [this, bar](const QPoint& at) { TabPopupMenu->popup(bar->mapToGlobal(at)); });
}

// A tool button does not take ownership of its menu, so both menus must outlive their use here or
// be deleted by their owner.
void TThumbListForm::SetMenus(QMenu* history, QMenu* favorites) {
    ToolButton3->setMenu(history);
    ToolButton4->setMenu(favorites);
}

void TThumbListForm::SetIdText(const std::string& big5) {
    StaticTextID->setText(FromBig5(big5));
}

// The stored name is what NnewtabClick opens as a new tab and what PageControl1Change compares
// with before it signals an account.
void TThumbListForm::SetAccountBoxText(const std::string& big5) {
    accountBox_ = big5;
    SetIdText(big5);
}

void TThumbListForm::SetMultiLine(bool on) {
    // Several rows of tabs: the tab row wraps instead of scrolling.
    PageControl1->tabBar()->setExpanding(false);
    PageControl1->setUsesScrollButtons(!on);
    PageControl1->tabBar()->setProperty("multiLine", on);
}

void TThumbListForm::CloseWithProgram() {
    // Set before close(), because closeEvent runs inside that call and decides by this flag.
    closingWithProgram_ = true;
    close();
}

void TThumbListForm::closeEvent(QCloseEvent* event) {
    // Only hidden (a thumbnail fetch goes on meanwhile), unless the program ends.
    if (closingWithProgram_)
        event->accept();
    else
        event->ignore();
    // An ignored close event leaves the window on screen, so hiding it is a step of its own.
    hide();
}

// ---- pages -----------------------------------------------------------------------------------

ThumbEntryList* TThumbListForm::MakePage(const ThumbTabContent& tab) {
    const bool favorites = tab.kind == ThumbTabKind::Favorites;
    // The serial is captured instead of an index or a pointer: tabs can be moved, closed or
    // reallocated while the page lives. Once the tab is closed the lookup gives null and the model
    // shows no rows.
    const std::uint64_t serial = tab.serial;
    auto* list = new ThumbEntryList(
        [this, serial]() -> const ThumbTabContent* {
            const int at = state_.Thumbs().FindSerial(serial);
            return at < 0 ? nullptr : &state_.Thumbs().Tabs()[static_cast<std::size_t>(at)];
        },
        *icons_,
        favorites ? std::function<void(int, int)>([this](int from, int to) {
            // A drop lands on the page being shown, so the current page index names the tab.
            EntryMoved(PageControl1->currentIndex(), from, to);
        })
                  : std::function<void(int, int)>());
    list->setContextMenuPolicy(Qt::CustomContextMenu);
    QMenu* menu = EntryMenu(favorites, list);
    connect(list, &QWidget::customContextMenuRequested, list,
            [list, menu](const QPoint& at) { menu->popup(list->viewport()->mapToGlobal(at)); });
    // The selection model exists only once the list has its model, which its constructor sets. The
    // page index is asked for when the signal comes, since the tab may have moved by then.
    connect(list->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this, list] { EntrySelected(PageControl1->indexOf(list)); });
    return list;
}

// The menu is a child of the list and is deleted with the page. Its actions hold the list, not an
// index, and ask for the page's position when they run, so they still hit their tab after a move.
QMenu* TThumbListForm::EntryMenu(bool favorites, QWidget* list) {
    auto* menu = new QMenu(list);
    menu->setObjectName(favorites ? QStringLiteral("FavoritesTabMenu")
                                  : QStringLiteral("AccountTabMenu"));
    if (favorites) {
        connect(menu->addAction(QStringLiteral("刪除這個項目(&D)")), &QAction::triggered, this,
                [this, list] { DeleteEntry(PageControl1->indexOf(list)); });
        menu->addSeparator();
        connect(menu->addAction(QStringLiteral("更換封面縮圖(&C)")), &QAction::triggered, this,
                [this, list] { ChooseCover(PageControl1->indexOf(list)); });
        connect(menu->addAction(QStringLiteral("瀏覽這個相簿(&B)")), &QAction::triggered, this,
                [this, list] {
                    const int tab = PageControl1->indexOf(list);
                    const int entry = SelectedEntry(tab);
                    // SelectedEntry also gives -1 when the list is no longer a page, so this one
                    // test covers both indexes used below.
                    if (entry >= 0)
                        OpenAccountPage(state_.Thumbs().Tabs()[tab].entries[entry].account);
                });
    } else {
        // Turns a method that takes a tab index into a handler for this list. The index is -1 if
        // the list is not a page, which the methods themselves have to check.
        auto onTab = [this, list](void (TThumbListForm::*run)(int)) {
            return [this, list, run] { (this->*run)(PageControl1->indexOf(list)); };
        };
        QAction* fetch = menu->addAction(QStringLiteral("下載相簿縮圖(&L)"));
        fetch->setObjectName(QStringLiteral("FetchThumbs"));
        connect(fetch, &QAction::triggered, this, onTab(&TThumbListForm::FetchThumbs));
        connect(menu->addAction(QStringLiteral("讀取此頁縮圖(&R)")), &QAction::triggered, this,
                onTab(&TThumbListForm::LoadTab));
        menu->addSeparator();
        connect(menu->addAction(QStringLiteral("儲存此頁縮圖(&S)")), &QAction::triggered, this,
                onTab(&TThumbListForm::SaveTab));
        connect(menu->addAction(QStringLiteral("覆蓋儲存縮圖(&U)")), &QAction::triggered, this,
                onTab(&TThumbListForm::OverwriteTab));
        menu->addSeparator();
        connect(menu->addAction(QStringLiteral("瀏覽這個相簿(&B)")), &QAction::triggered, this,
                [this, list] {
                    const int tab = PageControl1->indexOf(list);
                    if (tab >= 0)
                        OpenAccountPage(state_.Thumbs().Tabs()[tab].name);
                });
    }
    return menu;
}

// Used after a command has changed the tabs. The final switch to the active tab counts as a real
// one, so the label follows and accountChosen may be emitted.
void TThumbListForm::ShowTabs() {
    MakePages(false);
}

// Builds the pages the first time they are needed, without signals, as showing the restored tabs
// is no switch by the user. Does nothing once MakePages has run.
void TThumbListForm::EnsurePages() {
    if (!pagesMade_)
        MakePages(true);
}

void TThumbListForm::showEvent(QShowEvent* event) {
    // Before the base handler, so the window appears with its pages already in place.
    EnsurePages();
    QWidget::showEvent(event);
}

// Throws away all pages and makes one for each tab in the same order, which restores the rule that
// page i shows tab i. Selections and scroll positions are lost. The tab data is only read.
void TThumbListForm::MakePages(bool quietSwitch) {
    pagesMade_ = true;
    showingTabs_ = true;
    while (PageControl1->count() > 0) {
        QWidget* page = PageControl1->widget(0);
        PageControl1->removeTab(0);
        delete page;
    }
    const QIcon favoritesIcon = FavoritesTabIcon(state_.Folders());
    const auto& tabs = state_.Thumbs().Tabs();
    for (std::size_t i = 0; i < tabs.size(); ++i) {
        const bool favorites = tabs[i].kind == ThumbTabKind::Favorites;
        PageControl1->addTab(MakePage(tabs[i]), favorites ? favoritesIcon : QIcon(),
                             FromBig5(tabs[i].name));
        ShowEntries(static_cast<int>(i));
    }
    // The first page added became current silently. With five tabs and the last active, the switch
    // from 0 to 4 signals a change unless it is to be quiet; with tab 0 active nothing changes, so
    // there is no signal either way.
    showingTabs_ = quietSwitch;
    if (state_.Thumbs().Active() >= 0)
        PageControl1->setCurrentIndex(state_.Thumbs().Active());
    showingTabs_ = false;
}

// Null for -1 and other indexes without a page, and so for each index while the pages are not made
// yet.
ThumbEntryList* TThumbListForm::Page(int index) const {
    return dynamic_cast<ThumbEntryList*>(PageControl1->widget(index));
}

// Without a page this does nothing, so the store commands can change a tab before the pages exist;
// MakePages reads the entries later.
void TThumbListForm::ShowEntries(int index) {
    if (ThumbEntryList* list = Page(index))
        list->EntryModel()->Reset();
}

int TThumbListForm::SelectedEntry(int tab) const {
    const ThumbEntryList* list = Page(tab);
    if (list == nullptr)
        return -1;
    const int row = list->SelectedRow();
    const auto& entries = state_.Thumbs().Tabs()[static_cast<std::size_t>(tab)].entries;
    // The row comes from the view and the entries from the tab, which may have shrunk since; a row
    // past its end counts as no selection.
    return row >= 0 && static_cast<std::size_t>(row) < entries.size() ? row : -1;
}

void TThumbListForm::AddAccountTab(const std::string& name) {
    state_.Thumbs().AddAccountTab(name);
    ShowTabs();
}

void TThumbListForm::AddFavoritesTab(const std::string& name) {
    // An empty name creates no tab, and the pages are then left as they are.
    if (state_.Thumbs().AddFavoritesTab(name) < 0)
        return;
    ShowTabs();
}

// show() comes first and makes missing pages quietly through showEvent. NnewtabClick then adds a
// tab for the account in the box, even if one of that name exists; a caller that wants no new tab
// has the box emptied before.
void TThumbListForm::OpenManager() {
    show();
    raise();
    NnewtabClick();
}

// The plugin supplies the account's page address. The result tells N8Click whether to go on with
// the next entry.
bool TThumbListForm::OpenAccountPage(const std::string& account) {
    RuntimeData rd = state_.Plugin().ExpandRuntimeData(account, "");
    return OpenWithDesktop(prompts_, this, QUrl(FromBig5(rd.Profile().Url)));
}

// ---- commands --------------------------------------------------------------------------------

void TThumbListForm::NnewtabClick() {
    // A copy, because rebuilding the pages can emit accountChosen and its handler may change
    // accountBox_.
    const std::string account = accountBox_;
    if (account.empty())
        return;
    AddAccountTab(account);
}

void TThumbListForm::NclosetabClick() {
    ThumbTabs& tabs = state_.Thumbs();
    const ThumbTabContent* active = tabs.ActiveTab();
    if (active == nullptr)
        return;
    // Only a favorites tab asks first, because closing it also removes its folder from the store.
    // An account tab closes at once.
    if (active->kind == ThumbTabKind::Favorites &&
        !prompts_.Ask(this, QStringLiteral("提示"), QStringLiteral("移除這個書籤(我的最愛)分頁？")))
        return;
    // Must come before Close: active points into the tab vector, and its name is gone once the tab
    // is erased.
    if (active->kind == ThumbTabKind::Favorites)
        state_.Favorites().RemoveFavoritesFolder(active->name);
    tabs.Close(static_cast<std::size_t>(tabs.Active()));
    ShowTabs();
}

void TThumbListForm::NrentabClick() {
    ThumbTabs& tabs = state_.Thumbs();
    ThumbTabContent* active = tabs.ActiveTab();
    if (active == nullptr || active->kind != ThumbTabKind::Favorites)
        return;
    const auto answer = prompts_.InputText(this, QStringLiteral("輸入新的標籤名稱"), QString(),
                                           FromBig5(active->name));
    if (!answer)
        return;
    const std::string name = tabs.RenameTarget(ToBig5(*answer));
    if (name.empty())
        return;
    // The store needs the old and the new name, so the tab keeps its old one until this call has
    // returned.
    state_.Favorites().RenameFavoritesFolder(active->name, name);
    active->name = name;
    // Position and entries are unchanged, so a new caption is enough and the page keeps its
    // selection.
    PageControl1->setTabText(tabs.Active(), FromBig5(name));
}

// The history is changed by whoever receives the signal. A favorites tab is passed over, since its
// name is a folder and not an account.
void TThumbListForm::N2Click() {
    const ThumbTabContent* active = state_.Thumbs().ActiveTab();
    if (active != nullptr && active->kind == ThumbTabKind::Account)
        emit historyAccountAdded(active->name);
}

void TThumbListForm::N3Click() {
    const ThumbTabContent* active = state_.Thumbs().ActiveTab();
    if (active != nullptr && active->kind == ThumbTabKind::Account)
        emit historyAccountRemoved(active->name);
}

void TThumbListForm::N8Click() {
    const ThumbTabContent* active = state_.Thumbs().ActiveTab();
    if (active == nullptr || active->kind != ThumbTabKind::Favorites)
        return;
    // Without a browser the first failure says so once.
    for (const ThumbEntry& e : active->entries) {
        if (!OpenAccountPage(e.account))
            break;
    }
}

void TThumbListForm::ToolButton5Click() {
    if (state_.Thumbs().Empty())
        return;
    // The question says what goes with the favorites tabs; with account tabs only, nothing is
    // lost that the site does not give again.
    const ThumbTabs::FavoritesHeld held = state_.Thumbs().HeldInFavorites();
    const QString question =
        held.tabs == 0
            ? QStringLiteral("是否要關閉所有分頁？")
            : QStringLiteral("關閉全部分頁會移除所有我的最愛分頁及其中的 %1 個項目，是否繼續？")
                  .arg(held.entries);
    if (state_.Settings().TellMeOnClossAllTab &&
        !prompts_.Ask(this, QStringLiteral("警告"), question))
        return;
    if (state_.Settings().SessionRemoveOnCloseAll)
        state_.Favorites().RetireTabSession();
    state_.Thumbs().CloseAll();
    ShowTabs();
}

void TThumbListForm::PageControl1Change(int index) {
    // Qt reports -1 when the last page goes, and showingTabs_ is up while pages are rebuilt;
    // neither is a choice by the user, and both would spoil the active index.
    if (showingTabs_ || index < 0)
        return;
    state_.Thumbs().SetActive(index);
    const ThumbTabContent* active = state_.Thumbs().ActiveTab();
    if (active == nullptr)
        return;
    SetIdText(active->name);
    // An account already in the box is not signalled again. A favorites tab changes the label but
    // leaves the box alone, because its name is a folder.
    if (active->kind == ThumbTabKind::Account && accountBox_ != active->name)
        emit accountChosen(active->name);
}

void TThumbListForm::PageControl1TabMoved(int from, int to) {
    if (from < 0 || to < 0)
        return;
    // The widget has already moved its page; the data follows here.
    state_.Thumbs().MoveTab(static_cast<std::size_t>(from), static_cast<std::size_t>(to));
    // MoveTab makes the moved tab active, but that need not be the page on show, so the widget's
    // current page has the last word.
    state_.Thumbs().SetActive(PageControl1->currentIndex());
}

// The entry is taken out before it is put in: moving 0 to 2 in A B C D gives B C A D. A refused
// move saves nothing.
void TThumbListForm::EntryMoved(int tab, int from, int to) {
    if (tab < 0 ||
        !state_.Thumbs().MoveEntry(static_cast<std::size_t>(tab), static_cast<std::size_t>(from),
                                   static_cast<std::size_t>(to)))
        return;
    SaveAndReloadFolder(tab);
}

// ---- the store -------------------------------------------------------------------------------

ThumbTabContent& TThumbListForm::Tab(int index) {
    // No range check here: callers must rule out -1 first. The reference lasts until a tab is
    // added, moved or closed.
    return state_.Thumbs().Tabs()[static_cast<std::size_t>(index)];
}

// Only damage goes to the log; a missing file passes silently, as a tab without stored data is no
// error.
void TThumbListForm::Report(const StoreLoadResult& result) {
    if (result.outcome == StoreLoad::Damaged && !result.message.empty())
        emit logLine(result.message);
}

// Saves first, so that the load brings back the changed entries and not the earlier ones. The
// reload can replace the tab's content, which is why the list is shown anew.
void TThumbListForm::SaveAndReloadFolder(int tab) {
    state_.Favorites().SaveFavoritesFolder(Tab(tab), true);
    Report(state_.Favorites().LoadFavoritesFolder(Tab(tab)));
    ShowEntries(tab);
}

void TThumbListForm::LoadTab(int tab) {
    if (tab < 0)
        return;
    // The list is refreshed whatever the outcome, so it shows the tab as the load left it.
    Report(state_.Favorites().LoadThumbCache(Tab(tab)));
    ShowEntries(tab);
}

// Passes false, as the automatic save after a fetch does; OverwriteTab is the same call with true.
void TThumbListForm::SaveTab(int tab) {
    if (tab >= 0)
        state_.Favorites().SaveThumbCache(Tab(tab), false);
}

void TThumbListForm::OverwriteTab(int tab) {
    if (tab >= 0)
        state_.Favorites().SaveThumbCache(Tab(tab), true);
}

// Fills an account tab while the window stays usable, so tabs can be moved, closed or changed
// before the call returns. The events fill the tab step by step, and the final result then settles
// its content. fetching_ keeps a second fetch from starting meanwhile.
void TThumbListForm::FetchThumbs(int tab) {
    if (tab < 0 || fetching_)
        return;
    fetching_ = true;
    fetchedTab_ = Tab(tab).serial;
    // Turns true when ClearFetchedTab has emptied the tab. Until then the old thumbnails are still
    // there, and a stop must leave them.
    fetchListed_ = false;
    // A stop left over from an earlier read would otherwise end this fetch at its start.
    state_.ReadCancel() = false;
    // Copies, since the tab may be closed and the album box changed while the fetch still uses
    // these names.
    const std::string account = Tab(tab).name;
    const std::string album = albumBox_;
    const WebContext context = state_.ReadContext(nullptr);
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ShowFetching(true);
    // The tab fills as the thumbnails arrive; wherever it has moved meanwhile, its serial finds
    // it.
    ThumbFetchEvents events;
    // The handlers only post; the widgets and the tab change when the queue runs what was posted.
    events.position = [this](int position) {
        results_.Post([this, position] { ProgressBar1->setValue(position); });
    };
    events.listed = [this](std::size_t) { results_.Post([this] { ClearFetchedTab(); }); };
    events.thumbnail = [this](std::size_t, const ThumbEntry& entry, const ThumbPicture& picture) {
        // Captured by value, because the references need not outlive the callback while the posted
        // work runs later.
        results_.Post([this, entry, picture] { AppendFetched(entry, picture); });
    };
    TPlugin& plugin = state_.Plugin();
    ThumbFetchResult result;
    try {
        result = RunWhileResponsive(
            results_, [&] { return FetchThumbnails(plugin, account, album, context, events); });
    } catch (...) {
        // The state is put back before the error goes on; with fetching_ left set, each later
        // fetch would be refused and the stop command would stay on show.
        fetching_ = false;
        fetchedTab_ = 0;
        ShowFetching(false);
        throw;
    }
    // Looked up while fetchedTab_ still holds the serial: after the reset to 0 the search would
    // give -1 and the result would be dropped.
    const int done = FetchedTab();
    fetching_ = false;
    fetchedTab_ = 0;
    ShowFetching(false);
    // Stopped while the list pages were read: the tab was not touched.
    if (done < 0 || !fetchListed_)
        return;
    // What arrived stays, also when the fetch was stopped. The tab holds the fetch's entries
    // unless a command changed it meanwhile.
    ThumbTabContent& target = Tab(done);
    // Compared before the moves below empty the result. Equal entries need no reset, so the list
    // keeps its selection.
    const bool changed = target.entries != result.content.entries;
    target.entries = std::move(result.content.entries);
    target.pictures = std::move(result.content.pictures);
    if (changed)
        ShowEntries(done);
    if (state_.Settings().ThumbCacheAutoSave)
        state_.Favorites().SaveThumbCache(target, false);
}

// Only raises the cancel flag. FetchThumbs still returns by its normal path, keeps what has
// arrived and puts the controls back.
void TThumbListForm::StopFetch() {
    if (fetching_)
        state_.ReadCancel() = true;
}

void TThumbListForm::ShowFetching(bool on) {
    ProgressBar1->setVisible(on);
    ButtonStopFetch->setVisible(on);
    NstopFetch->setEnabled(on);
}

// Gives -1 when the tab was closed and also when no fetch runs, since serial 0 belongs to no tab.
int TThumbListForm::FetchedTab() const {
    return state_.Thumbs().FindSerial(fetchedTab_);
}

void TThumbListForm::ClearFetchedTab() {
    const int tab = FetchedTab();
    if (tab < 0) {
        StopFetch();  // its tab was closed: nothing to fill any more
        return;
    }
    // From here on the old content is gone, so FetchThumbs has to put the result in place even
    // after a stop.
    fetchListed_ = true;
    Tab(tab).entries.clear();
    Tab(tab).pictures.clear();
    ShowEntries(tab);
}

void TThumbListForm::AppendFetched(const ThumbEntry& entry, const ThumbPicture& picture) {
    const int tab = FetchedTab();
    if (tab < 0) {
        StopFetch();
        return;
    }
    ThumbTabContent& content = Tab(tab);
    ThumbEntry added = entry;
    // The index that came with the entry is replaced by the picture's place in this tab: with 7
    // pictures held, the new one gets 7. It is read before the picture is added.
    added.picture = static_cast<int>(content.pictures.size());
    content.pictures.push_back(picture);
    content.entries.push_back(added);
    // Announces only the new row, so a selection made during the fetch survives. Without a page
    // the data alone grows.
    if (ThumbEntryList* list = Page(tab))
        list->EntryModel()->Appended();
}

void TThumbListForm::ChooseCover(int tab) {
    const int entry = tab >= 0 ? SelectedEntry(tab) : -1;
    // Needs a selected entry and a chooser supplied from outside; without either the command does
    // nothing.
    if (entry < 0 || !coverChooser_)
        return;
    // True means a cover was copied or tried, so the folder is read again for the entry to show
    // it.
    if (coverChooser_(Tab(tab).entries[static_cast<std::size_t>(entry)].account))
        SaveAndReloadFolder(tab);
}

void TThumbListForm::DeleteEntry(int tab) {
    const int entry = tab >= 0 ? SelectedEntry(tab) : -1;
    if (entry < 0)
        return;
    auto& entries = Tab(tab).entries;
    // Only the entry goes. Its picture stays, because the other entries refer to pictures by index
    // and a removal would shift them.
    entries.erase(entries.begin() + entry);
    SaveAndReloadFolder(tab);
}

// Runs the command on the tabs of one kind, but the bar counts all tabs: with five it goes from 0
// to 4, skipped ones included. The count is taken once, so the command must not add or close tabs.
void TThumbListForm::EachTab(ThumbTabKind kind, const std::function<void(int)>& run) {
    const int count = static_cast<int>(state_.Thumbs().Size());
    if (count == 0)
        return;
    ProgressBar1->setRange(0, count);
    ProgressBar1->show();
    for (int i = 0; i < count; ++i) {
        ProgressBar1->setValue(i);
        if (Tab(i).kind == kind)
            run(i);
    }
    ProgressBar1->setVisible(fetching_);  // a thumbnail fetch may still run
    // Back to the range that FetchThumbs sets up, as a running fetch goes on reporting its
    // positions in it.
    ProgressBar1->setRange(0, 100);
}

// Favorites tabs are skipped, since LoadTab would look for a thumbnail cache under their folder
// name.
void TThumbListForm::N6Click() {
    EachTab(ThumbTabKind::Account, [this](int i) { LoadTab(i); });
}

void TThumbListForm::N5Click() {
    EachTab(ThumbTabKind::Account, [this](int i) { SaveTab(i); });
}

void TThumbListForm::NclearThumbCacheClick() {
    const ThumbTabContent* active = state_.Thumbs().ActiveTab();
    if (active == nullptr || active->kind != ThumbTabKind::Favorites)
        return;
    if (prompts_.Ask(
            this, QStringLiteral("提示"),
            QStringLiteral("清除此資料夾中所有帳號之縮圖暫存檔？\n\n(僅保留自定義封面縮圖)")))
        state_.Favorites().ClearFolderThumbCache(*active);
}

// Fills the tab data without pages or signals. Each tab added becomes active, so the last one
// restored ends up active. Folder names also go into the shared list, from which the add dialog
// fills its combo box once, so that dialog must be built after this has run.
void TThumbListForm::RestoreSession() {
    ThumbTabs& tabs = state_.Thumbs();
    for (const SessionTab& t : state_.Favorites().RestoreTabSession()) {
        if (t.kind == ThumbTabKind::Favorites) {
            if (tabs.AddFavoritesTab(t.name) >= 0)
                tabs.FolderList().push_back(t.name);
        } else {
            tabs.AddAccountTab(t.name);
        }
    }
}

void TThumbListForm::ShowRestoredTab() {
    // A session of many tabs costs tens of milliseconds of pages, so they are made when the
    // manager is first shown (or a command needs them). The last tab is active from the restore
    // on; the label shows it. The account box stays as it is: the restore is no switch by the
    // user, and an account put there would come back as one more tab at each opening.
    const ThumbTabContent* active = state_.Thumbs().ActiveTab();
    // Position 0 leaves the label alone, as ShowTabs does: there a switch to page 0 signals no
    // change.
    if (active != nullptr && state_.Thumbs().Active() > 0)
        SetIdText(active->name);
}

void TThumbListForm::LoadAtFirstUse() {
    std::vector<ThumbTabContent*> tabs;
    // These pointers lead into the tab vector, so no tab may be added, moved or closed until the
    // load has returned.
    for (ThumbTabContent& t : state_.Thumbs().Tabs())
        tabs.push_back(&t);
    if (tabs.empty())
        return;
    ProgressBar1->setRange(0, static_cast<int>(tabs.size()));
    ProgressBar1->show();
    const auto messages = state_.Favorites().LoadAtFirstUse(
        tabs, state_.Settings().ThumbListAutoStart, [this](int i) { ProgressBar1->setValue(i); });
    ProgressBar1->setVisible(fetching_);  // a thumbnail fetch may still run
    ProgressBar1->setRange(0, 100);
    for (const auto& m : messages)
        emit logLine(m);
    // Tabs without a page yet are passed over; their pages read the loaded entries when they are
    // made.
    for (int i = 0; i < static_cast<int>(tabs.size()); ++i)
        ShowEntries(i);
}

void TThumbListForm::EntrySelected(int tab) {
    if (tab < 0 ||
        state_.Thumbs().Tabs()[static_cast<std::size_t>(tab)].kind != ThumbTabKind::Favorites)
        return;
    const int entry = SelectedEntry(tab);
    // Clearing a selection arrives here too and must not empty the account box.
    if (entry < 0)
        return;
    // A copy, because the handlers of the signal may change the tabs and with them this entry.
    const std::string account =
        state_.Thumbs().Tabs()[static_cast<std::size_t>(tab)].entries[entry].account;
    emit accountChosen(account);
    // Set after the signal, so the label ends on the entry's account whatever a handler has put
    // there.
    SetIdText(account);
}
