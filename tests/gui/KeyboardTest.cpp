// The window by keyboard: Enter in the boxes, the commands' keys, the menus' mnemonics, Escape in
// the dialogs, and the queue page's captions.

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <functional>

#include "app/ui/SettingForm.h"
#include "favorites/FavoritesStore.h"
#include "favorites/ThumbTabContent.h"
#include "favorites/ui/FavPicSelForm.h"
#include "plugin/Placeholders.h"
#include "sitecheck/ui/SiteCheckForm.h"
#include "support/DemoGuiFixture.h"
#include "support/ListRows.h"
#include "support/TestPictures.h"
#include "tools/demo-site/DemoSite.h"

namespace fs = std::filesystem;
using tarvo::demo::DemoSite;
using tarvo::test::DemoGuiTest;
using tarvo::test::RowCount;
using tarvo::test::WriteFile;

namespace {

// Fixture for driving the window by keys. A test opens an active window, gives a box the focus,
// sends the key there, lets a download run out and then reads the album list and the history. The
// helpers below go through form, so they need a window opened first.
class KeyboardTest : public DemoGuiTest {
  protected:
    void SetUp() override {
        DemoGuiTest::SetUp();
        // SetUp opens no window, so the folder and the ini file are in place before a test calls
        // Open(), which is when the settings are read.
        fs::create_directories(root.path() / "save");
        WriteFile(program() / "Tarvo.ini",
                  "[MAIN]\r\nfile_save_to=" + (root.path() / "save").string() + "\r\n");
    }

    // Activation comes before any focus change, because a widget gets the keyboard focus only in
    // the active window. A timeout is reported with EXPECT, since ASSERT cannot be used in a
    // function that returns a value.
    TTarvoForm& OpenActive() {
        TTarvoForm& f = Open();
        f.show();
        f.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&f));
        return f;
    }

    // The key goes where the keyboard focus is, as a real key does.
    QWidget* Focus(QWidget* w) {
        // The focus change may need a turn of the event loop, so the events run before the focus
        // is read. The widget that really has the focus is returned, even if it is another one
        // than asked for; w itself stands in when there is none, so that keyClick gets a widget in
        // either case.
        w->setFocus();
        QCoreApplication::processEvents();
        QWidget* focused = QApplication::focusWidget();
        EXPECT_EQ(focused, w) << w->objectName().toStdString();
        return focused ? focused : w;
    }

    // Pumps events until twenty turns in a row see no download, for at most 60 seconds. A failed
    // ASSERT leaves only this helper: the calling test goes on with its own checks.
    void WaitUntilIdle() {
        QElapsedTimer timer;
        timer.start();
        int quiet = 0;
        while (timer.elapsed() < 60000 && quiet < 20) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            // One quiet turn proves little, as the work may be about to start from a queued event.
            // With quiet at 19, a turn that sees a download sets it back to 0, and twenty more
            // quiet turns are needed. With 5 ms of sleep in each turn, an idle window costs at
            // least 100 ms.
            quiet = form->State().Downloading() ? 0 : quiet + 1;
            QThread::msleep(5);
        }
        ASSERT_FALSE(form->State().Downloading()) << "the download did not end";
    }

    // Builds the address from the plugin's own Url_sub template, so the tests need not repeat the
    // site's address format. The replacements are made in a local string and leave the plugin
    // unchanged.
    std::string AlbumAddress(const std::string& account, const std::string& album) {
        std::string address = form->State().Plugin().TemplateCopy().Url_sub;
        tarvo::ReplaceAll(address, "%id%", account);
        tarvo::ReplaceAll(address, "%book%", album);
        return address;
    }

    int ListRows() { return RowCount(Find<QTreeView>("ListView1")); }
    // The history's line for the account, with a comma on both sides of an album number: ",1,"
    // after album 1. The tests expect an empty string for an account with no download.
    std::string Downloaded(const char* account) {
        return form->State().History().AlbumLine(account);
    }
};

