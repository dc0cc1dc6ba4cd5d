// Start-up, shut-down, force close, termination and the tray of the main window.

#include <algorithm>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTreeView>

#include "base/TextDecoding.h"
#include "support/GuiFixture.h"
#include "ui/ShapeFrame.h"

namespace fs = std::filesystem;
using tarvo::test::GuiTest;
using tarvo::test::Opened;
using tarvo::test::ReadFile;
using tarvo::test::WriteFile;

namespace {

// The tests here drive the real main window: a test first lays out files in the program and start
// folders, then calls Open() to build the form, and after that acts on widgets looked up by object
// name. Results are read from the widgets, from the form's State() and from the files on disk,
// while prompts, quits and forcedExits hold what the form asked for. Files a test wants applied at
// start must exist before Open(). CopyRes takes pictures from the source tree, and since copy_file
// throws when the target exists, a name can be copied into the same folder once.
void CopyRes(const fs::path& to, std::initializer_list<const char*> names) {
    fs::create_directories(to / "res");
    for (const char* name : names) {
        fs::copy_file(fs::path(TARVO_SOURCE_DIR) / "res" / name, to / "res" / name);
    }
}

}  // namespace

TEST_F(GuiTest, FirstStartInEmptyFolderCreatesWorkingTreeAndShowsBanner) {
    TTarvoForm& f = Open();

    for (const char* sub : {"albumList", "UI", "thumbCache", "favorites"}) {
        EXPECT_TRUE(fs::is_directory(start() / "data" / sub)) << sub;
    }
    for (const char* section : {"alpha", "beta", "gamma"}) {
        const fs::path file =
            start() / "data" / "UI" / (std::string("menu_history_") + section + ".kx");
        // This has to be an ASSERT, because file_size throws on a missing file and would hide
        // which section failed.
        ASSERT_TRUE(fs::exists(file)) << section;
        EXPECT_EQ(fs::file_size(file), 0u);
    }
    // The album list file is named after the current section, which is beta here; with no section
    // the name shrinks to ".kx", as the missing plugin test shows.
    EXPECT_TRUE(fs::exists(start() / "data" / "albumList" / "beta.kx"));

    EXPECT_EQ(Find<QPlainTextEdit>("Memo1")->toPlainText(), QStringLiteral("Tarvo ver.0.8.5.e"));
    EXPECT_EQ(Find<QLineEdit>("Edit1")->text(), QString());
    EXPECT_EQ(Find<QLineEdit>("Edit2")->text(), QStringLiteral("1"));
    EXPECT_TRUE(Find<QLineEdit>("Edit3")->isHidden());
    EXPECT_EQ(f.State().CurrentSection(), "beta");

    auto* sw = Find<QComboBox>("ComboBoxPlugSw");
    ASSERT_EQ(sw->count(), 3);
    EXPECT_EQ(sw->itemText(0), QStringLiteral("alpha"));
    EXPECT_EQ(sw->itemText(2), QStringLiteral("gamma"));
    // The combo box shows no choice although a section is active: the state holds beta, index 1 of
    // alpha, beta, gamma. The two are checked separately so that neither is taken as a mirror of
    // the other.
    EXPECT_EQ(sw->currentText(), QString());
    EXPECT_EQ(f.State().Plugin().IndexOfActiveSection(f.State().CurrentSection()), 1);

    auto* history = Find<QMenu>("MenuHistory");
    // The count is asserted before indexing, since reading element 0 of an empty list is not
    // allowed.
    ASSERT_EQ(history->actions().size(), 3);
    EXPECT_EQ(history->actions()[0]->text(), QStringLiteral("alpha"));
    EXPECT_TRUE(Opened(history->actions()[0]->menu())->actions().isEmpty());

    // Nothing is written before the close.
    EXPECT_FALSE(fs::exists(program() / "Tarvo.ini"));
    EXPECT_FALSE(fs::exists(start() / "urllist.kx"));
    EXPECT_TRUE(prompts.errors.empty());
}

