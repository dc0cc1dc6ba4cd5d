// The add-favorite dialog and the cover-picture dialog.

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>

#include "base/TextDecoding.h"
#include "favorites/FavoritesStore.h"
#include "support/GuiFixture.h"
#include "support/ListRows.h"
#include "support/TestPictures.h"

using tarvo::test::GuiTest;
using tarvo::test::ReadFile;
using tarvo::test::WriteFile;

namespace {

// Works the add-favorite and cover-picture dialogs through their widgets, then checks the recorded
// prompts, the tabs in the form's state and the files below the start folder. TopLevel finds a
// window by object name and In finds a child within it, which matters because a name such as Edit1
// exists in more than one window. A stored session has to be written before Open. The add dialog
// is clicked directly, while the cover dialog is worked from a queued timer, because the command
// that opens it returns only after it closes.
class DialogsTest : public GuiTest {
  protected:
    QWidget* TopLevel(const char* name) {
        return tarvo::test::TopLevelWindow(QString::fromLatin1(name));
    }
    template <typename T>
    T* In(const char* window, const char* name) {
        QWidget* w = TopLevel(window);
        T* found = w ? w->findChild<T*>(QString::fromLatin1(name)) : nullptr;
        // EXPECT does not stop the test, so a missing widget is named here and the caller still
        // gets null; callers use the result at once.
        EXPECT_NE(found, nullptr) << window << "." << name;
        return found;
    }
};

using tarvo::test::Grey;

}  // namespace

// One dialog goes through a refused name, a new folder, the same folder again, an unknown one and
// the final add. The counts of prompts and tabs carry over from step to step, so the order
// matters.
TEST_F(DialogsTest, TheAddDialogMakesFoldersAndAddsTheAccountOnScreen) {
    TTarvoForm& f = Open();
    ASSERT_NE(TopLevel("FavoriteAddDlg"), nullptr);
    EXPECT_FALSE(TopLevel("FavoriteAddDlg")->isVisible());
    Find<QToolButton>("SpeedButton2")->click();  // no account: nothing
    EXPECT_FALSE(TopLevel("FavoriteAddDlg")->isVisible());

    Find<QLineEdit>("Edit1")->setText(QStringLiteral("demo01"));
    Find<QToolButton>("SpeedButton2")->click();
    EXPECT_TRUE(TopLevel("FavoriteAddDlg")->isVisible());
    auto* name = In<QLineEdit>("FavoriteAddDlg", "Edit1");
    EXPECT_EQ(name->text(), QStringLiteral("demo01 的相簿"));
    // The suggested name comes up fully selected, so typing replaces it.
    EXPECT_EQ(name->selectedText(), name->text());

    auto* folder = In<QComboBox>("FavoriteAddDlg", "ComboBox1");
    auto* addNew = In<QPushButton>("FavoriteAddDlg", "ButtonAddNew");
    folder->setEditText(QStringLiteral("a/b"));
    addNew->click();
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].text, QStringLiteral("資料夾名稱包含不合法字元。\n\n\\/:*?<>|"));
    EXPECT_TRUE(f.State().Thumbs().Empty());

    // In Big5 許 is the bytes B3 5C, and 5C alone is the backslash refused above. A check going
    // byte by byte would turn this valid name away.
    folder->setEditText(QStringLiteral("許願"));  // 許 ends in the byte of a backslash
    addNew->click();
    // Asking for an existing folder is accepted quietly: no second prompt, no second tab and no
    // second line in the combo box.
    addNew->click();
    EXPECT_EQ(prompts.messages.size(), 1u);
    ASSERT_EQ(f.State().Thumbs().Size(), 1u);
    EXPECT_EQ(f.State().Thumbs().Tabs()[0].kind, tarvo::ThumbTabKind::Favorites);
    EXPECT_EQ(folder->count(), 1);

    // A typed name that matches no folder is not created by the OK button; the dialog asks for a
    // folder first and stays open.
    folder->setEditText(QStringLiteral("nowhere"));
    In<QPushButton>("FavoriteAddDlg", "ButtonAddOK")->click();
    EXPECT_EQ(prompts.messages.back().text, QStringLiteral("請先建立一個新資料夾。  "));
    EXPECT_TRUE(TopLevel("FavoriteAddDlg")->isVisible());

    folder->setEditText(QStringLiteral("許願"));
    In<QPushButton>("FavoriteAddDlg", "ButtonAddOK")->click();
    EXPECT_FALSE(TopLevel("FavoriteAddDlg")->isVisible());
    EXPECT_TRUE(TopLevel("ThumbListForm")->isVisible());
    EXPECT_EQ(Find<QLineEdit>("Edit1")->text(), QStringLiteral("demo01"));
    ASSERT_EQ(f.State().Thumbs().Size(), 1u);  // the manager added no account tab
    const auto& entries = f.State().Thumbs().Tabs()[0].entries;
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].account, "demo01");
    // Captions are held as Big5 bytes, so the expected text is converted before comparing.
    EXPECT_EQ(entries[0].caption, tarvo::Big5("demo01 的相簿"));
}

