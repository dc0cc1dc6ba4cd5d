// The windows as a person uses them: on a real X display with a window manager and a tray host,
// with the pointer moved and the buttons pressed from outside the process and the windows closed
// through the window manager.

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "base/FileIO.h"
#include "favorites/ui/FavoritAddForm.h"
#include "favorites/ui/ThumbForm.h"
#include "sitecheck/ui/SiteCheckForm.h"
#include "support/GuiFixture.h"
#include "support/ListRows.h"
#include "support/LocalSection.h"
#include "support/RealInput.h"
#include "support/TestServer.h"

using tarvo::test::Click;
using tarvo::test::CloseThroughWindowManager;
using tarvo::test::Drag;
using tarvo::test::GuiTest;
using tarvo::test::OnScreen;
using tarvo::test::Shown;
using tarvo::test::WaitUntil;
using tarvo::test::WriteFile;
using tarvo::test::WriteSection;

namespace {

class RealInputTest : public GuiTest {
  protected:
    QWidget* AddDialog() { return tarvo::test::TopLevelWindow(QStringLiteral("FavoriteAddDlg")); }
    QTabWidget* Pages() {
        return Manager()->findChild<QTabWidget*>(QStringLiteral("PageControl1"));
    }
    QStringList Captions() {
        QStringList captions;
        for (int i = 0; i < Pages()->count(); ++i)
            captions << Pages()->tabText(i);
        return captions;
    }
    std::vector<std::string> TabNames(TTarvoForm& f) {
        std::vector<std::string> names;
        for (const auto& tab : f.State().Thumbs().Tabs())
            names.push_back(tab.name);
        return names;
    }
    // Two account tabs and two favorites tabs, the first favorites tab with three entries.
    void Seed(TTarvoForm& f) {
        auto& tabs = f.State().Thumbs();
        tabs.AddAccountTab("acc1");
        tabs.AddFavoritesTab("Fav");
        tabs.Tabs().back().entries = {{"A", "a1", -1}, {"B", "b1", -1}, {"C", "c1", -1}};
        tabs.AddAccountTab("acc2");
        tabs.AddFavoritesTab("Other");
        Manager()->ShowTabs();
    }
};

}  // namespace

// ---- closing through the window manager ----------------------------------------------------

TEST_F(RealInputTest, ClosingEachWindowThroughTheWindowManager) {
    struct Case {
        const char* window;
        bool endsProgram;
    };
    for (const Case& c :
         {Case{"ThumbListForm", false}, Case{"FavoriteAddDlg", false}, Case{"TarvoForm", true}}) {
        SCOPED_TRACE(c.window);
        quits = 0;
        TTarvoForm& f = Open();
        ASSERT_TRUE(Shown(&f));
        QWidget* w = c.endsProgram ? static_cast<QWidget*>(&f)
                                   : tarvo::test::TopLevelWindow(QString::fromLatin1(c.window));
        ASSERT_NE(w, nullptr);
        ASSERT_TRUE(Shown(w));
        ASSERT_TRUE(CloseThroughWindowManager(w));
        EXPECT_TRUE(WaitUntil([&] { return !w->isVisible(); }));
        if (c.endsProgram) {
            // The saves, then the end, as with the window's own close.
            EXPECT_TRUE(WaitUntil([&] { return quits == 1; }));
            EXPECT_TRUE(std::filesystem::exists(start() / "Tarvo.ini") ||
                        std::filesystem::exists(program() / "Tarvo.ini"));
        } else {
            // Only hidden: the main window stays and the program goes on.
            QApplication::processEvents();
            EXPECT_TRUE(f.isVisible());
            EXPECT_EQ(quits, 0);
        }
        form.reset();
    }
}