TEST_F(GuiTest, EveryDesignedControlExistsByName) {
    Open();
    for (const char* name : {"Edit1",          "Edit2",          "Edit3",
                             "ComboBox1",      "ComboBoxPlugSw", "SpeedButton1",
                             "SpeedButton2",   "SpeedButton3",   "SpeedButton4",
                             "SpeedButton5",   "SpeedButton6",   "SpBtnFileSaveTo",
                             "CheckBox1",      "ListView1",      "ListViewThreadList",
                             "ListViewQueue",  "Memo1",          "MemoMessage",
                             "MemoMessageChd", "MemoThreadinfo", "CGauge1",
                             "StatusBar1",     "Label1",         "Image2",
                             "EditLimitSpeed", "UpDown1",        "EditQueueID",
                             "EditQueueBeg",   "EditQueueEnd",   "BitBtnBatGO",
                             "ComboBoxProxy",  "BitBtnApply",    "BitBtnAdd",
                             "BitBtnDel",      "BitBtnRest",     "ProgressBar1",
                             "TabSheet1",      "TabSheet2",      "TabSheet3",
                             "TabSheet4"}) {
        // Looking up plain QObject checks the name alone, whatever the widget class. The lookup is
        // by string at run time, so a renamed control still compiles and is caught only here.
        EXPECT_NE(form->findChild<QObject*>(QString::fromLatin1(name)), nullptr) << name;
    }
    for (const char* name : {"N13", "N14", "N15", "N16", "N17", "N18", "N19", "N29", "N39",
                             "NExportPwd", "NImportPwd", "NWretchOrgPic", "NForceClose"}) {
        EXPECT_NE(form->findChild<QAction*>(QString::fromLatin1(name)), nullptr) << name;
    }
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Tarvo"));
    EXPECT_EQ(form->centralWidget()->width(), 519);
}

TEST_F(GuiTest, RowIconIndicesShiftWhenPicturesAreMissing) {
    // Four pictures are copied but only three count as row icons; tray_down.bmp is not one of
    // them.
    CopyRes(start(), {"hisB.bmp", "tranStop.bmp", "ptt_thread.bmp", "tray_down.bmp"});
    fs::create_directories(program() / "res");  // no fallback pictures in the program folder
    TTarvoForm& f = Open();
    EXPECT_EQ(f.RowIcons().size(), 3u);
    // A missing picture yields -1 and leaves no gap, so later ones move down: without hisA, tranA
    // and tranSign, hisB gets 0, tranStop 1 and ptt_thread 2, instead of 1, 3 and 5.
    EXPECT_EQ(f.RowIconIndex(QStringLiteral("hisA")), -1);
    EXPECT_EQ(f.RowIconIndex(QStringLiteral("hisB")), 0);
    EXPECT_EQ(f.RowIconIndex(QStringLiteral("tranStop")), 1);
    EXPECT_EQ(f.RowIconIndex(QStringLiteral("ptt_thread")), 2);
    EXPECT_EQ(f.StatusIcons().size(), 2u);
}

TEST_F(GuiTest, AllSixRowPicturesGiveIndicesZeroToFive) {
    CopyRes(start(), {"hisA.bmp", "hisB.bmp", "tranA.bmp", "tranStop.bmp", "tranSign.bmp",
                      "ptt_thread.bmp"});
    TTarvoForm& f = Open();
    // The position in this array is the expected index, so its order is part of what is tested.
    const char* names[] = {"hisA", "hisB", "tranA", "tranStop", "tranSign", "ptt_thread"};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(f.RowIconIndex(QString::fromLatin1(names[i])), i);
}

