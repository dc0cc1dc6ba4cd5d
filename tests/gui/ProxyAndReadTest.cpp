// The proxy buttons and the album list read's refusals.

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

#include "support/GuiFixture.h"
#include "support/ListRows.h"
#include "support/TestServer.h"

namespace fs = std::filesystem;
using tarvo::test::GuiTest;
using tarvo::test::ReadFile;
using tarvo::test::RowCount;
using tarvo::test::WriteFile;

namespace {

// The memo's last line. An empty document still has one empty block, so the result is then an
// empty string.
QString LastLogLine(QPlainTextEdit* memo) {
    return memo->document()->lastBlock().text();
}

}  // namespace

TEST_F(GuiTest, ProxyButtonsApplyRememberRemoveAndReset) {
    TTarvoForm& f = Open();
    auto* box = Find<QComboBox>("ComboBoxProxy");
    auto* memo = Find<QPlainTextEdit>("Memo1");

    // The same address is applied twice to show that the remembered list takes it once.
    for (int i = 0; i < 2; ++i) {
        box->setEditText(QStringLiteral("10.0.0.1:8080"));
        Find<QToolButton>("BitBtnApply")->click();
    }
    EXPECT_EQ(LastLogLine(memo), QStringLiteral("代理伺服器設定已套用：10.0.0.1:8080"));
    EXPECT_EQ(box->count(), 1);
    EXPECT_EQ(f.State().Proxy().Get().host, "10.0.0.1");
    EXPECT_EQ(f.State().Proxy().Get().port, 8080);

    // No ":" is ignored by apply but remembered by add.
    const int lines = memo->document()->blockCount();
    box->setEditText(QStringLiteral("justahost"));
    Find<QToolButton>("BitBtnApply")->click();
    // An unchanged block count means that nothing was logged, so the address without a colon was
    // passed over silently.
    EXPECT_EQ(memo->document()->blockCount(), lines);
    // Add takes any text as it stands, even one that apply ignores, but a repeated add leaves the
    // list at two entries: the address and "justahost".
    Find<QToolButton>("BitBtnAdd")->click();
    Find<QToolButton>("BitBtnAdd")->click();
    EXPECT_EQ(box->count(), 2);
    EXPECT_EQ(f.State().Proxy().Get().host, "10.0.0.1");

    // A port that is not a number: the error box, nothing changes.
    box->setEditText(QStringLiteral("10.0.0.2:abc"));
    Find<QToolButton>("BitBtnApply")->click();
    // The bad port is caught before anything is stored: host and port stay as they were, and the
    // text does not enter the list.
    ASSERT_EQ(prompts.errors.size(), 1u);
    EXPECT_EQ(f.State().Proxy().Get().port, 8080);
    EXPECT_EQ(box->count(), 2);

    // Removing the active item leaves the proxy in use.
    box->setEditText(QStringLiteral("10.0.0.1:8080"));
    // Delete acts on the text in the edit field and then clears it. The list and the proxy in use
    // are separate, so requests would still go through the removed address.
    Find<QToolButton>("BitBtnDel")->click();
    EXPECT_EQ(box->count(), 1);
    EXPECT_EQ(box->currentText(), QString());
    EXPECT_TRUE(f.State().Proxy().Get().InUse());

    // Reset is the reverse of delete: it stops the use of the proxy but leaves the remembered list
    // alone.
    Find<QToolButton>("BitBtnRest")->click();
    EXPECT_FALSE(f.State().Proxy().Get().InUse());
    EXPECT_EQ(LastLogLine(memo), QStringLiteral("設定已重置，不使用代理伺服器。"));
    EXPECT_EQ(box->count(), 1);

    // An empty host passes the colon and port checks, so it is logged and remembered like another
    // address, yet the proxy does not count as in use.
    box->setEditText(QStringLiteral(":8080"));
    Find<QToolButton>("BitBtnApply")->click();
    EXPECT_EQ(LastLogLine(memo), QStringLiteral("代理伺服器設定已套用：:8080"));
    EXPECT_FALSE(f.State().Proxy().Get().InUse());

    ASSERT_TRUE(f.RequestClose());
    EXPECT_EQ(ReadFile(start() / "proxylist.kx"), "justahost\r\n:8080\r\n");
}

