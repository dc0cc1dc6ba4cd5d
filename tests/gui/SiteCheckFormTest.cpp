// The section check window of the tools menu: opened on the active section, a saved page or a
// fetched one checked, keys edited with the report following at once, the section saved into
// plugin.ini with nothing else of the file changed, and a finding leading to its line.

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTreeWidget>
#include <future>
#include <optional>

#include "base/TextDecoding.h"
#include "sitecheck/ui/PagePane.h"
#include "sitecheck/ui/ProposerPane.h"
#include "sitecheck/ui/SiteCheckForm.h"
#include "support/GuiFixture.h"
#include "support/TestServer.h"
#include "ui/QtText.h"

namespace tarvo::test {
namespace {

namespace fs = std::filesystem;

// Mixed line ends, comments, blank lines and a section of the same keys beside the active one.
const std::string kIni =
    "; sites written by hand\r\n"
    "[MAIN]\r\n"
    "TYPE=demo\r\n"
    "\r\n"
    "[other]\n"
    "Url=http://other.example/%id%\n"
    "re_book=book=(\\d+)\n"
    "[demo]\r\n"
    "Url=http://demo.example/%id%/list\r\n"
    "Referer=http://demo.example/\r\n"
    "Encode=big5\r\n"
    "re_book=book=(\\d+)\r\n"
    "re_title=title=(\\w+)\r\n"
    "; the pictures\r\n"
    "Left_str_imgDl=\"<img src=\"\"\r\n"
    "Right_str_imgDl=\">\r\n"
    "\r\n"
    "[last]\r\n"
    "Url=http://last.example/";

// Four links and two pictures. The fourth line writes page= where the two before it write book=,
// so the section's re_book takes 11 and 22 while re_title takes a title from all three. Tests
// widen the pattern to reach 33.
const std::string kPage =
    "<html>\r\n"
    "<a book=11 title=first>\r\n"
    "<a book=22 title=second>\r\n"
    "<a page=33 title=third>\r\n"
    "<img src=\"http://pics.example/1.jpg\">\r\n"
    "<img src=\"http://pics.example/2.jpg\">\r\n";

class SiteCheckFormTest : public GuiTest {
  protected:
    // Writes only the default files and opens nothing. A test that needs other contents can
    // therefore overwrite plugin.ini or list.html before it calls OpenWindow.
    void SetUp() override {
        GuiTest::SetUp();
        WriteFile(program() / "plugin.ini", kIni);
        WriteFile(root.path() / "saved" / "list.html", kPage);
    }

    TSiteCheckForm& OpenWindow() {
        Open();
        form->SetAccountText("someone");
        Find<QAction>("NSiteCheck")->trigger();
        auto* window = qobject_cast<TSiteCheckForm*>(TopLevelWindow("SiteCheckForm"));
        EXPECT_NE(window, nullptr);
        return *window;
    }
    template <typename T>
    static T* In(QWidget& window, const char* name) {
        T* w = window.findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    void LoadSavedPage(TSiteCheckForm& window) {
        prompts.fileAnswer = PathToQString(root.path() / "saved" / "list.html");
        In<QPushButton>(window, "Button2")->click();
    }
    static QTreeWidgetItem* KeyRow(TSiteCheckForm& window, const QString& key) {
        auto* keys = In<QTreeWidget>(window, "ListView2");
        for (int i = 0; i < keys->topLevelItemCount(); ++i) {
            if (keys->topLevelItem(i)->text(0) == key)
                return keys->topLevelItem(i);
        }
        ADD_FAILURE() << key.toStdString();
        return nullptr;
    }
    // Types a value into the key's value cell as the cell's editor hands it over.
    static void TypeValue(TSiteCheckForm& window, const QString& key, const QString& value) {
        KeyRow(window, key)->setText(1, value);
        QCoreApplication::processEvents();
    }
    // The results rows of one kind, by their second column.
    static QStringList Results(TSiteCheckForm& window, const QString& kind) {
        auto* rows = In<QTreeWidget>(window, "ListView3");
        QStringList out;
        for (int i = 0; i < rows->topLevelItemCount(); ++i) {
            if (rows->topLevelItem(i)->text(0) == kind)
                out << rows->topLevelItem(i)->text(1);
        }
        return out;
    }
    static QStringList Marked(TSiteCheckForm& window) {
        QStringList out;
        const QTextDocument* page = In<QPlainTextEdit>(window, "Memo1")->document();
        for (QTextBlock block = page->begin(); block.isValid(); block = block.next()) {
            for (const QTextLayout::FormatRange& mark : block.layout()->formats()) {
                if (mark.format.background().style() != Qt::NoBrush)
                    out << block.text().mid(mark.start, mark.length);
            }
        }
        return out;
    }
    std::string IniOnDisk() const { return ReadFile(program() / "plugin.ini"); }
    // The active section's list page is the server's "/list/someone", kPage.
    void ListOn(TestServer& site) {
        std::string ini = kIni;
        ini.replace(ini.find("http://demo.example/%id%/list"), 29, site.Url("/list/%id%"));
        WriteFile(program() / "plugin.ini", ini);
        site.Set("/list/someone", kPage);
    }
};

TEST_F(SiteCheckFormTest, OpensFromTheToolsMenuOnTheActiveSection) {
    TSiteCheckForm& window = OpenWindow();
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.Section(), "demo");
    EXPECT_TRUE(window.windowTitle().contains(QStringLiteral("[demo]")));
    EXPECT_EQ(In<QLineEdit>(window, "Edit1")->text(), QStringLiteral("someone"));
    EXPECT_EQ(In<QLineEdit>(window, "Edit2")->text(), QStringLiteral("1"));

    // Every key, as read and as expanded for the account, with its line in the file.
    EXPECT_EQ(In<QTreeWidget>(window, "ListView2")->topLevelItemCount(), 38);
    // The demo section writes seven keys itself, so most of the 38 rows stand for keys it leaves
    // out. Url is the row where the read and the expanded value differ: %id% becomes the account.
    QTreeWidgetItem* url = KeyRow(window, QStringLiteral("Url"));
    EXPECT_EQ(url->text(1), QStringLiteral("http://demo.example/%id%/list"));
    EXPECT_EQ(url->text(2), QStringLiteral("http://demo.example/someone/list"));
    EXPECT_EQ(url->text(3), QStringLiteral("9"));
    // The file holds this value inside an extra pair of quotes. Only the outer pair is dropped on
    // reading, so the quote that belongs to the HTML stays at the end.
    EXPECT_EQ(KeyRow(window, QStringLiteral("Left_str_imgDl"))->text(1),
              QStringLiteral("<img src=\""));
    // The section does not write re_page, so the line column shows the word for default instead of
    // a number.
    EXPECT_EQ(KeyRow(window, QStringLiteral("re_page"))->text(3), QStringLiteral("預設"));

    // The section's own pages are offered to fetch.
    auto* addresses = In<QComboBox>(window, "ComboBox1");
    // findText gives -1 when there is no such entry, so any index from 0 up means the expanded
    // address is offered.
    EXPECT_GE(addresses->findText(QStringLiteral("http://demo.example/someone/list")), 0);