// The application's own quit runs: every window closes and the event loop ends, also while the
// favorites manager and its dialog are open.
TEST_F(RealInputTest, ClosingTheMainWindowEndsTheProgramWhicheverWindowsAreOpen) {
    for (const bool dialogToo : {false, true}) {
        SCOPED_TRACE(dialogToo);
        TTarvoForm& f = Open();
        f.SetProcessEnd([] { QCoreApplication::quit(); }, [] {});
        ASSERT_TRUE(Shown(&f));
        ASSERT_TRUE(Shown(Manager()));
        if (dialogToo) {
            ASSERT_TRUE(Shown(AddDialog()));
        }
        QTimer guard;
        guard.setSingleShot(true);
        // Ends a loop the program never leaves; 2 tells it apart from the program's own end.
        QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(2); });
        guard.start(60000);
        QTimer::singleShot(0, &f, [&f] { CloseThroughWindowManager(&f); });
        EXPECT_EQ(QApplication::exec(), 0);
        guard.stop();
        EXPECT_FALSE(f.isVisible());
        EXPECT_FALSE(Manager()->isVisible());
        EXPECT_FALSE(AddDialog()->isVisible());
        form.reset();
    }
}

// The section check window only hides when the window manager closes it, and keeps its edits;
// the main window closed the same way asks whether to save them, and a yes writes them (the
// edited line alone) before the program ends.
TEST_F(RealInputTest, TheSectionCheckWindowKeepsItsEditsAndTheCloseAsksForThem) {
    TTarvoForm& f = Open();
    ASSERT_TRUE(Shown(&f));
    auto* open = f.findChild<QAction*>(QStringLiteral("NSiteCheck"));
    ASSERT_NE(open, nullptr);
    open->trigger();
    auto* window =
        qobject_cast<TSiteCheckForm*>(tarvo::test::TopLevelWindow(QStringLiteral("SiteCheckForm")));
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(Shown(window));
    ASSERT_TRUE(window->EditKey("Url", std::string("http://edited.example/%id%")));

    ASSERT_TRUE(CloseThroughWindowManager(window));
    EXPECT_TRUE(WaitUntil([&] { return !window->isVisible(); }));
    QApplication::processEvents();
    EXPECT_TRUE(window->HasEdits());
    EXPECT_TRUE(f.isVisible());
    EXPECT_EQ(quits, 0);
    EXPECT_EQ(tarvo::ReadFileBytes(program() / "plugin.ini"), std::string(kThreeSections));

    prompts.askAnswer = true;
    ASSERT_TRUE(CloseThroughWindowManager(&f));
    EXPECT_TRUE(WaitUntil([&] { return quits == 1; }));
    ASSERT_EQ(prompts.messages.size(), 1u);  // the question
    std::string saved = kThreeSections;
    saved.replace(saved.find("http://b.example/%id%"), 21, "http://edited.example/%id%");
    EXPECT_EQ(tarvo::ReadFileBytes(program() / "plugin.ini"), saved);
    form.reset();
}

// ---- dragging in the favorites manager -------------------------------------------------------

TEST_F(RealInputTest, DraggingAnEntryOntoAnotherAndOntoEmptySpace) {
    TTarvoForm& f = Open();
    Seed(f);
    ASSERT_TRUE(Shown(Manager()));
    Pages()->setCurrentIndex(1);
    auto* list = qobject_cast<QListView*>(Pages()->currentWidget());
    ASSERT_NE(list, nullptr);
    auto accounts = [&f] {
        std::vector<std::string> a;
        for (const tarvo::ThumbEntry& e : f.State().Thumbs().Tabs()[1].entries)
            a.push_back(e.account);
        return a;
    };
    auto centre = [](QListView* l, int row) {
        return OnScreen(l->viewport(), l->visualRect(l->model()->index(row, 0)).center());
    };
    ASSERT_TRUE(WaitUntil([&] { return tarvo::test::RowCount(list) == 3 && list->isVisible(); }));

    // The third onto the first: it takes the first place.
    ASSERT_TRUE(Drag(centre(list, 2), centre(list, 0)));
    EXPECT_TRUE(WaitUntil([&] {
        return accounts() == std::vector<std::string>{"c1", "a1", "b1"};
    })) << "the entry stayed where it was";

    // Onto empty space of the tab: the first place as well.
    list = qobject_cast<QListView*>(Pages()->currentWidget());
    ASSERT_TRUE(WaitUntil([&] { return tarvo::test::RowCount(list) == 3; }));
    const QWidget* viewport = list->viewport();
    const QPoint empty = OnScreen(viewport, QPoint(viewport->width() - 4, viewport->height() - 4));
    ASSERT_FALSE(list->indexAt(QPoint(viewport->width() - 4, viewport->height() - 4)).isValid());
    ASSERT_TRUE(Drag(centre(list, 2), empty));
    EXPECT_TRUE(WaitUntil([&] {
        return accounts() == std::vector<std::string>{"b1", "c1", "a1"};
    })) << "the drop on empty space did nothing";
    list = qobject_cast<QListView*>(Pages()->currentWidget());
    EXPECT_EQ(tarvo::test::CellText(list, 0, 0), QStringLiteral("B"));
}

