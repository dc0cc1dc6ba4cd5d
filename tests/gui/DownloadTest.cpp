// Downloading albums through the window, against the demo site in-process.

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSystemTrayIcon>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>

#include <QRegularExpression>
#include <QStatusBar>
#include <QTextBlock>
#include <thread>

#include "app/ui/Commands.h"
#include "app/ui/DownloadReports.h"
#include "base/FileIO.h"
#include "base/TextDecoding.h"
#include "download/SpeedLimit.h"
#include "image/Jpeg.h"
#include "plugin/Placeholders.h"
#include "support/DemoGuiFixture.h"
#include "support/ListRows.h"
#include "support/PictureSamples.h"
#include "support/TestServer.h"
#include "support/WebpAvifSamples.h"
#include "tools/demo-site/DemoSite.h"
#include "tools/demo-site/TodaySite.h"
#include "ui/QtText.h"
#include "web/AlbumList.h"

namespace fs = std::filesystem;
using tarvo::demo::DemoSite;
using tarvo::test::DemoGuiTest;
using tarvo::test::ReadFile;
using tarvo::test::RowCount;
using tarvo::test::SelectRow;
using tarvo::test::WriteFile;

namespace {

// Fixture for tests that press the window's own buttons against the demo site and then read the
// results back from the log memo, save folder, history, tray tip and queue. A test opens the
// window with OpenShown, fills the fields, and lets StartAndWait or Download pump the event loop
// until the job is over. The callback passed to StartAndWait is how a test acts in the middle of a
// job.
class DownloadTest : public DemoGuiTest {
  protected:
    // The ini file and the save folder must exist before the window is opened, and the window is
    // opened in the test body, not here. A test that needs other settings or its own plugin.ini
    // therefore overwrites the file first and calls OpenShown afterwards.
    void SetUp() override {
        DemoGuiTest::SetUp();
        // Tarvo.ini's Xuite address points where nothing answers (on this machine): the demo's
        // Xuite-like section works with the shipped plugin.ini alone.
        const std::string xuite =
            "XuiteBaseAddress=http://127.0.0.1:" + std::to_string(tarvo::test::ClosedPort()) +
            "/\r\n";
        WriteFile(program() / "Tarvo.ini",
                  "[MAIN]\r\nfile_save_to=" + save().string() + "\r\n" + xuite);
        fs::create_directories(save());
    }

    // Save folder named in Tarvo.ini by SetUp. Naming schemes 0 and 1 put pictures directly here;
    // schemes 2 to 6 put them into an account folder and an album folder below it.
    fs::path save() const { return root.path() / "save"; }

    // Opens the window, shows it and routes pop-up notices into popups instead of the screen. A
    // null section keeps the one the window starts with. A test may call this again after
    // form.reset(); popups is not emptied by that, so notices of several windows would add up.
    TTarvoForm& OpenShown(const char* section = nullptr) {
        TTarvoForm& f = Open();
        f.show();
        f.SetPopupNoticePresenter([this](const QString& text) { popups.push_back(text); });
        if (section)
            SwitchTo(section);
        return f;
    }

    // The widgets the window's own download reports go to.
    tarvo::FormDownloadEnvironment::Widgets DownloadWidgets() {
        return {Find<QLabel>("Label1"), Find<QLabel>("Image2"), Find<QToolButton>("SpeedButton1"),
                Find<QTreeWidget>("ListViewThreadList"), Find<QPlainTextEdit>("MemoThreadinfo")};
    }

    // Chooses a section as a user would. A name that is not in the box gives index -1, which
    // deselects the entry, so the name has to match a section of plugin.ini exactly.
    void SwitchTo(const char* section) {
        auto* sw = Find<QComboBox>("ComboBoxPlugSw");
        sw->setCurrentIndex(sw->findText(QString::fromLatin1(section)));
        // QComboBox emits activated for a user's choice but not for setCurrentIndex, so the signal
        // is sent by hand; without it a handler connected to activated would not run.
        emit sw->activated(sw->currentIndex());
    }

    // Starts the album and waits until the job (and a batch after it) has ended.
    void Download(const std::string& account, const std::string& album) {
        Find<QLineEdit>("Edit1")->setText(QString::fromStdString(account));
        Find<QLineEdit>("Edit2")->setText(QString::fromStdString(album));
        StartAndWait();
    }

    // Presses start, then polls. The click can run a local event loop of its own while the album
    // is read, so meanwhile gets its first call after the click has returned; a test that must act
    // during that read posts a timer before calling this.
    void StartAndWait(const std::function<void()>& meanwhile = {}) {
        Find<QToolButton>("SpeedButton1")->click();
        WaitUntilIdle(meanwhile);
    }

    // Pumps events on the test's thread until the window has been idle for 20 polls in a row, or
    // 60 seconds have passed. The ASSERT leaves this helper and not the calling test, so a test's
    // later checks still run after a timeout.
    void WaitUntilIdle(const std::function<void()>& meanwhile = {}) {
        QElapsedTimer timer;
        timer.start();
        int quiet = 0;
        while (timer.elapsed() < 60000 && quiet < 20) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            // Called after each round of events, many times in one job, so a callback that should
            // act once needs a flag of its own.
            if (meanwhile)
                meanwhile();
            // One busy poll sets the count back to 0. This bridges the gap between two albums of a
            // batch: after 19 idle polls a new job starts the count again, and 20 more are needed.
            // With 5 ms of sleep a poll, idle means at least 100 ms without a job.
            quiet = form->State().Downloading() ? 0 : quiet + 1;
            QThread::msleep(5);
        }
        ASSERT_FALSE(form->State().Downloading()) << "the download did not end";
    }

    QString Log() { return Find<QPlainTextEdit>("Memo1")->toPlainText(); }

    // A speed limit under which the demo albums' pictures (about 8 KB, at 8 KBps a thread) take
    // seconds while their pages (about 2 KB) pass in a fraction of one, so a cancel pressed when
    // the first picture address is logged always lands among the pictures.
    void SlowPictures() { Find<QLineEdit>("EditLimitSpeed")->setText(QStringLiteral("16")); }

