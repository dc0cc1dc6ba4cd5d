/*
 * Runs the program's update check against the demo update site and compares the messages, the
 * status text, the log and the files in the start folder. Each test first writes the update
 * addresses to Tarvo.ini, then RunCheck opens the window and triggers the menu entry, so the
 * settings have to be in place before it. The folder names in those addresses choose the outcome:
 * which version text is served and whether the archive can be fetched. The fixture's prompts
 * record each message and supply the answer to the download question.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>

#include "support/DemoGuiFixture.h"
#include "tools/demo-site/UpdateSite.h"
#include "ui/QtText.h"

namespace tarvo::test {
namespace {

class UpdateCheckTest : public DemoGuiTest {
  protected:
    // The update addresses in the program's Tarvo.ini: the version text `version` of the demo
    // update site, and the archive folder `archiveFolder` under its /update/.
    void WriteUpdateSettings(const std::string& version, const std::string& archiveFolder) {
        const std::string base = site.BaseUrl() + "/update/";
        // Replaces the whole file, so no other setting is present. For 0.8.6 and files the version
        // text is /update/0.8.6/ver.txt and the archive folder /update/files/; the final slash is
        // needed because the archive's name follows it.
        WriteFile(program() / "Tarvo.ini",
                  "[MAIN]\r\nUpdateVersionUrl=" + base + version +
                      "/ver.txt\r\nUpdateInfoUrl=" + base + "info.txt\r\nUpdateBackupUrl=" + base +
                      "bak.txt\r\nUpdateArchiveUrl=" + base + archiveFolder + "/\r\n");
    }

    void RunCheck() {
        Open();
        // Drops messages from the start, so that the tests see only those of the check. Errors are
        // kept, and one raised while opening would count too.
        prompts.messages.clear();
        Find<QAction>("N19")->trigger();
    }

    QStringList LogLines() const {
        // An empty log gives one empty line, not an empty list.
        return Find<QPlainTextEdit>("Memo1")->toPlainText().split(QLatin1Char('\n'));
    }

    static QStringList Lines(const std::vector<std::string>& utf8) {
        QStringList lines;
        for (const std::string& line : utf8)
            lines << QString::fromStdString(line);
        return lines;
    }

    std::vector<QString> MessageTexts() const {
        std::vector<QString> texts;
        for (const auto& m : prompts.messages)
            texts.push_back(m.text);
        // Returned in the order shown, so a single comparison covers the number, the order and the
        // wording.
        return texts;
    }
};

TEST_F(UpdateCheckTest, SameOrOlderVersionsOnlyAnswer) {
    struct Case {
        const char* version;
        const char* answer;
    };
    // The running version is 0.8.5.e. Only the identical text is answered as the latest; 0.8.5 and
    // 0.9 both get the dots and no download question, unlike 0.8.6 below.
    const Case cases[] = {
        {"0.8.5.e", "已是最新版本。  "}, {"0.8.5", "。。。。"}, {"0.9", "。。。。"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        WriteUpdateSettings(c.version, "files");
        RunCheck();
        EXPECT_EQ(MessageTexts(), std::vector<QString>{QString::fromUtf8(c.answer)});
        EXPECT_EQ(form->StatusText(), QStringLiteral("最新版本:") + QString::fromLatin1(c.version));
        EXPECT_TRUE(prompts.errors.empty());
        // The next round writes a new Tarvo.ini, which takes a new window to be read.
        form.reset();
    }
    EXPECT_FALSE(std::filesystem::exists(start() / "Tarvo.0.8.5.rar"));
}

TEST_F(UpdateCheckTest, NewerVersionShowsNewsAndYesSavesTheArchive) {
    WriteUpdateSettings("0.8.6", "files");
    // A user's own info.txt in the start folder is neither read nor removed.
    WriteFile(start() / "info.txt", "mine");
    prompts.askAnswer = true;
    RunCheck();
    // The streamed text is evaluated only when the assertion fails, so front() is not called on an
    // empty list.
    ASSERT_TRUE(prompts.errors.empty()) << prompts.errors.front().toStdString();
    EXPECT_EQ(MessageTexts(), (std::vector<QString>{QStringLiteral("找到新版本！！  "),
                                                    QStringLiteral("是否要下載最新版本？")}));
    // The question is recorded among the messages as well, as the second one.
    EXPECT_EQ(prompts.messages[1].caption, QStringLiteral("版本更新"));
    EXPECT_EQ(Find<QLabel>("Label1")->text(), QStringLiteral("找到新版本."));
    // The news, then the line that says where the archive went.
    EXPECT_EQ(LogLines(),
              Lines(demo::UpdateNewsLinesUtf8())
                  << QStringLiteral("新版本已存到：") + PathToQString(start() / "Tarvo.0.8.6.rar"));
    EXPECT_EQ(form->StatusText(), QStringLiteral("下載完成。"));
    EXPECT_EQ(ReadFile(start() / "Tarvo.0.8.6.rar"), demo::UpdateArchiveBytes());
    EXPECT_EQ(ReadFile(start() / "info.txt"), "mine");
    EXPECT_FALSE(Find<QProgressBar>("ProgressBar1")->isVisible());
}

TEST_F(UpdateCheckTest, NoLeavesTheArchiveUnasked) {
    WriteUpdateSettings("0.8.6", "files");
    prompts.askAnswer = false;
    RunCheck();
    EXPECT_EQ(LogLines(), Lines(demo::UpdateNewsLinesUtf8()));
    EXPECT_FALSE(std::filesystem::exists(start() / "Tarvo.0.8.6.rar"));
    // The last request was not for an archive, so a No stops the download itself and does not just
    // discard its result.
    EXPECT_FALSE(site.Requests().back().path.ends_with(".rar"));
}

TEST_F(UpdateCheckTest, FailedArchiveShowsFailureAndTheFallbackText) {
    // The site has no archive under this folder. The failure goes to the status text and the
    // fallback lines take the place of the news in the log; it does not raise an error prompt.
    WriteUpdateSettings("0.8.6", "missing");
    RunCheck();
    EXPECT_TRUE(prompts.errors.empty());
    EXPECT_EQ(form->StatusText(), QStringLiteral("下載失敗。"));
    EXPECT_EQ(LogLines(), Lines(demo::UpdateFallbackLinesUtf8()));
    EXPECT_FALSE(std::filesystem::exists(start() / "Tarvo.0.8.6.rar"));
}

TEST_F(UpdateCheckTest, AnArchiveThatCannotBeWrittenIsAFailedDownload) {
    WriteUpdateSettings("0.8.6", "files");
    // A folder of the archive's name stands in the way of the file.
    std::filesystem::create_directories(start() / "Tarvo.0.8.6.rar");
    RunCheck();
    EXPECT_TRUE(prompts.errors.empty());
    EXPECT_EQ(form->StatusText(), QStringLiteral("下載失敗。"));
    EXPECT_EQ(LogLines(), Lines(demo::UpdateFallbackLinesUtf8()));
    EXPECT_TRUE(Find<QProgressBar>("ProgressBar1")->isHidden());
    EXPECT_TRUE(std::filesystem::is_directory(start() / "Tarvo.0.8.6.rar"));
    // The folder is still there and empty, so the failed save neither replaced it nor left a
    // partial file inside.
    EXPECT_TRUE(std::filesystem::is_empty(start() / "Tarvo.0.8.6.rar"));
}

TEST_F(UpdateCheckTest, VersionTextWithALineEndIsAConversionError) {
    WriteUpdateSettings("lineend", "files");
    RunCheck();
    ASSERT_EQ(prompts.errors.size(), 1u);
    EXPECT_TRUE(prompts.messages.empty());
    // Compared by its beginning only, because the line end follows the number. The status is set
    // before the conversion fails, and no question is asked after it.
    EXPECT_TRUE(form->StatusText().startsWith(QStringLiteral("最新版本:0.8.6")));
}

TEST_F(UpdateCheckTest, NoAddressSetSaysSoAndAsksNothing) {
    WriteFile(program() / "Tarvo.ini", "[MAIN]\r\n");
    RunCheck();
    EXPECT_EQ(form->StatusText(), QStringLiteral("未設定版本更新網址。"));
    EXPECT_TRUE(prompts.messages.empty());
    EXPECT_TRUE(prompts.errors.empty());
    // With no address the check ends before it contacts the site.
    EXPECT_EQ(site.RequestCount(), 0);
}

}  // namespace
}  // namespace tarvo::test