TEST_F(RealInputTest, DraggingATabAlongTheTabRow) {
    TTarvoForm& f = Open();
    Seed(f);
    ASSERT_TRUE(Shown(Manager()));
    Pages()->setCurrentIndex(1);
    QTabBar* bar = Pages()->tabBar();
    const QRect target = bar->tabRect(3);
    ASSERT_TRUE(Drag(OnScreen(bar, bar->tabRect(1).center()),
                     OnScreen(bar, target.center() + QPoint(target.width() / 4, 0))));
    EXPECT_TRUE(WaitUntil([&] {
        return Captions() == QStringList{"acc1", "acc2", "Other", "Fav"};
    })) << Captions().join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(TabNames(f), (std::vector<std::string>{"acc1", "acc2", "Other", "Fav"}));
    EXPECT_EQ(f.State().Thumbs().Active(), 3);
}

// ---- the favorites menu ------------------------------------------------------------------------

// The main window's favorites menu opens under the real pointer with the stored favorites: before
// the manager was ever opened, after it was, and after the manager's own button dropped it down.
TEST_F(RealInputTest, TheFavoritesMenuOpensFromTheMainWindowWhateverWasOpenedBefore) {
    WriteFile(start() / "data" / "thumbCache" / "TabSession.dat", "acc1\r\n[f]Fav\r\n");
    WriteFile(start() / "data" / "favorites" / "Fav" / "info.dat", "2\r\nA<>a1\r\nB<>b1\r\n");
    TTarvoForm& f = Open();
    ASSERT_TRUE(Shown(&f));
    QMenuBar* bar = f.menuBar();
    auto* menu = bar->findChild<QMenu*>(QStringLiteral("MenuFavorites"));
    ASSERT_NE(menu, nullptr);
    // Mapped on the display, as the X server says, not only shown as the toolkit says.
    auto mapped = [menu] {
        return menu->isVisible() &&
               tarvo::test::ToolOutput("xwininfo -id " + tarvo::test::WindowId(menu))
                       .find("IsViewable") != std::string::npos;
    };
    auto openFromMainWindow = [&] {
        Shown(&f);
        return Click(bar, bar->actionGeometry(menu->menuAction()).center()) && WaitUntil(mapped);
    };
    auto closeMenu = [&] {
        return tarvo::test::RunTool({"xdotool", "key", "Escape"}) == 0 &&
               WaitUntil([menu] { return !menu->isVisible(); });
    };

    ASSERT_TRUE(openFromMainWindow()) << "before the manager";
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions()[1]->text(), QStringLiteral("Fav"));
    ASSERT_TRUE(closeMenu());

    auto* managerButton = f.findChild<QToolButton*>(QStringLiteral("SpeedButton6"));
    ASSERT_TRUE(Click(managerButton));
    ASSERT_TRUE(WaitUntil([&] { return Manager()->isVisible(); }));
    ASSERT_TRUE(openFromMainWindow()) << "after the manager was opened";
    ASSERT_TRUE(closeMenu());

    // The manager's button runs the menu in a loop of its own until it closes: the check and
    // the Escape come from a timer inside that loop.
    ASSERT_TRUE(Shown(Manager()));
    auto* dropDown = Manager()->findChild<QToolButton*>(QStringLiteral("ToolButton4"));
    bool seenFromManager = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (seenFromManager || !mapped())
            return;
        seenFromManager = true;
        tarvo::test::SpawnProgram({"xdotool", "key", "Escape"});
    });
    watch.start(50);
    ASSERT_TRUE(Click(dropDown));
    EXPECT_TRUE(WaitUntil([&] { return seenFromManager && !menu->isVisible(); }))
        << "from the manager's button";
    watch.stop();
    ASSERT_TRUE(openFromMainWindow()) << "after the manager's button";
    EXPECT_EQ(menu->actions().size(), 2);
    ASSERT_TRUE(closeMenu());
}

