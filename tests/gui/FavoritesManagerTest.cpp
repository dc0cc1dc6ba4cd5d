// The favorites manager window: its creation, opening, tab commands and questions, and the
// favorites menu it gives the main window.

#include <QAction>
#include <QApplication>
#include <QDropEvent>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>

#include "favorites/ui/ThumbForm.h"
#include "image/Jpeg.h"
#include "support/GuiFixture.h"
#include "support/ListRows.h"
#include "support/TestPictures.h"
#include "support/TestServer.h"

using tarvo::ThumbEntry;
using tarvo::ThumbTabKind;
using tarvo::test::GuiTest;
using tarvo::test::ReadFile;
using tarvo::test::WriteFile;

namespace {

// Drives the favorites manager by clicks, actions and drag events, and checks that its pages, the
// tabs in the form's state and the files under data agree. Session files are written before Open,
// which restores the tabs; tests that put tabs straight into the state call ShowTabs to get their
// pages. Favorites entries are read from disk only at the first use, by the manager's button or
// the favorites menu, so several tests look before and after it. Questions are answered by the
// values set in prompts, which also records what was asked.
class ManagerTest : public GuiTest {
  protected:
    QTabWidget* Pages() { return InManager<QTabWidget>("PageControl1"); }
    QStringList Captions() {
        QStringList captions;
        for (int i = 0; i < Pages()->count(); ++i)
            captions << Pages()->tabText(i);
        return captions;
    }
    // Tabs as the session would give them: favorites tabs with entries, account tabs empty.
    void Seed(TTarvoForm& f) {
        // Tests address these tabs by index: 0 is acc1, 1 is Fav with three entries, 2 is acc2 and
        // 3 is Other, which stays empty.
        auto& tabs = f.State().Thumbs();
        tabs.AddAccountTab("acc1");
        tabs.AddFavoritesTab("Fav");
        // back() is Fav only until the next tab is added, so its entries are set here.
        tabs.Tabs().back().entries = {{"A", "a1", -1}, {"B", "b1", -1}, {"C", "c1", -1}};
        tabs.AddAccountTab("acc2");
        tabs.AddFavoritesTab("Other");
        // The tabs were changed without the window's knowledge; this call brings its pages into
        // line with them.
        Manager()->ShowTabs();
    }
};

}  // namespace

TEST_F(ManagerTest, CreatedHiddenAsAWindowOfItsOwnAndClosingOnlyHidesIt) {
    TTarvoForm& f = Open();
    TThumbListForm* manager = Manager();
    ASSERT_NE(manager, nullptr);
    EXPECT_FALSE(manager->isVisible());
    EXPECT_EQ(manager->parent(), nullptr);
    // The manager is not a child of the main window, so a search from the form does not reach it
    // and its widgets are looked up through InManager.
    EXPECT_EQ(f.findChild<TThumbListForm*>(), nullptr);
    for (const char* name : {"ToolBar1", "ToolButton1", "ToolButton2", "ToolButton3", "ToolButton4",
                             "ToolButton5", "PageControl1", "ProgressBar1", "StaticTextID"})
        EXPECT_NE(manager->findChild<QWidget*>(QString::fromLatin1(name)), nullptr) << name;
    for (const char* name :
         {"Nnewtab", "Nclosetab", "Nrentab", "N2", "N3", "N6", "N5", "NclearThumbCache", "N8"})
        EXPECT_NE(manager->findChild<QAction*>(QString::fromLatin1(name)), nullptr) << name;
    manager->show();
    manager->close();
    EXPECT_FALSE(manager->isVisible());
    // The same pointer after closing shows that the window was only hidden, and its pages and
    // state live on for the next opening.
    EXPECT_EQ(Manager(), manager);
}

TEST_F(ManagerTest, OpeningAddsAnAccountTabEachTimeWhenTheAccountBoxHoldsOne) {
    TTarvoForm& f = Open();
    Find<QToolButton>("SpeedButton6")->click();
    EXPECT_TRUE(Manager()->isVisible());
    // With an empty account box the opening adds no tab.
    EXPECT_EQ(Pages()->count(), 0);
    Find<QLineEdit>("Edit1")->setText(QStringLiteral("demo"));
    // The label follows the account box as it is edited, before any tab for that account exists.
    EXPECT_EQ(InManager<QLabel>("StaticTextID")->text(), QStringLiteral("demo"));
    Find<QToolButton>("SpeedButton6")->click();
    // Account tabs are not checked for duplicates: two openings with demo in the box give two demo
    // tabs.
    Find<QToolButton>("SpeedButton6")->click();
    EXPECT_EQ(Captions(), (QStringList{QStringLiteral("demo"), QStringLiteral("demo")}));
    EXPECT_EQ(f.State().Thumbs().Size(), 2u);
    EXPECT_TRUE(f.State().Thumbs().FavoritesLoaded());
}