TEST_F(GuiTest, SettingsFileIsAppliedAtStart) {
    WriteFile(program() / "Tarvo.ini",
              "[MAIN]\r\nleft=300\r\ntop=120\r\nuseSaveImg=0\r\nUseGetWretchOrgPic=1\r\n"
              "file_save_to=/tmp/pics\r\n[FAVMGR]\r\nMultiLine=1\r\n");
    TTarvoForm& f = Open();
    // The place is kept as far as the window then still lies whole on the screen.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // QRect::right() is the last pixel inside, hence the + 1 to get the edge. On a screen 800 wide
    // starting at 0, a window 519 wide is expected at 800 - 519 = 281; on one 1920 wide the stored
    // 300 stands. The y of 120 is expected unchanged, so the screen must be tall enough for the
    // window at that height.
    EXPECT_EQ(f.pos(), QPoint(std::min(300, screen.right() + 1 - f.width()), 120));
    EXPECT_FALSE(Find<QCheckBox>("CheckBox1")->isChecked());
    EXPECT_TRUE(Find<QAction>("NWretchOrgPic")->isChecked());
    // The two line modes exclude each other, so one stored value has to set one action and clear
    // the other.
    EXPECT_TRUE(Find<QAction>("NMultiLine")->isChecked());
    EXPECT_FALSE(Find<QAction>("NSingleLine")->isChecked());
    EXPECT_EQ(f.State().Settings().file_save_to, "/tmp/pics");
}

TEST_F(GuiTest, StyleFileColoursAndColumnLabels) {
    WriteFile(program() / "style.ini",
              "[Style]\r\nLogWindow_BK_color=255.9\r\nUrlBar_BK_color=red\r\nUseDrawColumn=0\r\n"
              "ImageViewShape_Style=1\r\nImageViewShape_Color=65280\r\nUseFlatThumbTab=1\r\n");
    TTarvoForm& f = Open();
    // The fraction of 255.9 is dropped, and the low byte of the number is red: 255 becomes (255,
    // 0, 0). In the same way 65280, which is 0xFF00, gives the green pen checked below.
    EXPECT_EQ(Find<QPlainTextEdit>("Memo1")->palette().color(QPalette::Base), QColor(255, 0, 0));
    // A value that is not a number, such as "red", gives the grey 0xC0C0C0 instead of an error.
    EXPECT_EQ(Find<QComboBox>("ComboBox1")->palette().color(QPalette::Base),
              QColor(0xC0, 0xC0, 0xC0));
    auto* list = Find<QTreeView>("ListView1");
    EXPECT_FALSE(list->isHeaderHidden());
    // With the header shown, the list starts 16 pixels higher and is 16 taller, so its lower edge
    // stays at 213 + 200 = 413. The name label is hidden because the header takes its place.
    EXPECT_EQ(list->y(), 213 - 16);
    EXPECT_EQ(list->height(), 200 + 16);
    EXPECT_TRUE(Find<QLabel>("LabelName")->isHidden());
    auto* shape = Find<tarvo::ShapeFrame>("ShapeImageView");
    EXPECT_EQ(shape->PenStyle(), 1);
    EXPECT_EQ(shape->PenColour(), QColor(0, 255, 0));
    EXPECT_TRUE(f.State().Settings().UseFlatThumbTab);
}

TEST_F(GuiTest, CloseIsRefusedWhileDownloadingAndSavesAfterwards) {
    TTarvoForm& f = Open();
    f.show();
    Find<QComboBox>("ComboBox1")->addItem(QStringLiteral("http://b.example/show?u=abc&b=7"));
    f.State().History().RecordDownload("abc", "7");
    // Setting the flag is enough to make the form believe a download runs; no transfer is started.
    f.State().Job().Downloading = true;

    EXPECT_FALSE(f.RequestClose());
    // The refusal must give exactly one message, and the ASSERT guards the indexing that follows.
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].caption, QStringLiteral("警告"));
    EXPECT_EQ(prompts.messages[0].text, QStringLiteral("請先取消下載！"));
    EXPECT_TRUE(f.isVisible());
    EXPECT_FALSE(fs::exists(program() / "Tarvo.ini"));
    EXPECT_FALSE(fs::exists(start() / "history.kx"));

    // The same form is closed again, which shows that a refused close leaves it usable and that
    // the saving was only put off.
    f.State().Job().Downloading = false;
    EXPECT_TRUE(f.RequestClose());
    EXPECT_EQ(ReadFile(start() / "urllist.kx"), "http://b.example/show?u=abc&b=7\r\n");
    // A user is written as a line starting with "$", followed by a line of album numbers with a
    // comma on both sides of the number.
    EXPECT_EQ(ReadFile(start() / "history.kx"), "$abc\r\n,7,\r\n");
    EXPECT_EQ(ReadFile(start() / "proxylist.kx"), "");
    EXPECT_NE(ReadFile(program() / "Tarvo.ini").find("useSaveImg=1\r\n"), std::string::npos);
}

