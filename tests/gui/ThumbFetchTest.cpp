// Fetching an account's thumbnails into a favorites-manager tab from the demo site, and keeping
// them in the cache.

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QProgressBar>
#include <QTabWidget>
#include <QToolButton>

#include "favorites/ui/ThumbForm.h"
#include "support/DemoGuiFixture.h"

using tarvo::demo::DemoSite;
using tarvo::test::DemoGuiTest;
using tarvo::test::ReadFile;

namespace {

class ThumbFetchTest : public DemoGuiTest {
  protected:
    QWidget* Manager() { return tarvo::test::TopLevelWindow(QStringLiteral("ThumbListForm")); }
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
    auto* list = qobject_cast<QListWidget*>(page);
    ASSERT_EQ(list->count(), static_cast<int>(albums.size()));
    EXPECT_EQ(list->item(0)->text(), QString::fromStdString(albums[0].titleUtf8));
    EXPECT_FALSE(list->item(0)->icon().isNull());
    EXPECT_FALSE(Manager()->findChild<QProgressBar*>(QStringLiteral("ProgressBar1"))->isVisible());
    EXPECT_EQ(f.State().Thumbs().Tabs()[0].pictures.size(), albums.size());

    PageAction(page, QStringLiteral("儲存此頁縮圖(&S)"))->trigger();
    const auto folder = start() / "data" / "thumbCache" / "demo";
    EXPECT_EQ(ReadFile(folder / "info.dat").substr(0, std::to_string(albums.size()).size() + 2),
              std::to_string(albums.size()) + "\r\n");
    f.State().Thumbs().Tabs()[0].entries.clear();
    f.State().Thumbs().Tabs()[0].pictures.clear();
    PageAction(page, QStringLiteral("讀取此頁縮圖(&R)"))->trigger();
    EXPECT_EQ(list->count(), static_cast<int>(albums.size()));
}