// Runs the body once the modal window of that class is up (it ends the modal loop).
template <typename Dialog>
void WhenModal(const std::function<void(Dialog*)>& body, bool* ran) {
    // The modal loop blocks its caller, so this must be called before the dialog is opened: the
    // timer then fires inside that loop. The body is captured by value because this function has
    // returned by then, while the flag behind ran has to outlive the modal run.
    QTimer::singleShot(0, [body, ran] {
        QElapsedTimer timer;
        timer.start();
        Dialog* d = nullptr;
        // The cast gives null both for no modal window and for one of another class, so the wait
        // goes on in both cases, for up to ten seconds.
        while (timer.elapsed() < 10000 &&
               !(d = qobject_cast<Dialog*>(QApplication::activeModalWidget())))
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // On a timeout the body is not run and the flag stays false, which is why the callers
        // check it after the dialog.
        if (!d)
            return;
        *ran = true;
        body(d);
    });
}

}  // namespace

// ---- Enter in the boxes ----------------------------------------------------------------

TEST_F(KeyboardTest, EnterInEachBoxRunsItsCommand) {
    struct Case {
        const char* box;
        const char* account;
        const char* album;
        bool readsList;  // the account's album list fills the list
        bool downloads;  // the album is downloaded
    };
    // Edit1 takes the account and Edit2 the album number. Nothing is typed into ComboBox1 in its
    // own case, so Enter there has to download the album that the other two boxes name.
    const Case cases[] = {
        {"Edit1", "demo", "1", true, false},
        {"Edit2", "gen-1-1-1", "1", false, true},
        {"ComboBox1", "gen-1-1-1", "1", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.box);
        OpenActive();
        Find<QLineEdit>("Edit1")->setText(QString::fromLatin1(c.account));
        Find<QLineEdit>("Edit2")->setText(QString::fromLatin1(c.album));
        QTest::keyClick(Focus(Find<QWidget>(c.box)), Qt::Key_Return);
        WaitUntilIdle();
        // Both results are checked in every case: a box that downloads must leave the list empty,
        // and the box that reads the list must leave no album in the history.
        EXPECT_EQ(ListRows(),
                  c.readsList ? static_cast<int>(DemoSite::Albums(c.account).size()) : 0);
        EXPECT_EQ(Downloaded(c.account), c.downloads ? "," + std::string(c.album) + "," : "");
        form.reset();
    }
}

// The same box serves two commands: Enter downloads after an album address was pasted, but reads
// the list after an account was typed.
TEST_F(KeyboardTest, EnterAfterAnAlbumAddressPastedIntoTheAccountBoxDownloadsThatAlbum) {
    OpenActive();
    const std::string album = DemoSite::Albums("demo")[0].number;
    auto* account = Find<QLineEdit>("Edit1");
    // With the whole text selected, insert() replaces it. setText() would not do here, as it does
    // not emit textEdited.
    account->selectAll();
    account->insert(QString::fromStdString(AlbumAddress("demo", album)));  // as a paste does
    ASSERT_EQ(account->text(), QStringLiteral("demo"));
    QTest::keyClick(Focus(account), Qt::Key_Return);
    WaitUntilIdle();
    EXPECT_EQ(Downloaded("demo"), "," + album + ",");
    // An empty list shows that Enter went to the album and did not read the account's list as
    // well.
    EXPECT_EQ(ListRows(), 0);

    // The account typed anew: Enter reads its list again.
    account->clear();
    // The text ends up the same as after the paste, "demo", so the box's content alone does not
    // decide what Enter does. The rows are checked without a wait, as the list is filled before
    // keyClick returns; the unchanged history shows that no second download ran.
    account->insert(QStringLiteral("demo"));
    QTest::keyClick(Focus(account), Qt::Key_Return);
    EXPECT_EQ(ListRows(), static_cast<int>(DemoSite::Albums("demo").size()));
    EXPECT_EQ(Downloaded("demo"), "," + album + ",");
}

// ---- the commands' keys ----------------------------------------------------------------