TEST_F(ManagerTest, SwitchingTabsSetsTheLabelAndForAnAccountTabTheAccountBox) {
    TTarvoForm& f = Open();
    Seed(f);
    // A marker text: if it is still there after a switch, the switch left the account box alone.
    Find<QLineEdit>("Edit1")->setText(QStringLiteral("typed"));
    Pages()->setCurrentIndex(1);  // favorites
    EXPECT_EQ(InManager<QLabel>("StaticTextID")->text(), QStringLiteral("Fav"));
    EXPECT_EQ(Find<QLineEdit>("Edit1")->text(), QStringLiteral("typed"));
    Pages()->setCurrentIndex(2);  // account
    EXPECT_EQ(Find<QLineEdit>("Edit1")->text(), QStringLiteral("acc2"));
    EXPECT_EQ(InManager<QLabel>("StaticTextID")->text(), QStringLiteral("acc2"));

    // Selecting a favorites entry puts its account into the account box.
    Pages()->setCurrentIndex(1);
    auto* list = qobject_cast<QListView*>(Pages()->currentWidget());
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(tarvo::test::RowCount(list), 3);
    tarvo::test::SelectRow(list, 1);
    // The box takes the entry's account b1, not the caption B that the list shows.
    EXPECT_EQ(Find<QLineEdit>("Edit1")->text(), QStringLiteral("b1"));
    EXPECT_EQ(InManager<QLabel>("StaticTextID")->text(), QStringLiteral("b1"));
}

TEST_F(ManagerTest, ClosingAFavoritesTabAsksFirstAndAnAccountTabDoesNot) {
    TTarvoForm& f = Open();
    Seed(f);
    Pages()->setCurrentIndex(1);
    prompts.askAnswer = false;
    // Answering no must leave all four tabs; the button and the menu action used below ask the
    // same question.
    InManager<QToolButton>("ToolButton2")->click();
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].text, QStringLiteral("移除這個書籤(我的最愛)分頁？"));
    EXPECT_EQ(Pages()->count(), 4);
    prompts.askAnswer = true;
    InManager<QAction>("Nclosetab")->trigger();
    EXPECT_EQ(Captions(), (QStringList{"acc1", "acc2", "Other"}));
    // With Fav gone the tabs have moved up, so index 2 is now Other, a favorites tab at the end of
    // the row.
    Pages()->setCurrentIndex(2);
    InManager<QAction>("Nclosetab")->trigger();  // the last tab: the new last one is active
    EXPECT_EQ(Captions(), (QStringList{"acc1", "acc2"}));
    Pages()->setCurrentIndex(0);
    InManager<QAction>("Nclosetab")->trigger();
    // Three questions in all: Fav refused, Fav accepted, Other accepted. Closing acc1 added none.
    EXPECT_EQ(prompts.messages.size(), 3u);
    EXPECT_EQ(Captions(), QStringList{"acc2"});
}

TEST_F(ManagerTest, RenameTrimsAndRefusesNamesInUse) {
    TTarvoForm& f = Open();
    Seed(f);
    Pages()->setCurrentIndex(1);
    struct Case {
        QString answer;
        QString name;
    };
    // The cases share one tab and run in order. The first three must leave it as Fav, so the one
    // that does rename it comes last.
    const Case cases[] = {
        {QStringLiteral("Other"), QStringLiteral("Fav")},  // another tab's name
        {QStringLiteral("Fav"), QStringLiteral("Fav")},    // its own
        {QStringLiteral("  \t "), QStringLiteral("Fav")},
        {QStringLiteral("  New name  "), QStringLiteral("New name")},
    };
    for (const Case& c : cases) {
        prompts.inputAnswer = c.answer;
        InManager<QAction>("Nrentab")->trigger();
        EXPECT_EQ(Pages()->tabText(1), c.name) << c.answer.toStdString();
    }
    EXPECT_EQ(prompts.inputs.back().caption, QStringLiteral("輸入新的標籤名稱"));
    EXPECT_EQ(f.State().Thumbs().Tabs()[1].name, "New name");
    // An account tab is not renamed.
    Pages()->setCurrentIndex(0);
    InManager<QAction>("Nrentab")->trigger();
    // Four inputs for the four cases: on an account tab the command returns without asking for a
    // name.
    EXPECT_EQ(prompts.inputs.size(), 4u);
}

TEST_F(ManagerTest, OpenAllOpensEveryEntryOfAFavoritesTabOnly) {
    TTarvoForm& f = Open();
    Seed(f);
    Pages()->setCurrentIndex(0);
    InManager<QAction>("N8")->trigger();
    // An account tab is ignored, so nothing has been opened before the favorites tab gets its
    // turn.
    EXPECT_TRUE(prompts.opened.empty());
    Pages()->setCurrentIndex(1);
    InManager<QAction>("N8")->trigger();
    ASSERT_EQ(prompts.opened.size(), 3u);
    // The address ends in the account a1, not in the caption A.
    EXPECT_EQ(prompts.opened[0].toString(), QStringLiteral("http://b.example/a1"));
}

TEST_F(ManagerTest, CloseAllAsksOnceAndMovingATabMovesItsData) {
    TTarvoForm& f = Open();
    Seed(f);
    Pages()->setCurrentIndex(1);
    // Fav goes from second to last and acc2 and Other each move up one. Pages and stored tabs are
    // matched by index, so the state has to make the same move, the active index included.
    Pages()->tabBar()->moveTab(1, 3);
    EXPECT_EQ(Captions(), (QStringList{"acc1", "acc2", "Other", "Fav"}));
    EXPECT_EQ(f.State().Thumbs().Tabs()[3].name, "Fav");
    EXPECT_EQ(f.State().Thumbs().Active(), 3);

    prompts.askAnswer = false;
    InManager<QToolButton>("ToolButton5")->click();
    EXPECT_EQ(Pages()->count(), 4);
    prompts.askAnswer = true;
    InManager<QToolButton>("ToolButton5")->click();
    // One question for each click on the button, however many tabs are open.
    EXPECT_EQ(prompts.messages.size(), 2u);
    // The 3 are Fav's entries; Other is empty and adds nothing.
    EXPECT_EQ(prompts.messages[0].text,
              QStringLiteral("關閉全部分頁會移除所有我的最愛分頁及其中的 3 個項目，是否繼續？"));
    EXPECT_EQ(Pages()->count(), 0);
    EXPECT_TRUE(f.State().Thumbs().Empty());
}

