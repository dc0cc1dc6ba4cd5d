// The batch queue commands and the album passwords of the album list.

#include <QAction>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTextBlock>
#include <QToolButton>
#include <QTreeView>

#include "support/GuiFixture.h"
#include "support/ListRows.h"
#include "ui/QtText.h"

namespace fs = std::filesystem;
using tarvo::test::GuiTest;
using tarvo::test::ReadFile;
using tarvo::test::SelectRow;
using tarvo::test::WriteFile;

namespace {

// Sample rows whose fields are given by position: title first, album number third, password
// fourth. B and D carry passwords and the others none, so tests can tell a copied password from an
// empty one.
std::vector<tarvo::AlbumEntry> FiveAlbums() {
    return {{"A", "1", "11", "", 0},
            {"B", "2", "12", "pw2", 0},
            {"C", "3", "13", "", 0},
            {"D", "4", "14", "pw4", 0},
            {"E", "5", "15", "", 0}};
}

}  // namespace

TEST_F(GuiTest, RangeAddFollowsItsLimits) {
    TTarvoForm& f = Open();
    auto* tabs = Find<QTabWidget>("PageControlMain");
    struct Case {
        const char* begin;
        const char* end;
        int rowsAdded;
        bool showsQueue;
    };
    // The end may lie at most 10000 above the beginning, and both ends count: 0 to 10000 gives
    // 10001 rows, while 0 to 10001 is refused and the page stays. A reversed range adds nothing
    // but still turns to the queue page.
    const Case cases[] = {
        {"5", "7", 3, true},
        {"7", "5", 0, true},
        {"0", "10001", 0, false},
        {"0", "10000", 10001, true},
    };
    for (const Case& c : cases) {
        // Each case starts with an emptied queue and on page 2, so the row count and the move to
        // page 1 can come from this case alone.
        Find<QAction>("N17")->trigger();
        tabs->setCurrentIndex(2);
        Find<QLineEdit>("EditQueueID")->setText(QStringLiteral("abc"));
        Find<QLineEdit>("EditQueueBeg")->setText(QString::fromLatin1(c.begin));
        Find<QLineEdit>("EditQueueEnd")->setText(QString::fromLatin1(c.end));
        Find<QToolButton>("BitBtnBatGO")->click();
        EXPECT_EQ(static_cast<int>(f.State().Queue().Rows().size()), c.rowsAdded)
            << c.begin << ".." << c.end;
        EXPECT_EQ(tabs->currentIndex() == 1, c.showsQueue) << c.begin << ".." << c.end;
    }
    // The last case left 10001 rows behind, so the small range is added again to an empty queue to
    // look at its contents.
    Find<QAction>("N17")->trigger();
    Find<QLineEdit>("EditQueueBeg")->setText(QStringLiteral("5"));
    Find<QLineEdit>("EditQueueEnd")->setText(QStringLiteral("7"));
    Find<QToolButton>("BitBtnBatGO")->click();
    const auto rows = f.State().Queue().Rows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].number, "5");
    EXPECT_EQ(rows[2].number, "7");
    // Range rows are made from numbers alone; they carry the account, but title and password stay
    // empty.
    EXPECT_EQ(rows[1].account, "abc");
    EXPECT_EQ(rows[1].title, "");
    EXPECT_EQ(rows[1].password, "");

    // A number too large for 32 bits: the error box, nothing added.
    Find<QLineEdit>("EditQueueEnd")->setText(QStringLiteral("99999999999"));
    // The beginning is still 5 from above. The number fails to convert before the queue is
    // touched, which is why the three rows survive.
    Find<QToolButton>("BitBtnBatGO")->click();
    EXPECT_EQ(prompts.errors.size(), 1u);
    EXPECT_EQ(f.State().Queue().Rows().size(), 3u);
    // "ID", the box's first text, counts as an account.
    Find<QLineEdit>("EditQueueID")->setText(QStringLiteral("ID"));
    // Beginning and end are both 5 now, so exactly one row is appended and back() is that row.
    Find<QLineEdit>("EditQueueEnd")->setText(QStringLiteral("5"));
    Find<QToolButton>("BitBtnBatGO")->click();
    EXPECT_EQ(f.State().Queue().Rows().back().account, "ID");
}

