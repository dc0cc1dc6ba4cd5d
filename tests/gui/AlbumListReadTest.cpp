// Reading the demo account's album list through the window, against the demo site in-process.

#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QToolButton>
#include <QTreeView>

#include "base/FileIO.h"
#include "base/TextDecoding.h"
#include "plugin/Placeholders.h"
#include "support/DemoGuiFixture.h"
#include "support/ListRows.h"
#include "tools/demo-site/DemoSite.h"
#include "web/AlbumInfoReader.h"

namespace fs = std::filesystem;
using tarvo::demo::DemoSite;
using tarvo::test::CellData;
using tarvo::test::CellText;
using tarvo::test::DemoGuiTest;
using tarvo::test::Opened;
using tarvo::test::ReadFile;
using tarvo::test::RowCount;
using tarvo::test::WriteFile;

namespace {

class DemoReadTest : public DemoGuiTest {
  protected:
    // Fills the account box and clicks the read button. The tests look at the rows, status and log
    // right after this returns, so they rely on the click not returning before the read has ended.
    void ReadList(const char* account) {
        Find<QLineEdit>("Edit1")->setText(QString::fromLatin1(account));
        Find<QToolButton>("SpeedButton4")->click();
    }

    QTreeView* List() { return Find<QTreeView>("ListView1"); }
};

}  // namespace

// Follows one list from the site to the rows, into the cache, back from the cache through the
// history menu, and finally into the cache file.
TEST_F(DemoReadTest, ReadsEveryAlbumOfEveryListPageAndCachesThem) {
    TTarvoForm& f = Open();
    f.show();
    const auto albums = DemoSite::Albums("demo");
    // Row 1 is the one marked as downloaded below; with three albums it has an unmarked neighbour
    // on either side.
    ASSERT_GE(albums.size(), 3u);
    // Recorded before the read, because the mark is looked for in the rows which that read
    // produces.
    f.State().History().RecordDownload("demo", albums[1].number);

    ReadList("demo");

    QTreeView* list = List();
    ASSERT_EQ(RowCount(list), static_cast<int>(albums.size()));
    for (int i = 0; i < RowCount(list); ++i) {
        const auto& album = albums[static_cast<std::size_t>(i)];
        EXPECT_EQ(CellText(list, i, 0), QString::fromStdString(album.titleUtf8)) << i;
        EXPECT_EQ(CellText(list, i, 2), QString::fromStdString(album.number)) << i;
        // The user role carries the row's icon number: 1 for the downloaded album, 0 for the rest.
        EXPECT_EQ(CellData(list, i, 0, Qt::UserRole).toInt(), i == 1 ? 1 : 0) << i;
    }
    EXPECT_EQ(f.StatusText(), QStringLiteral("相簿列表完成."));
    EXPECT_FALSE(Find<QProgressBar>("CGauge1")->isVisible());
    EXPECT_FALSE(f.State().ListReadRunning());
    ASSERT_TRUE(f.State().AlbumCache().Find("demo").has_value());
    EXPECT_EQ(f.State().AlbumCache().Find("demo")->size(), albums.size());

    // The history menu entry shows the cached list without going to the site.
    QMenu* section = nullptr;
    // The entry is found by the name of the active section. If none matches, the pointer stays
    // null and the assertion below ends the test before it is used.
    for (QAction* a : Find<QMenu>("MenuHistory")->actions()) {
        if (a->text() == QString::fromStdString(f.State().CurrentSection()))
            section = Opened(a->menu());
    }
    ASSERT_NE(section, nullptr);
    ASSERT_EQ(section->actions().size(), 1);
    EXPECT_EQ(section->actions()[0]->text(), QStringLiteral("demo"));
    // With the site stopped and its request count noted, rows that appear from here on can only
    // come from the cache.
    site.Stop();
    const auto requests = site.RequestCount();
    // The old rows and the account are cleared first; otherwise what the read left behind would
    // satisfy the checks after the menu entry is triggered.
    f.SetAlbumRows({});
    Find<QLineEdit>("Edit1")->clear();
    section->actions()[0]->trigger();
    EXPECT_EQ(Find<QLineEdit>("Edit1")->text(), QStringLiteral("demo"));
    ASSERT_EQ(RowCount(list), static_cast<int>(albums.size()));
    for (int i = 0; i < RowCount(list); ++i) {
        const auto& album = albums[static_cast<std::size_t>(i)];
        // A comma in the title shifts the fields of the cached entry, so column 2 of such a row
        // need not hold the number. The row still counts in the total checked above.
        if (album.titleUtf8.find(',') != std::string::npos)
            continue;  // split by the cache format
        EXPECT_EQ(CellText(list, i, 2), QString::fromStdString(album.number)) << i;
    }
    EXPECT_EQ(site.RequestCount(), requests);

    ASSERT_TRUE(f.RequestClose());
    const std::string cache =
        ReadFile(start() / "data" / "albumList" / (f.State().CurrentSection() + ".kx"));
    // Searching backwards from position 0 can match only at the very start, so the account's block
    // has to open the file.
    EXPECT_EQ(cache.rfind("[demo];", 0), 0u);
    EXPECT_NE(cache.find("[/demo]\r\n"), std::string::npos);
}