TEST_F(KeyboardTest, TheCommandsKeysTriggerTheirMenuEntriesFromEveryBox) {
    struct Case {
        const char* entry;
        QKeyCombination key;
        const char* button;  // its tool tip names the key
    };
    // NStartDownload and NCancelDownload stand here twice, with one key per row, so the test looks
    // for the key among all the entry's shortcuts.
    const Case cases[] = {
        {"NReadList", Qt::CTRL | Qt::Key_L, "SpeedButton4"},
        {"NStartDownload", QKeyCombination(Qt::Key_F5), "SpeedButton1"},
        {"NStartDownload", Qt::CTRL | Qt::Key_D, "SpeedButton1"},
        {"NCancelDownload", QKeyCombination(Qt::Key_Escape), "SpeedButton3"},
        {"NCancelDownload", Qt::CTRL | Qt::Key_Period, "SpeedButton3"},
        {"NAddFavorite", Qt::CTRL | Qt::SHIFT | Qt::Key_F, "SpeedButton2"},
        {"NFavManager", Qt::CTRL | Qt::Key_M, "SpeedButton6"},
    };
    const char* boxes[] = {"Edit1", "Edit2", "ComboBox1", "ListView1"};
    OpenActive();
    QSet<QString> keysSeen;
    for (const Case& c : cases) {
        auto* entry = Find<QAction>(c.entry);
        ASSERT_NE(entry, nullptr);
        const QString keyText = QKeySequence(c.key).toString(QKeySequence::NativeText);
        EXPECT_TRUE(entry->shortcuts().contains(QKeySequence(c.key))) << c.entry;
        EXPECT_TRUE(Find<QToolButton>(c.button)->toolTip().contains(keyText))
            << c.button << " " << keyText.toStdString();
        // No two rows may share a key. Qt triggers neither action when two enabled shortcuts in
        // the same context are ambiguous.
        EXPECT_FALSE(keysSeen.contains(keyText)) << keyText.toStdString();
        keysSeen.insert(keyText);
        // Nothing to read or download: each command ends at once.
        Find<QLineEdit>("Edit1")->clear();
        for (const char* box : boxes) {
            // The spy is made anew for every box, so the count must be exactly 1: it is 0 when the
            // box keeps the key for itself, and more than 1 when the command runs twice.
            QSignalSpy triggered(entry, &QAction::triggered);
            QTest::keyClick(Focus(Find<QWidget>(box)), c.key.key(), c.key.keyboardModifiers());
            EXPECT_EQ(triggered.count(), 1) << c.entry << " in " << box;
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (w != form.get() && w->isVisible())
                    w->hide();  // the favorites manager the key opened
            }
            // Hiding another window does not surely give the activation back, and the next round's
            // Focus() needs the main window active.
            form->activateWindow();
            // Offscreen, a window may never be reported active; the keys go to it all the same.
            (void)QTest::qWaitForWindowActive(form.get());
        }
    }
}

TEST_F(KeyboardTest, TheReadKeyReadsTheListAndTheStartKeyDownloads) {
    OpenActive();
    Find<QLineEdit>("Edit1")->setText(QStringLiteral("demo"));
    QTest::keyClick(Focus(Find<QWidget>("Edit1")), Qt::Key_L, Qt::ControlModifier);
    EXPECT_EQ(ListRows(), static_cast<int>(DemoSite::Albums("demo").size()));

    // The list still shows the albums of demo, and F5 is pressed with the focus in it. The
    // download must follow the two boxes and not the rows.
    Find<QLineEdit>("Edit1")->setText(QStringLiteral("gen-1-1-1"));
    Find<QLineEdit>("Edit2")->setText(QStringLiteral("1"));
    QTest::keyClick(Focus(Find<QWidget>("ListView1")), Qt::Key_F5);
    WaitUntilIdle();
    EXPECT_EQ(Downloaded("gen-1-1-1"), ",1,");
}

// ---- mnemonics -------------------------------------------------------------------------