    // The section's lines of the file, numbered as in the file.
    EXPECT_TRUE(In<QPlainTextEdit>(window, "Memo3")
                    ->toPlainText()
                    .startsWith(QStringLiteral(" 8  [demo]\n 9  Url=")));
    // A second open shows the same window.
    Find<QAction>("NSiteCheck")->trigger();
    // Comparing addresses shows that the second trigger reused the window and did not build
    // another one.
    EXPECT_EQ(qobject_cast<TSiteCheckForm*>(TopLevelWindow("SiteCheckForm")), &window);
}

TEST_F(SiteCheckFormTest, ASavedPageShowsItsRowsAndTheTakenText) {
    TSiteCheckForm& window = OpenWindow();
    LoadSavedPage(window);
    ASSERT_EQ(prompts.fileFilters.size(), 1u);

    // The link with page=33 is absent because re_book asks for book= before the digits.
    EXPECT_EQ(Results(window, QStringLiteral("相簿")), (QStringList{"11", "22"}));
    // Without Image_Url_filter every address is skipped, as the download walk skips it.
    EXPECT_EQ(
        Results(window, QStringLiteral("圖片")),
        (QStringList{"http://pics.example/1.jpg  (略過)", "http://pics.example/2.jpg  (略過)"}));
    // Each line in Memo1 carries its number and two spaces in front of the page's own text. Marks
    // have to allow for that prefix.
    const QString page = In<QPlainTextEdit>(window, "Memo1")->toPlainText();
    EXPECT_TRUE(page.contains(QStringLiteral("2  <a book=11 title=first>"))) << page.toStdString();
    // The order is that of the page, not of the patterns: a number and its title alternate,
    // "third" stands alone because its link has no book number, and the addresses found between
    // the Left_str_imgDl and Right_str_imgDl texts come last.
    EXPECT_EQ(Marked(window),
              (QStringList{"11", "first", "22", "second", "third", "http://pics.example/1.jpg",
                           "http://pics.example/2.jpg"}));

    // One pattern's text alone.
    auto* only = In<QComboBox>(window, "ComboBox2");
    // The entry is found by its text, so the test does not depend on the order of the patterns in
    // the list.
    only->setCurrentIndex(only->findText(QStringLiteral("re_title")));
    EXPECT_EQ(Marked(window), (QStringList{"first", "second", "third"}));

    // The text report, written when its tab is shown, and anew after an edit.
    EXPECT_TRUE(In<QPlainTextEdit>(window, "Memo2")->toPlainText().isEmpty());
    // Tabs are chosen by index: 0 shows the page, 2 the text report, and 3 the section's lines of
    // the file. Reordering the tabs breaks this test and the one about findings.
    In<QTabWidget>(window, "PageControl1")->setCurrentIndex(2);
    EXPECT_TRUE(
        In<QPlainTextEdit>(window, "Memo2")->toPlainText().contains(QStringLiteral("Page: file ")));
    // With book=(1) the first link still matches, but the group takes only the first digit of 11,
    // and book=22 no longer matches. The marks for all patterns therefore begin with a single "1"
    // further down.
    TypeValue(window, QStringLiteral("re_book"), QStringLiteral("book=(1)"));
    EXPECT_TRUE(In<QPlainTextEdit>(window, "Memo2")
                    ->toPlainText()
                    .contains(QStringLiteral("re_book = \"book=(1)\"")));
    // The page's lines stay as they were; their marks follow the edit.
    EXPECT_EQ(Marked(window), (QStringList{"first", "second", "third"}));
    // Index 0 is the entry for all patterns together, so the changed re_book mark appears beside
    // the others again.
    only->setCurrentIndex(0);
    EXPECT_EQ(Marked(window),
              (QStringList{"1", "first", "second", "third", "http://pics.example/1.jpg",
                           "http://pics.example/2.jpg"}));
}

// A key of today's sites that the section sets is in the key list, and the page shows the lines
// it makes, with the text the patterns take from them.
TEST_F(SiteCheckFormTest, AKeyOfTodaysSitesIsListedAndShapesThePageLines) {
    std::string ini = kIni;
    const std::string after = "re_title=title=(\\w+)\r\n";
    ini.insert(ini.find(after) + after.size(), "Page_split_tags=true\r\n");
    WriteFile(program() / "plugin.ini", ini);
    WriteFile(root.path() / "saved" / "list.html",
              "<html><a book=11 title=first><a book=22 title=second>\r\n");
    TSiteCheckForm& window = OpenWindow();
    LoadSavedPage(window);

    EXPECT_EQ(In<QTreeWidget>(window, "ListView2")->topLevelItemCount(), 39);
    QTreeWidgetItem* split = KeyRow(window, QStringLiteral("Page_split_tags"));
    ASSERT_NE(split, nullptr);
    EXPECT_EQ(split->text(1), QStringLiteral("true"));
    EXPECT_EQ(split->text(3), QStringLiteral("14"));
    EXPECT_EQ(Results(window, QStringLiteral("相簿")), (QStringList{"11", "22"}));
    const QString page = In<QPlainTextEdit>(window, "Memo1")->toPlainText();
    EXPECT_TRUE(page.contains(QStringLiteral("2  <a book=11 title=first>\n3  <a book=22")))
        << page.toStdString();
    EXPECT_EQ(Marked(window), (QStringList{"11", "first", "22", "second"}));
}

TEST_F(SiteCheckFormTest, AnEditedKeyChangesTheRowsAtOnceAndWritesNothing) {
    TSiteCheckForm& window = OpenWindow();
    LoadSavedPage(window);
    auto* save = In<QPushButton>(window, "Button5");
    // Loading a page is not an edit, so there is nothing to save yet.
    EXPECT_FALSE(save->isEnabled());

    // The alternation is in a group that does not capture, so the digits remain the first captured
    // group and 33 joins the albums.
    TypeValue(window, QStringLiteral("re_book"), QStringLiteral("(?:book|page)=(\\d+)"));
    EXPECT_EQ(Results(window, QStringLiteral("相簿")), (QStringList{"11", "22", "33"}));
    // The bold font in the value column marks a key whose value differs from the file.
    EXPECT_TRUE(KeyRow(window, QStringLiteral("re_book"))->font(1).bold());
    EXPECT_TRUE(save->isEnabled());
    EXPECT_TRUE(window.HasEdits());
    EXPECT_EQ(IniOnDisk(), kIni);

    // A key the section does not write is added by typing into it; its line follows the
    // section's last one.
    TypeValue(window, QStringLiteral("Image_Url_filter"), QStringLiteral("/2."));
    EXPECT_EQ(Results(window, QStringLiteral("圖片")),
              (QStringList{"http://pics.example/1.jpg  (略過)", "http://pics.examplejpg"}));
    EXPECT_EQ(KeyRow(window, QStringLiteral("Image_Url_filter"))->text(3), QStringLiteral("17"));

    // 還原 gives the file's value back, 預設值 takes the key out.
    In<QTreeWidget>(window, "ListView2")->setCurrentItem(KeyRow(window, QStringLiteral("re_book")));
    // Button3 and Button4 act on the current row of the key list, so the row is selected before
    // each click.
    In<QPushButton>(window, "Button3")->click();
    EXPECT_EQ(Results(window, QStringLiteral("相簿")), (QStringList{"11", "22"}));
    In<QTreeWidget>(window, "ListView2")->setCurrentItem(KeyRow(window, QStringLiteral("re_book")));
    In<QPushButton>(window, "Button4")->click();
    // Without the key the default applies, and that finds no album on this page. An edit back to
    // the file's value and an edit that removes the key are thus two different states.
    EXPECT_EQ(Results(window, QStringLiteral("相簿")), QStringList{});
    EXPECT_EQ(KeyRow(window, QStringLiteral("re_book"))->text(3), QStringLiteral("預設"));
    EXPECT_EQ(IniOnDisk(), kIni);
}

TEST_F(SiteCheckFormTest, SavingWritesTheSectionOnlyAndTheProgramLoadsIt) {
    TSiteCheckForm& window = OpenWindow();
    LoadSavedPage(window);
    TypeValue(window, QStringLiteral("re_book"), QStringLiteral("(?:book|page)=(\\d+)"));
    TypeValue(window, QStringLiteral("Url_sub"), QStringLiteral("http://demo.example/%id%/%book%"));
    // This value begins with a quote and ends with a space, the two characters that are easily
    // lost when a value is written to the file and read back.
    TypeValue(window, QStringLiteral("Right_str_imgDl"), QStringLiteral("\" "));

    In<QPushButton>(window, "Button5")->click();
    // The expected file is built from kIni by exact replacement, so the comparison covers every
    // byte: the bare line feeds of [other], the comments, and the last line without a line end.
    std::string expected = kIni;
    // The search text includes the carriage return on purpose. [other] holds the same re_book line
    // ending in a bare line feed, so only the one in [demo] matches; its length is 20 with the
    // line end.
    expected.replace(expected.find("re_book=book=(\\d+)\r\n"), 20,
                     "re_book=(?:book|page)=(\\d+)\r\n");
    // The value, a quote and a space, is written with a pair of quotes around it, which keeps the
    // space at the end. Url_sub is new to the section and lands directly after its last key.
    expected.replace(expected.find("Right_str_imgDl=\">\r\n"), 20,
                     "Right_str_imgDl=\"\" \"\r\nUrl_sub=http://demo.example/%id%/%book%\r\n");
    EXPECT_EQ(IniOnDisk(), expected);
    EXPECT_FALSE(window.HasEdits());
    EXPECT_FALSE(In<QPushButton>(window, "Button5")->isEnabled());
    EXPECT_EQ(Results(window, QStringLiteral("相簿")), (QStringList{"11", "22", "33"}));

    // The program reads the saved section: its address hint and its template copy.
    const plugin saved = form->State().Plugin().TemplateCopy();
    EXPECT_EQ(saved.re_book, "(?:book|page)=(\\d+)");
    EXPECT_EQ(saved.Right_str_imgDl, "\" ");
    // The hint is built from the Url_sub just saved, with USER in place of %id% and 7 in place of
    // %book%.
    EXPECT_TRUE(form->AddressHintText().endsWith(QStringLiteral("http://demo.example/USER/7")));
    EXPECT_TRUE(form->StatusText().contains(QStringLiteral("demo")));
}

TEST_F(SiteCheckFormTest, AValueThatCannotBeWrittenIsRefused) {
    TSiteCheckForm& window = OpenWindow();
    // A line feed inside a value would split it over two lines of the file, so EditKey returns
    // false, shows one warning, and leaves the old value in the row.
    EXPECT_FALSE(window.EditKey("Url", std::string("http://a\nb")));
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].caption, QStringLiteral("警告"));
    EXPECT_FALSE(window.HasEdits());
    EXPECT_EQ(KeyRow(window, QStringLiteral("Url"))->text(1),
              QStringLiteral("http://demo.example/%id%/list"));
}