TEST_F(GuiTest, AlbumRowsGoIntoTheQueueWithTheirPasswords) {
    TTarvoForm& f = Open();
    f.SetAlbumRows(FiveAlbums());
    auto* list = Find<QTreeView>("ListView1");
    Find<QLineEdit>("Edit1")->setText(QStringLiteral("abc"));
    // SelectRow adds to the selection, so after both calls B and D are selected.
    SelectRow(list, 1);
    SelectRow(list, 3);
    Find<QAction>("N15")->trigger();
    auto rows = f.State().Queue().Rows();
    ASSERT_EQ(rows.size(), 2u);
    // Rows keep the order of the album list, and each takes its password along.
    EXPECT_EQ(rows[0].number, "12");
    EXPECT_EQ(rows[0].password, "pw2");
    EXPECT_EQ(rows[1].title, "D");
    EXPECT_EQ(rows[1].password, "pw4");
    EXPECT_EQ(Find<QTabWidget>("PageControlMain")->currentIndex(), 1);

    Find<QAction>("N18")->trigger();
    // Adding the whole list does not look for duplicates: two rows plus five give seven, with
    // albums 12 and 14 in the queue twice.
    EXPECT_EQ(f.State().Queue().Rows().size(), 7u);
    // Without an account the rows could not be assigned to anyone, so the command adds nothing.
    Find<QLineEdit>("Edit1")->clear();
    Find<QAction>("N18")->trigger();
    EXPECT_EQ(f.State().Queue().Rows().size(), 7u);

    auto* queue = Find<QTreeView>("ListViewQueue");
    // The queue holds 12, 14, 11, 12, 13, 14, 15. Taking out positions 0 and 2 removes 12 and 11,
    // which leaves five rows with 14 in front.
    SelectRow(queue, 0);
    SelectRow(queue, 2);
    Find<QAction>("N16")->trigger();
    rows = f.State().Queue().Rows();
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0].number, "14");
    Find<QAction>("N17")->trigger();
    EXPECT_TRUE(f.State().Queue().Rows().empty());

    // In board-reader mode the album list holds posts: the queue commands do nothing.
    f.State().Albums().SetBoardMode(true);
    // The account was cleared above and would stop the command on its own; it is filled in again
    // so that board mode is the reason nothing is added.
    Find<QLineEdit>("Edit1")->setText(QStringLiteral("abc"));
    Find<QAction>("N15")->trigger();
    Find<QAction>("N18")->trigger();
    EXPECT_TRUE(f.State().Queue().Rows().empty());
}

TEST_F(GuiTest, PasswordEntryStoresIntoSelectedRowsAndCancelClears) {
    TTarvoForm& f = Open();
    f.SetAlbumRows(FiveAlbums());
    auto* list = Find<QTreeView>("ListView1");
    SelectRow(list, 0);
    SelectRow(list, 2);
    // The fixture answers the password prompt with this text instead of opening a dialog.
    prompts.passwordAnswer = QStringLiteral("open sesame");
    Find<QAction>("N29")->trigger();
    ASSERT_EQ(prompts.passwordCaptions.size(), 1u);
    EXPECT_EQ(prompts.passwordCaptions[0], QStringLiteral("輸入密碼"));
    auto rows = f.State().Albums().Rows();
    EXPECT_EQ(rows[0].password, "open sesame");
    // B lies between the two selected rows and keeps its own password, so the answer went to the
    // selection and not to a range.
    EXPECT_EQ(rows[1].password, "pw2");
    EXPECT_EQ(rows[2].password, "open sesame");

    // The selection has to be cleared first, or the cancel below would hit rows 0 and 2 as well.
    list->clearSelection();
    SelectRow(list, 1);
    // No answer stands for a cancelled prompt. It is not a "leave as is": the password of the
    // selected row is erased.
    prompts.passwordAnswer = std::nullopt;
    Find<QAction>("N29")->trigger();
    EXPECT_EQ(f.State().Albums().Rows()[1].password, "");

    f.State().Albums().SetBoardMode(true);
    Find<QAction>("N29")->trigger();
    // Still two prompts, from the two calls above: in board mode the command ends before asking.
    EXPECT_EQ(prompts.passwordCaptions.size(), 2u);
}