// ---- the tray ----------------------------------------------------------------------------------

TEST_F(RealInputTest, MinimisedToTheTrayAndBackByAClickOnTheTrayIcon) {
    TTarvoForm& f = Open();
    f.State().ChangeSettings([](tarvo::AppSettings& s) { s.minimize_to_tray = true; });
    ASSERT_TRUE(Shown(&f));
    QSystemTrayIcon* tray = f.TrayIcon();
    ASSERT_TRUE(tarvo::test::MinimiseThroughWindowManager(&f));
    ASSERT_TRUE(WaitUntil([&] { return !f.isVisible() && tray->isVisible(); }));
    // The tray host has taken the icon in once it has a place on the screen.
    ASSERT_TRUE(WaitUntil([&] { return tray->geometry().width() > 0; }));

    // What the tray shows is the program's icon, not a blank square.
    QRect shown = tray->geometry();
    QImage picture;
    ASSERT_TRUE(WaitUntil([&] {
        shown = tray->geometry();
        picture = QApplication::primaryScreen()
                      ->grabWindow(0, shown.x(), shown.y(), shown.width(), shown.height())
                      .toImage();
        std::set<QRgb> colours;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                colours.insert(picture.pixel(x, y));
        return colours.size() > 8;
    })) << "the tray icon is one plain colour";

    ASSERT_TRUE(tarvo::test::MoveTo(shown.center()));
    ASSERT_EQ(tarvo::test::RunTool({"xdotool", "click", "1"}), 0);
    EXPECT_TRUE(WaitUntil([&] { return f.isVisible() && !f.isMinimized(); }));
    EXPECT_TRUE(WaitUntil([&] { return !tray->isVisible(); }));
}

TEST_F(RealInputTest, TheTrayIconHasTheProgramsPictureAtTheSizesTraysAskFor) {
    TTarvoForm& f = Open();
    const QIcon icon = f.TrayIcon()->icon();
    for (const int side : {16, 22, 24, 32, 48}) {
        SCOPED_TRACE(side);
        EXPECT_TRUE(icon.availableSizes().contains(QSize(side, side)));
        const QImage picture = icon.pixmap(QSize(side, side)).toImage();
        ASSERT_EQ(picture.size(), QSize(side, side));
        int opaque = 0;
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x)
                opaque += qAlpha(picture.pixel(x, y)) > 128 ? 1 : 0;
        EXPECT_GT(opaque, side * side / 4);
    }
}

// ---- a command pressed again while it runs ----------------------------------------------------

namespace {

// The first request of a held path waits until released; the test hears when it has arrived.
class Gate {
  public:
    void Wait() {
        std::unique_lock lock(mutex_);
        ++arrived_;
        changed_.notify_all();
        changed_.wait(lock, [this] { return open_; });
    }
    bool AwaitArrival() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(30), [this] { return arrived_ > 0; });
    }
    void Open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int arrived_ = 0;
    bool open_ = false;
};

struct PressCase {
    const char* name;
    const char* button;  // a button of the top row, or nullptr for the update check's menu entry
    const char* heldPath;
    int requestsOfOneRun;  // of the held path
};

}  // namespace

class DoublePressTest : public RealInputTest, public ::testing::WithParamInterface<PressCase> {
  protected:
    void SetUp() override {
        RealInputTest::SetUp();
        const std::string s = site.Url("");
        auto keys = tarvo::test::LocalSiteKeys(s, "/list");
        keys["Url_sub"] = s + "/album/%book%/";
        WriteSection(program(), "Local", keys);
        site.Set("/list", "<html>no albums</html>");
        site.Set("/album/7/", "<html><img src=\"" + s + "/p/1.jpg\" /></html>");
        site.Set("/p/1.jpg", "not a picture");
        site.Set("/bbs/Beauty/index.html", "<html>no posts</html>");
        site.Set("/ver.txt", "0.0.1");
        WriteFile(program() / "Tarvo.ini",
                  "[MAIN]\r\nfile_save_to=" + (start() / "pictures").string() +
                      "\r\nBoardBaseAddress=" + s + "\r\nBoardAlbumSiteAddress=" + s +
                      "\r\nUpdateVersionUrl=" + s + "/ver.txt\r\nUpdateInfoUrl=" + s +
                      "/info.txt\r\n");
    }