TEST_F(SiteCheckFormTest, ChoosingAFindingShowsItsLine) {
    // A misspelt key (a finding on its line of the file) and titles that do not line up with the
    // numbers (a finding on the page).
    std::string ini = kIni;
    ini.replace(ini.find("; the pictures"), 14, "re_bok=x\r\nre_book=again");
    WriteFile(program() / "plugin.ini", ini);
    WriteFile(root.path() / "saved" / "list.html",
              "<html>\r\n<a book=11>\r\n<a book=22 title=second>\r\n");
    TSiteCheckForm& window = OpenWindow();
    LoadSavedPage(window);

    auto* findings = In<QTreeWidget>(window, "ListView1");
    auto* tabs = In<QTabWidget>(window, "PageControl1");
    QTreeWidgetItem* misspelt = nullptr;
    QTreeWidgetItem* titles = nullptr;
    for (int i = 0; i < findings->topLevelItemCount(); ++i) {
        QTreeWidgetItem* f = findings->topLevelItem(i);
        if (f->text(1) == QStringLiteral("re_bok"))
            misspelt = f;
        if (f->text(1) == QStringLiteral("re_title"))
            titles = f;
    }
    ASSERT_NE(misspelt, nullptr);
    ASSERT_NE(titles, nullptr);

    // Making a finding current is enough to lead to its line; no click or double click is needed.
    findings->setCurrentItem(misspelt);
    EXPECT_EQ(tabs->currentIndex(), 3);
    EXPECT_TRUE(In<QPlainTextEdit>(window, "Memo3")
                    ->textCursor()
                    .selectedText()
                    .contains(QStringLiteral("re_bok=x")));

    // A key written twice: the finding is about the line that is never read, not the page.
    QTreeWidgetItem* twice = nullptr;
    for (int i = 0; i < findings->topLevelItemCount(); ++i) {
        if (findings->topLevelItem(i)->text(1) == QStringLiteral("re_book"))
            twice = findings->topLevelItem(i);
    }
    ASSERT_NE(twice, nullptr);
    // re_book is a real key with a pattern that matches the page, so this case checks that the
    // finding leads to the file tab and to the second line, not to the one in use.
    findings->setCurrentItem(twice);
    EXPECT_EQ(tabs->currentIndex(), 3);
    EXPECT_TRUE(In<QPlainTextEdit>(window, "Memo3")
                    ->textCursor()
                    .selectedText()
                    .contains(QStringLiteral("re_book=again")));

    // The first link has no title while the second has one, so this finding belongs to the page
    // and leads to tab 0.
    findings->setCurrentItem(titles);
    EXPECT_EQ(tabs->currentIndex(), 0);
    const QTextCursor at = In<QPlainTextEdit>(window, "Memo1")->textCursor();
    EXPECT_EQ(at.blockNumber(), 2);  // the first line re_title took something from
    // Block numbers count from 0, so 2 is the third line. The selection holds the page's text
    // without the line number in front of it.
    EXPECT_EQ(at.selectedText(), QStringLiteral("<a book=22 title=second>"));
    // The same choice also selects the key's row, so the pattern behind the finding can be edited
    // right away.
    EXPECT_EQ(In<QTreeWidget>(window, "ListView2")->currentItem()->text(0),
              QStringLiteral("re_title"));
}

TEST_F(SiteCheckFormTest, FetchesTheSectionsPagesWithItsRefererAndTheProxy) {
    TestServer site;
    ListOn(site);
    TSiteCheckForm& window = OpenWindow();

    auto* address = In<QComboBox>(window, "ComboBox1");
    address->setEditText(QString::fromStdString(site.Url("/list/someone")));
    In<QPushButton>(window, "Button1")->click();
    EXPECT_EQ(Results(window, QStringLiteral("相簿")), (QStringList{"11", "22"}));
    ASSERT_EQ(site.Requests().size(), 1u);
    EXPECT_EQ(site.Requests()[0].referer, "http://demo.example/");

    // Through the program's proxy: the proxy is asked for the address itself.
    TestServer proxy;
    proxy.SetFallback({kPage, 200, {}, 0});
    form->State().Proxy().Set(ProxyValue{"127.0.0.1", proxy.Port()});
    address->setEditText(QStringLiteral("http://far.example/page"));
    In<QPushButton>(window, "Button1")->click();
    ASSERT_EQ(proxy.Requests().size(), 1u);
    EXPECT_EQ(proxy.Requests()[0].target, "http://far.example/page");
    EXPECT_TRUE(In<QLabel>(window, "Label1")->text().contains(QStringLiteral("far.example")));

    // A failed fetch keeps the page shown and says why.
    form->State().Proxy().Set(ProxyValue{});
    address->setEditText(
        QString::fromStdString("http://127.0.0.1:" + std::to_string(ClosedPort()) + "/none"));
    In<QPushButton>(window, "Button1")->click();
    EXPECT_TRUE(In<QLabel>(window, "Label1")->text().startsWith(QStringLiteral("讀取失敗")));
    EXPECT_EQ(Results(window, QStringLiteral("相簿")), (QStringList{"11", "22"}));
}

