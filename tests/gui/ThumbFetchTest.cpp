// Fetching an account's thumbnails into a favorites-manager tab from the demo site, and keeping
// them in the cache; a fetch held at a known point: the thumbnails as they arrive, the closed
// manager and the stop command.

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QProgressBar>
#include <QTabWidget>
#include <QToolButton>

#include "favorites/ui/ThumbForm.h"
#include "support/ListRows.h"
#include "support/DemoGuiFixture.h"
#include "support/FaultServer.h"

using tarvo::demo::DemoSite;
using tarvo::test::DemoGuiTest;
using tarvo::test::ReadFile;
using tarvo::test::WriteFile;

namespace {

class ThumbFetchTest : public DemoGuiTest {
  protected:
    QAction* PageAction(QWidget* page, const QString& caption) {
        return tarvo::test::MenuEntry(page, caption);
    }
};

}  // namespace

TEST_F(ThumbFetchTest, AnAccountsThumbnailsAreFetchedSavedAndLoadedAgain) {
    TTarvoForm& f = Open();
    Find<QLineEdit>("Edit1")->setText(QStringLiteral("demo"));
    Find<QToolButton>("SpeedButton6")->click();
    auto* pages = Manager()->findChild<QTabWidget*>(QStringLiteral("PageControl1"));
    ASSERT_EQ(pages->count(), 1);
    QWidget* page = pages->widget(0);
    PageAction(page, QStringLiteral("下載相簿縮圖(&L)"))->trigger();

    const auto albums = DemoSite::Albums("demo");
    auto* list = qobject_cast<QListView*>(page);
    ASSERT_EQ(tarvo::test::RowCount(list), static_cast<int>(albums.size()));
    EXPECT_EQ(tarvo::test::CellText(list, 0, 0), QString::fromStdString(albums[0].titleUtf8));
    EXPECT_FALSE(tarvo::test::RowIcon(list, 0).isNull());
    EXPECT_FALSE(Manager()->findChild<QProgressBar*>(QStringLiteral("ProgressBar1"))->isVisible());
    EXPECT_EQ(f.State().Thumbs().Tabs()[0].pictures.size(), albums.size());

    PageAction(page, QStringLiteral("儲存此頁縮圖(&S)"))->trigger();
    const auto folder = start() / "data" / "thumbCache" / "demo";
    EXPECT_EQ(ReadFile(folder / "info.dat").substr(0, std::to_string(albums.size()).size() + 2),
              std::to_string(albums.size()) + "\r\n");
    f.State().Thumbs().Tabs()[0].entries.clear();
    f.State().Thumbs().Tabs()[0].pictures.clear();
    PageAction(page, QStringLiteral("讀取此頁縮圖(&R)"))->trigger();
    EXPECT_EQ(tarvo::test::RowCount(list), static_cast<int>(albums.size()));
}

// ---- a fetch held at a known point -------------------------------------------------------------

namespace {

using tarvo::test::FaultServer;

// An account "abc" of one list page with three thumbnails (answers that are no pictures: each
// entry shows the outline alone); the second thumbnail's answer stalls until the server lets go.
class HeldFetchTest : public tarvo::test::GuiTest {
  protected:
    void SetUp() override {
        GuiTest::SetUp();
        server.Set("/u/abc", FaultServer::Mode::Normal, "pages=1\n");
        std::string list;
        for (const char* name : {"1", "2", "3"}) {
            list += std::string("<img src=\"") + server.Url("/t/") + name + ".jpg\"><t>T" + name +
                    "</t>\n";
        }
        server.Set("/list/abc/1", FaultServer::Mode::Normal, list);
        server.Set("/t/1.jpg", FaultServer::Mode::Normal, "one");
        server.Set("/t/2.jpg", FaultServer::Mode::Stall, "tw");
        server.Set("/t/3.jpg", FaultServer::Mode::Normal, "three");
        WriteFile(program() / "plugin.ini",
                  "[MAIN]\r\nTYPE=s\r\n[s]\r\nUrl=" + server.Url("/u/%id%") +
                      "\r\nEncode=big5\r\nre_page=pages=(\\d+)\r\nUrl_strPage=" +
                      server.Url("/list/%id%/%page%") +
                      "\r\nre_title=<t>(.+?)</t>\r\nre_Thumb_Url_imgDl=<img src=\"(.+?)\">\r\n");
        WriteFile(program() / "Tarvo.ini", "[MAIN]\r\nThumbCacheAutoSave=1\r\n");
    }