// The account tab stands first in this session, so the offered folder has to be looked up by kind:
// First is at index 1, not 0.
TEST_F(DialogsTest, TheAddDialogOffersTheFirstFavoritesFolderAndKeepsTheAccountBox) {
    const auto thumbs = start() / "data" / "thumbCache";
    WriteFile(thumbs / "TabSession.dat", "acc\r\n[f]First\r\n[f]Second\r\n");
    WriteFile(start() / "data" / "favorites" / "First" / "info.dat", "1\r\nX<>x1\r\n");
    WriteFile(start() / "data" / "favorites" / "Second" / "info.dat", "0\r\n");
    TTarvoForm& f = Open();
    Find<QLineEdit>("Edit1")->setText(QStringLiteral("demo01"));
    Find<QToolButton>("SpeedButton2")->click();
    auto* folder = In<QComboBox>("FavoriteAddDlg", "ComboBox1");
    EXPECT_EQ(folder->currentText(), QStringLiteral("First"));
    In<QPushButton>("FavoriteAddDlg", "ButtonAddOK")->click();
    EXPECT_TRUE(prompts.messages.empty());
    EXPECT_FALSE(TopLevel("FavoriteAddDlg")->isVisible());
    EXPECT_EQ(Find<QLineEdit>("Edit1")->text(), QStringLiteral("demo01"));
    ASSERT_EQ(f.State().Thumbs().Size(), 3u);  // no account tab for the kept account
    const auto& entries = f.State().Thumbs().Tabs()[1].entries;
    // The stored x1 is there ahead of demo01, so the folder was filled from disk and the new entry
    // went to its end. An add to an unfilled tab would give one entry.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].account, "x1");
    EXPECT_EQ(entries[1].account, "demo01");
}

TEST_F(DialogsTest, WithoutAFavoritesFolderTheAddMakesTheDefaultOne) {
    TTarvoForm& f = Open();
    Find<QLineEdit>("Edit1")->setText(QStringLiteral("demo01"));
    Find<QToolButton>("SpeedButton2")->click();
    auto* folder = In<QComboBox>("FavoriteAddDlg", "ComboBox1");
    // The default name is offered although no such folder exists, and OK then creates it, unlike
    // the unknown typed name in the first test.
    EXPECT_EQ(folder->currentText(), QStringLiteral("我的最愛"));
    EXPECT_TRUE(f.State().Thumbs().Empty());  // nothing made before the Add
    In<QPushButton>("FavoriteAddDlg", "ButtonAddOK")->click();
    EXPECT_TRUE(prompts.messages.empty());
    EXPECT_FALSE(TopLevel("FavoriteAddDlg")->isVisible());
    ASSERT_EQ(f.State().Thumbs().Size(), 1u);
    const auto& tab = f.State().Thumbs().Tabs()[0];
    EXPECT_EQ(tab.kind, tarvo::ThumbTabKind::Favorites);
    EXPECT_EQ(tab.name, tarvo::Big5("我的最愛"));
    ASSERT_EQ(tab.entries.size(), 1u);
    EXPECT_EQ(tab.entries[0].account, "demo01");
    EXPECT_EQ(Find<QLineEdit>("Edit1")->text(), QStringLiteral("demo01"));
    // Offered once made: a second Add goes into the same folder.
    Find<QToolButton>("SpeedButton2")->click();
    // The combo box pointer from the first opening still serves, as the dialog is hidden and shown
    // again rather than rebuilt.
    EXPECT_EQ(folder->currentText(), QStringLiteral("我的最愛"));
    EXPECT_EQ(folder->count(), 1);
}