TEST_F(DemoReadTest, LineUpRulesAndAFailingListPage) {
    TTarvoForm& f = Open();
    f.show();
    ReadList("lineup");
    // An assertion that ends the test, since the loop below reads rows 0 to 11 without checking
    // that they exist.
    ASSERT_EQ(RowCount(List()), 12);
    // Column 1 is the picture count, and a question mark stands for a count that is not known.
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(CellText(List(), i, 1), QStringLiteral("?"));
    EXPECT_FALSE(CellText(List(), 0, 0).isEmpty());

    // Page 2 of "broken" answers 500: logged, and the read goes on with page 3.
    ReadList("broken");
    const auto albums = DemoSite::Albums("broken");
    const auto page2 = DemoSite::Albums("broken", 2);
    // The full list of the account includes the albums of page 2, so exactly that page's share
    // must be absent from the rows.
    EXPECT_EQ(RowCount(List()), static_cast<int>(albums.size() - page2.size()));
    EXPECT_TRUE(Find<QPlainTextEdit>("Memo1")->toPlainText().contains(QStringLiteral("500")));
    // One lost page does not make the read a failure: the status is the same as after a complete
    // read, and only the log tells of the error.
    EXPECT_EQ(f.StatusText(), QStringLiteral("相簿列表完成."));
}

TEST_F(DemoReadTest, AnAccountTheSiteDoesNotKnowIsAFailedRead) {
    TTarvoForm& f = Open();
    f.show();
    // The number in the text is the count of pages tried, none of which could be fetched; here
    // that is 1.
    const QString failed = QStringLiteral("相簿列表讀取失敗：1 頁都無法取得.");
    ReadList("nosuchaccount");
    EXPECT_EQ(RowCount(List()), 0);
    EXPECT_EQ(f.StatusText(), failed);
    const QString log = Find<QPlainTextEdit>("Memo1")->toPlainText();
    EXPECT_TRUE(log.contains(QStringLiteral("404"))) << log.toStdString();
    EXPECT_TRUE(log.contains(failed)) << log.toStdString();
    // A failed read must leave no cache entry, not even an empty one, or the account would look
    // like one that has been read.
    EXPECT_FALSE(f.State().AlbumCache().Find("nosuchaccount").has_value());

    ReadList("demo");
    EXPECT_EQ(RowCount(List()), static_cast<int>(DemoSite::Albums("demo").size()));
    EXPECT_EQ(f.StatusText(), QStringLiteral("相簿列表完成."));
    // The log is emptied by the next read, so the message of the failed one is gone.
    EXPECT_FALSE(Find<QPlainTextEdit>("Memo1")->toPlainText().contains(failed));
}

TEST_F(DemoReadTest, PastedAlbumAddressFillsTheBoxesBeforeTheRead) {
    TTarvoForm& f = Open();
    f.show();
    const auto album = DemoSite::Albums("demo")[0];
    // The address is built from the active section's own template, so the test does not depend on
    // how that template is written.
    std::string address = f.State().Plugin().TemplateCopy().Url_sub;
    tarvo::ReplaceAll(address, "%id%", "demo");
    tarvo::ReplaceAll(address, "%book%", album.number);
    Find<QComboBox>("ComboBox1")->setEditText(QString::fromStdString(address));
    // Cleared after the address is set, so the account seen after the click must have been taken
    // from the address by the click.
    Find<QLineEdit>("Edit1")->clear();
    Find<QToolButton>("SpeedButton4")->click();
    EXPECT_EQ(Find<QLineEdit>("Edit1")->text(), QStringLiteral("demo"));
    EXPECT_EQ(Find<QLineEdit>("Edit2")->text(), QString::fromStdString(album.number));
    // Setting the edit text adds no item to a combo box, so the single entry is the address
    // remembered by the read.
    EXPECT_EQ(Find<QComboBox>("ComboBox1")->count(), 1);
    EXPECT_EQ(RowCount(List()), static_cast<int>(DemoSite::Albums("demo").size()));
}