// While a page is being fetched the window keeps answering, but no other fetch starts: "讀取網址"
// is off, the section row and the file read ask nothing and change nothing, and Label1 names the
// address until the page is in.
TEST_F(SiteCheckFormTest, NoOtherFetchStartsWhileAPageIsFetched) {
    TestServer site;
    ListOn(site);
    TSiteCheckForm& window = OpenWindow();
    auto* fetchButton = In<QPushButton>(window, "Button1");
    auto* status = In<QLabel>(window, "Label1");
    const QString address = QString::fromStdString(site.Url("/list/someone"));

    struct During {
        bool fetchEnabled = true;
        bool sectionKept = false;
        QString said;
        std::size_t inputsAsked = 0;
    };
    std::optional<During> during;
    std::promise<void> looked;
    std::future<void> lookedDone = looked.get_future();
    // The request waits on the server's thread while the window, in its fetch, is looked at
    // and "新增站台" pressed.
    site.Hold("/list/someone", [&] {
        QMetaObject::invokeMethod(
            &window,
            [&] {
                During seen;
                seen.fetchEnabled = fetchButton->isEnabled();
                seen.said = status->text();
                // Nothing else that changes the section or the page starts meanwhile.
                for (const char* name : {"Button6", "Button7", "Button8", "Button2"})
                    In<QPushButton>(window, name)->click();
                auto* sections = In<QComboBox>(window, "ComboBox3");
                sections->setCurrentIndex(sections->findText(QStringLiteral("other")));
                emit sections->activated(sections->currentIndex());
                // The main window's site switch is followed once the page is in.
                auto* sites = Find<QComboBox>("ComboBoxPlugSw");
                sites->setCurrentIndex(sites->findText(QStringLiteral("last")));
                emit sites->activated(sites->currentIndex());
                seen.sectionKept = sections->currentText() == QStringLiteral("demo") &&
                                   window.Section() == "demo";
                seen.inputsAsked = prompts.inputs.size() + prompts.fileFilters.size() +
                                   prompts.messages.size();
                during = seen;
                looked.set_value();
            },
            Qt::QueuedConnection);
        lookedDone.wait();
    });
    In<QComboBox>(window, "ComboBox1")->setEditText(address);
    fetchButton->click();

    ASSERT_TRUE(during.has_value());
    EXPECT_FALSE(during->fetchEnabled);
    EXPECT_TRUE(during->sectionKept);
    EXPECT_EQ(during->said, QStringLiteral("讀取中：") + address);
    EXPECT_EQ(during->inputsAsked, 0u);
    EXPECT_TRUE(prompts.messages.empty());
    // Once the page is in, a fetch can start again.
    EXPECT_TRUE(fetchButton->isEnabled());
    EXPECT_TRUE(status->text().startsWith(QStringLiteral("已讀取 ") + address));
    EXPECT_EQ(Results(window, QStringLiteral("相簿")), (QStringList{"11", "22"}));
    ASSERT_EQ(site.Requests().size(), 1u);
    // Then the window follows the site switch made meanwhile.
    EXPECT_EQ(window.Section(), "demo");
    QCoreApplication::processEvents();
    EXPECT_EQ(window.Section(), "last");
}

TEST_F(SiteCheckFormTest, AnotherSectionAsksBeforeEditsAreLeft) {
    TSiteCheckForm& window = OpenWindow();
    TypeValue(window, QStringLiteral("re_book"), QStringLiteral("id=(\\d+)"));
    // Switches the program's state directly. The window stays on demo until the menu action asks
    // it to move.
    form->State().SwitchSection("other");

    // Refusing keeps both the section and the edits; exactly one question is asked.
    prompts.askAnswer = false;
    Find<QAction>("NSiteCheck")->trigger();
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(window.Section(), "demo");
    EXPECT_TRUE(window.HasEdits());

    // Agreeing drops the edits and moves on. It does not save them, as the unchanged file below
    // shows.
    prompts.askAnswer = true;
    Find<QAction>("NSiteCheck")->trigger();
    EXPECT_EQ(window.Section(), "other");
    EXPECT_FALSE(window.HasEdits());
    EXPECT_EQ(IniOnDisk(), kIni);
}

TEST_F(SiteCheckFormTest, TheAccountAlbumAndPageAreExpandedAsTyped) {
    TSiteCheckForm& window = OpenWindow();
    In<QLineEdit>(window, "Edit1")->setText(QStringLiteral("帳號"));
    // QLineEdit emits textEdited only for typing by the user and not for setText, so the test
    // emits it by hand.
    emit In<QLineEdit>(window, "Edit1")->textEdited(QStringLiteral("帳號"));
    EXPECT_EQ(KeyRow(window, QStringLiteral("Url"))->text(2),
              QStringLiteral("http://demo.example/帳號/list"));
    // The report holds the account as Big5 bytes, while the list shows the same account as
    // ordinary text. A comparison with the UTF-8 literal would fail.
    EXPECT_EQ(window.Report()->account, Utf8ToBig5("帳號"));
    // Unlike the line edit, a spin box emits valueChanged from setValue too, so no signal has to
    // be sent by hand.
    In<QSpinBox>(window, "SpinEdit1")->setValue(3);
    EXPECT_EQ(window.Report()->page, 3);
}

TEST_F(SiteCheckFormTest, ABig5ValueIsSavedAsBig5) {
    TSiteCheckForm& window = OpenWindow();
    // The value is typed as Unicode text, but both the file and the program's copy must hold Big5
    // bytes. The pattern's ASCII part is the same in both encodings.
    TypeValue(window, QStringLiteral("re_title"), QStringLiteral("標題=(\\w+)"));
    In<QPushButton>(window, "Button5")->click();
    EXPECT_NE(IniOnDisk().find("re_title=" + Utf8ToBig5("標題") + "=(\\w+)\r\n"),
              std::string::npos);
    EXPECT_EQ(form->State().Plugin().TemplateCopy().re_title, Utf8ToBig5("標題") + "=(\\w+)");
}

TEST_F(SiteCheckFormTest, APageThatIsNotTextIsRefusedAndTheShownOneStays) {
    TSiteCheckForm& window = OpenWindow();
    LoadSavedPage(window);
    // The length is given because the third byte is zero; built from the literal alone, the string
    // would end after two bytes and the zero byte would never reach the file.
    WriteFile(root.path() / "saved" / "picture.jpg", std::string("\xFF\xD8\0\x10", 4));
    window.LoadPageFile(PathToQString(root.path() / "saved" / "picture.jpg"));
    EXPECT_TRUE(In<QLabel>(window, "Label1")->text().contains(QStringLiteral("zero byte")));
    EXPECT_EQ(Results(window, QStringLiteral("相簿")), (QStringList{"11", "22"}));
    // A file that does not exist gets a different message, and again the rows of the page loaded
    // before stay.
    window.LoadPageFile(PathToQString(root.path() / "saved" / "none.html"));
    EXPECT_TRUE(In<QLabel>(window, "Label1")->text().startsWith(QStringLiteral("無法讀取")));
    EXPECT_EQ(Results(window, QStringLiteral("相簿")), (QStringList{"11", "22"}));
}