TEST_F(GuiTest, ListReadRefusesAnEmptyRequiredPattern) {
    // Written before Open so that the form starts with this plugin description. The key re_book is
    // present but has no value, which the read must report instead of matching with an empty
    // pattern.
    WriteFile(program() / "plugin.ini", "[MAIN]\r\nTYPE=s\r\n[s]\r\nre_book=\r\n");
    Open();
    Find<QLineEdit>("Edit1")->setText(QStringLiteral("abc"));
    Find<QToolButton>("SpeedButton4")->click();
    EXPECT_EQ(LastLogLine(Find<QPlainTextEdit>("Memo1")),
              QStringLiteral("錯誤：regex屬性值不得為空白!"));
}

TEST_F(GuiTest, ListReadWithoutAccountShowsTheNotice) {
    TTarvoForm& f = Open();
    f.show();
    // One row is put in first; otherwise the later check for zero rows would hold even if the
    // refused read left the list alone.
    f.SetAlbumRows({{"A", "1", "2", "", 0}});
    Find<QLineEdit>("Edit1")->setText(QString());
    auto* memo = Find<QPlainTextEdit>("MemoMessage");
    QString notice;
    // The notice is gone again by the time the click returns, so its text is caught as it changes.
    // Empty texts are skipped because clearing the box would otherwise overwrite the captured one.
    QObject::connect(memo, &QPlainTextEdit::textChanged, [&] {
        if (!memo->toPlainText().isEmpty())
            notice = memo->toPlainText();
    });
    Find<QToolButton>("SpeedButton4")->click();
    EXPECT_EQ(notice, QStringLiteral("請先輸入相簿帳號."));
    EXPECT_EQ(RowCount(Find<QTreeView>("ListView1")), 0);
    // The refusal is told by the notice alone; the log stays empty.
    EXPECT_EQ(Find<QPlainTextEdit>("Memo1")->toPlainText(), QString());
}

TEST_F(GuiTest, ASecondReadAndADownloadStartAreRefusedWhileAReadRuns) {
    tarvo::test::TestServer site;
    site.Set("/u/abc", tarvo::test::TestServer::Page{"pages=1\n", 200, {}, 600});
    site.Set("/list/abc/1", "b=5 b=6\n");
    // The read takes two steps: Url with %id% replaced by "abc" yields the page count, then
    // Url_strPage is fetched per page. With "pages=1" that is the single address /list/abc/1.
    WriteFile(program() / "plugin.ini",
              "[MAIN]\r\nTYPE=s\r\n[s]\r\nUrl=" + site.Url("/u/%id%") +
                  "\r\nEncode=big5\r\nre_page=pages=(\\d+)\r\nUrl_strPage=" +
                  site.Url("/list/%id%/%page%") + "\r\nre_book=b=(\\d+)\r\n");
    TTarvoForm& f = Open();
    f.show();
    Find<QLineEdit>("Edit1")->setText(QStringLiteral("abc"));
    QString statusDuringSecondRead;
    QString statusDuringStart;
    bool paintedMeanwhile = false;
    // Posted before the click: it runs inside the read's local event loop.
    QTimer::singleShot(0, [&] {
        paintedMeanwhile = f.State().ListReadRunning();
        Find<QToolButton>("SpeedButton4")->click();
        statusDuringSecondRead = f.StatusText();
        // Both refusals use the same text, so the status is emptied in between; otherwise the
        // second check could pass on the message of the first.
        f.SetStatusText(QString());
        Find<QToolButton>("SpeedButton1")->click();
        statusDuringStart = f.StatusText();
    });
    Find<QToolButton>("SpeedButton4")->click();
    EXPECT_TRUE(paintedMeanwhile);
    EXPECT_EQ(statusDuringSecondRead, QStringLiteral("相簿列表讀取中，請稍候...."));
    EXPECT_EQ(statusDuringStart, QStringLiteral("相簿列表讀取中，請稍候...."));
    // The pattern b=(\d+) matches "b=5" and "b=6", hence two rows. The first read finished
    // normally despite the two refused commands.
    EXPECT_EQ(RowCount(Find<QTreeView>("ListView1")), 2);
    EXPECT_EQ(f.StatusText(), QStringLiteral("相簿列表完成."));
    // One request for the page count and one for the list page: the refused second read sent
    // nothing.
    EXPECT_EQ(site.Requests().size(), 2u);
}

