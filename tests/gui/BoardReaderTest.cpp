/*
 * Runs the board reader through the main window against the demo site. Starting the board fills
 * the album list with the posts of the index; choosing a row loads that post, with its text going
 * to the log and its pictures to the preview. The tests compare the rows, the log and the requests
 * the site recorded, whose counts reveal retries and doubled loads. Overlapping clicks are made
 * with a zero-delay timer that fires while the first click is still waiting for the site.
 */
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

#include "extras/BoardReader.h"
#include "support/DemoGuiFixture.h"
#include "support/ListRows.h"
#include "tools/demo-site/BoardSite.h"
#include "tools/demo-site/DemoSite.h"

using tarvo::demo::DemoSite;
using tarvo::test::CellData;
using tarvo::test::CellText;
using tarvo::test::ChooseRow;
using tarvo::test::DemoGuiTest;
using tarvo::test::RowCount;
using tarvo::test::SelectRow;
using tarvo::test::WriteFile;
namespace demo = tarvo::demo;

namespace {

class BoardTest : public DemoGuiTest {
  protected:
    void SetUp() override {
        DemoGuiTest::SetUp();
        // Both addresses point at the demo site, so posts and their pictures end up in the same
        // request record. The file has to be written before a test opens the window.
        WriteFile(program() / "Tarvo.ini", "[MAIN]\r\nBoardBaseAddress=" + site.BaseUrl() +
                                               "\r\nBoardAlbumSiteAddress=" + site.BaseUrl() +
                                               "\r\n");
    }

    QTreeView* List() { return Find<QTreeView>("ListView1"); }
    QString Log() { return Find<QPlainTextEdit>("Memo1")->toPlainText(); }
    void StartBoard() { Find<QToolButton>("SpeedButton5")->click(); }
    void OpenPost(int row) { ChooseRow(List(), row); }

    // Counts by path alone, so requests that differ only in their query are added together.
    int RequestsOf(const std::string& path) {
        int n = 0;
        for (const auto& r : site.Requests())
            n += r.path == path ? 1 : 0;
        return n;
    }
};

}  // namespace

TEST_F(BoardTest, ListsTheIndexWithUnknownCountsAndPostAddresses) {
    TTarvoForm& f = Open();
    f.show();
    // Filled beforehand so that the check below can see board mode empty it.
    Find<QLineEdit>("Edit1")->setText(QStringLiteral("demo"));
    StartBoard();
    EXPECT_TRUE(f.State().Albums().BoardMode());
    EXPECT_TRUE(Find<QLineEdit>("Edit1")->text().isEmpty());
    ASSERT_EQ(RowCount(List()), static_cast<int>(demo::kBoardPosts.size()));
    EXPECT_EQ(CellText(List(), 1, 0), QStringLiteral("[Demo] entities <3"));
    const int icon = f.RowIconIndex(QStringLiteral("ptt_thread"));
    for (int i = 0; i < RowCount(List()); ++i) {
        const auto& post = demo::kBoardPosts[static_cast<std::size_t>(i)];
        // The index's titles are HTML: shown decoded, as the posts' lines are.
        EXPECT_EQ(CellText(List(), i, 0),
                  QString::fromLatin1(tarvo::ReplacePostEntities(post.title)));
        EXPECT_EQ(CellText(List(), i, 1), QStringLiteral("?"));
        // The demo posts keep their path without the extension, and column 2 has to hold the full
        // address.
        EXPECT_EQ(CellText(List(), i, 2),
                  QString::fromStdString(site.BaseUrl() + post.path + ".html"));
        EXPECT_EQ(CellData(List(), i, 0, Qt::UserRole).toInt(), icon);
    }
    EXPECT_EQ(List()->selectionMode(), QAbstractItemView::SingleSelection);
}

TEST_F(BoardTest, APostAnswered404IsAskedForTwiceAndEntitiesAreShownDecoded) {
    Open().show();
    StartBoard();
    const std::string missing = std::string(demo::kBoardPosts[3].path) + ".html";
    OpenPost(3);
    // The first request gets the 404 and the second brings the text, so both the error and the
    // post's line are in the log.
    EXPECT_EQ(RequestsOf(missing), 2);
    EXPECT_TRUE(Log().contains(QStringLiteral("Just text.")));
    EXPECT_TRUE(Log().contains(QStringLiteral("404")));  // the first answer's error is logged

    OpenPost(1);
    EXPECT_TRUE(Log().contains(QStringLiteral("I <3 \"demo\" & it's > all")));
    EXPECT_FALSE(Log().contains(QStringLiteral("Just text.")));  // the log was emptied
    // Neither the markup that closes the post nor the text behind it may reach the log.
    EXPECT_FALSE(Log().contains(QStringLiteral("</pre></div>")));
    EXPECT_FALSE(Log().contains(QStringLiteral("after the post")));
}