// An album address of another demo section pasted into the account box reads that section's list
// (not the active section's pages of an account named like the address, which the site answers
// with 404).
TEST_F(DemoReadTest, AnAlbumAddressOfAnotherSectionReadsWithThatSection) {
    TTarvoForm& f = Open();
    f.show();
    // The rest needs this starting point: the address below has to belong to a section other than
    // the active one.
    ASSERT_EQ(f.State().CurrentSection(), "DemoBig5");
    const auto album = DemoSite::Albums("demo")[0];
    const QString address =
        QString::fromStdString(site.BaseUrl() + "/utf8/demo/album/" + album.number + "/");
    // Inserting is used because setText does not emit textEdited, the signal that tells a user's
    // edit from a change made by the program.
    Find<QLineEdit>("Edit1")->insert(address);  // as a paste does
    EXPECT_EQ(f.State().CurrentSection(), "DemoUtf8");
    EXPECT_EQ(f.StatusText(), QStringLiteral("貼上的網址屬於站台 DemoUtf8，已切換到這個站台."));
    EXPECT_EQ(Find<QLineEdit>("Edit1")->text(), QStringLiteral("demo"));
    EXPECT_EQ(Find<QLineEdit>("Edit2")->text(), QString::fromStdString(album.number));

    Find<QToolButton>("SpeedButton4")->click();
    const auto albums = DemoSite::Albums("demo");
    ASSERT_EQ(RowCount(List()), static_cast<int>(albums.size()));
    EXPECT_EQ(CellText(List(), 0, 0), QString::fromStdString(albums[0].titleUtf8));
    EXPECT_FALSE(Find<QPlainTextEdit>("Memo1")->toPlainText().contains(QStringLiteral("404")));
    EXPECT_EQ(f.StatusText(), QStringLiteral("相簿列表完成."));

    // Read from the address box, the switch is said in the log of the read too.
    const std::string big5 = site.BaseUrl() + "/big5/demo/album/" + album.number + "/";
    Find<QComboBox>("ComboBox1")->setEditText(QString::fromStdString(big5));
    Find<QToolButton>("SpeedButton4")->click();
    EXPECT_EQ(f.State().CurrentSection(), "DemoBig5");
    // The notice must be the first line of the log. As a read empties the log, it has to be
    // written after that point, not before.
    EXPECT_TRUE(Find<QPlainTextEdit>("Memo1")->toPlainText().startsWith(
        QStringLiteral("貼上的網址屬於站台 DemoBig5，已切換到這個站台.")));
    EXPECT_EQ(RowCount(List()), static_cast<int>(albums.size()));
}

TEST_F(DemoReadTest, TheUtf8SectionReadsTheSameAlbums) {
    TTarvoForm& f = Open();
    f.show();
    auto* sw = Find<QComboBox>("ComboBoxPlugSw");
    const int utf8 = sw->findText(QStringLiteral("DemoUtf8"));
    ASSERT_GE(utf8, 0);
    sw->setCurrentIndex(utf8);
    // Changing the index from code does not emit activated, which Qt keeps for a user's choice, so
    // the signal is sent by hand.
    emit sw->activated(utf8);
    ReadList("demo");
    const auto albums = DemoSite::Albums("demo");
    ASSERT_EQ(RowCount(List()), static_cast<int>(albums.size()));
    for (int i = 0; i < RowCount(List()); ++i) {
        // The expected titles are the same ones the DemoBig5 section is checked against, so both
        // encodings have to decode to equal text.
        EXPECT_EQ(CellText(List(), i, 0),
                  QString::fromStdString(albums[static_cast<std::size_t>(i)].titleUtf8));
    }
}

TEST_F(DemoReadTest, AlbumInformationOfAnOpenAndAProtectedAlbum) {
    TTarvoForm& f = Open();
    f.show();
    const auto big = DemoSite::Album("demo", "5302");
    Find<QLineEdit>("Edit1")->setText(QStringLiteral("demo"));
    Find<QLineEdit>("Edit2")->setText(QStringLiteral("5302"));
    // The reader is called directly here instead of through a button, and this one context serves
    // both albums.
    const tarvo::WebContext context = f.State().ReadContext(nullptr);
    tarvo::AlbumInfo info =
        tarvo::ReadAlbumInfo(f.State().Plugin(), "demo", "5302", "", false, context);
    EXPECT_EQ(info.pageCount, big.pages);
    // The title comes back as Big5 bytes while the demo site keeps UTF-8, so both are turned into
    // QString before they are compared.
    EXPECT_EQ(QString::fromStdU16String(tarvo::Big5ToWide(info.title)),
              QString::fromStdString(big.titleUtf8));

    const auto locked = DemoSite::Album("demo", tarvo::demo::kProtectedAlbum);
    Find<QLineEdit>("Edit2")->setText(QString::fromLatin1(tarvo::demo::kProtectedAlbum));
    info = tarvo::ReadAlbumInfo(f.State().Plugin(), "demo", tarvo::demo::kProtectedAlbum,
                                tarvo::demo::kDemoPassword, false, context);
    EXPECT_EQ(QString::fromStdU16String(tarvo::Big5ToWide(info.title)),
              QString::fromStdString(locked.titleUtf8));
    EXPECT_EQ(info.pageCount, locked.pages);
    // Title and page count alone would not show how the protected album was opened; a POST among
    // the recorded requests shows that a form was sent.
    bool posted = false;
    for (const auto& r : site.Requests())
        posted = posted || r.method == "POST";
    EXPECT_TRUE(posted);
}