TEST_F(KeyboardTest, EveryMenuEntryHasAMnemonicOfItsOwnWithinItsMenu) {
    TTarvoForm& f = OpenActive();
    // The fixed menus: the menu bar with its menus and sub-menus, the tray menu, the pop-up
    // menus of the album list and the queue, and the favorites manager's tab menu (the history
    // and favorites menus list accounts, which have none).
    std::vector<std::pair<QString, QList<QAction*>>> menus;
    // Walks the menus depth first: a menu is recorded under its name, then its sub-menus. It is a
    // std::function because a plain lambda cannot call itself by name.
    std::function<void(const QString&, const QList<QAction*>&)> add =
        [&](const QString& name, const QList<QAction*>& actions) {
            menus.emplace_back(name, actions);
            for (QAction* a : actions) {
                if (a->menu() && a->menu()->objectName() != QLatin1String("MenuHistory") &&
                    a->menu()->objectName() != QLatin1String("MenuFavorites"))
                    add(a->menu()->objectName(), a->menu()->actions());
            }
        };
    add(QStringLiteral("MainMenu1"), f.menuBar()->actions());
    add(QStringLiteral("PopupMenuTray"), Find<QMenu>("PopupMenuTray")->actions());
    add(QStringLiteral("ListView1"), Find<QTreeView>("ListView1")->actions());
    add(QStringLiteral("ListViewQueue"), Find<QTreeView>("ListViewQueue")->actions());
    add(QStringLiteral("TabPopupMenu"), InManager<QMenu>("TabPopupMenu")->actions());
    // Five menus are added by hand below and beside the menu bar, so 11 needs at least six
    // sub-menus found by the walk. Without this the loop could pass on menus it never reached.
    ASSERT_GE(menus.size(), 11u);
    for (const auto& [name, actions] : menus) {
        // Kept per menu: the same letter may serve again in another menu.
        QSet<QChar> used;
        for (QAction* a : actions) {
            if (a->isSeparator())
                continue;
            const QString text = a->text();
            // Finds the "&" that marks the mnemonic letter. In a text such as "Open(&O)" it is at
            // 5 and the letter at 6; upper case makes "&o" and "&O" count as the same key.
            const int at = text.indexOf(QRegularExpression(QStringLiteral("&[^&]")));
            ASSERT_GE(at, 0) << name.toStdString() << ": " << text.toStdString();
            const QChar key = text.at(at + 1).toUpper();
            EXPECT_FALSE(used.contains(key)) << name.toStdString() << ": " << text.toStdString();
            used.insert(key);
        }
    }
}

// ---- Escape in the dialogs -------------------------------------------------------------

TEST_F(KeyboardTest, EscapeClosesEachDialog) {
    // These files must be there before the window opens, because the add-favorite part below reads
    // Tabs()[0] without making a tab.
    WriteFile(start() / "data" / "thumbCache" / "TabSession.dat", "[f]Fav\r\n");
    WriteFile(start() / "data" / "favorites" / "Fav" / "info.dat", "1\r\nD<>demo\r\n");
    TTarvoForm& f = OpenActive();
    // Sends the key to the window's own focus widget, so an edit box that kept Escape for itself
    // would show up as a dialog that stays open.
    auto escape = [](QWidget* window) {
        QWidget* target = window->focusWidget() ? window->focusWidget() : window;
        QTest::keyClick(target, Qt::Key_Escape);
    };

    // The settings dialog: its modal run ends and a choice made in it is not kept.
    const int naming = f.State().Settings().FileNameFormat;
    bool ran = false;
    WhenModal<TSettingDlg>(
        [&](TSettingDlg* d) {
            // Checks the first button that is not checked yet, so the dialog holds a real change
            // when Escape comes. Otherwise the naming scheme would be the same after it even if
            // the dialog had stored its controls.
            for (QRadioButton* r : d->findChildren<QRadioButton*>()) {
                if (!r->isChecked()) {
                    r->setChecked(true);
                    break;
                }
            }
            escape(d);
        },
        &ran);
    Find<QAction>("NSettings")->trigger();
    EXPECT_TRUE(ran);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(f.State().Settings().FileNameFormat, naming);

    // The cover chooser: its choice ends as cancelled.
    tarvo::ThumbTabContent cached;
    // The chooser is given a cached account with one entry and one picture, saved before
    // ChooseCover("demo") is called.
    cached.name = "demo";
    cached.entries.push_back({"t0", "", 0});
    cached.pictures.push_back(tarvo::test::Grey(100));
    ASSERT_EQ(f.State().Favorites().SaveThumbCache(cached, true), tarvo::StoreSave::Written);
    auto* chooser =
        qobject_cast<TFavPicSelDlg*>(tarvo::test::TopLevelWindow(QStringLiteral("FavPicSelDlg")));
    ASSERT_NE(chooser, nullptr);
    ran = false;
    WhenModal<TFavPicSelDlg>([&](TFavPicSelDlg* d) { escape(d); }, &ran);
    EXPECT_FALSE(chooser->ChooseCover("demo"));
    EXPECT_TRUE(ran);
    EXPECT_FALSE(chooser->isVisible());

    // The add-favorite dialog (not modal): hidden, nothing added.
    Find<QLineEdit>("Edit1")->setText(QStringLiteral("demo01"));
    Find<QToolButton>("SpeedButton2")->click();
    QWidget* add = tarvo::test::TopLevelWindow(QStringLiteral("FavoriteAddDlg"));
    ASSERT_TRUE(add->isVisible());
    // Counted while the dialog is open, so an entry added by Escape would show as a difference.
    const auto entries = f.State().Thumbs().Tabs()[0].entries.size();
    escape(add);
    EXPECT_FALSE(add->isVisible());
    EXPECT_EQ(f.State().Thumbs().Tabs()[0].entries.size(), entries);

    // The section check window: hidden, kept for its next opening.
    f.OpenSiteCheck();
    TSiteCheckForm& check = f.SiteCheckForm();
    ASSERT_TRUE(check.isVisible());
    escape(&check);
    EXPECT_FALSE(check.isVisible());
    // The same address means the window was hidden and not deleted and built again.
    EXPECT_EQ(&f.SiteCheckForm(), &check);
}