TEST_F(BoardTest, APostChosenWhileAnotherLoadsOpensAfterItAlone) {
    Open().show();
    StartBoard();
    // The second choice is made while the first post is still being read.
    QTimer::singleShot(0, [this] { OpenPost(1); });
    // Waiting for the site runs the event loop, so the timer's choice of row 1 arrives inside this
    // call and has to be held until post 3 is done.
    OpenPost(3);
    // Still two requests: the 404 and the retry both took place, so the later choice did not cut
    // the first post short.
    EXPECT_EQ(RequestsOf(std::string(demo::kBoardPosts[3].path) + ".html"), 2);
    EXPECT_EQ(RequestsOf(std::string(demo::kBoardPosts[1].path) + ".html"), 1);
    // The log holds the last chosen post only, not lines of the two mixed.
    EXPECT_TRUE(Log().contains(QStringLiteral("I <3 \"demo\" & it's > all")));
    EXPECT_FALSE(Log().contains(QStringLiteral("Just text.")));
    EXPECT_FALSE(Log().contains(QStringLiteral("404")));
}

TEST_F(BoardTest, TwoPictureLinesLeaveTheSecondPictureShown) {
    TTarvoForm& f = Open();
    f.show();
    StartBoard();
    const auto pictures = DemoSite::Pictures("demo", "5101");
    const auto& first = pictures.at(demo::kBoardPictureIndex[0]);
    const auto& second = pictures.at(demo::kBoardPictureIndex[1]);
    // If the sizes were equal, the size check below could not tell which picture is shown.
    ASSERT_NE(QSize(first.width, first.height), QSize(second.width, second.height));

    OpenPost(0);
    // Each picture line costs two steps, the show page and then the picture it names.
    EXPECT_EQ(RequestsOf("/album/show.php"), 2);
    EXPECT_EQ(RequestsOf(first.path), 1);
    EXPECT_EQ(RequestsOf(second.path), 1);
    EXPECT_EQ(f.BoardPictureSize(), QSize(second.width, second.height));
    EXPECT_FALSE(Find<QLabel>("Image2")->pixmap().isNull());
    for (const auto& r : site.Requests()) {
        if (r.path == second.path) {
            // The referer is the folder of the show page, not the page itself.
            EXPECT_EQ(r.referer, site.BaseUrl() + "/album/");
        }
    }
}

TEST_F(BoardTest, AListReadEndsBoardModeAndQueueAndPasswordCommandsDoNothingInIt) {
    TTarvoForm& f = Open();
    f.show();
    StartBoard();
    ASSERT_TRUE(f.State().Albums().BoardMode());
    // Board mode emptied this box. With an account filled in, the commands below cannot be idle
    // merely for want of one, and the list read at the end needs it.
    Find<QLineEdit>("Edit1")->setText(QStringLiteral("demo"));
    List()->clearSelection();
    SelectRow(List(), 2);
    Find<QAction>("N15")->trigger();
    Find<QAction>("N18")->trigger();
    EXPECT_TRUE(f.State().Queue().Rows().empty());
    Find<QAction>("N29")->trigger();
    // No prompt may appear at all, and the rows must keep their empty passwords.
    EXPECT_TRUE(prompts.passwordCaptions.empty());
    for (const auto& row : f.State().Albums().Rows())
        EXPECT_EQ(row.password, "");

    Find<QToolButton>("SpeedButton4")->click();
    EXPECT_FALSE(f.State().Albums().BoardMode());
    EXPECT_EQ(RowCount(List()), static_cast<int>(DemoSite::Albums("demo").size()));
    // Board mode allows a single selected row; leaving it must bring back the selection of
    // several.
    EXPECT_EQ(List()->selectionMode(), QAbstractItemView::ExtendedSelection);
}

TEST_F(BoardTest, ASecondPressWhileTheIndexLoadsListsEveryPostOnce) {
    TTarvoForm& f = Open();
    f.show();
    // The second press comes while the first one's index is still being read.
    QTimer::singleShot(0, [this] { StartBoard(); });
    StartBoard();
    EXPECT_EQ(f.State().Albums().Size(), demo::kBoardPosts.size());
    // One request shows that the second press started no load of its own, which would have listed
    // the posts twice.
    EXPECT_EQ(RequestsOf("/bbs/Beauty/index.html"), 1);
}