// TYPE names a section the file does not have. The window still opens and says so, with an empty
// section name, an empty and disabled key list, and no way to save.
TEST_F(SiteCheckFormTest, AnActiveSectionThatIsNotInTheFileIsSaidAndNothingCanBeEdited) {
    std::string ini = kIni;
    ini.replace(ini.find("TYPE=demo"), 9, "TYPE=gone");
    WriteFile(program() / "plugin.ini", ini);
    TSiteCheckForm& window = OpenWindow();
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.Section(), "");
    EXPECT_TRUE(In<QLabel>(window, "Label1")->text().startsWith(QStringLiteral("無法檢查")));
    EXPECT_FALSE(In<QPushButton>(window, "Button5")->isEnabled());
    EXPECT_FALSE(In<QTreeWidget>(window, "ListView2")->isEnabled());
    EXPECT_EQ(In<QTreeWidget>(window, "ListView2")->topLevelItemCount(), 0);
    // EditKey refuses when called directly as well, so the rule does not rest on the disabled list
    // alone.
    EXPECT_FALSE(window.EditKey("Url", std::string("x")));
    EXPECT_EQ(IniOnDisk(), ini);
}

TEST_F(SiteCheckFormTest, ClosingTheProgramOffersToSaveTheEdits) {
    using Answer = Prompts::Answer;
    struct Case {
        const char* what;
        Answer answer;
        bool terminated;
        bool saved;
        bool stays;  // the program keeps running, the edits with it
    };
    const Case cases[] = {
        {"yes saves them", Answer::Yes, false, true, false},
        {"no leaves them", Answer::No, false, false, false},
        {"cancel keeps the program and the edits", Answer::Cancel, false, false, true},
        {"a termination request asks nothing and saves nothing", Answer::Yes, true, false, false},
        {"a save that fails keeps the program open", Answer::Yes, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(program() / "plugin.ini", kIni);
        prompts.messages.clear();
        TSiteCheckForm& window = OpenWindow();
        TypeValue(window, QStringLiteral("re_book"), QStringLiteral("id=(\\d+)"));
        window.hide();
        prompts.askOrCancelAnswer = c.answer;
        const bool fails = c.answer == Answer::Yes && c.stays;
        if (fails)
            fs::remove(program() / "plugin.ini");  // the section is gone: nothing can be saved
        if (c.terminated)
            form->TerminationRequested();
        else
            EXPECT_EQ(form->RequestClose(), !c.stays);
        // The question, and for the failed save its message.
        EXPECT_EQ(prompts.messages.size(), c.terminated ? 0u : fails ? 2u : 1u);
        if (!c.terminated) {
            EXPECT_TRUE(prompts.messages[0].text.contains(QStringLiteral("要先儲存嗎")));
        }
        EXPECT_EQ(IniOnDisk().find("re_book=id=") != std::string::npos, c.saved);
        // A close that did not happen shows the window of the edits again.
        EXPECT_EQ(window.isVisible(), c.stays);
        EXPECT_EQ(window.HasEdits(), !c.saved);
        EXPECT_EQ(quits, c.stays ? 0 : 1);
        quits = 0;
        form.reset();
    }
}

// A Chinese character is two bytes in Big5 but one position in the displayed text. Before 11 there
// are 23 bytes but only 19 characters, so a mark placed by byte count would sit four places too
// far right, and later marks on the line would drift further.
TEST_F(SiteCheckFormTest, MarksStayOnTheirTextAfterChineseOnTheSameLine) {
    WriteFile(root.path() / "saved" / "list.html",
              Utf8ToBig5("<p>相簿列表</p><a book=11 title=春天>中文說明<a book=22 title=夏>\r\n"));
    TSiteCheckForm& window = OpenWindow();
    // The pattern takes everything up to the closing bracket. No Big5 character contains the byte
    // of that bracket, so the match cannot end inside a character.
    TypeValue(window, QStringLiteral("re_title"), QStringLiteral("title=([^>]+)>"));
    LoadSavedPage(window);
    EXPECT_EQ(Marked(window), (QStringList{QStringLiteral("11"), QStringLiteral("春天"),
                                           QStringLiteral("22"), QStringLiteral("夏")}));
}

TEST_F(SiteCheckFormTest, UndoingTheLastEditSaysNoEditIsLeft) {
    TSiteCheckForm& window = OpenWindow();
    auto* said = In<QLabel>(window, "Label1");
    auto* keys = In<QTreeWidget>(window, "ListView2");
    TypeValue(window, QStringLiteral("re_book"), QStringLiteral("id=(\\d+)"));
    TypeValue(window, QStringLiteral("Referer"), QStringLiteral("http://x.example/"));
    EXPECT_EQ(said->text(), QStringLiteral("已修改，尚未儲存"));
    keys->setCurrentItem(KeyRow(window, QStringLiteral("re_book")));
    In<QPushButton>(window, "Button3")->click();
    EXPECT_EQ(said->text(), QStringLiteral("已修改，尚未儲存"));
    keys->setCurrentItem(KeyRow(window, QStringLiteral("Referer")));
    In<QPushButton>(window, "Button3")->click();
    EXPECT_FALSE(window.HasEdits());
    EXPECT_EQ(said->text(), QStringLiteral("已還原：沒有尚未儲存的變更"));
    EXPECT_FALSE(In<QPushButton>(window, "Button5")->isEnabled());
    // An edit typed back to the file's value leaves none either.
    TypeValue(window, QStringLiteral("re_book"), QStringLiteral("id=(\\d+)"));
    TypeValue(window, QStringLiteral("re_book"), QStringLiteral("book=(\\d+)"));
    EXPECT_FALSE(window.HasEdits());
    EXPECT_NE(said->text(), QStringLiteral("已修改，尚未儲存"));
}

TEST_F(SiteCheckFormTest, APageReadUnderAnotherEncodeAfterASwitchSaysSo) {
    std::string ini = kIni;
    ini.replace(ini.find("[other]\n"), 8, "[other]\nEncode=utf8\n");
    WriteFile(program() / "plugin.ini", ini);
    TSiteCheckForm& window = OpenWindow();
    LoadSavedPage(window);
    auto* sites = Find<QComboBox>("ComboBoxPlugSw");
    const auto switchTo = [&](const char* name) {
        sites->setCurrentIndex(sites->findText(QString::fromLatin1(name)));
        emit sites->activated(sites->currentIndex());
    };
    switchTo("other");
    ASSERT_EQ(window.Section(), "other");
    const QString note = QStringLiteral("頁面依新的 Encode 重新解讀：big5 → utf8");
    EXPECT_EQ(In<QLabel>(window, "Label1")->text(), note);
    auto* findings = In<QTreeWidget>(window, "ListView1");
    ASSERT_GE(findings->topLevelItemCount(), 1);
    EXPECT_EQ(findings->topLevelItem(0)->text(0), QStringLiteral("提示"));
    EXPECT_EQ(findings->topLevelItem(0)->text(2), note);
    // An edit keeps the note; a section of the same Encode, or a new page, has none.
    TypeValue(window, QStringLiteral("re_book"), QStringLiteral("x=(\\d+)"));
    EXPECT_EQ(findings->topLevelItem(0)->text(2), note);
    In<QTreeWidget>(window, "ListView2")->setCurrentItem(KeyRow(window, QStringLiteral("re_book")));
    window.Button3Click();
    switchTo("last");
    EXPECT_EQ(window.Section(), "last");
    EXPECT_TRUE(In<QLabel>(window, "Label1")->text().contains(QStringLiteral("utf8 → (未設定)")));
    LoadSavedPage(window);
    EXPECT_NE(findings->topLevelItem(0)->text(0), QStringLiteral("提示"));
}

TEST_F(SiteCheckFormTest, ThePageWrapsAndShowsJsonIndentedWithoutItsMarks) {
    TSiteCheckForm& window = OpenWindow();
    LoadSavedPage(window);
    auto* memo = In<QPlainTextEdit>(window, "Memo1");
    auto* wrap = In<QCheckBox>(window, "CheckBox1");
    auto* indent = In<QCheckBox>(window, "CheckBox2");
    EXPECT_TRUE(wrap->isChecked());
    EXPECT_EQ(memo->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    wrap->setChecked(false);
    EXPECT_EQ(memo->lineWrapMode(), QPlainTextEdit::NoWrap);
    EXPECT_FALSE(indent->isEnabled());  // the page is no JSON

    WriteFile(root.path() / "saved" / "list.html",
              R"({"rows":[{"a":"book=11 title=first"},{"a":"book=22"}]})");
    LoadSavedPage(window);
    ASSERT_TRUE(indent->isEnabled());
    EXPECT_EQ(Marked(window), (QStringList{"11", "first", "22"}));
    const auto chooseAll = [&] {
        memo->selectAll();
        return window.Page().Selection();
    };
    EXPECT_TRUE(chooseAll().valid);

    indent->setChecked(true);
    EXPECT_TRUE(memo->toPlainText().contains(
        QStringLiteral("\n 4        \"a\": \"book=11 title=first\"\n")))
        << memo->toPlainText().toStdString();
    EXPECT_TRUE(Marked(window).isEmpty());
    EXPECT_TRUE(In<QLabel>(window, "Label7")->isVisibleTo(&window));
    EXPECT_FALSE(chooseAll().valid);
    // The results are the readers' as before.
    EXPECT_EQ(Results(window, QStringLiteral("相簿")), (QStringList{"11", "22"}));

    indent->setChecked(false);
    EXPECT_EQ(Marked(window), (QStringList{"11", "first", "22"}));
    EXPECT_FALSE(In<QLabel>(window, "Label7")->isVisibleTo(&window));
    EXPECT_TRUE(chooseAll().valid);
}

TEST_F(SiteCheckFormTest, TheWindowKeepsItsPlaceInTheRunAndAcrossRuns) {
    WriteFile(program() / "Tarvo.ini", "[MAIN]\r\nleft=10\r\ntop=20\r\n");
    const auto ini = [this] { return ReadFile(program() / "Tarvo.ini"); };
    TSiteCheckForm& window = OpenWindow();
    QCoreApplication::processEvents();
    // Neither moved nor resized, nor read: nothing of it is written.
    window.hide();
    EXPECT_EQ(ini().find("SiteCheckWindow"), std::string::npos) << ini();

    Find<QAction>("NSiteCheck")->trigger();
    const QRect place(30, 40, 640, 520);
    window.setGeometry(place);
    window.close();
    EXPECT_NE(ini().find("\r\nSiteCheckWindow=30,40,640,520\r\n"), std::string::npos) << ini();
    Find<QAction>("NSiteCheck")->trigger();
    EXPECT_EQ(window.geometry(), place);

    // The next run opens it there; the place read is written back as it was.
    ASSERT_TRUE(form->RequestClose());
    form.reset();
    TSiteCheckForm& again = OpenWindow();
    EXPECT_EQ(again.geometry(), place);
    ASSERT_TRUE(form->RequestClose());
    EXPECT_NE(ini().find("\r\nSiteCheckWindow=30,40,640,520\r\n"), std::string::npos) << ini();
    form.reset();

    // A place beyond the screens is moved onto one; a text that is no place is left alone.
    WriteFile(program() / "Tarvo.ini", "[MAIN]\r\nSiteCheckWindow=50000,40,640,520\r\n");
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_TRUE(screen.contains(OpenWindow().geometry())) << screen.width();
    form.reset();
    WriteFile(program() / "Tarvo.ini", "[MAIN]\r\nSiteCheckWindow=30,40,0,520\r\n");
    EXPECT_EQ(OpenWindow().size(), QSize(960, 680));
}

// ---- the section list ---------------------------------------------------------------------

// The switch box's items, in order.
QStringList SwitchItems(QComboBox* box) {
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items << box->itemText(i);
    return items;
}

TEST_F(SiteCheckFormTest, ANewSectionFromAnAlbumAddressIsWrittenListedAndActiveAtOnce) {
    TestServer site;
    site.Set("/u/alice/album/123", kPage);
    TSiteCheckForm& window = OpenWindow();
    const QString album = QString::fromStdString(site.Url("/u/alice/album/123"));
    const QString marked = QString::fromStdString(site.Url("/u/%id%/album/%book%"));
    prompts.inputAnswers = {QStringLiteral(" fresh "), album, marked};
    In<QPushButton>(window, "Button6")->click();

    // The name, the address, then the address with the guessed placeholders to confirm.
    ASSERT_EQ(prompts.inputs.size(), 3u);
    EXPECT_EQ(prompts.inputs[2].text, marked);
    ASSERT_EQ(site.Requests().size(), 1u);
    EXPECT_TRUE(prompts.messages.empty());
    const std::string account = site.Url("/u/%id%");
    EXPECT_EQ(IniOnDisk(), kIni + "\r\n\r\n[fresh]\r\nUrl=" + account + "\r\nReferer=" +
                               account + "\r\nEncode=big5\r\nUrl_sub=" +
                               marked.toStdString() + "\r\nImage_Url_filter=%null%\r\n");

    // The program lists it and has it active, as choosing it in the switch box does.
    auto* sites = Find<QComboBox>("ComboBoxPlugSw");
    EXPECT_EQ(SwitchItems(sites), (QStringList{"other", "demo", "last", "fresh"}));
    EXPECT_EQ(sites->currentText(), QStringLiteral("fresh"));
    EXPECT_EQ(form->State().CurrentSection(), "fresh");
    EXPECT_EQ(form->State().Plugin().TemplateCopy().Url_sub, marked.toStdString());
    EXPECT_EQ(form->State().SectionNames().back(), "fresh");
    // The window checks it against the page it was made from, with its account and album.
    EXPECT_EQ(window.Section(), "fresh");
    EXPECT_EQ(In<QComboBox>(window, "ComboBox3")->currentText(), QStringLiteral("fresh"));
    EXPECT_EQ(In<QLineEdit>(window, "Edit1")->text(), QStringLiteral("alice"));
    EXPECT_EQ(In<QLineEdit>(window, "Edit2")->text(), QStringLiteral("123"));
    ASSERT_NE(window.Report(), nullptr);
    EXPECT_EQ(window.Report()->pageSource, album.toStdString());
    EXPECT_TRUE(In<QPlainTextEdit>(window, "Memo1")
                    ->toPlainText()
                    .contains(QStringLiteral("<a book=11 title=first>")));
}

TEST_F(SiteCheckFormTest, NamesThatCannotBeASectionsAreRefusedBeforeAnythingIsAsked) {
    TSiteCheckForm& window = OpenWindow();
    const QString names[] = {QString(), QStringLiteral("MAIN"), QStringLiteral("a]b"),
                             QStringLiteral("DEMO"), QStringLiteral("x/y")};
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        prompts.inputs.clear();
        prompts.messages.clear();
        prompts.inputAnswers = {name, QStringLiteral("http://x.example/a")};
        In<QPushButton>(window, "Button6")->click();
        EXPECT_EQ(prompts.inputs.size(), 1u);
        ASSERT_EQ(prompts.messages.size(), 1u);
        EXPECT_EQ(prompts.messages[0].caption, QStringLiteral("警告"));
        EXPECT_EQ(IniOnDisk(), kIni);
    }
    // A marked address that is no writing of the address is refused too, and nothing written.
    prompts.messages.clear();
    prompts.askAnswer = true;  // the address cannot be fetched: added all the same
    const std::string closed = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/u/bob";
    prompts.inputAnswers = {QStringLiteral("new"), QString::fromStdString(closed),
                            QStringLiteral("http://elsewhere/%id%")};
    In<QPushButton>(window, "Button6")->click();
    ASSERT_EQ(prompts.messages.size(), 2u);
    EXPECT_TRUE(prompts.messages[0].text.contains(QStringLiteral("仍要新增站台")));
    EXPECT_EQ(prompts.messages[1].caption, QStringLiteral("警告"));
    EXPECT_EQ(IniOnDisk(), kIni);
    EXPECT_EQ(form->State().CurrentSection(), "demo");
}

TEST_F(SiteCheckFormTest, RenamingTheActiveSectionKeepsItActiveUnderItsNewName) {
    TSiteCheckForm& window = OpenWindow();
    WriteFile(start() / "data" / "albumList" / "demo.kx", "someone;t,1,11;\r\n");
    prompts.inputAnswers = {QStringLiteral("renamed")};
    In<QPushButton>(window, "Button7")->click();
    ASSERT_EQ(prompts.inputs.size(), 1u);
    EXPECT_EQ(prompts.inputs[0].text, QStringLiteral("demo"));

    std::string expected = kIni;
    expected.replace(expected.find("TYPE=demo"), 9, "TYPE=renamed");
    expected.replace(expected.find("[demo]"), 6, "[renamed]");
    EXPECT_EQ(IniOnDisk(), expected);
    EXPECT_EQ(SwitchItems(Find<QComboBox>("ComboBoxPlugSw")),
              (QStringList{"other", "renamed", "last"}));
    EXPECT_EQ(form->State().CurrentSection(), "renamed");
    EXPECT_EQ(form->State().Plugin().TemplateCopy().Url, "http://demo.example/%id%/list");
    EXPECT_EQ(window.Section(), "renamed");
    EXPECT_TRUE(window.windowTitle().contains(QStringLiteral("[renamed]")));
    // Its album list cache goes with it.
    EXPECT_TRUE(fs::exists(start() / "data" / "albumList" / "renamed.kx"));
    EXPECT_FALSE(fs::exists(start() / "data" / "albumList" / "demo.kx"));

    // A name the file has is refused.
    prompts.inputAnswers = {QStringLiteral("Other")};
    In<QPushButton>(window, "Button7")->click();
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(IniOnDisk(), expected);
}

TEST_F(SiteCheckFormTest, DeletingTheActiveSectionSwitchesToTheFirstOneLeft) {
    TSiteCheckForm& window = OpenWindow();
    // Not confirmed: nothing goes.
    prompts.askAnswer = false;
    In<QPushButton>(window, "Button8")->click();
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_TRUE(prompts.messages[0].text.contains(QStringLiteral("[demo]")));
    EXPECT_EQ(IniOnDisk(), kIni);

    prompts.askAnswer = true;
    In<QPushButton>(window, "Button8")->click();
    std::string expected = kIni;
    expected.replace(expected.find("TYPE=demo"), 9, "TYPE=other");
    const std::size_t from = expected.find("[demo]");
    expected.erase(from, expected.find("[last]") - from);
    EXPECT_EQ(IniOnDisk(), expected);
    auto* sites = Find<QComboBox>("ComboBoxPlugSw");
    EXPECT_EQ(SwitchItems(sites), (QStringList{"other", "last"}));
    EXPECT_EQ(form->State().CurrentSection(), "other");
    EXPECT_EQ(sites->currentText(), QStringLiteral("other"));
    EXPECT_EQ(window.Section(), "other");
    EXPECT_TRUE(Find<QPlainTextEdit>("Memo1")->toPlainText().contains(
        QStringLiteral("已刪除站台 [demo]，切換到站台 [other]")));

    // Another section goes without a switch; the last one left cannot go.
    sites->setCurrentIndex(sites->findText(QStringLiteral("last")));
    emit sites->activated(sites->currentIndex());
    ASSERT_EQ(window.Section(), "last");
    In<QComboBox>(window, "ComboBox3")->setCurrentIndex(0);
    emit In<QComboBox>(window, "ComboBox3")->activated(0);
    ASSERT_EQ(window.Section(), "other");
    In<QPushButton>(window, "Button8")->click();
    EXPECT_EQ(SwitchItems(sites), (QStringList{"last"}));
    EXPECT_EQ(form->State().CurrentSection(), "last");
    EXPECT_EQ(window.Section(), "last");
    prompts.messages.clear();
    In<QPushButton>(window, "Button8")->click();
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].caption, QStringLiteral("警告"));
    EXPECT_EQ(SwitchItems(sites), (QStringList{"last"}));
}