    // Whether the manager's widget of that name is shown, or hidden (false when it is missing).
    bool Shown(const char* name) {
        const QWidget* w = InManager<QWidget>(name);
        return w != nullptr && w->isVisible();
    }
    bool Hidden(const char* name) {
        const QWidget* w = InManager<QWidget>(name);
        return w != nullptr && w->isHidden();
    }
    bool StopEntryEnabled() {
        const QAction* a = InManager<QAction>("NstopFetch");
        return a != nullptr && a->isEnabled();
    }
    QListView* Page(int index) {
        return qobject_cast<QListView*>(InManager<QTabWidget>("PageControl1")->widget(index));
    }
    // The manager opened on an account tab "abc", whose fetch then runs; `atFirst` runs on the
    // GUI thread, while the fetch waits, once the first thumbnail shows in the tab.
    void FetchWith(const std::function<void()>& atFirst) {
        Find<QLineEdit>("Edit1")->setText(QStringLiteral("abc"));
        Find<QToolButton>("SpeedButton6")->click();
        QListView* list = Page(0);
        ASSERT_NE(list, nullptr);
        bool ran = false;
        QObject::connect(list->model(), &QAbstractItemModel::rowsInserted, list, [&] {
            if (ran)
                return;
            ran = true;
            // After the insertion has finished, in the fetch's wait.
            QMetaObject::invokeMethod(list, atFirst, Qt::QueuedConnection);
        });
        tarvo::test::MenuEntry(list, QStringLiteral("下載相簿縮圖(&L)"))->trigger();
        EXPECT_TRUE(ran) << "no thumbnail showed during the fetch";
    }
    std::string CacheInfo() {
        return ReadFile(start() / "data" / "thumbCache" / "abc" / "info.dat");
    }

    FaultServer server;
};

}  // namespace

// Each thumbnail shows in the tab as it arrives, with the stop command beside the progress bar;
// closing the manager meanwhile only hides it, and the fetch goes on to its end.
TEST_F(HeldFetchTest, ThumbnailsShowAsTheyArriveAndClosingTheManagerLeavesTheFetchRunning) {
    TTarvoForm& f = Open();
    FetchWith([&] {
        QListView* list = Page(0);
        ASSERT_EQ(tarvo::test::RowCount(list), 1);
        EXPECT_EQ(tarvo::test::CellText(list, 0, 0), QStringLiteral("T1"));
        EXPECT_FALSE(tarvo::test::RowIcon(list, 0).isNull());
        EXPECT_TRUE(Shown("ProgressBar1"));
        EXPECT_TRUE(Shown("ButtonStopFetch"));
        EXPECT_TRUE(StopEntryEnabled());
        Manager()->close();
        EXPECT_FALSE(Manager()->isVisible());
        server.Release();  // the second thumbnail's answer ends short
    });
    EXPECT_FALSE(Manager()->isVisible());
    const auto& tab = f.State().Thumbs().Tabs()[0];
    ASSERT_EQ(tab.entries.size(), 3u);
    EXPECT_EQ(tab.entries[2].caption, "T3");
    EXPECT_EQ(tarvo::test::RowCount(Page(0)), 3);
    EXPECT_EQ(server.Requests("/t/3.jpg"), 1);
    EXPECT_TRUE(Hidden("ProgressBar1"));
    EXPECT_TRUE(Hidden("ButtonStopFetch"));
    EXPECT_FALSE(StopEntryEnabled());
    EXPECT_EQ(CacheInfo().substr(0, 3), "3\r\n");
}

// The stop button and the tab menu's stop entry end the fetch and keep the thumbnails that have
// arrived: they stay in the tab (found again after the pages were made anew and the tab moved)
// and are saved to the cache as at the fetch's end.
TEST_F(HeldFetchTest, StoppingKeepsTheThumbnailsThatArrived) {
    for (const char* command : {"ButtonStopFetch", "NstopFetch"}) {
        SCOPED_TRACE(command);
        std::filesystem::remove_all(start() / "data");
        form.reset();
        TTarvoForm& f = Open();
        FetchWith([&] {
            Manager()->close();
            // Opened again: one more tab of the account in the box, every page made anew; the
            // new tab is then dragged before the one being filled.
            Find<QToolButton>("SpeedButton6")->click();
            ASSERT_TRUE(Manager()->isVisible());
            InManager<QTabWidget>("PageControl1")->tabBar()->moveTab(1, 0);
            if (std::string(command) == "ButtonStopFetch") {
                ASSERT_TRUE(Shown("ButtonStopFetch"));
                InManager<QToolButton>("ButtonStopFetch")->click();
            } else {
                ASSERT_TRUE(StopEntryEnabled());
                InManager<QAction>("NstopFetch")->trigger();
            }
        });
        const auto& tabs = f.State().Thumbs().Tabs();
        ASSERT_EQ(tabs.size(), 2u);
        EXPECT_TRUE(tabs[0].entries.empty());
        ASSERT_EQ(tabs[1].entries.size(), 1u);
        EXPECT_EQ(tabs[1].entries[0].caption, "T1");
        EXPECT_EQ(tabs[1].pictures.size(), 1u);
        EXPECT_EQ(tarvo::test::RowCount(Page(0)), 0);
        EXPECT_EQ(tarvo::test::RowCount(Page(1)), 1);
        EXPECT_EQ(server.Requests("/t/3.jpg"), 0);
        EXPECT_TRUE(Hidden("ButtonStopFetch"));
        EXPECT_EQ(CacheInfo().substr(0, 3), "1\r\n");
    }
}