TEST_F(ManagerTest, CloseAllSaysHowManyFavoritesGoAndNoKeepsEveryTab) {
    TTarvoForm& f = Open();
    Seed(f);
    auto& tabs = f.State().Thumbs();
    // Fav's three entries and these two make the 5 in the question.
    tabs.Tabs()[3].entries = {{"D", "d1", -1}, {"E", "e1", -1}};
    tabs.Tabs()[0].entries = {{"account row", "", 0}};  // an account tab's rows are not counted
    prompts.askAnswer = false;
    InManager<QToolButton>("ToolButton5")->click();
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].caption, QStringLiteral("警告"));
    EXPECT_EQ(prompts.messages[0].text,
              QStringLiteral("關閉全部分頁會移除所有我的最愛分頁及其中的 5 個項目，是否繼續？"));
    EXPECT_EQ(Captions(), (QStringList{"acc1", "Fav", "acc2", "Other"}));
    // The refusal must keep the entries as well as the tabs.
    EXPECT_EQ(tabs.Tabs()[1].entries.size(), 3u);
    EXPECT_EQ(tabs.Tabs()[3].entries.size(), 2u);

    // Account tabs alone lose nothing the site does not give again: the plain question.
    tabs.Close(3);
    // Closed from the back: taking out index 3 first leaves Fav at index 1.
    tabs.Close(1);
    Manager()->ShowTabs();
    InManager<QToolButton>("ToolButton5")->click();
    ASSERT_EQ(prompts.messages.size(), 2u);
    EXPECT_EQ(prompts.messages[1].text, QStringLiteral("是否要關閉所有分頁？"));
    // The answer is still no, so both account tabs remain.
    EXPECT_EQ(Pages()->count(), 2);
}

TEST_F(ManagerTest, TheFavoritesMenuIsBuiltAtTheFirstOpenAndLoadsAccounts) {
    // A stored album list for b1, the account picked from the menu below, so that the pick has
    // something to load.
    WriteFile(start() / "data" / "albumList" / "beta.kx", "[b1];T,2,5;[/b1]\r\n");
    TTarvoForm& f = Open();
    Seed(f);
    auto* menu = Find<QMenu>("MenuFavorites");
    EXPECT_TRUE(menu->actions().isEmpty());
    Find<QToolButton>("SpeedButton6")->click();
    // One item for each of the four tabs; an account is a plain item and a favorites folder a
    // submenu.
    ASSERT_EQ(menu->actions().size(), 4);
    EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("acc1"));
    QMenu* fav = menu->actions()[1]->menu();
    ASSERT_NE(fav, nullptr);
    // A folder's entries are made as it opens.
    EXPECT_TRUE(fav->actions().isEmpty());
    // The signal is emitted by hand, since the submenu is never really popped up here.
    emit fav->aboutToShow();
    ASSERT_EQ(fav->actions().size(), 3);
    fav->actions()[1]->trigger();
    EXPECT_EQ(Find<QLineEdit>("Edit1")->text(), QStringLiteral("b1"));
    // Picking an entry does more than fill the account box: the one stored album of b1 is loaded
    // too.
    EXPECT_EQ(f.State().Albums().Size(), 1u);
    // Built once per run: a later open does not rebuild it.
    f.State().Thumbs().AddAccountTab("later");
    Find<QToolButton>("SpeedButton6")->click();
    // Still four, although the state has gained a tab since the menu was built.
    EXPECT_EQ(menu->actions().size(), 4);
}

// A user may open the menu before the manager: that opening is the first use.
TEST_F(ManagerTest, OpeningTheFavoritesMenuFirstFillsItFromTheStoredFavorites) {
    WriteFile(start() / "data" / "thumbCache" / "TabSession.dat", "acc1\r\n[f]Fav\r\n");
    WriteFile(start() / "data" / "favorites" / "Fav" / "info.dat", "2\r\nA<>a1\r\nB<>b1\r\n");
    TTarvoForm& f = Open();
    auto* menu = Find<QMenu>("MenuFavorites");
    // The signal alone has to do the whole first use: read the folder from disk, then build the
    // menu from the filled tabs.
    emit menu->aboutToShow();
    ASSERT_EQ(f.State().Thumbs().Tabs()[1].entries.size(), 2u);
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("acc1"));
    EXPECT_EQ(menu->actions()[0]->menu(), nullptr);
    QMenu* fav = menu->actions()[1]->menu();
    ASSERT_NE(fav, nullptr);
    EXPECT_EQ(menu->actions()[1]->text(), QStringLiteral("Fav"));
    emit fav->aboutToShow();
    ASSERT_EQ(fav->actions().size(), 2);
    // Submenu items show the accounts, while the manager's list shows the captions.
    EXPECT_EQ(fav->actions()[0]->text(), QStringLiteral("a1"));
    EXPECT_EQ(fav->actions()[1]->text(), QStringLiteral("b1"));
    // The manager's button later finds the first use done: the menu stays as it is.
    Find<QToolButton>("SpeedButton6")->click();
    EXPECT_EQ(menu->actions().size(), 2);
    // Two entries and not four: the later opening does not read the folder in a second time.
    EXPECT_EQ(f.State().Thumbs().Tabs()[1].entries.size(), 2u);
}