// The page count is marked on the link text re_page took, not on the first "3" of the line (the
// one in "?page=3").
TEST_F(SiteCheckFormTest, PicksAreMarkedWhereTheReadersTookThem) {
    WriteFile(root.path() / "saved" / "list.html",
              "<p>pages</p>\r\n<a href=\"?page=3\">3</a>\r\n");
    TSiteCheckForm& window = OpenWindow();
    TypeValue(window, QStringLiteral("re_page"), QStringLiteral("page=\\d+\">(\\d+)</a>"));
    LoadSavedPage(window);
    auto* only = In<QComboBox>(window, "ComboBox2");
    only->setCurrentIndex(only->findText(QStringLiteral("re_page")));
    QStringList marks;  // each with the two characters before it
    const QTextDocument* page = In<QPlainTextEdit>(window, "Memo1")->document();
    for (QTextBlock block = page->begin(); block.isValid(); block = block.next()) {
        for (const QTextLayout::FormatRange& mark : block.layout()->formats()) {
            if (mark.format.background().style() != Qt::NoBrush)
                marks << block.text().mid(mark.start - 2, mark.length + 2);
        }
    }
    EXPECT_EQ(marks, QStringList{QStringLiteral("\">3")});
}

// What is chosen in the page's text is told in the bytes of the Big5 line the patterns see,
// after Chinese text too; a choice running into the next line ends with its first line.
TEST_F(SiteCheckFormTest, ThePagePaneTellsItsSelectionInTheLinesBytes) {
    const std::string line = Utf8ToBig5("<p>相簿</p><a book=11 title=春天>");
    WriteFile(root.path() / "saved" / "list.html", "<html>\r\n" + line + "\r\nnext\r\n");
    TSiteCheckForm& window = OpenWindow();
    LoadSavedPage(window);
    std::vector<PageSelection> told;
    QObject::connect(&window.Page(), &PagePane::selectionChanged,
                     [&](const PageSelection& s) { told.push_back(s); });
    auto* memo = In<QPlainTextEdit>(window, "Memo1");
    const auto choose = [&](int block, const QString& from, int length) {
        const QTextBlock b = memo->document()->findBlockByNumber(block);
        QTextCursor cursor(b);
        cursor.setPosition(b.position() + static_cast<int>(b.text().indexOf(from)));
        cursor.setPosition(cursor.position() + length, QTextCursor::KeepAnchor);
        memo->setTextCursor(cursor);
        return window.Page().Selection();
    };
    PageSelection s = choose(1, QStringLiteral("book=11"), 7);
    EXPECT_TRUE(s.valid);
    EXPECT_EQ(s.line, 1u);
    EXPECT_EQ(line.substr(s.begin, s.end - s.begin), "book=11");
    ASSERT_FALSE(told.empty());
    EXPECT_EQ(told.back(), s);

    s = choose(1, QStringLiteral("春天"), 2);
    EXPECT_EQ(line.substr(s.begin, s.end - s.begin), Utf8ToBig5("春天"));
    s = choose(1, QStringLiteral("title"), 12);
    EXPECT_EQ(line.substr(s.begin), Utf8ToBig5("title=春天>"));
    EXPECT_EQ(s.end, line.size());
    memo->moveCursor(QTextCursor::End);
    EXPECT_FALSE(window.Page().Selection().valid);
    EXPECT_FALSE(told.back().valid);
}