// ---- the queue page --------------------------------------------------------------------

TEST_F(KeyboardTest, TheQueueShowsItsColumnsNamesAndWholeTitlesAndTheRangeBoxesTheirCaptions) {
    TTarvoForm& f = OpenActive();
    auto* queue = Find<QTreeView>("ListViewQueue");
    EXPECT_FALSE(queue->isHeaderHidden());
    const QString headers[] = {QStringLiteral("編號"), QStringLiteral("帳號"),
                               QStringLiteral("標題"), QStringLiteral("密碼")};
    ASSERT_EQ(queue->model()->columnCount(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(queue->model()->headerData(i, Qt::Horizontal, Qt::DisplayRole), headers[i]);

    // A title longer than its column, queued twice: both rows stay, each tells its whole title.
    const std::string title(200, 'T');
    // The fields follow the headers: number, account, title, password. The two rows are equal in
    // all of them, so a queue that dropped duplicates would fail the count.
    f.AppendQueueRows({{"1", "acc", title, ""}, {"1", "acc", title, ""}});
    ASSERT_EQ(queue->model()->rowCount(), 2);
    for (int row = 0; row < 2; ++row) {
        const QModelIndex cell = queue->model()->index(row, 2);
        EXPECT_EQ(cell.data(Qt::ToolTipRole).toString(), QString::fromStdString(title));
    }

    struct Caption {
        const char* box;
        QString text;
    };
    const Caption captions[] = {{"EditQueueID", QStringLiteral("帳號")},
                                {"EditQueueBeg", QStringLiteral("從")},
                                {"EditQueueEnd", QStringLiteral("到")}};
    for (const Caption& c : captions) {
        auto* box = Find<QLineEdit>(c.box);
        const QLabel* label = nullptr;
        // The label is found by its buddy, not by its text, so this also checks that the caption
        // is tied to its box.
        for (const QLabel* l : box->parentWidget()->findChildren<QLabel*>()) {
            if (l->buddy() == box)
                label = l;
        }
        ASSERT_NE(label, nullptr) << c.box;
        EXPECT_EQ(label->text(), c.text) << c.box;
        // Above its box, not over it.
        EXPECT_LE(label->geometry().bottom(), box->geometry().top()) << c.box;
        // bottom() is the last row inside a rectangle. A label at y 0 with height 20 has bottom 19
        // and clears a box at 20. With height 21 it has bottom 20, passes the check above and is
        // caught here if the two also overlap sideways.
        EXPECT_FALSE(label->geometry().intersects(box->geometry())) << c.box;
    }
}