TEST_F(GuiTest, ForceCloseSavesNothing) {
    // Known old content is put in place so that an unwanted save would show up as a changed file.
    WriteFile(start() / "urllist.kx", "http://old\r\n");
    WriteFile(program() / "Tarvo.ini", "[MAIN]\r\nuseSaveImg=0\r\n");
    TTarvoForm& f = Open();
    f.show();
    Find<QComboBox>("ComboBox1")->addItem(QStringLiteral("http://new"));
    f.State().History().RecordDownload("abc", "1");
    // A settings change is written at once; the force close writes nothing after it.
    Find<QCheckBox>("CheckBox1")->click();
    // The snapshot is taken after the click, so the comparison further down covers only what the
    // force close itself does.
    const std::string ini = ReadFile(program() / "Tarvo.ini");
    EXPECT_NE(ini.find("useSaveImg=1\r\n"), std::string::npos) << ini;
    // A running download makes RequestClose() refuse with a message; the force close must go
    // through without one and clear the flag.
    f.State().Job().Downloading = true;
    f.ForceClose();
    EXPECT_EQ(forcedExits, 1);
    EXPECT_EQ(quits, 0);
    EXPECT_FALSE(f.isVisible());
    EXPECT_FALSE(f.State().Downloading());
    EXPECT_EQ(ReadFile(start() / "urllist.kx"), "http://old\r\n");
    EXPECT_EQ(ReadFile(program() / "Tarvo.ini"), ini);
    EXPECT_FALSE(fs::exists(start() / "history.kx"));
    EXPECT_TRUE(prompts.messages.empty());
}

TEST_F(GuiTest, TerminationStopsTheDownloadThenSaves) {
    TTarvoForm& f = Open();
    f.show();
    bool stopped = false;
    // The stopper clears the flag that would otherwise block the close. It has to run inside
    // TerminationRequested(), since the checks follow without any event processing.
    f.SetDownloadStopper([&] {
        stopped = true;
        f.State().Job().Downloading = false;
    });
    f.State().Job().Downloading = true;
    f.TerminationRequested();
    EXPECT_TRUE(stopped);
    // Termination ends through the normal quit, with the settings saved and no question asked.
    EXPECT_EQ(quits, 1);
    EXPECT_FALSE(f.isVisible());
    EXPECT_TRUE(prompts.messages.empty());
    EXPECT_TRUE(fs::exists(program() / "Tarvo.ini"));
}

TEST_F(GuiTest, MissingPluginFileIsReportedAndStartGoesOn) {
    fs::remove(program() / "plugin.ini");
    TTarvoForm& f = Open();
    ASSERT_EQ(prompts.errors.size(), 1u);
    EXPECT_TRUE(prompts.errors[0].contains(QStringLiteral("plugin.ini")));
    EXPECT_EQ(f.State().CurrentSection(), "");
    EXPECT_EQ(Find<QComboBox>("ComboBoxPlugSw")->count(), 0);
    // An empty section name still gets its album list file, so the name is just the extension.
    EXPECT_TRUE(fs::exists(start() / "data" / "albumList" / ".kx"));
}