TEST_F(DialogsTest, AnEmptyFolderBoxIsToldRatherThanIgnored) {
    TTarvoForm& f = Open();
    Find<QLineEdit>("Edit1")->setText(QStringLiteral("demo01"));
    Find<QToolButton>("SpeedButton2")->click();
    auto* folder = In<QComboBox>("FavoriteAddDlg", "ComboBox1");
    // The box has to be cleared by hand, since it opens with the default name in it.
    folder->setEditText(QString());
    In<QPushButton>("FavoriteAddDlg", "ButtonAddNew")->click();
    ASSERT_EQ(prompts.messages.size(), 1u);
    In<QPushButton>("FavoriteAddDlg", "ButtonAddOK")->click();
    ASSERT_EQ(prompts.messages.size(), 2u);
    // Both buttons must give the same message; the check below rules out two empty ones.
    EXPECT_EQ(prompts.messages[0].text, prompts.messages[1].text);
    EXPECT_FALSE(prompts.messages[0].text.isEmpty());
    EXPECT_TRUE(TopLevel("FavoriteAddDlg")->isVisible());
    EXPECT_TRUE(f.State().Thumbs().Empty());
}

TEST_F(DialogsTest, TheCoverDialogCopiesTheChosenPictureAndStartsAtZeroAgain) {
    WriteFile(start() / "data" / "thumbCache" / "TabSession.dat", "[f]Fav\r\n");
    WriteFile(start() / "data" / "favorites" / "Fav" / "info.dat", "1\r\nD<>demo\r\n");
    TTarvoForm& f = Open();
    tarvo::ThumbTabContent cached;
    cached.name = "demo";
    for (int i = 0; i < 12; ++i) {
        cached.entries.push_back({"t" + std::to_string(i), "", i});
        // Levels run from 10 to 230 in steps of 20, which fits a byte and keeps neighbours further
        // apart than the JPEG tolerance used below. Picture 5 is 10 + 20 * 5 = 110.
        cached.pictures.push_back(Grey(static_cast<std::uint8_t>(10 + 20 * i)));
    }
    // The dialog can only know these pictures through the store, so the set is saved before the
    // cover command runs.
    ASSERT_EQ(f.State().Favorites().SaveThumbCache(cached, true), tarvo::StoreSave::Written);
    Find<QToolButton>("SpeedButton6")->click();
    auto* pages = In<QTabWidget>("ThumbListForm", "PageControl1");
    auto* list = qobject_cast<QListView*>(pages->widget(0));
    ASSERT_EQ(tarvo::test::RowCount(list), 1);
    tarvo::test::SelectRow(list, 0);
    QAction* cover = tarvo::test::MenuEntry(list, QStringLiteral("更換封面縮圖(&C)"));
    ASSERT_NE(cover, nullptr);

    // Values no dialog would give, so a callback that never ran fails the checks.
    int maximum = -1, startedAt = -1;
    bool emptyPreview = false;
    auto choose = [&](int number, bool ok) {
        // Queued before the trigger, because the dialog runs its own event loop inside it; the
        // callback fires there and closes the dialog. The locals taken by reference are still
        // alive then.
        QTimer::singleShot(0, [&, number, ok] {
            auto* slider = In<QSlider>("FavPicSelDlg", "TrackBar1");
            maximum = slider->maximum();
            startedAt = slider->value();
            emptyPreview = In<QLabel>("FavPicSelDlg", "Image1")->pixmap().isNull();
            // Set only after the maximum, start value and preview are noted, as moving the slider
            // would change what they show.
            slider->setValue(number);
            In<QPushButton>("FavPicSelDlg", ok ? "ButtonOK" : "ButtonCancel")->click();
        });
        cover->trigger();
    };
    choose(5, true);
    EXPECT_EQ(maximum, 11);
    EXPECT_EQ(startedAt, 0);
    EXPECT_TRUE(emptyPreview);
    const auto folder = start() / "data" / "thumbCache" / "demo";
    EXPECT_EQ(ReadFile(folder / "user.jpg"), ReadFile(folder / "5.jpg"));
    // The entry shows the new cover after the reload.
    const auto& tab = f.State().Thumbs().Tabs()[0];
    ASSERT_EQ(tab.pictures.size(), 1u);
    // The index is row 60, column 60 of a picture 120 wide with three bytes a pixel: 21600 + 180 =
    // 21780, the middle. Level 110 is picture 5, give or take the JPEG loss.
    EXPECT_NEAR(tab.pictures[0].Decode().pixels[60 * 120 * 3 + 60 * 3], 110, 6);

    tarvo::test::SelectRow(list, 0);
    choose(2, false);
    // The slider was left at 5 last time, so 0 shows it is reset at each opening. Cancelling at 2
    // leaves the cover a copy of picture 5.
    EXPECT_EQ(startedAt, 0);
    EXPECT_EQ(ReadFile(folder / "user.jpg"), ReadFile(folder / "5.jpg"));
}
