// Remembered lists, the history menu, accounts, the site switch, pasted addresses, the
// settings controls and the settings dialog.

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTextBlock>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

#include "app/ui/SettingForm.h"
#include "support/GuiFixture.h"
#include "support/ListRows.h"

namespace fs = std::filesystem;
using tarvo::test::CellText;
using tarvo::test::ChooseRow;
using tarvo::test::GuiTest;
using tarvo::test::Opened;
using tarvo::test::ReadFile;
using tarvo::test::RowCount;
using tarvo::test::WriteFile;

namespace {

// A double-click of the mouse on the memo where the cursor stands.
void DoubleClickAt(QPlainTextEdit* memo, const QTextCursor& at) {
    // cursorRect() is in the viewport's coordinates, so the viewport maps the point to the screen
    // and also receives the event. sendEvent() delivers it before returning, which lets the event
    // live on the stack.
    memo->setTextCursor(at);
    const QPointF point = memo->cursorRect(at).center();
    const QPointF global = memo->viewport()->mapToGlobal(point);
    QMouseEvent press(QEvent::MouseButtonDblClick, point, global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(memo->viewport(), &press);
    QCoreApplication::processEvents();
}

}  // namespace

// The files are written before Open(), as the lists are read at the start. In the history file a
// "$" line names the account and the next line holds its album numbers.
TEST_F(GuiTest, RememberedListsAreLoadedAtStart) {
    WriteFile(start() / "urllist.kx", "http://a\r\nhttp://b\r\n");
    WriteFile(start() / "proxylist.kx", "10.0.0.1:8080\r\n");
    WriteFile(start() / "history.kx", "$abc\r\n,7,12,\r\n");
    TTarvoForm& f = Open();
    auto* urls = Find<QComboBox>("ComboBox1");
    ASSERT_EQ(urls->count(), 2);
    EXPECT_EQ(urls->itemText(1), QStringLiteral("http://b"));
    // The remembered addresses are offered in the list, but the box itself starts empty.
    EXPECT_EQ(urls->currentText(), QString());
    EXPECT_EQ(Find<QComboBox>("ComboBoxProxy")->itemText(0), QStringLiteral("10.0.0.1:8080"));
    EXPECT_EQ(f.State().History().AlbumLine("abc"), ",7,12,");
}

// Menu 0 is section alpha, filled from its file; menu 1 is beta, the active section, which is the
// one an account is added to.
TEST_F(GuiTest, HistoryMenuAddsAnAccountOnceAndSavesIt) {
    WriteFile(start() / "data" / "UI" / "menu_history_alpha.kx", "old1\r\nold2\r\n");
    TTarvoForm& f = Open();
    f.AddAccountToHistoryMenu("abc");
    f.AddAccountToHistoryMenu("abc");
    // Opened() comes before the entries are read, since a section's menu is filled when it opens.
    // The account was added twice above and must show once.
    auto* beta = Opened(Find<QMenu>("MenuHistory")->actions()[1]->menu());
    ASSERT_EQ(beta->actions().size(), 1);
    EXPECT_EQ(beta->actions()[0]->text(), QStringLiteral("abc"));
    auto* alpha = Find<QMenu>("MenuHistory")->actions()[0]->menu();
    // Opened twice, a section shows its entries once, in the file's order.
    for (int opening = 0; opening < 2; ++opening) {
        Opened(alpha);
        ASSERT_EQ(alpha->actions().size(), 2);
        EXPECT_EQ(alpha->actions()[0]->text(), QStringLiteral("old1"));
        EXPECT_EQ(alpha->actions()[1]->text(), QStringLiteral("old2"));
    }

    f.RemoveAccountFromHistoryMenu("abc");
    EXPECT_TRUE(Opened(Find<QMenu>("MenuHistory")->actions()[1]->menu())->actions().isEmpty());
    f.AddAccountToHistoryMenu("x&y");
    // The close writes the menu files. Only beta was changed, so alpha's file must come out with
    // the two lines it had.
    ASSERT_TRUE(f.RequestClose());
    // Menu files hold no "&": the saved entry loses it.
    EXPECT_EQ(ReadFile(start() / "data" / "UI" / "menu_history_beta.kx"), "xy\r\n");
    EXPECT_EQ(ReadFile(start() / "data" / "UI" / "menu_history_alpha.kx"), "old1\r\nold2\r\n");
}

TEST_F(GuiTest, ChoosingAHistoryAccountShowsItsCachedList) {
    // A cache line holds title, picture count and album number for each album, between the
    // account's two tags. "Winter,3,9" thus becomes the row with 3 in column 1 and 9 in column 2.
    WriteFile(start() / "data" / "albumList" / "beta.kx",
              "[abc];Summer,12,7;Winter,3,9;[/abc]\r\n");
    WriteFile(start() / "data" / "UI" / "menu_history_beta.kx", "abc\r\n");
    TTarvoForm& f = Open();
    // The typed address and the board mode are set so that the test can see both being reset by
    // the choice.
    Find<QComboBox>("ComboBox1")->setEditText(QStringLiteral("typed"));
    f.State().Albums().SetBoardMode(true);

    // The menu has to be opened first, as its entries do not exist before that.
    Opened(Find<QMenu>("MenuHistory")->actions()[1]->menu())->actions()[0]->trigger();

    EXPECT_EQ(Find<QLineEdit>("Edit1")->text(), QStringLiteral("abc"));
    EXPECT_EQ(Find<QComboBox>("ComboBox1")->currentText(), QString());
    EXPECT_FALSE(f.State().Albums().BoardMode());
    auto* list = Find<QTreeView>("ListView1");
    ASSERT_EQ(RowCount(list), 2);
    EXPECT_EQ(CellText(list, 0, 0), QStringLiteral("Summer"));
    EXPECT_EQ(CellText(list, 1, 1), QStringLiteral("3"));
    EXPECT_EQ(CellText(list, 1, 2), QStringLiteral("9"));

    // An account without a cache line empties the list.
    f.LoadAccount("nobody");
    EXPECT_EQ(RowCount(list), 0);
}

TEST_F(GuiTest, AlbumRowSelectionAndDoubleClick) {
    TTarvoForm& f = Open();
    // The third field is the album number: choosing row 1 puts its 23 into Edit2, and a
    // double-click opens the address made from the account in Edit1 and that number.
    f.SetAlbumRows({{"A", "5", "17", "", 0}, {"B", "6", "23", "", 0}});
    Find<QLineEdit>("Edit1")->setText(QStringLiteral("abc"));
    auto* list = Find<QTreeView>("ListView1");
    ChooseRow(list, 1);
    EXPECT_EQ(Find<QLineEdit>("Edit2")->text(), QStringLiteral("23"));

    emit list->doubleClicked(list->model()->index(1, 0));
    ASSERT_EQ(prompts.opened.size(), 1u);
    EXPECT_EQ(prompts.opened[0].toString(), QStringLiteral("http://b.example/show?u=abc&b=23"));

    // In board mode the rows do not stand for albums of the account. Choosing row 0 must leave 23
    // in Edit2, not put 17 there, and the double-click must open nothing, so the count stays at 1.
    f.State().Albums().SetBoardMode(true);
    ChooseRow(list, 0);
    EXPECT_EQ(Find<QLineEdit>("Edit2")->text(), QStringLiteral("23"));
    emit list->doubleClicked(list->model()->index(0, 0));
    EXPECT_EQ(prompts.opened.size(), 1u);
}

TEST_F(GuiTest, DoubleClickOnALogAddressOpensTheRestOfTheLine) {
    TTarvoForm& f = Open();
    f.show();
    auto* memo = Find<QPlainTextEdit>("Memo1");
    f.Log(QStringLiteral("see http://x.example/a?b=1 and more words"));
    f.Log(QStringLiteral("no address here"));

    // Block 0 is there before the two logged lines, which makes them blocks 1 and 2.
    QTextCursor c(memo->document()->findBlockByNumber(1));
    c.setPosition(c.position() + 6);
    DoubleClickAt(memo, c);
    ASSERT_EQ(prompts.opened.size(), 1u);
    // All the text from the address to the end of the line is opened, words and spaces included.
    // The expected text goes through QUrl as well, so both sides are written in the same encoding.
    EXPECT_EQ(prompts.opened[0].toString(QUrl::None),
              QUrl(QStringLiteral("http://x.example/a?b=1 and more words")).toString(QUrl::None));

    QTextCursor other(memo->document()->findBlockByNumber(2));
    DoubleClickAt(memo, other);
    EXPECT_EQ(prompts.opened.size(), 1u);
}

// A switch first saves the list cache of the section being left and then loads that of the section
// chosen, so an account cached under one section is not found under the other.
TEST_F(GuiTest, SiteSwitchSavesAndReloadsTheAlbumListCache) {
    WriteFile(start() / "data" / "albumList" / "alpha.kx", "[zed];Z,1,4;[/zed]\r\n");
    TTarvoForm& f = Open();
    auto* sw = Find<QComboBox>("ComboBoxPlugSw");

    // The first choice, even of the active section, saves and reloads.
    f.SetAlbumRows({{"T", "2", "5", "", 0}});
    // This puts the rows into the cache in memory; the file is checked only after the switch
    // below.
    f.State().StoreAlbumList("abc");
    sw->setCurrentIndex(1);
    // setCurrentIndex() does not emit activated(), which Qt keeps for a choice by the user, so the
    // test emits it.
    emit sw->activated(1);
    EXPECT_EQ(ReadFile(start() / "data" / "albumList" / "beta.kx"), "[abc];T,2,5;[/abc]\r\n");
    EXPECT_EQ(f.StatusText(), QStringLiteral("beta"));
    EXPECT_TRUE(f.State().LoadCachedAlbumList("abc"));

    sw->setCurrentIndex(0);
    emit sw->activated(0);
    EXPECT_EQ(f.State().CurrentSection(), "alpha");
    // After the switch, abc is unknown because it was cached under beta, and zed is found because
    // it stands in alpha's file.
    EXPECT_FALSE(f.State().LoadCachedAlbumList("abc"));
    EXPECT_TRUE(f.State().LoadCachedAlbumList("zed"));
    EXPECT_TRUE(f.AddressHintText().endsWith(QStringLiteral("http://a.example/USER/album/7")));

    // The same text again does nothing.
    f.SetStatusText(QString());
    emit sw->activated(0);
    EXPECT_EQ(f.StatusText(), QString());
}

TEST_F(GuiTest, AddressHintIsBuiltFromTheCurrentSection) {
    TTarvoForm& f = Open();
    // The example is the active section's own album address with USER as the account and 7 as the
    // album. For beta that gives "show?u=USER&b=7", for alpha "USER/album/7".
    EXPECT_EQ(f.AddressHintText(),
              QStringLiteral("輸入要下載的相簿網址          例:http://b.example/show?u=USER&b=7"));
}

TEST_F(GuiTest, PastedAddressFillsTheBoxesAndIsRememberedOnce) {
    TTarvoForm& f = Open();
    auto* urls = Find<QComboBox>("ComboBox1");
    const QString address = QStringLiteral("http://b.example/show?u=abc&b=42");
    // The same address goes in twice. The boxes are filled from it, the address box is emptied,
    // and the list of remembered addresses still has one entry.
    for (int i = 0; i < 2; ++i) {
        urls->setEditText(address);
        f.ParseAlbumAddress(urls->currentText());
    }
    EXPECT_EQ(Find<QLineEdit>("Edit1")->text(), QStringLiteral("abc"));
    EXPECT_EQ(Find<QLineEdit>("Edit2")->text(), QStringLiteral("42"));
    EXPECT_EQ(urls->count(), 1);
    EXPECT_EQ(urls->currentText(), QString());

    f.ParseAlbumAddress(QStringLiteral("http://elsewhere/"));
    EXPECT_EQ(Find<QLineEdit>("Edit1")->text(), QStringLiteral("abc"));
    EXPECT_EQ(urls->count(), 1);
}

// An address that the active section (beta) does not know but another section does switches to
// that section, says so and fills the boxes from it, whether pasted into the account box or read
// from the address box; one no section knows changes nothing.
TEST_F(GuiTest, AnAddressOfAnotherSectionSwitchesToThatSection) {
    struct Case {
        const char* what;
        bool accountBox;  // pasted into Edit1, else read from ComboBox1
        QString address;
        std::string section;  // the section after it; "beta" when unchanged
        QString account;      // Edit1 after it
        QString album;        // Edit2 after it
    };
    const QString kAlbum = QStringLiteral("http://a.example/abc/album/7");
    const QString kList = QStringLiteral("http://a.example/abc");
    const QString kUnknown = QStringLiteral("http://elsewhere.example/abc/album/7");
    // The last three columns are the state after the address. "1" is what Edit2 holds when no
    // album number was taken from an address. An address not understood in the account box stays
    // there as typed, while one from the address box leaves Edit1 empty.
    const Case cases[] = {
        {"album address pasted into the account box", true, kAlbum, "alpha", "abc", "7"},
        {"album address in the address box", false, kAlbum, "alpha", "abc", "7"},
        // Typed into the account box, a list address may be the start of an album address.
        {"list address pasted into the account box", true, kList, "beta", kList, "1"},
        {"list address in the address box", false, kList, "alpha", "abc", "1"},
        {"unknown address in the account box", true, kUnknown, "beta", kUnknown, "1"},
        {"unknown address in the address box", false, kUnknown, "beta", "", "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TTarvoForm& f = Open();
        // Emptied so that any text found later was written by the switch.
        f.SetStatusText(QString());
        if (c.accountBox) {
            Find<QLineEdit>("Edit1")->insert(c.address);  // as a paste does
        } else {
            Find<QComboBox>("ComboBox1")->setEditText(c.address);
            f.ParseAlbumAddress(c.address);
        }
        EXPECT_EQ(f.State().CurrentSection(), c.section);
        EXPECT_EQ(Find<QLineEdit>("Edit1")->text(), c.account);
        EXPECT_EQ(Find<QLineEdit>("Edit2")->text(), c.album);
        // An album address is remembered, whichever box it came in.
        EXPECT_EQ(Find<QComboBox>("ComboBox1")->findText(c.address) >= 0,
                  c.section == "alpha" && c.address == kAlbum);
        auto* sw = Find<QComboBox>("ComboBoxPlugSw");
        if (c.section == "alpha") {
            EXPECT_EQ(f.StatusText(),
                      QStringLiteral("貼上的網址屬於站台 alpha，已切換到這個站台."));
            EXPECT_EQ(sw->currentText(), QStringLiteral("alpha"));
            EXPECT_TRUE(
                f.AddressHintText().endsWith(QStringLiteral("http://a.example/USER/album/7")));
            // The switch saved the list cache of the section it left.
            EXPECT_TRUE(std::filesystem::exists(start() / "data" / "albumList" / "beta.kx"));
            // Choosing the section it switched to does nothing more.
            f.SetStatusText(QString());
            // Elsewhere the first choice in this box reloads even the active section. After a
            // switch made by an address, choosing that section must not do so.
            emit sw->activated(sw->currentIndex());
            EXPECT_EQ(f.StatusText(), QString());
        } else {
            EXPECT_EQ(f.StatusText(), QString());
            // The box shows no choice at the start although beta is active, so -1 means that
            // nothing touched it.
            EXPECT_EQ(sw->currentIndex(), -1);
        }
        // The window goes before the next case opens its own, so every case starts in beta with
        // fresh boxes.
        form.reset();
    }
}

// Albums waiting in the batch belong to the active section: no switch while there are any.
TEST_F(GuiTest, NoSectionSwitchWhileABatchWaits) {
    TTarvoForm& f = Open();
    // One waiting row is enough to hold the section. The address inserted next is the one that
    // switches to alpha when the queue is empty.
    f.State().Queue().Append({tarvo::QueueRow{"5", "abc", "", ""}});
    Find<QLineEdit>("Edit1")->insert(QStringLiteral("http://a.example/abc/album/7"));
    EXPECT_EQ(f.State().CurrentSection(), "beta");
    f.State().Queue().Clear();
}

TEST_F(GuiTest, SaveFolderButtonChangesTheSettingOnlyWhenChosen) {
    TTarvoForm& f = Open();
    // No value stands for a folder dialog that was cancelled: the setting must stay empty. The
    // second click answers with a folder, and both clicks must have asked.
    prompts.folderAnswer = std::nullopt;
    Find<QToolButton>("SpBtnFileSaveTo")->click();
    EXPECT_EQ(f.State().Settings().file_save_to, "");

    prompts.folderAnswer = QStringLiteral("/srv/pictures");
    Find<QToolButton>("SpBtnFileSaveTo")->click();
    ASSERT_EQ(prompts.folderPrompts.size(), 2u);
    EXPECT_EQ(prompts.folderPrompts[1], QStringLiteral("請選擇預設的存檔資料夾:"));
    EXPECT_EQ(f.State().Settings().file_save_to, "/srv/pictures");
    EXPECT_EQ(Find<QToolButton>("SpBtnFileSaveTo")->toolTip(), QStringLiteral("/srv/pictures"));

    Find<QAction>("NOpenPictureFolder")->trigger();
    ASSERT_EQ(prompts.opened.size(), 1u);
    EXPECT_EQ(prompts.opened[0], QUrl::fromLocalFile(QStringLiteral("/srv/pictures")));
}

TEST_F(GuiTest, SettingControlsChangeTheSettingsRecord) {
    TTarvoForm& f = Open();
    // A click toggles the box, so the false expected here also shows that saving was on at first.
    Find<QCheckBox>("CheckBox1")->click();
    EXPECT_FALSE(f.State().Settings().useSaveImg);
    Find<QAction>("NWretchOrgPic")->trigger();
    EXPECT_TRUE(f.State().Settings().UseGetWretchOrgPic);
    // The two entries exclude each other. The last one triggered is NSingleLine, which is why the
    // file must end up with MultiLine=0.
    Find<QAction>("NMultiLine")->trigger();
    EXPECT_TRUE(Find<QAction>("NMultiLine")->isChecked());
    EXPECT_FALSE(Find<QAction>("NSingleLine")->isChecked());
    Find<QAction>("NSingleLine")->trigger();
    EXPECT_FALSE(Find<QAction>("NMultiLine")->isChecked());
    EXPECT_TRUE(Find<QAction>("NSingleLine")->isChecked());

    ASSERT_TRUE(f.RequestClose());
    const std::string ini = ReadFile(program() / "Tarvo.ini");
    EXPECT_NE(ini.find("useSaveImg=0\r\n"), std::string::npos);
    EXPECT_NE(ini.find("UseGetWretchOrgPic=1\r\n"), std::string::npos);
    EXPECT_NE(ini.find("[FAVMGR]\r\nMultiLine=0\r\n"), std::string::npos);
}

// The save folder chosen, the save switch and the settings dialog's "確定" are in "Tarvo.ini" at
// once: a program killed before its close keeps them.
TEST_F(GuiTest, SettingsChangedInTheWindowAreOnDiskBeforeTheClose) {
    Open();
    // Reads the file anew at every call, so each check sees what is on disk at that moment, with
    // the window still open.
    const auto ini = [this] { return ReadFile(program() / "Tarvo.ini"); };
    prompts.folderAnswer = QStringLiteral("/srv/pictures");
    Find<QToolButton>("SpBtnFileSaveTo")->click();
    EXPECT_NE(ini().find("file_save_to=/srv/pictures\r\n"), std::string::npos) << ini();
    Find<QCheckBox>("CheckBox1")->click();
    EXPECT_NE(ini().find("useSaveImg=0\r\n"), std::string::npos) << ini();

    bool answered = false;
    // Set up before the entry is triggered, because trigger() does not return until the dialog
    // ends. A failed ASSERT in here leaves only the lambda; answered then stays false and stops
    // the test below.
    QTimer::singleShot(0, [&] {
        auto* dlg = qobject_cast<TSettingDlg*>(QApplication::activeModalWidget());
        ASSERT_NE(dlg, nullptr);
        dlg->findChild<QCheckBox*>(QStringLiteral("CheckBox1"))->setChecked(true);
        // The scheme is stored as the button's number less one: RadioButton4 gives
        // FileNameFormat=3. The CheckBox1 of this dialog is show_OK_Message, not the window's save
        // switch of the same name.
        dlg->findChild<QRadioButton*>(QStringLiteral("RadioButton4"))->setChecked(true);
        dlg->findChild<QPushButton*>(QStringLiteral("Button1"))->click();
        answered = true;
    });
    Find<QAction>("NSettings")->trigger();
    ASSERT_TRUE(answered);
    EXPECT_NE(ini().find("show_OK_Message=1\r\n"), std::string::npos) << ini();
    EXPECT_NE(ini().find("FileNameFormat=3\r\n"), std::string::npos) << ini();
}

TEST(SettingDialog, OkCopiesTheControlsAndKeepsAnUnknownNamingScheme) {
    tarvo::AppSettings s;
    // The seven buttons stand for the schemes 0 to 6, so with 9 none is checked. OK must then
    // leave the number alone instead of storing a button's value.
    s.FileNameFormat = 9;
    {
        TSettingDlg dlg(s, nullptr);
        for (int i = 1; i <= 7; ++i) {
            auto* r = dlg.findChild<QRadioButton*>(QStringLiteral("RadioButton%1").arg(i));
            ASSERT_NE(r, nullptr);
            EXPECT_FALSE(r->isChecked());
        }
        EXPECT_FALSE(dlg.findChild<QCheckBox*>(QStringLiteral("CheckBox2"))->isEnabled());
        dlg.findChild<QCheckBox*>(QStringLiteral("CheckBox1"))->setChecked(true);
        dlg.findChild<QCheckBox*>(QStringLiteral("CheckBox8"))->setChecked(true);
        dlg.findChild<QPushButton*>(QStringLiteral("Button1"))->click();
    }
    EXPECT_EQ(s.FileNameFormat, 9);
    EXPECT_TRUE(s.show_OK_Message);
    EXPECT_TRUE(s.CreateDirWithWCSTR);

    {
        TSettingDlg dlg(s, nullptr);
        dlg.findChild<QRadioButton*>(QStringLiteral("RadioButton4"))->setChecked(true);
        // Checking one button unchecks the other. The dialog ends with Button2, the cancel button,
        // so neither this choice nor the cleared CheckBox6 reaches the record.
        dlg.findChild<QRadioButton*>(QStringLiteral("RadioButton6"))->setChecked(true);
        EXPECT_FALSE(dlg.findChild<QRadioButton*>(QStringLiteral("RadioButton4"))->isChecked());
        dlg.findChild<QCheckBox*>(QStringLiteral("CheckBox6"))->setChecked(false);
        dlg.findChild<QPushButton*>(QStringLiteral("Button2"))->click();
    }
    EXPECT_EQ(s.FileNameFormat, 9);
    EXPECT_TRUE(s.TellMeOnClossAllTab);

    {
        TSettingDlg dlg(s, nullptr);
        EXPECT_TRUE(dlg.findChild<QCheckBox*>(QStringLiteral("CheckBox1"))->isChecked());
        // Once a button is chosen, the unknown 9 is replaced: RadioButton6 gives 5.
        dlg.findChild<QRadioButton*>(QStringLiteral("RadioButton6"))->setChecked(true);
        dlg.findChild<QPushButton*>(QStringLiteral("Button1"))->click();
    }
    EXPECT_EQ(s.FileNameFormat, 5);
}

// Both settings are optional values. While unset the dialog shows the defaults, 3 retries and no
// skipping, and OK stores a value only if the user changed it.
TEST(SettingDialog, RetriesAndSkippingAreShownAndKeptOnlyWhenChanged) {
    tarvo::AppSettings s;
    {
        TSettingDlg dlg(s, nullptr);
        auto* skip = dlg.findChild<QCheckBox*>(QStringLiteral("CheckBox9"));
        auto* retries = dlg.findChild<QSpinBox*>(QStringLiteral("SpinEdit1"));
        ASSERT_NE(skip, nullptr);
        ASSERT_NE(retries, nullptr);
        EXPECT_EQ(skip->text(), QStringLiteral("略過已下載的圖片"));
        EXPECT_FALSE(skip->isChecked());
        EXPECT_EQ(retries->value(), 3);
        EXPECT_EQ(retries->minimum(), 0);
        dlg.findChild<QPushButton*>(QStringLiteral("Button1"))->click();
    }
    // Nothing changed: neither key is written.
    EXPECT_FALSE(s.RetryCount.has_value());
    EXPECT_FALSE(s.SkipSavedPictures.has_value());
    {
        TSettingDlg dlg(s, nullptr);
        dlg.findChild<QCheckBox*>(QStringLiteral("CheckBox9"))->setChecked(true);
        // Zero retries is a real choice and must not be taken for an unset value, which would read
        // as 3. The next dialog has to show 0 again.
        dlg.findChild<QSpinBox*>(QStringLiteral("SpinEdit1"))->setValue(0);
        dlg.findChild<QPushButton*>(QStringLiteral("Button1"))->click();
    }
    EXPECT_EQ(s.Retries(), 0);
    EXPECT_TRUE(s.SkipsSavedPictures());
    {
        TSettingDlg dlg(s, nullptr);
        EXPECT_TRUE(dlg.findChild<QCheckBox*>(QStringLiteral("CheckBox9"))->isChecked());
        EXPECT_EQ(dlg.findChild<QSpinBox*>(QStringLiteral("SpinEdit1"))->value(), 0);
        dlg.findChild<QSpinBox*>(QStringLiteral("SpinEdit1"))->setValue(5);
        dlg.findChild<QPushButton*>(QStringLiteral("Button2"))->click();
    }
    // The 5 was entered before Button2, so the 0 stored by the run before it stays.
    EXPECT_EQ(s.Retries(), 0);
}

TEST_F(GuiTest, UnknownNamingSchemeStaysInTheFile) {
    WriteFile(program() / "Tarvo.ini", "[MAIN]\r\nFileNameFormat=9\r\n");
    TTarvoForm& f = Open();
    EXPECT_EQ(f.State().Settings().FileNameFormat, 9);
    ASSERT_TRUE(f.RequestClose());
    const std::string ini = ReadFile(program() / "Tarvo.ini");
    // rfind() with position 0 can match only at the start of the text, so 0 means the file begins
    // with these lines, the unknown number still in its place and the next key after it.
    EXPECT_EQ(ini.rfind("[MAIN]\r\nFileNameFormat=9\r\ntop=", 0), 0u);
    // "[MAIN]" and its line end take 8 characters, so the known key starts at 8. A search from 20
    // passes over it and would find only a second one.
    EXPECT_EQ(ini.find("FileNameFormat=", 20), std::string::npos);
}

TEST_F(GuiTest, EnterReleasedInTheAddressBoxRunsTheStartCommand) {
    Open();
    auto* urls = Find<QComboBox>("ComboBox1");
    // Only the release is sent, straight to the combo box, as that is the event under test.
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(urls, &release);
    // Until downloads exist the start command does nothing; the event must not fail.
    EXPECT_TRUE(prompts.errors.empty());
}

TEST_F(GuiTest, ASaveFolderBig5CannotHoldIsRefusedAndTheOldOneKept) {
    WriteFile(program() / "Tarvo.ini", "[MAIN]\r\nfile_save_to=/srv/old\r\n");
    TTarvoForm& f = Open();
    // Big5 has no "é", so this path cannot be written to the settings file. The choice is refused
    // with a warning that names the folder, and the old one stays both in the record and in the
    // file after the close.
    prompts.folderAnswer = QStringLiteral("/home/jos\u00e9/T\u00e9l\u00e9chargements");
    Find<QToolButton>("SpBtnFileSaveTo")->click();
    EXPECT_EQ(f.State().Settings().file_save_to, "/srv/old");
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].caption, QStringLiteral("警告"));
    EXPECT_TRUE(prompts.messages[0].text.contains(*prompts.folderAnswer));
    ASSERT_TRUE(f.RequestClose());
    EXPECT_NE(ReadFile(program() / "Tarvo.ini").find("file_save_to=/srv/old"), std::string::npos);
}