TEST_F(GuiTest, ForceCloseDuringAListReadEndsAtOnceAndSavesNothing) {
    tarvo::test::TestServer site;
    site.Set("/u/abc", tarvo::test::TestServer::Page{"pages=1\n", 200, {}, 1500});
    WriteFile(program() / "plugin.ini", "[MAIN]\r\nTYPE=s\r\n[s]\r\nUrl=" + site.Url("/u/%id%") +
                                            "\r\nre_page=pages=(\\d+)\r\nUrl_strPage=" +
                                            site.Url("/list/%id%/%page%") + "\r\n");
    TTarvoForm& f = Open();
    f.show();
    Find<QLineEdit>("Edit1")->setText(QStringLiteral("abc"));
    bool readRunning = false;
    int exitsDuringTheRead = 0;
    // Runs inside the event loop of the read that the click below starts, so the close arrives
    // while the read is under way.
    QTimer::singleShot(0, [&] {
        readRunning = f.State().ListReadRunning();
        Find<QAction>("NForceClose")->trigger();
        // The counter is copied here, before the read returns, to prove that the exit did not wait
        // for the read to end.
        exitsDuringTheRead = forcedExits;
    });
    Find<QToolButton>("SpeedButton4")->click();
    EXPECT_TRUE(readRunning);
    EXPECT_EQ(exitsDuringTheRead, 1);
    // An ordinary close writes the remembered lists and the cache; a forced one must leave both
    // untouched.
    EXPECT_FALSE(fs::exists(start() / "urllist.kx"));
    EXPECT_EQ(ReadFile(start() / "data" / "albumList" / "s.kx"), "");
}

TEST_F(GuiTest, TitlesThatAreNoBig5KeepTheirBytesInTheListTheQueueAndTheCache) {
    tarvo::test::TestServer site;
    const std::string odd = "\x80\xff\xa4\xa4";  // two bytes of no character, then "中"
    site.Set("/u/abc", "pages=1\n");
    // The title pattern takes every byte up to the semicolon, so the test bytes reach the title
    // without being cut.
    site.Set("/list/abc/1", "b=5 t=" + odd + "; p=3\n");
    WriteFile(program() / "plugin.ini",
              "[MAIN]\r\nTYPE=s\r\n[s]\r\nUrl=" + site.Url("/u/%id%") +
                  "\r\nEncode=big5\r\nre_page=pages=(\\d+)\r\nUrl_strPage=" +
                  site.Url("/list/%id%/%page%") +
                  "\r\nre_book=b=(\\d+)\r\nre_title=t=([^;]+);\r\nre_pics=p=(\\d+)\r\n");
    TTarvoForm& f = Open();
    f.show();
    Find<QLineEdit>("Edit1")->setText(QStringLiteral("abc"));
    Find<QToolButton>("SpeedButton4")->click();
    // Stops the test here if the row is missing, since the next line reads row 0.
    ASSERT_EQ(f.State().Albums().Size(), 1u);
    EXPECT_EQ(f.State().Albums().Row(0).title, odd);
    EXPECT_EQ(ReadFile(start() / "data" / "albumList" / "s.kx"), "");  // written at the close
    // The cache in memory already has the entry after the read, even though the file does not. Its
    // title must be compared as bytes: a trip through Unicode and back could replace the first
    // two.
    EXPECT_EQ(f.State().AlbumCache().Find("abc")->front().title, odd);
    // Puts the whole album list into the queue, the third place where the title's bytes could be
    // changed.
    Find<QAction>("N18")->trigger();
    ASSERT_EQ(f.State().Queue().Size(), 1u);
    EXPECT_EQ(f.State().Queue().Head().title, odd);
    ASSERT_TRUE(f.RequestClose());
    EXPECT_NE(ReadFile(start() / "data" / "albumList" / "s.kx").find(odd), std::string::npos);
}