TEST_F(SiteCheckFormTest, AShownWindowFollowsEverySectionSwitchUnlessItHoldsEdits) {
    TSiteCheckForm& window = OpenWindow();
    auto* sites = Find<QComboBox>("ComboBoxPlugSw");
    // QComboBox emits activated only for a choice made by the user, so the switch sets the index
    // and then emits the signal itself.
    const auto switchTo = [&](const char* name) {
        const int index = sites->findText(QString::fromLatin1(name));
        ASSERT_GE(index, 0) << name;
        sites->setCurrentIndex(index);
        emit sites->activated(index);
    };
    switchTo("other");
    EXPECT_EQ(window.Section(), "other");
    EXPECT_TRUE(window.windowTitle().contains(QStringLiteral("[other]")));

    TypeValue(window, QStringLiteral("Referer"), QStringLiteral("http://other.example/"));
    // The program moves to the new section, while the window keeps its section and edits without
    // asking. The question belongs to the menu action, not to this switch.
    switchTo("last");
    EXPECT_EQ(form->State().CurrentSection(), "last");
    EXPECT_EQ(window.Section(), "other");
    EXPECT_TRUE(window.HasEdits());
    EXPECT_TRUE(prompts.messages.empty());

    // A hidden window follows when it is opened again.
    In<QTreeWidget>(window, "ListView2")->setCurrentItem(KeyRow(window, QStringLiteral("Referer")));
    // Restoring the only edited key leaves the window with no edits, so nothing holds it to its
    // section any longer.
    window.Button3Click();
    EXPECT_FALSE(window.HasEdits());
    window.hide();
    switchTo("demo");
    // A switch made while the window is hidden does not reach it; opening it from the menu brings
    // it to the current section, and without edits no question is needed.
    EXPECT_EQ(window.Section(), "other");
    Find<QAction>("NSiteCheck")->trigger();
    EXPECT_EQ(window.Section(), "demo");

    // A pasted address of another section switches to it, and the window follows as well.
    form->ParseAlbumAddress(QStringLiteral("http://other.example/someone"));
    EXPECT_EQ(form->State().CurrentSection(), "other");
    EXPECT_EQ(window.Section(), "other");
}