TEST_F(GuiTest, PasswordsExportAndImportByPosition) {
    TTarvoForm& f = Open();
    f.SetAlbumRows(
        {{"A", "1", "11", "", 0}, {"B", "2", "12", "secret", 0}, {"C", "3", "13", "", 0}});
    Find<QLineEdit>("Edit1")->setText(QStringLiteral("abc"));
    const fs::path folder = root.path() / "export";
    fs::create_directories(folder);
    prompts.folderAnswer = QString::fromStdString(folder.string());
    Find<QAction>("NExportPwd")->trigger();
    // The file name joins the section and the account, so exports of different sites or accounts
    // do not collide in one folder.
    const fs::path file = folder / (f.State().CurrentSection() + "_abc.pwd");
    // One line per row, empty where there is no password. The empty lines must stay, because
    // import matches lines to rows by position and not by album number.
    EXPECT_EQ(ReadFile(file), "\r\nsecret\r\n\r\n");
    EXPECT_EQ(f.StatusText(), QStringLiteral("已匯出密碼：") + tarvo::PathToQString(file));

    // Rows A and C get passwords before the import to show that an empty line in the file clears
    // what a row already had.
    f.SetAlbumRows({{"A", "1", "11", "x", 0}, {"B", "2", "12", "", 0}, {"C", "3", "13", "y", 0}});
    prompts.fileAnswer = QString::fromStdString(file.string());
    Find<QAction>("NImportPwd")->trigger();
    auto rows = f.State().Albums().Rows();
    EXPECT_EQ(rows[0].password, "");
    EXPECT_EQ(rows[1].password, "secret");
    EXPECT_EQ(rows[2].password, "");
    EXPECT_EQ(prompts.fileFilters.back(), QStringLiteral("* (*.pwd)"));

    // Two lines for five rows: the first two are filled, the failure is logged once.
    WriteFile(folder / "short.pwd", "one\r\ntwo\r\n");
    // Fresh sample rows, so that a kept password in the later rows can be recognised.
    f.SetAlbumRows(FiveAlbums());
    prompts.fileAnswer = QString::fromStdString((folder / "short.pwd").string());
    Find<QAction>("NImportPwd")->trigger();
    rows = f.State().Albums().Rows();
    EXPECT_EQ(rows[0].password, "one");
    EXPECT_EQ(rows[1].password, "two");
    // The import stops where the file ends; row D is beyond that and keeps its own password.
    EXPECT_EQ(rows[3].password, "pw4");
    auto* memo = Find<QPlainTextEdit>("Memo1");
    EXPECT_EQ(memo->document()->lastBlock().text(), QStringLiteral("Import failed."));
    // Three rows have no line, but the message appears once, not once per row.
    EXPECT_EQ(memo->toPlainText().count(QStringLiteral("Import failed.")), 1);

    // Cancelled choices change nothing.
    prompts.folderAnswer = std::nullopt;
    prompts.fileAnswer = std::nullopt;
    Find<QAction>("NExportPwd")->trigger();
    Find<QAction>("NImportPwd")->trigger();
    // Row 0 still has the value from the short file, so neither cancelled command touched the
    // rows.
    EXPECT_EQ(f.State().Albums().Rows()[0].password, "one");
}
