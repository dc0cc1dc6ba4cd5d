// The favorites export and import commands of the tools menu.

#include <QAction>
#include <QApplication>
#include <QTabWidget>

#include "favorites/ui/ThumbForm.h"
#include "support/GuiFixture.h"
#include "ui/QtText.h"

namespace fs = std::filesystem;
using tarvo::ThumbTabKind;
using tarvo::test::GuiTest;
using tarvo::test::ReadFile;
using tarvo::test::WriteFile;

namespace {

// Big5 texts: 旅行, " 的相簿".
const std::string kTrip = "\xae\xc8\xa6\xe6";
const std::string kAlbum = " \xaa\xba\xac\xdb\xc3\xaf";

// Fixture with a destination folder apart from start(), so a file written to the wrong place shows
// up, and with tabs that tell exported folders from an account tab.
class FavoritesExportTest : public GuiTest {
  protected:
    void SetUp() override {
        GuiTest::SetUp();
        // The HTML export test compares its output with this copy of the template, so it must
        // exist before the export runs.
        WriteFile(program() / "res" / "template_favlist.html",
                  ReadFile(fs::path(TARVO_SOURCE_DIR) / "res" / "template_favlist.html"));
        fs::create_directories(chosen());
    }
    fs::path chosen() const { return root.path() / "chosen"; }
    // Seeds one account tab, folder A with two entries and an empty folder B, which covers what an
    // export must skip, list and still name.
    TTarvoForm& OpenSeeded() {
        TTarvoForm& f = Open();
        auto& tabs = f.State().Thumbs();
        tabs.AddAccountTab("acc");
        tabs.AddFavoritesTab("A");
        // back() is the tab added just above, so this must come before B is added. The index is -1
        // because no pictures are added with the entries.
        tabs.Tabs().back().entries = {{"x" + kAlbum, "x", -1}, {"y" + kAlbum, "y", -1}};
        tabs.AddFavoritesTab("B");
        // The tabs were changed directly in the state, so the manager is told to show them before
        // Captions() reads its widget.
        Manager()->ShowTabs();
        return f;
    }
    // Reads the tab widget rather than the state, so the tests check what is displayed.
    QStringList Captions() {
        auto* pages = Manager()->findChild<QTabWidget*>(QStringLiteral("PageControl1"));
        QStringList captions;
        for (int i = 0; i < pages->count(); ++i)
            captions << pages->tabText(i);
        return captions;
    }
    void Trigger(const char* name) { Find<QAction>(name)->trigger(); }
};

TEST_F(FavoritesExportTest, EachExportWritesItsFileIntoTheChosenFolder) {
    TTarvoForm& f = OpenSeeded();
    prompts.folderAnswer = QString::fromStdString(chosen().string());
    Trigger("NExportData");
    EXPECT_TRUE(f.State().Thumbs().FavoritesLoaded());
    // The account tab acc is left out, each entry is a line of account, two semicolons and
    // caption, and the empty folder B still gets its header.
    EXPECT_EQ(ReadFile(chosen() / "favlist.data"),
              "[A]\r\n/x;;x" + kAlbum + "\r\n/y;;y" + kAlbum + "\r\n[B]\r\n");
    // The status line names the file written.
    const auto said = [&](const char* file) {
        return QStringLiteral("已匯出：") + tarvo::PathToQString(chosen() / file);
    };
    EXPECT_EQ(f.StatusText(), said("favlist.data"));

    // The current site's Url (beta: http://b.example/%id%) gives the addresses.
    Trigger("NExportText");
    const std::string text = ReadFile(chosen() / "favlist.txt");
    // The %id% in the site's Url becomes the account x, and ten spaces separate the address from
    // the caption.
    EXPECT_NE(text.find("http://b.example/x" + std::string(10, ' ') + "x" + kAlbum + "\r\n"),
              std::string::npos);
    EXPECT_EQ(f.StatusText(), said("favlist.txt"));

    Trigger("NExportHtml");
    const std::string html = ReadFile(chosen() / "favlist.html");
    const std::string head = ReadFile(program() / "res" / "template_favlist.html");
    // The template is copied unchanged to the front of the page, with the entries after it.
    EXPECT_EQ(html.substr(0, head.size()), head);
    EXPECT_NE(html.find("href=\"http://b.example/y\""), std::string::npos);
    // The closing lines are 18 characters long: 7 + 2 for the body tag and 7 + 2 for the html tag.
    EXPECT_EQ(html.substr(html.size() - 18), "</body>\r\n</html>\r\n");
    EXPECT_EQ(f.StatusText(), said("favlist.html"));

    // The chooser is asked once per export, so an earlier answer is not reused.
    EXPECT_EQ(prompts.folderPrompts, std::vector<QString>(3, QStringLiteral("請選擇存檔資料夾:")));
    EXPECT_TRUE(prompts.errors.empty());
    EXPECT_FALSE(fs::exists(start() / "favlist.data"));
}

TEST_F(FavoritesExportTest, CancellingTheChooserOrTheQuestionChangesNothing) {
    TTarvoForm& f = OpenSeeded();
    // An empty optional stands for a cancelled chooser, unlike a folder answer that is set.
    prompts.folderAnswer.reset();
    for (const char* name : {"NExportData", "NExportText", "NExportHtml", "NImportData"})
        Trigger(name);
    EXPECT_EQ(prompts.folderPrompts.size(), 4u);
    EXPECT_FALSE(f.State().FavlistColumn().Reference());
    for (const char* file : {"favlist.data", "favlist.txt", "favlist.html"})
        EXPECT_FALSE(fs::exists(start() / file) || fs::exists(chosen() / file)) << file;

    // Import asks its question before the chooser, so a refusal leaves the prompt count at 4. The
    // file on disk holds a new folder C, which would appear in the captions if the refusal were
    // ignored.
    prompts.askAnswer = false;
    prompts.folderAnswer = QString::fromStdString(chosen().string());
    WriteFile(chosen() / "favlist.data", "[C]\r\n");
    Trigger("NImportData");
    EXPECT_EQ(prompts.folderPrompts.size(), 4u);
    EXPECT_EQ(Captions(), (QStringList{"acc", "A", "B"}));
}

TEST_F(FavoritesExportTest, ImportAsksThenAddsTheFoldersWhoseNamesAreFree) {
    TTarvoForm& f = OpenSeeded();
    prompts.folderAnswer = QString::fromStdString(chosen().string());
    // No favlist.data exists yet, so this run gives two messages: the question, then the notice
    // that the file is missing.
    Trigger("NImportData");
    ASSERT_EQ(prompts.messages.size(), 2u);
    EXPECT_EQ(prompts.messages[0].caption, QStringLiteral("提示"));
    EXPECT_EQ(prompts.messages[0].text, QStringLiteral("是否確定要匯入？(會忽略同名資料夾)"));
    EXPECT_EQ(prompts.messages[1].text, QStringLiteral("檔案不存在 favlist.data"));
    EXPECT_EQ(prompts.folderPrompts.back(), QStringLiteral("請選擇檔案所在資料夾:"));

    // Folder A is already open, so its entry q must be ignored, while the second folder is new.
    // The last line has two separators to test where it is split.
    WriteFile(chosen() / "favlist.data", "[A]\r\n/q;;q\r\n[" + kTrip + "]\r\n/demo01;;demo01" +
                                             kAlbum + "\r\n/demo;;a;;b\r\n");
    Trigger("NImportData");
    EXPECT_EQ(Captions(), (QStringList{"acc", "A", "B", QStringLiteral("旅行")}));
    const auto& tabs = f.State().Thumbs().Tabs();
    EXPECT_EQ(tabs[1].entries.size(), 2u);  // the open tab A is left as it was
    const auto& trip = tabs.back();
    EXPECT_EQ(trip.kind, ThumbTabKind::Favorites);
    ASSERT_EQ(trip.entries.size(), 2u);
    // The file puts the account first, ThumbEntry the caption. Indexes follow the order in the
    // file, 0 then 1, matching the two pictures.
    EXPECT_EQ(trip.entries[0], (tarvo::ThumbEntry{"demo01" + kAlbum, "demo01", 0}));
    // Only the first pair of semicolons splits the line, so "/demo;;a;;b" gives account demo and
    // caption "a;;b".
    EXPECT_EQ(trip.entries[1], (tarvo::ThumbEntry{"a;;b", "demo", 1}));
    EXPECT_EQ(trip.pictures.size(), 2u);
    EXPECT_TRUE(prompts.errors.empty());
}

}  // namespace