    int RequestsOf(const std::string& path) {
        int n = 0;
        for (const auto& r : site.Requests())
            n += r.target == path ? 1 : 0;
        return n;
    }

    tarvo::test::TestServer site;
};

// The command's first run waits at the site while the same button (or menu entry) is pressed
// again with the real pointer: the second press starts nothing, and the first one ends as one.
TEST_P(DoublePressTest, ASecondPressWhileTheCommandRunsStartsNothing) {
    const PressCase c = GetParam();
    TTarvoForm& f = Open();
    ASSERT_TRUE(Shown(&f));
    f.findChild<QLineEdit*>(QStringLiteral("Edit1"))->setText(QStringLiteral("acc"));
    f.findChild<QLineEdit*>(QStringLiteral("Edit2"))->setText(QStringLiteral("7"));

    // Where the pointer presses: the button, or the tools menu and then its update entry.
    std::vector<QPoint> presses;
    std::atomic<int> handled{0};
    if (c.button != nullptr) {
        auto* button = f.findChild<QToolButton*>(QString::fromLatin1(c.button));
        ASSERT_NE(button, nullptr);
        presses.push_back(OnScreen(button, button->rect().center()));
        // Connected after the window's own handler: it runs once that handler has returned.
        QObject::connect(button, &QToolButton::clicked, [&handled] { ++handled; });
    } else {
        QMenuBar* bar = f.menuBar();
        auto* tools = bar->findChild<QMenu*>(QStringLiteral("MenuTools"));
        auto* update = tools->findChild<QAction*>(QStringLiteral("N19"));
        ASSERT_NE(update, nullptr);
        const QRect title = bar->actionGeometry(tools->menuAction());
        presses.push_back(bar->mapToGlobal(title.center()));
        presses.push_back(bar->mapToGlobal(title.bottomLeft()) +
                          tools->actionGeometry(update).center() + QPoint(0, 1));
        QObject::connect(update, &QAction::triggered, [&handled] { ++handled; });
    }
    // A press again at the point where the pointer already is only clicks: a move there would
    // wait for a motion that never comes.
    QPoint pointer(-1, -1);
    auto press = [&presses, &pointer] {
        for (const QPoint& at : presses) {
            std::vector<std::string> args{"xdotool"};
            if (at != pointer) {
                for (const std::string& a : {std::string("mousemove"), std::string("--sync"),
                                             std::to_string(at.x()), std::to_string(at.y())})
                    args.push_back(a);
            }
            args.push_back("click");
            args.push_back("1");
            if (tarvo::test::RunToolDetached(args) != 0)
                return false;
            pointer = at;
        }
        return true;
    };

    Gate gate;
    site.Hold(c.heldPath, [&gate] { gate.Wait(); });
    // The second press comes from another thread once the first run waits at the site, and the
    // site answers once the second press has been handled.
    std::atomic<bool> secondPressed{false};
    std::thread hand([&] {
        if (!gate.AwaitArrival()) {
            gate.Open();
            return;
        }
        secondPressed = press();
        for (int i = 0; i < 3000 && handled.load() == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        gate.Open();
    });
    ASSERT_TRUE(press());
    EXPECT_TRUE(WaitUntil([&] { return handled.load() >= 2; }));
    hand.join();
    EXPECT_TRUE(secondPressed);
    // The first run ended: nothing waits any more and the window answers. Counted after the
    // download's end, as its threads read the album page again once the title read returned.
    EXPECT_FALSE(f.State().ListReadRunning());
    EXPECT_TRUE(WaitUntil([&] { return !f.State().Downloading(); }));
    EXPECT_EQ(RequestsOf(c.heldPath), c.requestsOfOneRun);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, DoublePressTest,
    // A download reads its album page for the title and again for its pictures.
    ::testing::Values(PressCase{"ReadList", "SpeedButton4", "/list", 1},
                      PressCase{"StartDownload", "SpeedButton1", "/album/7/", 2},
                      PressCase{"Board", "SpeedButton5", "/bbs/Beauty/index.html", 1},
                      PressCase{"UpdateCheck", nullptr, "/ver.txt", 1}),
    [](const ::testing::TestParamInfo<PressCase>& info) { return std::string(info.param.name); });