// The proposer: a text chosen in the page is an example of a key; "提議" lists the proposals,
// the one chosen has its takes marked in the page, and "套用" makes it an edit like a typed one
// (the key list shows it, the rows follow at once, nothing is written).
TEST_F(SiteCheckFormTest, AProposalFromAChosenExampleIsAppliedAsAnEdit) {
    WriteFile(root.path() / "saved" / "list.html",
              "<html>\r\n<a book=11 title=first><span class=\"count\">5</span>\r\n"
              "<a book=22 title=second><span class=\"count\">7</span>\r\n"
              "<b class=\"count\">9</b>\r\n");
    TSiteCheckForm& window = OpenWindow();
    LoadSavedPage(window);
    const std::string before = IniOnDisk();
    auto* memo = In<QPlainTextEdit>(window, "Memo1");
    auto* keys = In<QComboBox>(window, "ComboBox4");
    auto* proposals = In<QTreeWidget>(window, "ListView4");

    // Nothing chosen yet: nothing to propose from.
    In<QPushButton>(window, "Button9")->click();
    EXPECT_EQ(proposals->topLevelItemCount(), 0);
    EXPECT_TRUE(In<QLabel>(window, "Label1")->text().contains(QStringLiteral("選取")));

    const QTextBlock line = memo->document()->findBlockByNumber(1);
    QTextCursor cursor(line);
    cursor.setPosition(line.position() +
                       static_cast<int>(line.text().indexOf(QStringLiteral(">5<"))) + 1);
    cursor.setPosition(cursor.position() + 1, QTextCursor::KeepAnchor);
    memo->setTextCursor(cursor);
    keys->setCurrentIndex(keys->findData(QStringLiteral("re_pics")));
    In<QPushButton>(window, "Button9")->click();
    ASSERT_GT(proposals->topLevelItemCount(), 1);
    // The best takes the counts of the two rows re_book takes, not the third "count".
    EXPECT_EQ(proposals->currentItem(), proposals->topLevelItem(0));
    EXPECT_EQ(proposals->topLevelItem(0)->text(0), QStringLiteral("<span class=\"count\">(\\d+)<"))
        << proposals->topLevelItem(0)->text(0).toStdString();
    EXPECT_TRUE(proposals->topLevelItem(0)->text(1).startsWith(QStringLiteral("2 ")));
    EXPECT_EQ(Marked(window), (QStringList{"5", "7"}));
    // Another one marks what it takes instead.
    proposals->setCurrentItem(proposals->topLevelItem(1));
    EXPECT_NE(Marked(window), (QStringList{"5", "7"}));
    proposals->setCurrentItem(proposals->topLevelItem(0));

    // The finding that the rows get no count goes with the edit.
    const auto findings = [&] {
        QStringList keys;
        auto* list = In<QTreeWidget>(window, "ListView1");
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            keys << list->topLevelItem(i)->text(1);
        return keys;
    };
    EXPECT_TRUE(findings().contains(QStringLiteral("re_pics")));
    In<QPushButton>(window, "Button10")->click();
    EXPECT_FALSE(findings().contains(QStringLiteral("re_pics")));
    QTreeWidgetItem* pics = KeyRow(window, QStringLiteral("re_pics"));
    EXPECT_EQ(pics->text(1), QStringLiteral("<span class=\"count\">(\\d+)<"));
    EXPECT_TRUE(pics->font(1).bold());
    EXPECT_TRUE(window.HasEdits());
    EXPECT_TRUE(In<QPushButton>(window, "Button5")->isEnabled());
    // The rows take the counts at once; the marks are the report's again.
    auto* rows = In<QTreeWidget>(window, "ListView3");
    QStringList counts;
    for (int i = 0; i < rows->topLevelItemCount(); ++i) {
        if (rows->topLevelItem(i)->text(0) == QStringLiteral("相簿"))
            counts << rows->topLevelItem(i)->text(3);
    }
    EXPECT_EQ(counts, (QStringList{"5", "7"}));
    EXPECT_EQ(Marked(window), (QStringList{"11", "first", "5", "22", "second", "7"}));
    EXPECT_EQ(IniOnDisk(), before);

    // The picture markers are one choice of both keys, applied together.
    WriteFile(root.path() / "saved" / "list.html",
              "<p><img src=\"http://pics.example/1.jpg\" class=\"photo\"></p>\r\n"
              "<p><img src=\"http://pics.example/2.jpg\" class=\"photo\"></p>\r\n");
    LoadSavedPage(window);
    EXPECT_EQ(proposals->topLevelItemCount(), 0);  // another page
    const QTextBlock pictures = memo->document()->findBlockByNumber(0);
    cursor = QTextCursor(pictures);
    const QString address = QStringLiteral("http://pics.example/1.jpg");
    cursor.setPosition(pictures.position() + static_cast<int>(pictures.text().indexOf(address)));
    cursor.setPosition(cursor.position() + static_cast<int>(address.size()),
                       QTextCursor::KeepAnchor);
    memo->setTextCursor(cursor);
    keys->setCurrentIndex(keys->findData(QStringLiteral("Left_str_imgDl")));
    In<QPushButton>(window, "Button9")->click();
    ASSERT_GT(proposals->topLevelItemCount(), 0);
    In<QPushButton>(window, "Button10")->click();
    EXPECT_TRUE(KeyRow(window, QStringLiteral("Left_str_imgDl"))->font(1).bold());
    EXPECT_TRUE(KeyRow(window, QStringLiteral("Right_str_imgDl"))->font(1).bold());
    EXPECT_EQ(
        Results(window, QStringLiteral("圖片")),
        (QStringList{"http://pics.example/1.jpg  (略過)", "http://pics.example/2.jpg  (略過)"}));
    EXPECT_EQ(IniOnDisk(), before);
}

}  // namespace
}  // namespace tarvo::test