    // Names of the regular files directly in the folder, without those in subfolders. A missing
    // folder gives the same empty list as an empty one. The names are sorted because
    // directory_iterator promises no order, so tests can compare whole lists.
    std::vector<std::string> Files(const fs::path& folder) {
        std::vector<std::string> names;
        if (!fs::exists(folder))
            return names;
        for (const auto& e : fs::directory_iterator(folder)) {
            if (e.is_regular_file())
                names.push_back(e.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    // Notices shown so far, in order. Tests that count the notices of one job or batch clear this
    // before starting it.
    std::vector<QString> popups;
};

}  // namespace

// One page means one thread, whose pictures are numbered from 0 after the letter a. With the
// naming scheme untouched, a picture titled X is expected as "gen-1-1-3-1-img-a0 (X).jpg", and one
// without a title as "gen-1-1-3-1-img-a0.jpg".
TEST_F(DownloadTest, OnePageAlbumOneThreadNamesWithA) {
    TTarvoForm& f = OpenShown();
    const auto pictures = DemoSite::Pictures("gen-1-1-3", "1");
    ASSERT_EQ(pictures.size(), 3u);
    Download("gen-1-1-3", "1");

    EXPECT_EQ(f.State().Job().ThreadsStarted.load(), 1);
    EXPECT_EQ(Log().count(QStringLiteral("thread 1... start.")), 1);
    EXPECT_EQ(Log().count(QStringLiteral("thread 2... start.")), 0);
    EXPECT_EQ(Log().count(QStringLiteral("process OK!")), 1);
    for (std::size_t k = 0; k < pictures.size(); ++k) {
        const std::string title = pictures[k].titleUtf8;
        const std::string name = "gen-1-1-3-1-img-a" + std::to_string(k) +
                                 (title.empty() ? "" : " (" + title + ")") + ".jpg";
        ASSERT_TRUE(fs::exists(save() / name)) << name;
        EXPECT_EQ(ReadFile(save() / name),
                  DemoSite::PictureBytes("gen-1-1-3", "1", static_cast<int>(k)));
    }
    // The history keeps an account's album numbers between commas, so a first album 1 reads ",1,".
    EXPECT_EQ(f.State().History().AlbumLine("gen-1-1-3"), ",1,");
    EXPECT_FALSE(Find<QLabel>("Image2")->pixmap().isNull());
    EXPECT_TRUE(Find<QToolButton>("SpeedButton1")->isEnabled());
    EXPECT_EQ(Find<QPlainTextEdit>("MemoThreadinfo")->toPlainText(),
              QStringLiteral("執行緒：\n已傳輸：已完成"));
    EXPECT_EQ(f.TrayIcon()->toolTip(), QStringLiteral("下載已完成：gen-1-1-3:Album 1"));
    EXPECT_TRUE(popups.empty());  // the pop-up notice is off by default
}

// An album address of another section in the address box downloads with that section.
TEST_F(DownloadTest, AnAlbumAddressOfAnotherSectionDownloadsWithThatSection) {
    TTarvoForm& f = OpenShown();
    // The address below belongs to DemoUtf8. The test proves a switch of section only if the
    // window starts in a different one, so that is asserted first.
    ASSERT_EQ(f.State().CurrentSection(), "DemoBig5");
    Find<QComboBox>("ComboBox1")
        ->setEditText(QString::fromStdString(site.BaseUrl() + "/utf8/gen-1-1-3/album/1/"));
    StartAndWait();
    EXPECT_EQ(f.State().CurrentSection(), "DemoUtf8");
    // The test never fills the account field itself; the text can come only from the address being
    // taken apart at the start.
    EXPECT_EQ(Find<QLineEdit>("Edit1")->text(), QStringLiteral("gen-1-1-3"));
    EXPECT_EQ(Log().count(QStringLiteral("process OK!")), 1);
    EXPECT_EQ(Files(save()).size(), DemoSite::Pictures("gen-1-1-3", "1").size());
}

// Two threads share five pages: pictures with a page number up to 2 belong to thread a, the others
// to thread b. Each thread numbers its own pictures from 0, so with n pictures on the first pages
// the last file of thread a is a_(n-1).jpg and thread b begins again at b_0.jpg.
TEST_F(DownloadTest, FivePageAlbumSplitsBetweenTwoThreads) {
    TTarvoForm& f = OpenShown();
    f.State().ChangeSettings([](tarvo::AppSettings& s) { s.FileNameFormat = 5; });
    const auto album = DemoSite::Album("demo", "5302");
    ASSERT_EQ(album.pages, 5);
    Download("demo", "5302");

    EXPECT_EQ(f.State().Job().ThreadsStarted.load(), 2);
    EXPECT_EQ(Log().count(QStringLiteral("process OK!")), 1);
    // The closing line has to be the last one in the log, so no thread may still write after the
    // job has been declared finished.
    EXPECT_TRUE(Log().trimmed().endsWith(QStringLiteral("process OK!")));
    // The expected folder name is the title after a pass through Big5 and back, which is the form
    // it has once the program has held it as Big5 text.
    const fs::path folder = save() / "demo" / tarvo::Big5ToUtf8(tarvo::Big5(album.titleUtf8));
    const auto names = Files(folder);
    const auto pictures = DemoSite::Pictures("demo", "5302");
    int onFirstHalf = 0;
    for (const auto& p : pictures)
        onFirstHalf += p.page <= 2 ? 1 : 0;
    const int onSecondHalf = static_cast<int>(pictures.size()) - onFirstHalf;
    EXPECT_EQ(names.size(), pictures.size());
    EXPECT_TRUE(fs::exists(folder / "a_0.jpg"));
    EXPECT_TRUE(fs::exists(folder / ("a_" + std::to_string(onFirstHalf - 1) + ".jpg")));
    EXPECT_TRUE(fs::exists(folder / "b_0.jpg"));
    EXPECT_TRUE(fs::exists(folder / ("b_" + std::to_string(onSecondHalf - 1) + ".jpg")));
    EXPECT_EQ(Find<QTreeWidget>("ListViewThreadList")->topLevelItemCount(), 2);
}

// Runs one small album under each naming scheme with a new window and an emptied save folder, so a
// file left by the scheme before cannot satisfy the check. The last part covers titles that cannot
// be used as file names.
TEST_F(DownloadTest, EveryNamingSchemeAndTheFallback) {
    const auto pictures = DemoSite::Pictures("gen-1-1-2", "1");
    ASSERT_EQ(pictures.size(), 2u);
    const std::string t0 = pictures[0].titleUtf8;
    // Puts the title in brackets between name and extension: base "a_0" and title "X" give "a_0
    // (X).jpg". With an empty title the brackets go as well, leaving "a_0.jpg".
    auto titled = [](const std::string& base, const std::string& title, const std::string& ext) {
        return title.empty() ? base + ext : base + " (" + title + ")" + ext;
    };
    const std::string seg = pictures[0].fileName;  // "1.jpg"
    const std::string segStem = seg.substr(0, seg.rfind('.'));
    // One naming scheme and the file name expected for the album's first picture. Schemes 0 and 1
    // carry account and album in the name and need no folder; the others rely on the account and
    // album folders to keep albums apart.
    struct Case {
        int scheme;
        bool inAlbumFolder;
        std::string first;
    };
    const std::vector<Case> cases = {
        {0, false, titled("gen-1-1-2-1-img-a0", t0, ".jpg")},
        {1, false, "gen-1-1-2-1-img-a_0.jpg"},
        {2, true, titled(segStem, t0, ".jpg")},
        {3, true, seg},
        {4, true, titled("a_0", t0, ".jpg")},
        {5, true, "a_0.jpg"},
        {6, true, t0.empty() ? std::string("a_0.jpg") : t0 + ".jpg"},
    };
    for (const Case& c : cases) {
        TTarvoForm& f = OpenShown();
        fs::remove_all(save());
        fs::create_directories(save());
        f.State().ChangeSettings([&](tarvo::AppSettings& s) { s.FileNameFormat = c.scheme; });
        Download("gen-1-1-2", "1");
        const fs::path folder = c.inAlbumFolder ? save() / "gen-1-1-2" / "Album 1" : save();
        EXPECT_TRUE(fs::exists(folder / c.first)) << "scheme " << c.scheme << ": " << c.first;
        // Destroys the window that f refers to, so f must not be used after this. The next round
        // opens a window of its own.
        form.reset();
    }

    // Titles with "/" cannot name a file: "#file name error..." and the fallback name.
    TTarvoForm& f = OpenShown();
    fs::remove_all(save());
    fs::create_directories(save());
    f.State().ChangeSettings([](tarvo::AppSettings& s) { s.FileNameFormat = 0; });
    // Without a slash in the title the download would succeed under the normal name and the
    // fallback would go untested.
    ASSERT_NE(DemoSite::Pictures("broken", "9302")[0].titleUtf8.find('/'), std::string::npos);
    Download("broken", "9302");
    // One error line for each of the two pictures. The fallback drops the title and keeps the
    // rest, so "broken-9302-img-a0 (title).jpg" becomes "broken-9302-img-a0.jpg".
    EXPECT_EQ(Log().count(QStringLiteral("#file name error...")), 2);
    EXPECT_TRUE(fs::exists(save() / "broken-9302-img-a0.jpg"));
    EXPECT_TRUE(fs::exists(save() / "broken-9302-img-a1.jpg"));
}

TEST_F(DownloadTest, SavingOffWritesNothingAndStillPreviews) {
    TTarvoForm& f = OpenShown();
    // A click toggles the box, so this turns saving off only if it was on before; the ASSERT on
    // the next line checks that.
    Find<QCheckBox>("CheckBox1")->click();
    ASSERT_FALSE(f.State().Settings().useSaveImg);
    bool previewChanged = false;
    // A QPixmap's cache key changes when its contents are replaced, so comparing keys shows that a
    // new preview was set without looking at any pixels.
    const qint64 before = Find<QLabel>("Image2")->pixmap().cacheKey();
    Download("gen-1-1-3", "1");
    previewChanged = Find<QLabel>("Image2")->pixmap().cacheKey() != before;
    EXPECT_TRUE(previewChanged);
    EXPECT_TRUE(Files(save()).empty());
    EXPECT_FALSE(fs::exists(save() / "gen-1-1-3"));
}

// Cancels a two-thread album once the first picture address is in the log. The cancelled job still
// writes its closing "process OK!" line, exactly once, and its stop request has been cleared by
// the time the window is idle.
TEST_F(DownloadTest, CancelDuringThePicturePhase) {
    TTarvoForm& f = OpenShown();
    bool cancelled = false;
    Find<QLineEdit>("Edit1")->setText(QStringLiteral("demo"));
    Find<QLineEdit>("Edit2")->setText(QStringLiteral("5302"));
    SlowPictures();
    StartAndWait([&] {
        // The flag keeps the cancel to one press, since the address stays in the log and this
        // condition would hold again at the next poll.
        if (!cancelled && Log().contains(QStringLiteral("/pics/"))) {
            Find<QToolButton>("SpeedButton3")->click();
            cancelled = true;
        }
    });
    EXPECT_TRUE(cancelled);
    EXPECT_TRUE(Log().contains(QStringLiteral("terminated.")));
    EXPECT_EQ(Log().count(QStringLiteral("process OK!")), 1);
    EXPECT_LT(Files(save() / "demo").size() + 0u, 45u);
    EXPECT_FALSE(f.State().Job().StopRequested());
}

TEST_F(DownloadTest, CancelDuringThePagePhaseFetchesNoPicture) {
    TTarvoForm& f = OpenShown();
    Find<QLineEdit>("Edit1")->setText(QStringLiteral("gen-1-1-3"));
    Find<QLineEdit>("Edit2")->setText(QStringLiteral("1"));
    // Cancel right after the start: the threads are in their page phase.
    Find<QToolButton>("SpeedButton1")->click();
    // Follows the start click directly, with no event processing by the test in between, so the
    // threads have had no chance to get through their pages with the window's help.
    Find<QToolButton>("SpeedButton3")->click();
    WaitUntilIdle();
    EXPECT_TRUE(Log().contains(QStringLiteral("thread 1... terminated.")));
    bool pictureRequested = false;
    // The site's own record of requests is used here, not the log, because it shows what was
    // really asked for over the network.
    for (const auto& r : site.Requests())
        pictureRequested = pictureRequested || r.path.find("/pics/") == 0;
    EXPECT_FALSE(pictureRequested);
    EXPECT_FALSE(f.State().Downloading());
}

// Runs the protected album in two sections that differ in how often they send the password form.
// The password comes from the selected row of the album list, so the row has to be set and
// selected before the start.
TEST_F(DownloadTest, PasswordAlbumWithTheFormPostedOnceOrForEveryPage) {
    for (const char* section : {"DemoBig5", "DemoUtf8"}) {
        TTarvoForm& f = OpenShown(section);
        fs::remove_all(save());
        fs::create_directories(save());
        f.State().ChangeSettings([](tarvo::AppSettings& s) { s.FileNameFormat = 1; });
        f.SetAlbumRows(
            {{"Secret", "5", tarvo::demo::kProtectedAlbum, tarvo::demo::kDemoPassword, 0}});
        SelectRow(Find<QTreeView>("ListView1"), 0);
        // Requests recorded so far belong to opening the window or to the section before; they
        // would spoil the count of posts below.
        site.ClearRequests();
        Download("demo", tarvo::demo::kProtectedAlbum);
        const auto pictures = DemoSite::Pictures("demo", tarvo::demo::kProtectedAlbum);
        EXPECT_EQ(Files(save()).size(), pictures.size()) << section;
        int posts = 0;
        for (const auto& r : site.Requests())
            posts += r.method == "POST" ? 1 : 0;
        // A lower bound fits both sections: the one that posts once for its thread reaches 2
        // together with the information reader, and one that posts for every page goes beyond it.
        EXPECT_GE(posts, 2) << section;  // the information reader's post and the thread's
        form.reset();
    }
}

TEST_F(DownloadTest, XuitePicturesCarryTheirCookie) {
    TTarvoForm& f = OpenShown("DemoXuite");
    f.State().ChangeSettings([](tarvo::AppSettings& s) { s.FileNameFormat = 1; });
    site.ClearRequests();
    Download("demo", "5101");
    const auto pictures = DemoSite::Pictures("demo", "5101");
    EXPECT_EQ(Files(save()).size(), pictures.size());
    bool photoCookieSent = false;
    // A request can carry several Cookie headers, so both levels are searched; a single match is
    // enough.
    for (const auto& r : site.Requests()) {
        for (const auto& c : r.cookieHeaders) {
            photoCookieSent = photoCookieSent || c.find("xuite_photo=") != std::string::npos;
        }
    }
    EXPECT_TRUE(photoCookieSent);
}

// With the full-size option on, a picture that has a large version must be saved as that version,
// and one without must fall back to the normal picture. The file name is the same in both cases,
// so the bytes have to be compared.
TEST_F(DownloadTest, WretchFullSizePicturesWhereTheyExist) {
    TTarvoForm& f = OpenShown("DemoWretch");
    f.State().ChangeSettings([](tarvo::AppSettings& s) { s.FileNameFormat = 1; });
    Find<QAction>("NWretchOrgPic")->trigger();
    Download("gen-1-1-3", "1");
    for (int k = 0; k < 3; ++k) {
        const std::string name = "gen-1-1-3-1-img-a_" + std::to_string(k) + ".jpg";
        const std::string expected = DemoSite::HasFullSize("gen-1-1-3", "1", k)
                                         ? DemoSite::FullSizeBytes("gen-1-1-3", "1", k)
                                         : DemoSite::PictureBytes("gen-1-1-3", "1", k);
        EXPECT_EQ(ReadFile(save() / name), expected) << k;
    }
    EXPECT_TRUE(Log().contains(QStringLiteral("/o1.jpg")));
}

TEST_F(DownloadTest, BatchOfThreeWithOneNoticeAndCancelInside) {
    TTarvoForm& f = OpenShown();
    f.State().ChangeSettings([](tarvo::AppSettings& s) { s.show_OK_Message = true; });
    f.State().ChangeSettings([](tarvo::AppSettings& s) { s.FileNameFormat = 1; });
    // A queue row starts with the album number, followed by the account and the title. This is the
    // reverse of the order in Download, which takes the account first.
    f.AppendQueueRows(
        {{"1", "gen-1-3-2", "", ""}, {"2", "gen-1-3-2", "", ""}, {"3", "gen-1-3-2", "", ""}});
    StartAndWait();
    EXPECT_TRUE(f.State().Queue().Rows().empty());
    // Three albums, one notice: the pop-up belongs to the end of the batch and not to each album.
    EXPECT_EQ(popups.size(), 1u);
    EXPECT_TRUE(Log().contains(QStringLiteral("[3] -----")));
    for (int album = 1; album <= 3; ++album) {
        EXPECT_TRUE(fs::exists(save() / ("gen-1-3-2-" + std::to_string(album) + "-img-a_0.jpg")));
    }

    // Cancel inside a batch stops the current album only; the queue goes on.
    popups.clear();
    fs::remove_all(save());
    fs::create_directories(save());
    f.AppendQueueRows({{"5302", "demo", "", ""}, {"1", "gen-1-3-2", "", ""}});
    bool cancelled = false;
    SlowPictures();
    StartAndWait([&] {
        // The full path of the first album is looked for, so the cancel cannot land in the second
        // one, whose pictures have a different account in their address.
        if (!cancelled && Log().contains(QStringLiteral("/pics/demo/5302/"))) {
            Find<QToolButton>("SpeedButton3")->click();
            // Lifts the limit as soon as the cancel is pressed, so the second album does not crawl
            // along at the speed chosen for catching the first.
            Find<QLineEdit>("EditLimitSpeed")->setText(QStringLiteral("0"));
            cancelled = true;
        }
    });
    EXPECT_TRUE(cancelled);
    EXPECT_TRUE(f.State().Queue().Rows().empty());
    EXPECT_TRUE(fs::exists(save() / "gen-1-3-2-1-img-a_0.jpg"));
}

// A slow batch: the status line counts the albums and the pictures with an estimate once the
// rate is known, and the tray's tool tip names the album that runs, then the one that ended.
TEST_F(DownloadTest, SlowBatchShowsItsProgressInTheStatusLineAndTheTray) {
    TTarvoForm& f = OpenShown();
    f.AppendQueueRows({{"5103", "demo", "", ""}, {"5201", "demo", "", ""}});
    QStringList statuses;
    QObject::connect(Find<QStatusBar>("StatusBar1"), &QStatusBar::messageChanged,
                     [&](const QString& text) { statuses << text; });
    QStringList tips;
    QStringList staleTips;
    SlowPictures();
    // Samples the tray tip at each poll. Tips are noted only while a job runs and the tip is in
    // its "downloading" form, so the start and end texts stay out of the list.
    StartAndWait([&] {
        const QString tip = f.TrayIcon()->toolTip();
        if (!f.State().Downloading() || !tip.startsWith(QStringLiteral("下載中：")))
            return;
        // The caption is built from the job's current title at each poll. If the tip still named
        // the first album after the job had moved on to the second, it would not begin with this
        // text and would be kept as stale.
        const QString caption =
            QStringLiteral("下載中：demo:") + tarvo::FromBig5(f.State().Job().AlbumTitle);
        if (!tip.startsWith(caption))
            staleTips << tip;
        // Consecutive repeats are dropped, so the list holds the changes of the tip and not one
        // entry for each poll.
        if (tips.isEmpty() || tips.back() != tip)
            tips << tip;
    });
    EXPECT_TRUE(staleTips.isEmpty()) << staleTips.join(QLatin1Char('|')).toStdString();
    // Tells whether any status text matches the pattern from start to end. Because of the anchors,
    // "批次 1/2，圖片 3/6" without an estimate does not satisfy the pattern that asks for one.
    const auto seen = [&](const QString& pattern) {
        const QRegularExpression re(QStringLiteral("^") + pattern + QStringLiteral("$"));
        for (const QString& s : statuses) {
            if (re.match(s).hasMatch())
                return true;
        }
        return false;
    };
    const QString all = statuses.join(QLatin1Char('|'));
    EXPECT_TRUE(seen(QStringLiteral("批次 1/2，圖片 [1-5]/6"))) << all.toStdString();
    // The estimate is looked for from the second picture on, with the minutes optional: both "約剩
    // 40 秒" and "約剩 1 分 5 秒" match.
    EXPECT_TRUE(seen(QStringLiteral("批次 1/2，圖片 [2-5]/6，約剩 ([0-9]+ 分 )?[0-9]+ 秒")))
        << all.toStdString();
    EXPECT_TRUE(seen(QStringLiteral("批次 2/2，圖片 [0-3]/3(，約剩 .*)?"))) << all.toStdString();
    // The batch total must stay at 2 while the queue shrinks. The class [013-9] takes any digit
    // but 2, so a text such as "批次 1/1" or "批次 2/3" would be caught here.
    EXPECT_FALSE(seen(QStringLiteral("批次 [0-9]+/[013-9].*"))) << all.toStdString();
    // The tool tip went with the album: with its figures, then for the second album.
    bool figures = false;
    // Only the first album has six pictures, so a tip ending in "（3/6）", for instance, shows that
    // the figures were added while that album ran.
    for (const QString& tip : tips)
        figures =
            figures || QRegularExpression(QStringLiteral("（[0-9]+/6）$")).match(tip).hasMatch();
    EXPECT_TRUE(figures) << tips.join(QLatin1Char('|')).toStdString();
    ASSERT_FALSE(tips.isEmpty());
    EXPECT_TRUE(tips.back().startsWith(QStringLiteral("下載中：demo:") +
                                       tarvo::FromBig5(f.State().Job().AlbumTitle)))
        << tips.back().toStdString();
    EXPECT_TRUE(f.TrayIcon()->toolTip().startsWith(QStringLiteral("下載已完成：demo:") +
                                                   tarvo::FromBig5(f.State().Job().AlbumTitle)))
        << f.TrayIcon()->toolTip().toStdString();
    EXPECT_FALSE(f.TrayIcon()->toolTip().contains(QStringLiteral("下載中")));
}

// A single album (no batch) counts its pictures, without a batch part.
TEST_F(DownloadTest, SingleAlbumShowsItsPicturesInTheStatusLine) {
    TTarvoForm& f = OpenShown();
    QStringList statuses;
    QObject::connect(Find<QStatusBar>("StatusBar1"), &QStatusBar::messageChanged,
                     [&](const QString& text) { statuses << text; });
    Download("demo", "5201");
    // The pattern is tied to the start of the text, so the picture count has to come first, with
    // nothing about a batch before it.
    EXPECT_FALSE(statuses.filter(QRegularExpression(QStringLiteral("^圖片 [0-3]/3"))).isEmpty())
        << statuses.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(statuses.filter(QStringLiteral("批次")).isEmpty());
    EXPECT_TRUE(f.TrayIcon()->toolTip().startsWith(QStringLiteral("下載已完成：demo:")));
}

// The first row has no account and cannot be downloaded. The batch gives up as a whole: the second
// row, which does have an account, is removed too and the batch counter is back at 0.
TEST_F(DownloadTest, AQueueHeadWithoutAccountEmptiesTheQueue) {
    TTarvoForm& f = OpenShown();
    f.AppendQueueRows({{"1", "", "", ""}, {"2", "x", "", ""}});
    auto* memo = Find<QPlainTextEdit>("MemoMessage");
    QStringList notices;  // every text the notice memo shows, in turn
    // The two notices replace each other within one click, so reading the memo afterwards would
    // show the last one at most. Empty texts are skipped because they come from the memo being
    // cleared.
    QObject::connect(memo, &QPlainTextEdit::textChanged, [&] {
        if (!memo->toPlainText().isEmpty())
            notices << memo->toPlainText();
    });
    Find<QToolButton>("SpeedButton1")->click();
    EXPECT_EQ(notices,
              (QStringList{QStringLiteral("網址錯誤！"), QStringLiteral("請輸入相簿ID！")}));
    EXPECT_TRUE(f.State().Queue().Rows().empty());
    EXPECT_EQ(f.State().BatchCounter(), 0);
}

// Sets two ways of closing side by side. RequestClose is refused with a prompt while a job runs;
// TerminationRequested, for which no refusal is possible, ends the job, hides the window and
// writes the history.
TEST_F(DownloadTest, CloseIsRefusedWhileDownloadingAndTerminationStopsFirst) {
    TTarvoForm& f = OpenShown();
    Find<QLineEdit>("Edit1")->setText(QStringLiteral("demo"));
    Find<QLineEdit>("Edit2")->setText(QStringLiteral("5302"));
    Find<QToolButton>("SpeedButton1")->click();
    ASSERT_TRUE(f.State().Downloading());
    EXPECT_FALSE(f.RequestClose());
    EXPECT_EQ(prompts.messages.back().text, QStringLiteral("請先取消下載！"));
    f.TerminationRequested();
    // No events are processed between the call and this check, so the job must have ended before
    // TerminationRequested returns.
    EXPECT_FALSE(f.State().Downloading());
    EXPECT_FALSE(f.isVisible());
    EXPECT_TRUE(fs::exists(start() / "history.kx"));
}

// ---- commands that overlap ---------------------------------------------------------------------
// A callback posted before a click runs inside the click's local event loop (the album or list
// read), before the read's own end is handled.

TEST_F(DownloadTest, AStartDuringTheAlbumReadIsRefused) {
    // The start button and the Return key in the address box are both tried while the first start
    // is still reading its album. Neither may begin a second job or disturb the first.
    TTarvoForm& f = OpenShown();
    f.State().ChangeSettings([](tarvo::AppSettings& s) { s.FileNameFormat = 1; });
    Find<QLineEdit>("Edit1")->setText(QStringLiteral("demo"));
    Find<QLineEdit>("Edit2")->setText(QStringLiteral("5302"));
    bool setUpRunning = false;
    // Posted before the click in StartAndWait, so it fires inside that click's local event loop.
    // The recorded flag proves that the timing worked; otherwise the test could pass without any
    // overlap.
    QTimer::singleShot(0, [&] {
        setUpRunning = f.State().JobSetUpRunning();
        Find<QToolButton>("SpeedButton1")->click();
        QKeyEvent enter(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
        QCoreApplication::sendEvent(Find<QComboBox>("ComboBox1"), &enter);
    });
    StartAndWait();
    EXPECT_TRUE(setUpRunning);
    EXPECT_EQ(Log().count(QStringLiteral("thread 1... start.")), 1);
    EXPECT_EQ(Log().count(QStringLiteral("process OK!")), 1);
    std::size_t pictureRequests = 0;
    // A second job would fetch the same pictures again and overwrite the same files, which the
    // file count alone would not reveal. The number of requests would double, so it is compared as
    // well.
    for (const auto& r : site.Requests())
        pictureRequests += r.path.rfind("/pics/demo/5302/", 0) == 0 ? 1 : 0;
    EXPECT_EQ(pictureRequests, DemoSite::Pictures("demo", "5302").size());
    EXPECT_EQ(Files(save()).size(), DemoSite::Pictures("demo", "5302").size());
}

// While the start for demo 5102 is still reading, the account field is changed and another
// account's list is read. The job has to keep the account it started with, in its state, its
// history entry and its files, while the list view shows the other account.
TEST_F(DownloadTest, AListReadDuringTheAlbumReadLeavesTheJobItsAlbum) {
    TTarvoForm& f = OpenShown();
    f.State().ChangeSettings([](tarvo::AppSettings& s) { s.FileNameFormat = 1; });
    Find<QLineEdit>("Edit1")->setText(QStringLiteral("demo"));
    Find<QLineEdit>("Edit2")->setText(QStringLiteral("5102"));
    QTimer::singleShot(0, [&] {
        Find<QLineEdit>("Edit1")->setText(QStringLiteral("gen-1-1-3"));
        Find<QToolButton>("SpeedButton4")->click();
    });
    StartAndWait();
    EXPECT_EQ(f.State().Job().Account, "demo");
    EXPECT_EQ(f.State().History().AlbumLine("demo"), ",5102,");
    EXPECT_EQ(f.State().History().AlbumLine("gen-1-1-3"), "");
    EXPECT_EQ(Files(save()).size(), DemoSite::Pictures("demo", "5102").size());
    EXPECT_EQ(RowCount(Find<QTreeView>("ListView1")),
              static_cast<int>(DemoSite::Albums("gen-1-1-3").size()));
}

TEST_F(DownloadTest, AListCanBeReadAndQueuedWhileADownloadRuns) {
    TTarvoForm& f = OpenShown();
    Find<QLineEdit>("Edit1")->setText(QStringLiteral("demo"));
    Find<QLineEdit>("Edit2")->setText(QStringLiteral("5302"));
    SlowPictures();
    bool read = false;
    QString status;
    int rows = 0;
    // The callback does its work in one go on the first picture address: read the list, note the
    // outcome, queue the first row, cancel the album and lift the limit.
    StartAndWait([&] {
        if (read || !Log().contains(QStringLiteral("/pics/")))
            return;
        read = true;
        Find<QToolButton>("SpeedButton4")->click();
        // Status and row count are noted at once, because later reports from the running download
        // can replace the status text before the test gets to check it.
        status = f.StatusText();
        rows = RowCount(Find<QTreeView>("ListView1"));
        SelectRow(Find<QTreeView>("ListView1"), 0);
        Find<QAction>("N15")->trigger();
        Find<QToolButton>("SpeedButton3")->click();
        Find<QLineEdit>("EditLimitSpeed")->setText(QStringLiteral("0"));
    });
    EXPECT_TRUE(read);
    EXPECT_EQ(status, QStringLiteral("相簿列表完成."));
    EXPECT_EQ(rows, static_cast<int>(DemoSite::Albums("demo").size()));
    // The cancel stopped the running album; the queued row waits for the next start.
    EXPECT_EQ(f.State().Queue().Size(), 1u);
    EXPECT_TRUE(Log().contains(QStringLiteral("terminated.")));
}

TEST_F(DownloadTest, AStartRightAfterACancelRunsWhole) {
    TTarvoForm& f = OpenShown();
    f.State().ChangeSettings([](tarvo::AppSettings& s) { s.FileNameFormat = 1; });
    Find<QLineEdit>("Edit1")->setText(QStringLiteral("demo"));
    Find<QLineEdit>("Edit2")->setText(QStringLiteral("5102"));
    SlowPictures();
    bool cancelled = false;
    StartAndWait([&] {
        if (!cancelled && Log().contains(QStringLiteral("/pics/"))) {
            Find<QToolButton>("SpeedButton3")->click();
            cancelled = true;
        }
    });
    ASSERT_TRUE(cancelled);
    // Pressed again once the job has ended, then a new start at once.
    Find<QToolButton>("SpeedButton3")->click();
    Find<QLineEdit>("EditLimitSpeed")->setText(QStringLiteral("0"));
    fs::remove_all(save());
    fs::create_directories(save());
    StartAndWait();
    // The log starts anew with each download, so the lines of the cancelled job are gone and a
    // match here could only come from the second one.
    EXPECT_FALSE(Log().contains(QStringLiteral("terminated.")));
    EXPECT_EQ(Files(save()).size(), DemoSite::Pictures("demo", "5102").size());
    EXPECT_FALSE(f.State().Job().StopRequested());
}

TEST_F(DownloadTest, ForceCloseEndsAtOnceDuringAPagePhase) {
    // The picture pages of this site stall; the force close does not wait for them.
    tarvo::test::TestServer stall;
    // This page answers late, so the job is still in its page phase when the force close is
    // triggered. The path has to equal what Url_sub and Url_imgDl_page_0 give for album 7, with
    // %book% replaced by 7.
    stall.Set("/album/7/", tarvo::test::TestServer::Page{"", 200, {}, 1500});
    WriteFile(program() / "plugin.ini", "[MAIN]\r\nTYPE=s\r\n[s]\r\nUrl=" + stall.Url("/u/%id%") +
                                            "\r\nUrl_sub=" + stall.Url("/album/%book%/") +
                                            "\r\nUrl_imgDl_page_0=" + stall.Url("/album/%book%/") +
                                            "\r\nre_page_sub=@null@\r\n");
    TTarvoForm& f = OpenShown();
    Find<QLineEdit>("Edit1")->setText(QStringLiteral("acc"));
    Find<QLineEdit>("Edit2")->setText(QStringLiteral("7"));
    Find<QToolButton>("SpeedButton1")->click();
    ASSERT_TRUE(f.State().Downloading());
    Find<QAction>("NForceClose")->trigger();
    // The fixture counts the exit instead of letting it end the test program.
    EXPECT_EQ(forcedExits, 1);
    EXPECT_FALSE(f.isVisible());
    // Unlike TerminationRequested, which leaves a history.kx behind, the force close goes without
    // writing one.
    EXPECT_FALSE(fs::exists(start() / "history.kx"));
}

// ---- what the end of a job says ----------------------------------------------------------------

namespace {

// A site of four one-page albums: 1 has one good picture, 2 a good one and a missing one, 3 two
// missing ones, 4 none.
void ServeFourAlbums(tarvo::test::TestServer& pics, const fs::path& pluginIni) {
    // Must run before the window is opened, since it also writes the plugin.ini the window works
    // with. Its one section, s, replaces the demo sections, and an album number becomes the last
    // part of the /album/ address.
    const std::string good = DemoSite::PictureBytes("demo", "5101", 0);
    pics.Set("/good.jpg",
             tarvo::test::TestServer::Page{good, 200, {{"Content-Type", "image/jpeg"}}});
    pics.Set("/album/1/", "<img src=\"" + pics.Url("/good.jpg") + "\" />\r\n");
    // "/gone.jpg" is not handed to the server here, and neither is "/gone2.jpg" below; that is
    // what makes them missing pictures.
    pics.Set("/album/2/", "<img src=\"" + pics.Url("/good.jpg") + "\" /><img src=\"" +
                              pics.Url("/gone.jpg") + "\" />\r\n");
    pics.Set("/album/3/", "<img src=\"" + pics.Url("/gone.jpg") + "\" /><img src=\"" +
                              pics.Url("/gone2.jpg") + "\" />\r\n");
    pics.Set("/album/4/", "no pictures here\r\n");
    // The left and right strings enclose a picture address exactly as the pages above write it:
    // from <img src="X" /> the part between them is X. A change to the markup of the pages needs
    // the same change here.
    WriteFile(pluginIni, "[MAIN]\r\nTYPE=s\r\n[s]\r\nUrl=" + pics.Url("/u/%id%") +
                             "\r\nUrl_sub=" + pics.Url("/album/%book%/") +
                             "\r\nUrl_imgDl_page_0=" + pics.Url("/album/%book%/") +
                             "\r\nLeft_str_imgDl=<img src=\"\r\nRight_str_imgDl=\" />\r\n"
                             "Url_imgDl_home=%null%\r\nLine_str_imgDl_delete_while=true\r\n"
                             "Image_Url_filter=%null%\r\nImage_Url_replace_old=%null%\r\n"
                             "Image_Url_replace_old_2=%null%\r\nPwd_Url_post=" +
                             pics.Url("/unlock") + "\r\n");
}

}  // namespace

TEST_F(DownloadTest, TheEndOfAJobSaysWhatHappened) {
    tarvo::test::TestServer pics;
    ServeFourAlbums(pics, program() / "plugin.ini");
    // One album and the traces its end should leave. Only album 1 is marked as downloaded: a
    // single failure out of two, as in album 2, already keeps an album out of the history, so it
    // can be tried again.
    struct Case {
        const char* album;
        QString status;
        QString trayPrefix;
        bool marked;  // counts as downloaded in the history
    };
    const Case cases[] = {
        {"1", QStringLiteral("處理完成."), QStringLiteral("下載已完成："), true},
        {"2", QStringLiteral("處理完成，1/2 張圖片下載失敗."),
         QStringLiteral("下載結束，1 張失敗："), false},
        {"3", QStringLiteral("下載失敗：2 張圖片都無法取得."),
         QStringLiteral("下載結束，2 張失敗："), false},
        {"4", QStringLiteral("相簿中沒有找到圖片.此相簿可能需要密碼."),
         QStringLiteral("沒有圖片："), false},
    };
    TTarvoForm& f = OpenShown();
    f.State().ChangeSettings([](tarvo::AppSettings& s) { s.show_OK_Message = true; });
    for (const Case& c : cases) {
        // The same window runs all four albums, so the notices are cleared to count one for each
        // job.
        popups.clear();
        Download("acc", c.album);
        EXPECT_EQ(f.StatusText(), c.status) << c.album;
        EXPECT_TRUE(f.TrayIcon()->toolTip().startsWith(c.trayPrefix)) << c.album;
        ASSERT_EQ(popups.size(), 1u) << c.album;
        EXPECT_TRUE(popups[0].endsWith(QStringLiteral("\n") + c.status)) << c.album;
        EXPECT_EQ(tarvo::AlbumLineHasAlbum(f.State().History().AlbumLine("acc"), c.album), c.marked)
            << c.album;
    }
}

TEST_F(DownloadTest, ACancelledJobSaysSo) {
    TTarvoForm& f = OpenShown();
    f.State().ChangeSettings([](tarvo::AppSettings& s) { s.show_OK_Message = true; });
    Find<QLineEdit>("Edit1")->setText(QStringLiteral("demo"));
    Find<QLineEdit>("Edit2")->setText(QStringLiteral("5302"));
    SlowPictures();
    bool cancelled = false;
    StartAndWait([&] {
        if (!cancelled && Log().contains(QStringLiteral("/pics/"))) {
            Find<QToolButton>("SpeedButton3")->click();
            cancelled = true;
        }
    });
    // The picture the cancel cut off is named as left partial.
    EXPECT_TRUE(f.StatusText().startsWith(QStringLiteral("下載已取消")))
        << f.StatusText().toStdString();
    // Where the cancel lands is a matter of timing. If it cuts a picture off, the text goes on to
    // count the partial ones; if it falls between two pictures, the plain sentence stands alone.
    EXPECT_TRUE(f.StatusText().endsWith(QStringLiteral("張圖片只下載了一部分.")) ||
                f.StatusText() == QStringLiteral("下載已取消."));
    EXPECT_TRUE(f.TrayIcon()->toolTip().startsWith(QStringLiteral("下載已取消：demo:")));
    // A cancelled album does not count as downloaded.
    EXPECT_EQ(f.State().History().AlbumLine("demo"), "");
    ASSERT_EQ(popups.size(), 1u);
    EXPECT_TRUE(popups[0].endsWith(f.StatusText()));
}

// A burst of reports from a download thread: the window takes them a turn at a time, so other
// events run between, and applies them in the order they were made.
TEST_F(DownloadTest, ReportsOfAThreadArriveInOrderAFewAtATurn) {
    constexpr int kBurst = 2500;
    constexpr int kTail = 10;
    TTarvoForm& f = OpenShown();
    auto* memo = Find<QPlainTextEdit>("Memo1");
    // A second set of reports on the window's own widgets, made by the test itself, so it can send
    // any report from any thread without a download.
    tarvo::FormDownloadEnvironment env(&f, f.State().Live(), DownloadWidgets(), f.Icons(),
                                       f.DownloadOutlets());
    const int before = memo->blockCount();
    int linesAtStatus = -1;
    // Notes how many new log lines were already there when the status changed. The value -1 means
    // that no status has arrived yet.
    QObject::connect(f.statusBar(), &QStatusBar::messageChanged, memo,
                     [&] { linesAtStatus = memo->blockCount() - before; });
    std::thread worker([&env] {
        for (int i = 0; i < kBurst; ++i)
            env.Log("line " + std::to_string(i));
        env.Status("burst done");
        for (int i = kBurst; i < kBurst + kTail; ++i)
            env.Log("line " + std::to_string(i));
    });
    // Joining first means the whole burst is waiting before the window's thread handles any of it,
    // so the share taken in one turn can be measured.
    worker.join();

    // One turn of the event loop applies one share of the reports, not the whole burst.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    EXPECT_GT(memo->blockCount() - before, 0);
    EXPECT_LT(memo->blockCount() - before, kBurst);
    EXPECT_EQ(linesAtStatus, -1);

    // The 2510 lines may take up to 100 more turns. The bound turns a lost report into a failed
    // ASSERT instead of an endless loop.
    for (int turn = 0; turn < 100 && memo->blockCount() - before < kBurst + kTail; ++turn)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    ASSERT_EQ(memo->blockCount() - before, kBurst + kTail);
    EXPECT_EQ(linesAtStatus, kBurst);
    EXPECT_EQ(f.StatusText(), QStringLiteral("burst done"));
    // Block numbers start at 0, so the block numbered before is the first line added by this test.
    QTextBlock block = memo->document()->findBlockByNumber(before);
    for (int i = 0; i < kBurst + kTail && block.isValid(); ++i, block = block.next())
        ASSERT_EQ(block.text(), QStringLiteral("line %1").arg(i));

    // A report made on the GUI thread itself comes at once, after every report queued before it.
    std::thread more([&env] {
        for (int i = 0; i < kBurst; ++i)
            env.Log("more " + std::to_string(i));
    });
    more.join();
    env.Status("from the window");
    // No event turn was given since the second burst, so the direct call itself had to bring in
    // the waiting lines first: 2500 + 10 + 2500 = 5010.
    EXPECT_EQ(linesAtStatus, 2 * kBurst + kTail);
    EXPECT_EQ(memo->document()->lastBlock().text(), QStringLiteral("more %1").arg(kBurst - 1));
    env.Detach();
}

TEST_F(DownloadTest, ReportsGoOnArrivingWhileAReportWaitsInAnEventLoopOfItsOwn) {
    // A report's handling may wait in an event loop of its own (a dialog, the next queued job's
    // set-up); reports the threads make meanwhile must still be shown then, not only after it.
    TTarvoForm& f = OpenShown();
    auto* memo = Find<QPlainTextEdit>("Memo1");
    tarvo::FormDownloadEnvironment env(&f, f.State().Live(), DownloadWidgets(), f.Icons(),
                                       f.DownloadOutlets());
    bool laterSeenInside = false;
    std::thread later;
    QObject::connect(f.statusBar(), &QStatusBar::messageChanged, memo, [&](const QString& text) {
        // The joinable check lets the wait happen once. Assigning a new thread to one that is
        // still joinable would end the program through std::terminate.
        if (text != QStringLiteral("waiting") || later.joinable())
            return;
        later = std::thread([&env] { env.Log("later"); });
        QEventLoop loop;
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
        // With loop as the context object, Qt drops this connection when loop is destroyed at the
        // end of the handler, so later changes to the memo cannot reach a dead loop.
        QObject::connect(memo, &QPlainTextEdit::textChanged, &loop, [&] {
            if (memo->toPlainText().contains(QStringLiteral("later")))
                loop.quit();
        });
        guard.start(10000);  // only against a hang
        loop.exec();
        // Read before the handler returns. The same check after the outer turn would also pass if
        // the line had waited for the handler to finish.
        laterSeenInside = memo->toPlainText().contains(QStringLiteral("later"));
    });
    std::thread first([&env] { env.Status("waiting"); });
    first.join();
    for (int turn = 0; turn < 100 && !later.joinable(); ++turn)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    // Joining a thread that was not started would throw, so the test stops here if the status
    // report did not arrive within the 100 turns.
    ASSERT_TRUE(later.joinable());
    later.join();
    EXPECT_TRUE(laterSeenInside);
    env.Detach();
}

// ---- the saved queue, "全部停止" and the queue row's progress
// ---------------------------------------

namespace {

// Reads the file afresh at each call, so the result is what is on disk at that moment. A result
// equal to SavedQueue{} has neither a running album nor waiting rows.
tarvo::SavedQueue SavedQueueOf(const fs::path& start) {
    return tarvo::ReadQueueFile(start / "data" / tarvo::kQueueFile).saved;
}

}  // namespace

// In contrast to the cancel button, which stops one album and lets the queue go on, this action
// ends the batch. The first album is cut off, the two behind it are not even requested, and the
// queue is empty in the window and on disk.
TEST_F(DownloadTest, StopAllEndsTheRunningAlbumAndTheBatchWithOnePress) {
    TTarvoForm& f = OpenShown();
    f.AppendQueueRows(
        {{"5302", "demo", "", ""}, {"1", "gen-1-3-2", "", ""}, {"2", "gen-1-3-2", "", ""}});
    SlowPictures();
    bool stopped = false;
    StartAndWait([&] {
        if (!stopped && Log().contains(QStringLiteral("/pics/demo/5302/"))) {
            Find<QAction>("NStopAll")->trigger();
            stopped = true;
        }
    });
    ASSERT_TRUE(stopped);
    EXPECT_EQ(Find<QAction>("NStopAll")->text(), QStringLiteral("全部停止(&S)"));
    EXPECT_TRUE(Log().contains(QStringLiteral("terminated.")));
    EXPECT_TRUE(Log().contains(QStringLiteral("[1] -----")));
    // The log numbers the albums of a batch, so a "[2] -----" line would mean that the second
    // album had been started.
    EXPECT_FALSE(Log().contains(QStringLiteral("[2] -----")));
    EXPECT_TRUE(f.State().Queue().Rows().empty());
    EXPECT_EQ(RowCount(Find<QTreeView>("ListViewQueue")), 0);
    for (const auto& r : site.Requests())
        EXPECT_EQ(r.path.find("gen-1-3-2"), std::string::npos) << r.path;
    EXPECT_EQ(f.State().History().AlbumLine("demo"), "");
    EXPECT_EQ(SavedQueueOf(start()), tarvo::SavedQueue{});
}

// The head row's title shows the figures of its running album, from the download reports; they
// go when the album ends.
TEST_F(DownloadTest, TheHeadRowShowsItsAlbumsProgress) {
    tarvo::test::TestServer pics;
    ServeFourAlbums(pics, program() / "plugin.ini");
    TTarvoForm& f = OpenShown();
    QAbstractItemModel* model = Find<QTreeView>("ListViewQueue")->model();
    QStringList titles;  // the head row's title at each change
    QObject::connect(model, &QAbstractItemModel::dataChanged, [&](const QModelIndex& from) {
        // Changes to other rows are ignored. When the first album ends, the second row moves up to
        // row 0, so its titles are collected in the same list.
        if (from.row() == 0)
            titles << model->index(0, 2).data().toString();
    });
    f.AppendQueueRows({{"2", "acc", "two", ""}, {"1", "acc", "one", ""}});
    StartAndWait();
    ASSERT_FALSE(titles.isEmpty());
    // Album 2 has one good and one missing picture. A failed picture counts as handled, so the
    // figures reach 2/2 with one failure named beside them.
    EXPECT_TRUE(titles.contains(QStringLiteral("(2/2，失敗 1) two")))
        << titles.join('|').toStdString();
    EXPECT_TRUE(titles.contains(QStringLiteral("(1/1) one"))) << titles.join('|').toStdString();
    EXPECT_EQ(titles.indexOf(QStringLiteral("(2/2，失敗 1) two")) <
                  titles.indexOf(QStringLiteral("(1/1) one")),
              true);
    // Each album's figures are taken off at its end.
    EXPECT_EQ(titles.back(), QStringLiteral("one"));
    EXPECT_TRUE(f.State().Queue().Rows().empty());
}

// Ends the program in the middle of a two-album batch, then opens a second window on the same
// folders. The first window must leave both albums in the queue file, and the second must offer
// them and, on a yes, complete them.
TEST_F(DownloadTest, AnEndedProgramOffersItsUnfinishedBatchAtTheNextStart) {
    // The pictures of one album saved under naming scheme 1, which puts them into the save folder.
    auto AlbumFiles = [this](const std::string& prefix) {
        std::size_t n = 0;
        for (const std::string& name : Files(save()))
            n += name.rfind(prefix, 0) == 0 ? 1 : 0;
        return n;
    };
    {
        TTarvoForm& f = OpenShown();
        f.State().ChangeSettings([](tarvo::AppSettings& s) { s.FileNameFormat = 1; });
        f.AppendQueueRows({{"5302", "demo", "", ""}, {"1", "gen-1-3-2", "", ""}});
        SlowPictures();
        std::optional<tarvo::QueueRow> runningSeen;
        Find<QToolButton>("SpeedButton1")->click();
        WaitUntilIdle([&] {
            // TerminationRequested leaves Downloading false, so this block is entered once
            // although the address stays in the log.
            if (f.State().Downloading() && Log().contains(QStringLiteral("/pics/demo/5302/"))) {
                // The file has to be read before the termination, because that moves the running
                // album back among the waiting rows.
                runningSeen = SavedQueueOf(start()).running;
                f.TerminationRequested();
            }
        });
        ASSERT_TRUE(runningSeen.has_value());
        EXPECT_EQ(runningSeen->number, "5302");
        // While the album ran, the file named it; the stopped album and the rest stay queued.
        const tarvo::SavedQueue left = SavedQueueOf(start());
        EXPECT_FALSE(left.running.has_value());
        ASSERT_EQ(left.rows.size(), 2u);
        EXPECT_EQ(left.rows[0].number, "5302");
        EXPECT_EQ(left.rows[1].number, "1");
        EXPECT_LT(AlbumFiles("demo-5302-"), DemoSite::Pictures("demo", "5302").size());
        form.reset();
    }
    // Prompts of the first window would otherwise be counted with the one offer expected from the
    // second.
    prompts.messages.clear();
    TTarvoForm& f = OpenShown();
    // Typed before any events are processed, so the resumed batch does not run at the slow limit
    // used for the first window.
    Find<QLineEdit>("EditLimitSpeed")->setText(QStringLiteral("0"));
    EXPECT_TRUE(prompts.messages.empty());  // asked once the window is up
    WaitUntilIdle();
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].caption, QStringLiteral("繼續下載"));
    EXPECT_TRUE(prompts.messages[0].text.contains(QStringLiteral("2 本相簿")));
    EXPECT_TRUE(Log().contains(QStringLiteral("[2] -----")));
    EXPECT_EQ(AlbumFiles("demo-5302-"), DemoSite::Pictures("demo", "5302").size());
    // The form "a_0" belongs to scheme 1, where scheme 0 would write "a0". The second window sets
    // no scheme itself, so the choice made in the first has to have lasted.
    EXPECT_TRUE(fs::exists(save() / "gen-1-3-2-1-img-a_0.jpg"));
    EXPECT_TRUE(tarvo::AlbumLineHasAlbum(f.State().History().AlbumLine("demo"), "5302"));
    EXPECT_TRUE(tarvo::AlbumLineHasAlbum(f.State().History().AlbumLine("gen-1-3-2"), "1"));
    EXPECT_TRUE(f.State().Queue().Rows().empty());
    EXPECT_EQ(SavedQueueOf(start()), tarvo::SavedQueue{});
}

TEST_F(DownloadTest, ANoToTheOfferForgetsTheSavedQueue) {
    // A crash in the middle of a single download: the file names the running album only.
    tarvo::SavedQueue crashed;
    // The running album and the waiting row are counted together, which gives the 2 albums named
    // in the prompt.
    crashed.running = tarvo::QueueRow{"1", "gen-1-3-2", "Album 1", ""};
    crashed.rows = {{"2", "gen-1-3-2", "", ""}};
    fs::create_directories(start() / "data");
    tarvo::WriteQueueFile(start() / "data" / tarvo::kQueueFile, crashed);
    // Has to be set before the window opens, because the offer comes up by itself as soon as
    // events are processed.
    prompts.askAnswer = false;
    TTarvoForm& f = OpenShown();
    WaitUntilIdle();
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_TRUE(prompts.messages[0].text.contains(QStringLiteral("2 本相簿")));
    EXPECT_TRUE(prompts.messages[0].text.contains(QStringLiteral("gen-1-3-2 1")));
    EXPECT_TRUE(f.State().Queue().Rows().empty());
    // A no also empties the file; left as it was, the same offer would return at the next start.
    EXPECT_EQ(SavedQueueOf(start()), tarvo::SavedQueue{});
    EXPECT_TRUE(site.Requests().empty());
}

// A damaged file must not hold up the start: there is no prompt and no download, just a log line
// that names the file.
TEST_F(DownloadTest, ADamagedQueueFileStartsAnEmptyQueueWithALogLine) {
    WriteFile(start() / "data" / tarvo::kQueueFile, "TarvoQueue 1\r\nrow\t1\tdemo\t\t\r\n");
    TTarvoForm& f = OpenShown();
    WaitUntilIdle();
    EXPECT_TRUE(prompts.messages.empty());
    EXPECT_TRUE(f.State().Queue().Rows().empty());
    EXPECT_TRUE(Log().contains(QStringLiteral("Queue file damaged, the queue starts empty: ")));
    EXPECT_TRUE(Log().contains(QStringLiteral("queue.kx")));
    EXPECT_TRUE(site.Requests().empty());
}

TEST_F(DownloadTest, ThreadMonitorLinesFitTheMonitor) {
    TTarvoForm& f = OpenShown();
    auto* monitor = Find<QPlainTextEdit>("MemoThreadinfo");
    tarvo::FormDownloadEnvironment env(&f, f.State().Live(), DownloadWidgets(), f.Icons(),
                                       f.DownloadOutlets());
    // Width a line can use: the visible area less the document's margin on the left and right. A
    // line wider than this would wrap or be cut off.
    const int room =
        monitor->viewport()->width() - 2 * static_cast<int>(monitor->document()->documentMargin());
    // Pictures of a few KB to tens of MB, part-way, at speeds from a limit's few KBps to a fast
    // local network's.
    const tarvo::MonitorFigures figures[] = {
        {1, 51200, 102000, 6.25, 8, 3, 60},
        {2, 4096, 8437, 0.002, 7.99, 12, 60},
        {1, 3456789, 9876543, 12.345, 1234.56, 7, 120},
        {2, 29999999, 31457280, 98.765, 9999.99, 99, 999},
    };
    for (const auto& figure : figures) {
        env.Monitor(tarvo::MonitorLines(figure));
        QCoreApplication::processEvents();
        for (QTextBlock b = monitor->document()->begin(); b.isValid(); b = b.next()) {
            // Measured in pixels with the monitor's own font, because Chinese characters and
            // digits differ in width and a character count would say little.
            EXPECT_LE(monitor->fontMetrics().horizontalAdvance(b.text()), room)
                << b.text().toStdString();
        }
    }
    env.Detach();
}

TEST_F(DownloadTest, TheFirstDownloadOffersThePicturesFolderAndTheLogNamesTheFolder) {
    // No save folder yet, and a home of the test's own (the pictures folder is under it).
    WriteFile(program() / "Tarvo.ini", "[MAIN]\r\n");
    const fs::path home = root.path() / "home";
    fs::create_directories(home);
    // Points HOME at the test's folder for as long as the object lives. The member before is
    // initialised ahead of the constructor's body, so it holds the old value, and the destructor
    // puts it back even when an ASSERT leaves the test early.
    struct Home {
        QByteArray before = qgetenv("HOME");
        explicit Home(const fs::path& to) { qputenv("HOME", QByteArray::fromStdString(to)); }
        ~Home() { qputenv("HOME", before); }
    } swapped(home);
    const QString offered = tarvo::DefaultSaveFolder();
    ASSERT_TRUE(offered.startsWith(tarvo::PathToQString(home))) << offered.toStdString();
    EXPECT_TRUE(offered.endsWith(QStringLiteral("/Tarvo")));
    // Working out the folder to offer must not create it; that is left to the download, once the
    // user has agreed.
    EXPECT_FALSE(fs::exists(tarvo::QStringToPath(offered)));

    TTarvoForm& f = OpenShown();
    prompts.folderAnswer = offered;
    Download("gen-1-1-3", "1");
    // Comparing the whole list checks two things: the question came once, and it started from the
    // default folder.
    EXPECT_EQ(prompts.folderInitials, std::vector<QString>{offered});
    EXPECT_EQ(f.State().Settings().file_save_to, tarvo::ToBig5(offered));
    EXPECT_EQ(Files(tarvo::QStringToPath(offered)).size(), 3u);
    EXPECT_TRUE(Log().contains(QStringLiteral("存檔資料夾：") + offered)) << Log().toStdString();

    // A save folder once set is the one offered from then on.
    Find<QToolButton>("SpBtnFileSaveTo")->click();
    EXPECT_EQ(prompts.folderInitials.back(), offered);
}

// ---- pictures of every format ------------------------------------------------------------------

namespace {

// A one-page album of the pictures, in order, each served as "image/jpeg" at an address ending in
// ".jpg" whatever it holds.
void ServeAlbum(tarvo::test::TestServer& pics, const std::string& album,
                const std::vector<std::string>& pictures) {
    // The page's address has the form that the plugin.ini from ServeFourAlbums expects, so that
    // function has to be called as well. The order of the pictures in the page decides their
    // numbers in the saved names.
    std::string page;
    for (std::size_t k = 0; k < pictures.size(); ++k) {
        const std::string path = "/" + album + "/" + std::to_string(k) + ".jpg";
        pics.Set(path,
                 tarvo::test::TestServer::Page{pictures[k], 200, {{"Content-Type", "image/jpeg"}}});
        page += "<img src=\"" + pics.Url(path) + "\" />\r\n";
    }
    pics.Set("/album/" + album + "/", page);
}

// A plain picture of 48 by 64 with three bytes a pixel, 48 * 64 * 3 = 9216 in total. It is taller
// than wide so that the preview check can tell it from the landscape AVIF.
std::string PortraitJpeg() {
    tarvo::DecodedImage image;
    image.width = image.sourceWidth = 48;
    image.height = image.sourceHeight = 64;
    image.pixels.assign(48 * 64 * 3, 90);
    return *tarvo::EncodeJpeg(image, 90);
}

}  // namespace

// Each picture is saved byte for byte under its own format's extension (scheme 5); a page in a
// picture's place is "#jpeg error..." under ".jpg"; the preview ends on the last good picture
// (the AVIF: landscape and red at its top left, where all the others are portrait); an album of
// good pictures only is marked downloaded, and a cut PNG is no good picture.
TEST_F(DownloadTest, PicturesOfEveryFormatAreSavedUnderTheirOwnExtension) {
    tarvo::test::TestServer pics;
    // Called for its plugin.ini; the albums 5 to 7 are added beside its own four.
    ServeFourAlbums(pics, program() / "plugin.ini");
    const std::string jpeg = PortraitJpeg();
    const std::string png = tarvo::test::PngSample(48, 64);
    const std::string gif = tarvo::test::GifSample(48, 64, 2);
    const std::string webp = tarvo::test::WebpSample(tarvo::test::WebpKind::Lossy, 48, 64);
    const std::string avif = tarvo::test::AvifSample(64, 48, false);
    const std::string page = "<html><body>No such picture</body></html>";
    // A sample that came back empty would make the later comparisons meaningless, so the test
    // stops here instead.
    ASSERT_FALSE(png.empty() || gif.empty() || webp.empty() || avif.empty());
    ServeAlbum(pics, "5", {jpeg, png, gif, webp, avif, page});
    ServeAlbum(pics, "6", {jpeg, png, gif, webp, avif});
    // The first half of a PNG still begins like one, so it is saved as a_0.png with the bytes
    // received, yet it counts as a failed picture.
    ServeAlbum(pics, "7", {png.substr(0, png.size() / 2)});
    TTarvoForm& f = OpenShown();
    f.State().ChangeSettings([](tarvo::AppSettings& s) { s.FileNameFormat = 5; });
    const fs::path folder = save() / "acc";

    Download("acc", "5");
    const std::vector<std::pair<std::string, std::string>> files = {
        {"a_0.jpg", jpeg},  {"a_1.png", png},   {"a_2.gif", gif},
        {"a_3.webp", webp}, {"a_4.avif", avif}, {"a_5.jpg", page}};
    std::vector<std::string> names;
    for (const auto& [name, bytes] : files) {
        names.push_back(name);
        EXPECT_EQ(tarvo::ReadFileBytes(folder / name), std::optional<std::string>(bytes)) << name;
    }
    std::sort(names.begin(), names.end());
    // Comparing complete lists also shows that no extra file was left, such as a second copy under
    // ".jpg".
    EXPECT_EQ(Files(folder), names);
    EXPECT_EQ(Log().count(QStringLiteral("#jpeg error...")), 1);
    EXPECT_EQ(f.StatusText(), QStringLiteral("處理完成，1/6 張圖片下載失敗."));
    const QImage preview = Find<QLabel>("Image2")->pixmap().toImage();
    ASSERT_FALSE(preview.isNull());
    // The page came last but is no picture, so the landscape AVIF before it must still be on show.
    EXPECT_GT(preview.width(), preview.height());
    const QColor topLeft = preview.pixelColor(4, 4);
    // Wide tolerances leave room for what lossy coding and scaling do to a colour: red may lie
    // between 180 and 260, green and blue at up to 70.
    EXPECT_NEAR(topLeft.red(), 220, 40);
    EXPECT_NEAR(topLeft.green(), 30, 40);
    EXPECT_NEAR(topLeft.blue(), 30, 40);
    EXPECT_FALSE(tarvo::AlbumLineHasAlbum(f.State().History().AlbumLine("acc"), "5"));

    Download("acc", "6");
    EXPECT_EQ(f.StatusText(), QStringLiteral("處理完成."));
    EXPECT_TRUE(tarvo::AlbumLineHasAlbum(f.State().History().AlbumLine("acc"), "6"));

    Download("acc", "7");
    // The log starts anew with each download.
    EXPECT_EQ(Log().count(QStringLiteral("#jpeg error...")), 1);
    EXPECT_EQ(f.StatusText(), QStringLiteral("下載失敗：1 張圖片都無法取得."));
    EXPECT_EQ(tarvo::ReadFileBytes(folder / "a_0.png"),
              std::optional<std::string>(png.substr(0, png.size() / 2)));
    EXPECT_FALSE(tarvo::AlbumLineHasAlbum(f.State().History().AlbumLine("acc"), "7"));
}

// ---- a site of today's kind --------------------------------------------------------------------

// The shipped DemoToday section on the demo's today site, as a new user goes: the account's list
// from the JSON API's pages (slugs, titles decoded from their escapes), then an album behind the
// login cookie of the shipped cookies file, through its redirect, its pictures followed page by
// page, the widest srcset candidate of each from the second host with the site's Referer: every
// picture byte for byte under its own extension, in the album folder of its decoded title, and
// the album marked downloaded.
TEST_F(DownloadTest, ADemoTodayAlbumDownloadsEndToEnd) {
    // The cookies file goes beside the program before the window is opened, as a user would have
    // it in place.
    fs::copy_file(fs::path(TARVO_SOURCE_DIR) / "demo-cookies.txt", program() / "demo-cookies.txt");
    TTarvoForm& f = OpenShown("DemoToday");
    f.State().ChangeSettings([](tarvo::AppSettings& s) { s.FileNameFormat = 5; });
    Find<QLineEdit>("Edit1")->setText(QString::fromLatin1(tarvo::demo::kTodayAccount));
    Find<QToolButton>("SpeedButton4")->click();
    QTreeView* list = Find<QTreeView>("ListView1");
    const auto& albums = tarvo::demo::TodayAlbums();
    ASSERT_EQ(RowCount(list), static_cast<int>(albums.size())) << Log().toStdString();
    for (int i = 0; i < RowCount(list); ++i) {
        const auto& album = albums[static_cast<std::size_t>(i)];
        // In the list, column 0 holds the title, column 1 the number of pictures and column 2 the
        // slug, which takes the place of an album number in the download below.
        EXPECT_EQ(tarvo::test::CellText(list, i, 2), QString::fromStdString(album.slug)) << i;
        EXPECT_EQ(tarvo::test::CellText(list, i, 1), QString::number(album.pictures)) << i;
    }
    // 台北夜景, as its escapes in the JSON name it; the API's two pages were read, and no more.
    EXPECT_EQ(tarvo::test::CellText(list, 1, 0), QStringLiteral("台北夜景"));
    int apiPages = 0;
    for (const auto& r : site.Requests())
        apiPages += r.path.rfind("/today/api/", 0) == 0 ? 1 : 0;
    EXPECT_EQ(apiPages, 2);

    const tarvo::demo::TodayAlbum& album = albums[1];
    Download(tarvo::demo::kTodayAccount, album.slug);
    // The title is UTF-8 in a plain string. Going through u8string makes the path read it as
    // UTF-8, whatever the narrow encoding of the platform is.
    const fs::path folder = save() / tarvo::demo::kTodayAccount /
                            fs::path(std::u8string(album.titleUtf8.begin(), album.titleUtf8.end()));
    std::vector<std::string> names;
    for (int k = 0; k < album.pictures; ++k) {
        const std::string name = "a_" + std::to_string(k) + tarvo::demo::TodayPictureExtension(k);
        names.push_back(name);
        // Comparing the bytes shows which srcset candidate was fetched, since a narrower one would
        // be saved under the same name.
        EXPECT_EQ(tarvo::ReadFileBytes(folder / name),
                  std::optional<std::string>(tarvo::demo::TodayPictureBytes(album.slug, k)))
            << name;
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(Files(folder), names) << Log().toStdString();
    EXPECT_EQ(f.StatusText(), QStringLiteral("處理完成.")) << Log().toStdString();
    EXPECT_TRUE(tarvo::AlbumLineHasAlbum(f.State().History().AlbumLine(tarvo::demo::kTodayAccount),
                                         album.slug));
    EXPECT_TRUE(Log().contains(QStringLiteral("redirect 1: ")));
}