// A plugin.ini an editor saved as UTF-8 gets one log line after the banner; its sections load as
// they always do (the bytes as written). The same file in code page 950 gets none.
TEST_F(GuiTest, APluginFileSavedAsUtf8IsNamedInTheLogAtStart) {
    const std::string utf8 = "[MAIN]\r\nTYPE=相簿站\r\n[相簿站]\r\nUrl=http://a.example/%id%\r\n";
    struct Case {
        const char* what;
        std::string bytes;
        bool named;
    };
    // Both cases hold the same text and differ only in encoding, so a difference in the log can
    // come only from the bytes.
    const Case cases[] = {{"UTF-8", utf8, true}, {"code page 950", tarvo::Big5(utf8), false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(program() / "plugin.ini", c.bytes);
        TTarvoForm& f = Open();
        const QStringList lines = Find<QPlainTextEdit>("Memo1")->toPlainText().split(u'\n');
        ASSERT_EQ(lines.size(), c.named ? 2 : 1);
        EXPECT_EQ(lines[0], QStringLiteral("Tarvo ver.0.8.5.e"));
        if (c.named) {
            EXPECT_TRUE(lines[1].startsWith(QStringLiteral("plugin.ini 是以 UTF-8 存檔的")))
                << lines[1].toStdString();
            EXPECT_EQ(f.State().CurrentSection(), "相簿站");
        } else {
            // Section names are compared as raw bytes, so the expected name must be in the
            // encoding of the file, not in that of this source.
            EXPECT_EQ(f.State().CurrentSection(), tarvo::Big5("相簿站"));
        }
        EXPECT_EQ(f.State().Plugin().TemplateCopy().Url, "http://a.example/%id%");
        // The window is destroyed before the next round opens a new one; f refers to it and must
        // not be used after this point.
        form.reset();
    }
}

TEST_F(GuiTest, MinimisingWithoutTrayKeepsTheWindowEntry) {
    WriteFile(program() / "Tarvo.ini", "[MAIN]\r\nminimize_to_tray=0\r\n");
    TTarvoForm& f = Open();
    f.show();
    f.showMinimized();
    // The change of window state may arrive as an event, so pending events are handled before the
    // tray and the window are checked.
    QApplication::processEvents();
    auto* tray = form->findChild<QSystemTrayIcon*>(QStringLiteral("TrayIcon1"));
    ASSERT_NE(tray, nullptr);
    EXPECT_FALSE(tray->isVisible());
    // Qt still counts a minimised window as visible, so this fails only if the form hid itself as
    // it would for the tray.
    EXPECT_TRUE(f.isVisible());
    EXPECT_EQ(tray->toolTip(), QString());
}

TEST_F(GuiTest, TrayToolTipIsReadyWhenMinimisingToTray) {
    TTarvoForm& f = Open();
    auto* tray = form->findChild<QSystemTrayIcon*>(QStringLiteral("TrayIcon1"));
    ASSERT_NE(tray, nullptr);
    // The text is set at start, before the icon is ever shown. No settings file was written, so
    // minimising to the tray is on by default.
    EXPECT_EQ(tray->toolTip(), QStringLiteral("已就緒"));
    EXPECT_FALSE(tray->isVisible());
    EXPECT_TRUE(f.State().Settings().minimize_to_tray);
}

TEST_F(GuiTest, RestoreFromTheTrayMenuShowsTheHiddenWindow) {
    TTarvoForm& f = Open();
    f.show();
    // Minimising and then hiding leaves two states to undo: restoring must both show the window
    // and clear the minimised state, which are checked separately below.
    f.showMinimized();
    f.hide();  // minimised to the tray: no window is visible
    QAction* restore = Find<QAction>("NTrayRestore");
    ASSERT_NE(restore, nullptr);
    EXPECT_EQ(restore->text(), QStringLiteral("還原(&R)"));
    EXPECT_EQ(f.TrayIcon()->contextMenu()->actions().front(), restore);
    restore->trigger();
    EXPECT_TRUE(f.isVisible());
    EXPECT_FALSE(f.isMinimized());
    EXPECT_FALSE(f.TrayIcon()->isVisible());
    EXPECT_EQ(quits, 0);
}

TEST_F(GuiTest, ExitFromTheTrayWhileHiddenThereSavesAndEndsTheProgram) {
    TTarvoForm& f = Open();
    f.show();
    f.hide();  // minimised to the tray: no window is visible
    Find<QAction>("NTrayExit")->trigger();
    // Leaving from the tray takes the saving way out: one normal quit and no forced exit, even
    // though no window is visible. The history file is written although nothing was downloaded.
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(forcedExits, 0);
    EXPECT_TRUE(fs::exists(program() / "Tarvo.ini"));
    EXPECT_TRUE(fs::exists(start() / "history.kx"));
}

// The window opens at its designed size, which is also its smallest; made larger, the log and the
// album list take the extra room and the controls beside them keep their places at the right.
TEST_F(GuiTest, AGrownWindowGivesTheLogAndTheAlbumListTheRoom) {
    TTarvoForm& f = Open();
    f.show();
    auto* central = f.centralWidget();
    const QSize designed = central->size();
    EXPECT_EQ(designed, QSize(519, 417));
    EXPECT_EQ(f.minimumSize(), f.size());

    struct Place {
        const char* name;
        QRect rect;
    };
    // The rectangles are copied before the resize, so they keep the designed places while the
    // widgets move.
    std::vector<Place> before;
    for (const char* name :
         {"Memo1", "ListView1", "LabelName", "LabelPics", "PageControlMain", "CGauge1", "Image2",
          "Label1", "MemoThreadinfo", "ComboBox1", "ComboBoxPlugSw", "Edit1", "SpeedButton1"})
        before.push_back({name, Find<QWidget>(name)->geometry()});
    // A name not in the list above gives a null rectangle, so a widget added to the checks below
    // must be added there too.
    auto was = [&](const char* name) {
        for (const Place& p : before)
            if (std::string(p.name) == name)
                return p.rect;
        return QRect();
    };

    f.resize(f.width() + 300, f.height() + 240);
    QCoreApplication::processEvents();
    // The resize applies to the whole window; the sums below hold only if the central widget
    // gained exactly the same 300 by 240.
    ASSERT_EQ(central->size(), designed + QSize(300, 240));
    auto now = [&](const char* name) { return Find<QWidget>(name)->geometry(); };
    // adjusted() shifts left, top, right and bottom in that order. Of the 240 extra pixels in
    // height the log takes 80; the list's top moves down by 80 and its bottom by 240, so the list
    // gains the other 160.
    EXPECT_EQ(now("Memo1"), was("Memo1").adjusted(0, 0, 300, 80));
    EXPECT_EQ(now("ListView1"), was("ListView1").adjusted(0, 80, 300, 240));
    EXPECT_EQ(now("LabelName"), was("LabelName").adjusted(0, 80, 300, 80));
    // The controls beside the list keep their size and move right by the full 300, and down by the
    // 80 the log has grown.
    for (const char* moved : {"LabelPics", "PageControlMain", "CGauge1", "Image2", "Label1"})
        EXPECT_EQ(now(moved), was(moved).translated(300, 80)) << moved;
    EXPECT_EQ(now("MemoThreadinfo"), was("MemoThreadinfo").translated(300, 0));
    EXPECT_EQ(now("ComboBoxPlugSw"), was("ComboBoxPlugSw").translated(300, 0));
    EXPECT_EQ(now("ComboBox1"), was("ComboBox1").adjusted(0, 0, 300, 0));
    EXPECT_EQ(now("Edit1"), was("Edit1"));
    EXPECT_EQ(now("SpeedButton1"), was("SpeedButton1"));
    // Nothing overlaps: the album list ends before the column beside it, the log before the list.
    EXPECT_LT(now("ListView1").right(), now("PageControlMain").left());
    EXPECT_LT(now("Memo1").bottom(), now("LabelName").top());
    // The title column still ends under the count label.
    auto* list = Find<QTreeView>("ListView1");
    // The column starts inside the list's frame, so the frame width is added to get its end in the
    // same coordinates as the label's x.
    EXPECT_EQ(list->x() + list->frameWidth() + list->columnWidth(0), now("LabelPics").x());

    // Back to the designed size, everything is where it was designed.
    f.resize(f.minimumSize());
    QCoreApplication::processEvents();
    // Going back must give the exact rectangles, so any drift or rounding left over from growing
    // would show here.
    for (const Place& p : before)
        EXPECT_EQ(now(p.name), p.rect) << p.name;
}