TEST_F(ManagerTest, HistoryEntriesFromAnAccountTab) {
    TTarvoForm& f = Open();
    Seed(f);
    Pages()->setCurrentIndex(2);
    InManager<QAction>("N2")->trigger();
    // N2 puts the account of the current tab into this section of the history, and N3 takes it out
    // again.
    EXPECT_EQ(f.State().HistoryMenuModel().Sections()[1].accounts,
              std::vector<std::string>{"acc2"});
    Pages()->setCurrentIndex(1);  // a favorites tab: nothing
    InManager<QAction>("N3")->trigger();
    // On a favorites tab N3 must not fall back to some other account, so acc2 is still listed.
    EXPECT_EQ(f.State().HistoryMenuModel().Sections()[1].accounts.size(), 1u);
    Pages()->setCurrentIndex(2);
    InManager<QAction>("N3")->trigger();
    EXPECT_TRUE(f.State().HistoryMenuModel().Sections()[1].accounts.empty());
}

namespace {

// Drops the entry at `from` of the list where `at` is, as a drag from `origin` would.
void DropEntry(QListView* origin, int from, QListView* onto, const QPoint& at) {
    QMimeData data;
    // The payload is the address of the source list in decimal, a colon and the row, so the
    // receiving list can tell its own entries from those of another tab.
    const QByteArray payload =
        QByteArray::number(reinterpret_cast<quintptr>(origin)) + ':' + QByteArray::number(from);
    data.setData(QStringLiteral("application/x-tarvo-favorites-entry"), payload);
    // Enter, move and drop are sent in the order of a real drag. They go to the viewport, which is
    // the widget that receives drag events in a Qt item view.
    QDragEnterEvent enter(at, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(onto->viewport(), &enter);
    QDragMoveEvent move(at, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(onto->viewport(), &move);
    QDropEvent drop(QPointF(at), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(onto->viewport(), &drop);
    // Lets work queued by the drop finish before the caller looks at the result.
    QCoreApplication::processEvents();
}

}  // namespace

TEST_F(ManagerTest, DraggingAnEntryMovesItWithinItsOwnTabOnly) {
    TTarvoForm& f = Open();
    Seed(f);
    // Shown first so that the list is laid out and visualRect gives usable positions for the
    // drops.
    Manager()->show();
    Pages()->setCurrentIndex(1);
    auto* list = qobject_cast<QListView*>(Pages()->currentWidget());
    ASSERT_NE(list, nullptr);
    // Reads the state afresh at each call, so every check sees the order after the latest drop.
    auto accounts = [&f] {
        std::vector<std::string> a;
        for (const ThumbEntry& e : f.State().Thumbs().Tabs()[1].entries)
            a.push_back(e.account);
        return a;
    };
    // The third onto the first.
    DropEntry(list, 2, list, list->visualRect(list->model()->index(0, 0)).center());
    // Row 2 is taken out and put at row 0, which pushes the other two down: a1, b1, c1 becomes c1,
    // a1, b1.
    EXPECT_EQ(accounts(), (std::vector<std::string>{"c1", "a1", "b1"}));
    EXPECT_EQ(tarvo::test::CellText(list, 0, 0), QStringLiteral("C"));
    // Onto empty space: the first place.
    DropEntry(list, 2, list, QPoint(list->viewport()->width() - 2, list->viewport()->height() - 2));
    // Row 2 is b1 by now, and it goes to the front while c1 and a1 keep their order.
    EXPECT_EQ(accounts(), (std::vector<std::string>{"b1", "c1", "a1"}));
    // From another list: refused.
    auto* other = qobject_cast<QListView*>(Pages()->widget(3));
    DropEntry(other, 0, list, list->visualRect(list->model()->index(1, 0)).center());
    // The payload carried the address of the list in tab 3, so this list leaves its entries as
    // they were.
    EXPECT_EQ(accounts(), (std::vector<std::string>{"b1", "c1", "a1"}));
}

// ---- with the store on disk --------------------------------------------------------------------

namespace {

using tarvo::test::Grey;

QAction* TabMenuAction(QWidget* page, const QString& caption) {
    return tarvo::test::MenuEntry(page, caption);
}

}  // namespace

TEST_F(ManagerTest, TheSessionComesBackAndTheFirstUseFillsTheFavoritesTabs) {
    const auto thumbs = start() / "data" / "thumbCache";
    WriteFile(thumbs / "TabSession.dat", "acc1\r\n[f]Fav\r\n");
    WriteFile(start() / "data" / "favorites" / "Fav" / "info.dat", "2\r\nA<>a1\r\nB<>b1\r\n");
    TTarvoForm& f = Open();
    Manager()->show();
    EXPECT_EQ(Captions(), (QStringList{"acc1", "Fav"}));
    // A restored session makes its last tab the active one.
    EXPECT_EQ(Pages()->currentIndex(), 1);
    EXPECT_TRUE(f.State().Thumbs().Tabs()[1].entries.empty());  // filled at the first use
    // The folder names are known from the session file alone, before any entry has been read.
    EXPECT_EQ(f.State().Thumbs().FolderList(), std::vector<std::string>{"Fav"});

    Find<QToolButton>("SpeedButton6")->click();
    ASSERT_EQ(f.State().Thumbs().Tabs()[1].entries.size(), 2u);
    // The page was made while the tab was still empty, so the first use has to refresh its rows as
    // well as the state.
    EXPECT_EQ(tarvo::test::RowCount(qobject_cast<QListView*>(Pages()->widget(1))), 2);
    QMenu* fav = Find<QMenu>("MenuFavorites")->actions()[1]->menu();
    ASSERT_NE(fav, nullptr);
    emit fav->aboutToShow();
    EXPECT_EQ(fav->actions().size(), 2);

    // Dragging rewrites the folder at once; the exit writes the session in tab order.
    Pages()->setCurrentIndex(1);
    auto* list = qobject_cast<QListView*>(Pages()->currentWidget());
    DropEntry(list, 1, list, list->visualRect(list->model()->index(0, 0)).center());
    // Read while the program is still running, so the new order comes from the drop and not from
    // the saving at exit.
    EXPECT_EQ(ReadFile(start() / "data" / "favorites" / "Fav" / "info.dat"),
              "2\r\nB<>b1\r\nA<>a1\r\n");
    Pages()->tabBar()->moveTab(1, 0);
    ASSERT_TRUE(f.RequestClose());
    // Fav was moved in front of acc1, so the file now lists it first; the order of the tabs is the
    // order of the lines.
    EXPECT_EQ(ReadFile(thumbs / "TabSession.dat"), "[f]Fav\r\nacc1\r\n");
}

TEST_F(ManagerTest, ClosingAFavoritesTabRemovesItsFolderAndCloseAllRetiresTheSession) {
    const auto thumbs = start() / "data" / "thumbCache";
    WriteFile(thumbs / "TabSession.dat", "[f]Fav\r\n[f]Keep\r\nacc\r\n");
    WriteFile(start() / "data" / "favorites" / "Fav" / "info.dat", "1\r\nA<>a1\r\n");
    WriteFile(start() / "data" / "favorites" / "Keep" / "info.dat", "1\r\nK<>k1\r\n");
    TTarvoForm& f = Open();
    Manager()->show();
    Pages()->setCurrentIndex(0);
    prompts.askAnswer = true;
    InManager<QAction>("Nclosetab")->trigger();
    // Closing a single favorites tab deletes its folder at once; closing all, further down, leaves
    // the folders.
    EXPECT_FALSE(std::filesystem::exists(start() / "data" / "favorites" / "Fav"));
    EXPECT_TRUE(std::filesystem::exists(start() / "data" / "favorites" / "Keep" / "info.dat"));

    InManager<QToolButton>("ToolButton5")->click();
    EXPECT_EQ(Pages()->count(), 0);
    // The backup still names Fav, closed just before: closing one tab does not rewrite the session
    // file, and closing all sets that file aside as it was.
    EXPECT_EQ(ReadFile(thumbs / "TabSession.dat.bak"), "[f]Fav\r\n[f]Keep\r\nacc\r\n");
    ASSERT_TRUE(f.RequestClose());
    // With no tabs left, the exit must not write a new session file in place of the one set aside.
    EXPECT_FALSE(std::filesystem::exists(thumbs / "TabSession.dat"));
    // The folders on disk are not touched by closing all.
    EXPECT_TRUE(std::filesystem::exists(start() / "data" / "favorites" / "Keep" / "info.dat"));
}

TEST_F(ManagerTest, AnAccountTabIsSavedOverwrittenAndLoadedFromTheCache) {
    TTarvoForm& f = Open();
    Find<QLineEdit>("Edit1")->setText(QStringLiteral("acc"));
    Find<QToolButton>("SpeedButton6")->click();
    auto& tab = f.State().Thumbs().Tabs()[0];
    // Entries and pictures run in parallel: the picture at an index belongs to the entry at that
    // index and is saved under that number.
    tab.entries = {{"one", "", 0}, {"two", "", 1}};
    tab.pictures = {Grey(40), Grey(200)};
    QWidget* page = Pages()->widget(0);
    const auto folder = start() / "data" / "thumbCache" / "acc";
    TabMenuAction(page, QStringLiteral("儲存此頁縮圖(&S)"))->trigger();
    // An account tab stores bare captions after the count, without the <> and account that
    // favorites entries have.
    EXPECT_EQ(ReadFile(folder / "info.dat"), "2\r\none\r\ntwo\r\n");
    EXPECT_TRUE(std::filesystem::exists(folder / "1.jpg"));

    tab.entries[0].caption = "uno";
    TabMenuAction(page, QStringLiteral("儲存此頁縮圖(&S)"))->trigger();  // kept: not overwritten
    EXPECT_EQ(ReadFile(folder / "info.dat"), "2\r\none\r\ntwo\r\n");
    // The overwriting command is the one that replaces a stored set; the plain save before it left
    // the old caption on disk.
    TabMenuAction(page, QStringLiteral("覆蓋儲存縮圖(&U)"))->trigger();
    EXPECT_EQ(ReadFile(folder / "info.dat"), "2\r\nuno\r\ntwo\r\n");

    // Emptied in memory, so whatever comes back must have been read from disk; uno shows that it
    // is the overwritten set.
    tab.entries.clear();
    tab.pictures.clear();
    TabMenuAction(page, QStringLiteral("讀取此頁縮圖(&R)"))->trigger();
    ASSERT_EQ(f.State().Thumbs().Tabs()[0].entries.size(), 2u);
    auto* list = qobject_cast<QListView*>(page);
    ASSERT_EQ(tarvo::test::RowCount(list), 2);
    EXPECT_EQ(tarvo::test::CellText(list, 0, 0), QStringLiteral("uno"));
    EXPECT_FALSE(tarvo::test::RowIcon(list, 1).isNull());
}

namespace {

// The grey level at the middle of a row's icon; -1 without an icon.
int IconGrey(QListView* list, int row) {
    const QIcon icon = tarvo::test::RowIcon(list, row);
    if (icon.isNull())
        return -1;
    // The pictures are uniform grey, so one pixel and one colour channel are enough to tell them
    // apart.
    return icon.pixmap(tarvo::kThumbPictureSide, tarvo::kThumbPictureSide)
        .toImage()
        .pixelColor(60, 60)
        .red();
}

// About the level, within a JPEG's error.
::testing::AssertionResult Levels(QListView* list, const std::vector<int>& levels) {
    // Checked first, so that a row too many or too few is reported as such and the loop asks only
    // for rows that exist.
    if (tarvo::test::RowCount(list) != static_cast<int>(levels.size()))
        return ::testing::AssertionFailure() << tarvo::test::RowCount(list) << " rows";
    for (int row = 0; row < static_cast<int>(levels.size()); ++row) {
        const int grey = IconGrey(list, row);
        // A level of 40 passes from 32 to 48. A row without an icon gives -1 and fails for the
        // levels used here, the lowest being 40.
        if (std::abs(grey - levels[static_cast<std::size_t>(row)]) > 8)
            return ::testing::AssertionFailure() << "row " << row << " shows " << grey;
    }
    return ::testing::AssertionSuccess();
}

std::string GreyJpeg(std::uint8_t level) {
    return *tarvo::EncodeJpeg(tarvo::test::Grey(level), 95);
}

// Its header reads well, its decoding fails (a second frame header after the scan).
std::string DamagedJpeg() {
    std::string jpeg = GreyJpeg(90);
    // Takes off the two-byte end marker of the picture, so that the added bytes still belong to
    // the stream.
    jpeg.resize(jpeg.size() - 2);
    // The length is given because the literal contains zero bytes; without it the string would end
    // at the first one.
    jpeg += std::string("\xFF\xC0\x00\x0B\x08\x00\x10\x00\x10\x01\x01\x11\x00\xFF\xD9", 15);
    return jpeg;
}

}  // namespace

// The rows are the entries, and each row's icon its own entry's picture, after every change:
// a move by dragging, a deletion, and a cached set holding a damaged picture.
TEST_F(ManagerTest, RowsAndIconsFollowTheEntriesAndADamagedPictureShowsBlank) {
    const auto thumbs = start() / "data" / "thumbCache";
    // Each account's 0.jpg becomes the icon of its favorites entry. The levels lie 80 apart, far
    // beyond the tolerance of 8, so an icon on the wrong row is noticed.
    for (const auto& [account, level] :
         std::vector<std::pair<std::string, int>>{{"a1", 40}, {"b1", 120}, {"c1", 200}})
        WriteFile(thumbs / account / "0.jpg", GreyJpeg(static_cast<std::uint8_t>(level)));
    WriteFile(thumbs / "acc" / "info.dat", "3\r\nx\r\ny\r\nz\r\n");
    WriteFile(thumbs / "acc" / "0.jpg", GreyJpeg(70));
    WriteFile(thumbs / "acc" / "1.jpg", DamagedJpeg());
    WriteFile(thumbs / "acc" / "2.jpg", GreyJpeg(170));
    WriteFile(thumbs / "TabSession.dat", "acc\r\n[f]Fav\r\n");
    WriteFile(start() / "data" / "favorites" / "Fav" / "info.dat",
              "3\r\nA<>a1\r\nB<>b1\r\nC<>c1\r\n");
    TTarvoForm& f = Open();
    Find<QToolButton>("SpeedButton6")->click();
    auto* list = qobject_cast<QListView*>(Pages()->widget(1));
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(Levels(list, {40, 120, 200}));

    Pages()->setCurrentIndex(1);
    DropEntry(list, 2, list, list->visualRect(list->model()->index(0, 0)).center());
    EXPECT_EQ(tarvo::test::CellText(list, 0, 0), QStringLiteral("C"));
    EXPECT_EQ(tarvo::test::CellText(list, 2, 0), QStringLiteral("B"));
    // The icons must move with the captions: C brings its 200 to the top, and 40 and 120 go down
    // one row.
    EXPECT_TRUE(Levels(list, {200, 40, 120}));

    tarvo::test::SelectRow(list, 1);
    // Row 1 is A after the drag, so it is level 40 that disappears.
    TabMenuAction(list, QStringLiteral("刪除這個項目(&D)"))->trigger();
    EXPECT_EQ(tarvo::test::CellText(list, 1, 0), QStringLiteral("B"));
    EXPECT_TRUE(Levels(list, {200, 120}));

    // The account tab loads the set whole; the damaged picture is a white square.
    auto* account = qobject_cast<QListView*>(Pages()->widget(0));
    ASSERT_NE(account, nullptr);
    TabMenuAction(account, QStringLiteral("讀取此頁縮圖(&R)"))->trigger();
    ASSERT_EQ(f.State().Thumbs().Tabs()[0].entries.size(), 3u);
    // The damaged picture turns its own row white, 255, and must not shift or blank the good ones
    // on either side.
    EXPECT_TRUE(Levels(account, {70, 255, 170}));
    // Brings the page with the damaged picture to the front, so that the paint below really covers
    // it.
    Pages()->setCurrentIndex(0);
    Manager()->show();
    QCoreApplication::processEvents();  // painted without a fault
}

// A folder of many entries reads and decodes the covers of the rows on show only: the first
// use reads none, the painted page some, and scrolling to the end reads the last ones.
TEST_F(ManagerTest, OnlyTheCoversOfTheRowsOnShowAreRead) {
    constexpr int kEntries = 300;
    const auto thumbs = start() / "data" / "thumbCache";
    std::string info = std::to_string(kEntries) + "\r\n";
    for (int i = 0; i < kEntries; ++i) {
        const std::string account = "acc" + std::to_string(i);
        // The remainder keeps the level within a byte: entry 249 has 249 and entry 250 starts
        // again at 0.
        WriteFile(thumbs / account / "0.jpg", GreyJpeg(static_cast<std::uint8_t>(i % 250)));
        info += "E" + std::to_string(i) + "<>" + account + "\r\n";
    }
    WriteFile(thumbs / "TabSession.dat", "[f]Many\r\n");
    WriteFile(start() / "data" / "favorites" / "Many" / "info.dat", info);
    TTarvoForm& f = Open();
    // Taken before the first use and kept to the end, so the later counts follow the same pictures
    // of the tab.
    const auto& pictures = f.State().Thumbs().Tabs()[0].pictures;
    auto read = [&pictures] {
        int n = 0;
        for (const auto& p : pictures)
            n += p.HeldBytes() > 512 ? 1 : 0;  // a cover not read holds its account's name
        return n;
    };
    // A fixed size, set before the window is shown, limits how many rows fit and so how many
    // covers may be read.
    Manager()->resize(560, 409);
    Find<QToolButton>("SpeedButton6")->click();
    ASSERT_EQ(pictures.size(), std::size_t(kEntries));
    auto* list = qobject_cast<QListView*>(Pages()->widget(0));
    ASSERT_NE(list, nullptr);
    // The layout and the paint come with the next rounds of events.
    for (int round = 0; round < 100 && read() == 0; ++round)
        QCoreApplication::processEvents();
    // The loop above gives up after 100 rounds, so if no cover is read the test fails here instead
    // of hanging.
    const int shown = read();
    EXPECT_GT(shown, 0);
    // At most 74 of the 300 covers; reading them all at the first paint would fail.
    EXPECT_LT(shown, kEntries / 4);
    EXPECT_FALSE(pictures.back().HeldBytes() > 512);

    list->scrollToBottom();
    for (int round = 0; round < 100 && pictures.back().HeldBytes() <= 512; ++round)
        QCoreApplication::processEvents();
    EXPECT_TRUE(pictures.back().HeldBytes() > 512);
    // Jumping to the end must not read the rows passed over: fewer than 150 covers in all, the
    // first page included.
    EXPECT_LT(read(), kEntries / 2);
    // The last entry is 299, and 299 % 250 = 49, so the icon is its own cover and not a
    // placeholder.
    EXPECT_NEAR(IconGrey(list, kEntries - 1), (kEntries - 1) % 250, 8);
}

TEST_F(ManagerTest, DeletingAnEntryRewritesTheFolderAndNeedsASelection) {
    WriteFile(start() / "data" / "thumbCache" / "TabSession.dat", "[f]Fav\r\n");
    WriteFile(start() / "data" / "favorites" / "Fav" / "info.dat",
              "3\r\nA<>a1\r\nB<>b1\r\nC<>c1\r\n");
    TTarvoForm& f = Open();
    Find<QToolButton>("SpeedButton6")->click();
    QWidget* page = Pages()->widget(0);
    auto* list = qobject_cast<QListView*>(page);
    ASSERT_EQ(tarvo::test::RowCount(list), 3);
    QAction* remove = TabMenuAction(page, QStringLiteral("刪除這個項目(&D)"));
    ASSERT_NE(remove, nullptr);
    remove->trigger();  // nothing selected: nothing happens
    EXPECT_EQ(f.State().Thumbs().Tabs()[0].entries.size(), 3u);
    tarvo::test::SelectRow(list, 1);
    remove->trigger();
    // The file is rewritten by the deletion itself, with its count lowered from 3 to 2 and the
    // other entries in their old order.
    EXPECT_EQ(ReadFile(start() / "data" / "favorites" / "Fav" / "info.dat"),
              "2\r\nA<>a1\r\nC<>c1\r\n");
    EXPECT_EQ(tarvo::test::RowCount(list), 2);
    // No row takes over the selection, so triggering the command again would not delete a
    // neighbour.
    EXPECT_TRUE(list->selectionModel()->selectedIndexes().isEmpty());
}

TEST_F(ManagerTest, TheExitSavesTheFoldersByTheUnforcedRule) {
    const auto favorites = start() / "data" / "favorites";
    WriteFile(start() / "data" / "thumbCache" / "TabSession.dat", "[f]Old\r\n");
    WriteFile(favorites / "Old" / "info.dat", "2\r\nA<>a1\r\nB<>b1\r\n");
    TTarvoForm& f = Open();
    // Never opened: the tab holds no entries and its folder on disk keeps its two.
    f.State().Thumbs().AddFavoritesTab("New");
    // New exists only in memory and has an entry, so the exit must create its folder.
    f.State().Thumbs().Tabs().back().entries = {{"N", "n1", -1}};
    ASSERT_TRUE(f.RequestClose());
    // Old is empty in memory only because it was never filled. Writing it out as it stands would
    // wipe its two stored entries, so the exit leaves that file alone.
    EXPECT_EQ(ReadFile(favorites / "Old" / "info.dat"), "2\r\nA<>a1\r\nB<>b1\r\n");
    EXPECT_EQ(ReadFile(favorites / "New" / "info.dat"), "1\r\nN<>n1\r\n");
    // Both tabs belong to the session, whether or not their folders were written.
    EXPECT_EQ(ReadFile(start() / "data" / "thumbCache" / "TabSession.dat"), "[f]Old\r\n[f]New\r\n");
}

// The pages of a restored session are made when the manager is first shown. The restore names
// the last tab in the label but is no switch by the user: the account box is left alone, at
// start-up and when the manager is shown later.
TEST_F(ManagerTest, FirstShowMakesTheRestoredPagesAndLeavesTheAccountBox) {
    WriteFile(start() / "data" / "thumbCache" / "TabSession.dat", "[f]Fav\r\nacc1\r\nacc2\r\n");
    TTarvoForm& f = Open();
    // The label is set by the restore itself, before the window has been shown.
    EXPECT_EQ(InManager<QLabel>("StaticTextID")->text(), QStringLiteral("acc2"));
    EXPECT_EQ(Find<QLineEdit>("Edit1")->text(), QString());
    // Typed before the first show, to reveal whether making the pages and selecting the last one
    // is mistaken for a switch by the user.
    Find<QLineEdit>("Edit1")->setText(QStringLiteral("typed"));
    Manager()->show();
    EXPECT_EQ(Captions(), (QStringList{"Fav", "acc1", "acc2"}));
    EXPECT_EQ(Pages()->currentIndex(), 2);
    EXPECT_EQ(Find<QLineEdit>("Edit1")->text(), QStringLiteral("typed"));
    EXPECT_EQ(f.State().Thumbs().Active(), 2);
    // The first page is already a real list, although it has not been selected yet.
    ASSERT_NE(qobject_cast<QListView*>(Pages()->widget(0)), nullptr);

    // A switch by the user still sets the account box.
    Pages()->setCurrentIndex(1);
    EXPECT_EQ(Find<QLineEdit>("Edit1")->text(), QStringLiteral("acc1"));
}

// Run after run, opening the manager with an empty account box and closing the program gives the
// session back as it was: the restored account tab does not come back as one more tab.
TEST_F(ManagerTest, ASessionEndingWithAnAccountTabKeepsItsTabsRunAfterRun) {
    const auto session = start() / "data" / "thumbCache" / "TabSession.dat";
    WriteFile(session, "[f]Fav\r\nacc1\r\n");
    // Three runs, since a tab added at each opening would show in the session file and grow from
    // one run to the next.
    for (int run = 1; run <= 3; ++run) {
        SCOPED_TRACE(run);
        // The window of the previous run is destroyed before the next one opens on the same
        // folders.
        form.reset();
        TTarvoForm& f = Open();
        // This has to be empty: with acc1 restored into the box, the opening below would add a
        // second acc1 tab.
        EXPECT_EQ(Find<QLineEdit>("Edit1")->text(), QString());
        Find<QToolButton>("SpeedButton6")->click();
        EXPECT_EQ(Captions(), (QStringList{"Fav", "acc1"}));
        Manager()->close();
        ASSERT_TRUE(f.RequestClose());
        EXPECT_EQ(ReadFile(session), "[f]Fav\r\nacc1\r\n");
    }
}

// What the manager finds damaged at the first use is written into the main window's log.
TEST_F(ManagerTest, ADamagedFolderAtTheFirstUseIsReportedInTheLog) {
    WriteFile(start() / "data" / "thumbCache" / "TabSession.dat", "[f]Fav\r\n");
    // The first line should be the number of entries; x cannot be read as one.
    WriteFile(start() / "data" / "favorites" / "Fav" / "info.dat", "x\r\nA<>a1\r\n");
    Open();
    Find<QToolButton>("SpeedButton6")->click();
    // On failure the whole log is printed, which shows what was reported instead.
    EXPECT_TRUE(Find<QPlainTextEdit>("Memo1")->toPlainText().contains(
        QStringLiteral("line 1 is not a count")))
        << Find<QPlainTextEdit>("Memo1")->toPlainText().toStdString();
}

// The thumbnail fetch of an account tab asks for the page count with the album the main
// window's album box holds at the time.
TEST_F(ManagerTest, TheThumbnailFetchTakesTheMainWindowsAlbumBox) {
    tarvo::test::TestServer site;
    // The path holds the account and the album, so the reply depends on both boxes being read
    // correctly.
    site.Set("/u/abc/7", "pages=1\n");
    // The address is a template: %id% becomes the account and %book% the album, here /u/abc/7. The
    // pattern picks the page count out of the reply pages=1.
    WriteFile(program() / "plugin.ini",
              "[MAIN]\r\nTYPE=s\r\n[s]\r\nUrl=" + site.Url("/u/%id%/%book%") +
                  "\r\nEncode=big5\r\nre_page=pages=(\\d+)\r\nUrl_strPage=" +
                  site.Url("/list/%id%/%page%") + "\r\n");
    Open();
    Find<QLineEdit>("Edit1")->setText(QStringLiteral("abc"));
    Find<QToolButton>("SpeedButton6")->click();
    // Filled in only after the tab was made, so a value remembered from the opening would lack the
    // 7.
    Find<QLineEdit>("Edit2")->setText(QStringLiteral("7"));
    TabMenuAction(Pages()->widget(0), QStringLiteral("下載相簿縮圖(&L)"))->trigger();
    const auto requests = site.Requests();
    ASSERT_FALSE(requests.empty());
    // The page count is asked for first, so its address is at the front of the recorded requests.
    EXPECT_EQ(requests.front().target, "/u/abc/7");
}
