// A site section written from scratch in the section check window by selections alone: on a real
// X display the pointer drags across one example of each key in the page, chooses the key in the
// proposer's box, presses "提議" and "套用", and at the end "儲存"; the section saved reads the
// demo site's list and album pages as the shipped DemoBig5 section does, and, made with
// "新增站台" from the account's address, lists the account and downloads an album in the main
// window as the shipped section does, row for row and file for file.

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QInputDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStyleOptionSpinBox>
#include <QTextBlock>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>

#include <httplib.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <map>

#include "base/FileIO.h"
#include "base/TextDecoding.h"
#include "sitecheck/SectionCheck.h"
#include "sitecheck/SectionEdit.h"
#include "sitecheck/ui/SiteCheckForm.h"
#include "support/GuiFixture.h"
#include "support/ListRows.h"
#include "support/RealInput.h"
#include "tools/demo-site/DemoSite.h"
#include "ui/QtText.h"

using tarvo::demo::DemoSite;
using tarvo::test::Click;
using tarvo::test::Drag;
using tarvo::test::OnScreen;
using tarvo::test::Shown;
using tarvo::test::WaitUntil;

namespace {

namespace fs = std::filesystem;

// The text-entry boxes as the user meets them: each shown as a real dialog, the planned text
// typed into it on the keyboard (none: its text is confirmed as it stands), Enter pressed. Every
// other question is recorded and answered as the recorder does.
class TypingPrompts : public tarvo::test::RecordingPrompts {
  public:
    std::deque<std::optional<QString>> typed;
    bool failed = false;  // a box could not be typed into or confirmed

    std::optional<QString> InputText(QWidget* parent, const QString& caption,
                                     const QString& prompt, const QString& text) override {
        inputs.push_back({caption, text});
        std::optional<QString> answer;
        if (!typed.empty()) {
            answer = typed.front();
            typed.pop_front();
        }
        QInputDialog dialog(parent);
        dialog.setWindowTitle(caption);
        dialog.setLabelText(prompt);
        dialog.setTextValue(text);
        auto* edit = dialog.findChild<QLineEdit*>();
        bool done = edit != nullptr && tarvo::test::Shown(&dialog) &&
                    WaitUntil([&] { return QApplication::focusWidget() == edit; });
        if (done && answer) {
            done = edit->text().isEmpty() &&
                   tarvo::test::RunTool({"xdotool", "type", "--delay", "20",
                                         answer->toStdString()}) == 0 &&
                   WaitUntil([&] { return edit->text() == *answer; });
        }
        done = done && tarvo::test::RunTool({"xdotool", "key", "Return"}) == 0 &&
               WaitUntil([&] { return !dialog.isVisible(); });
        if (!done || dialog.result() != QDialog::Accepted) {
            failed = true;
            return std::nullopt;
        }
        return dialog.textValue();
    }
};

// A file tree: each file's path under the root (UTF-8) and its bytes.
std::map<std::string, std::string> FilesUnder(const fs::path& root) {
    std::map<std::string, std::string> files;
    if (!fs::exists(root))
        return files;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        if (e.is_regular_file())
            files[fs::relative(e.path(), root).generic_string()] =
                tarvo::test::ReadFile(e.path());
    }
    return files;
}

class ProposerInputTest : public tarvo::test::GuiTest {
  protected:
    template <typename T>
    static T* In(QWidget& window, const char* name) {
        T* w = window.findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }

    // Drags the pointer across the text that follows `before` on the first line holding both.
    static bool DragAcross(QPlainTextEdit* memo, const QString& before, const QString& text) {
        const QTextDocument* doc = memo->document();
        for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
            const qsizetype at = block.text().indexOf(before + text);
            if (at < 0)
                continue;
            const int begin = block.position() + static_cast<int>(at + before.size());
            const int end = begin + static_cast<int>(text.size());
            // Both ends in view: the line's start first, then its end kept in sight.
            QTextCursor cursor(block);
            memo->setTextCursor(cursor);
            memo->centerCursor();
            cursor.setPosition(end);
            memo->setTextCursor(cursor);
            memo->ensureCursorVisible();
            QApplication::processEvents();
            QTextCursor from(memo->document());
            from.setPosition(begin);
            QTextCursor to(memo->document());
            to.setPosition(end);
            const QRect a = memo->cursorRect(from);
            const QRect b = memo->cursorRect(to);
            QWidget* view = memo->viewport();
            // Just inside the first character and just inside the last one: each end falls on
            // the boundary it stands next to.
            const QPoint start = OnScreen(view, QPoint(a.left() + 2, a.center().y()));
            const QPoint stop = OnScreen(view, QPoint(b.left() - 2, b.center().y()));
            // The pointer comes from elsewhere, and each step of the drag moves it (a move onto
            // the point where it stands would wait for a motion that never comes).
            tarvo::test::MoveTo(start + QPoint(0, 40));
            return Drag(start, stop, std::clamp(stop.x() - start.x(), 1, 6));
        }
        ADD_FAILURE() << "not on the page: " << (before + text).toStdString();
        return false;
    }

    // Opens the box's list and clicks its entry.
    static bool ChooseItem(QComboBox* box, int index) {
        // An editable box opens its list from its arrow (a click elsewhere goes into its text).
        if (index < 0)
            return false;
        const QString caption = box->itemText(index);
        QStyleOptionComboBox option;
        option.initFrom(box);
        option.editable = box->isEditable();
        option.subControls = QStyle::SC_All;
        const QRect arrow = box->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                         QStyle::SC_ComboBoxArrow, box);
        if (!Click(box, box->isEditable() ? arrow.center() : box->rect().center()))
            return false;
        QAbstractItemView* list = box->view();
        if (!WaitUntil([&] { return list->isVisible(); }))
            return false;
        const QModelIndex item = list->model()->index(index, 0);
        list->scrollTo(item);
        QApplication::processEvents();
        const QRect rect = list->visualRect(item);
        return Click(list->viewport(), rect.center()) &&
               WaitUntil([&] { return !list->isVisible() && box->currentText() == caption; });
    }
    // Opens the key box and clicks the key's entry in its list.
    static bool ChooseKey(QComboBox* keys, const QString& key) {
        return ChooseItem(keys, keys->findData(key));
    }

    // The section check window opened from the tools menu's entry, large enough that a page
    // line's examples stand in view; nullptr when it did not come up.
    static TSiteCheckForm* OpenSiteCheck(TTarvoForm& f) {
        f.findChild<QAction*>(QStringLiteral("NSiteCheck"))->trigger();
        auto* window = qobject_cast<TSiteCheckForm*>(
            tarvo::test::TopLevelWindow(QStringLiteral("SiteCheckForm")));
        if (window == nullptr)
            return nullptr;
        window->resize(1260, 980);
        return Shown(window) ? window : nullptr;
    }

    // The key's value in the window's report ("" for an absent key).
    static std::string KeyValue(const TSiteCheckForm& window, const std::string& key) {
        if (const tarvo::SectionReport* report = window.Report()) {
            for (const tarvo::KeyCheck& k : report->keys) {
                if (k.name == key)
                    return k.isDefault ? std::string() : k.asRead;
            }
        }
        return {};
    }

    // One key written by pointing: the example dragged across in the page, the key chosen,
    // "提議", and "套用" on the best proposal (the one chosen at first). The key's value once
    // applied (nullopt when a step failed).
    static std::optional<std::string> Propose(TSiteCheckForm& window, const char* key,
                                              const QString& before, const QString& example) {
        SCOPED_TRACE(key);
        auto* memo = In<QPlainTextEdit>(window, "Memo1");
        auto* proposals = In<QTreeWidget>(window, "ListView4");
        if (!DragAcross(memo, before, example))
            return std::nullopt;
        if (!WaitUntil([&] { return memo->textCursor().selectedText() == example; })) {
            ADD_FAILURE() << "selected: " << memo->textCursor().selectedText().toStdString();
            return std::nullopt;
        }
        if (!ChooseKey(In<QComboBox>(window, "ComboBox4"), QString::fromLatin1(key)) ||
            !Click(In<QPushButton>(window, "Button9")) ||
            !WaitUntil([&] { return proposals->topLevelItemCount() > 0; })) {
            ADD_FAILURE() << "no proposal";
            return std::nullopt;
        }
        const std::string was = KeyValue(window, key);
        if (!Click(In<QPushButton>(window, "Button10")) ||
            !WaitUntil([&] { return KeyValue(window, key) != was && window.HasEdits(); })) {
            ADD_FAILURE() << "not applied";
            return std::nullopt;
        }
        return KeyValue(window, key);
    }

    // Chooses one of the section's own pages in the address box and presses "讀取網址"; true
    // once the window checks that page.
    static bool FetchOwnPage(TSiteCheckForm& window, const std::string& address) {
        auto* box = In<QComboBox>(window, "ComboBox1");
        const QString text = QString::fromStdString(address);
        if (!WaitUntil([&] { return box->findText(text) >= 0; })) {
            ADD_FAILURE() << "not offered: " << address;
            return false;
        }
        if (!ChooseItem(box, box->findText(text)) || !Click(In<QPushButton>(window, "Button1"))) {
            ADD_FAILURE() << "not chosen: " << address;
            return false;
        }
        const bool fetched = WaitUntil([&] {
            return window.Report() != nullptr && window.Report()->pageSource == address &&
                   window.Report()->pageFetched;
        });
        EXPECT_TRUE(fetched) << "checked: "
                             << (window.Report() ? window.Report()->pageSource : std::string());
        return fetched;
    }

    // A click on the spin box's up arrow.
    static bool StepUp(QSpinBox* spin) {
        QStyleOptionSpinBox option;
        option.initFrom(spin);
        option.subControls = QStyle::SC_All;
        option.buttonSymbols = spin->buttonSymbols();
        option.stepEnabled = QAbstractSpinBox::StepUpEnabled | QAbstractSpinBox::StepDownEnabled;
        option.frame = spin->hasFrame();
        const QRect up =
            spin->style()->subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxUp, spin);
        const int was = spin->value();
        return Click(spin, up.center()) && WaitUntil([&] { return spin->value() == was + 1; });
    }
};

}  // namespace

TEST_F(ProposerInputTest, ASectionIsWrittenFromScratchBySelectionsAlone) {
    DemoSite site;
    ASSERT_TRUE(site.Start(0));
    httplib::Client client("127.0.0.1", site.Port());
    const auto listPage = client.Get("/big5/demo/");
    const auto albumPage = client.Get("/big5/demo/album/5101/");
    ASSERT_TRUE(listPage && albumPage);
    tarvo::test::WriteFile(root.path() / "list.html", listPage->body);
    tarvo::test::WriteFile(root.path() / "album.html", albumPage->body);
    // Only what no example can show: the encoding and how the picture addresses are taken.
    tarvo::test::WriteFile(program() / "plugin.ini",
                           "[MAIN]\r\nTYPE=Mine\r\n[Mine]\r\nEncode=big5\r\n"
                           "Line_str_imgDl_delete_while=true\r\nImage_Url_filter=%null%\r\n");

    TTarvoForm& f = Open();
    f.SetAccountText("demo");
    TSiteCheckForm* window = OpenSiteCheck(f);
    ASSERT_NE(window, nullptr);

    const tarvo::demo::DemoAlbum first = DemoSite::Albums("demo", 1).front();
    const QString address = QString::fromStdString(site.BaseUrl() + "/pics/demo/5101/1.jpg");
    struct Step {
        const char* page;
        const char* key;
        QString before;
        QString example;
    };
    const Step steps[] = {
        {"list.html", "re_page", QStringLiteral("id=\"pagecount\">"), QStringLiteral("3")},
        {"list.html", "re_book", QStringLiteral("/album/"), QString::fromStdString(first.number)},
        {"list.html", "re_title", QStringLiteral("class=\"title\">"),
         QString::fromStdString(first.titleOnPageUtf8)},
        {"list.html", "re_pics", QStringLiteral("class=\"count\">"),
         QString::number(first.pictures)},
        {"album.html", "re_title_sub", QStringLiteral("class=\"album-title\">"),
         QString::fromStdString(DemoSite::Album("demo", "5101").titleOnPageUtf8)},
        {"album.html", "re_page_sub", QStringLiteral("id=\"subpages\">"), QStringLiteral("2")},
        {"album.html", "Left_str_imgDl", QStringLiteral("src=\""), address},
        {"album.html", "re_imgDl_title", QStringLiteral("class=\"pictitle\">"),
         QString::fromStdString(DemoSite::Pictures("demo", "5101").front().titleOnPageUtf8)},
    };
    std::string shown;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.key);
        if (shown != step.page) {
            window->LoadPageFile(tarvo::PathToQString(root.path() / step.page));
            shown = step.page;
        }
        ASSERT_TRUE(Propose(*window, step.key, step.before, step.example));
    }
    ASSERT_TRUE(Click(In<QPushButton>(*window, "Button5")));
    ASSERT_TRUE(WaitUntil([&] { return !window->HasEdits(); }));

    // The section as saved reads both pages as the demo section does.
    tarvo::SectionCheckInput input;
    input.pluginIni = program() / "plugin.ini";
    input.section = "Mine";
    input.account = "demo";
    input.pageBytes = listPage->body;
    const tarvo::SectionReport list = tarvo::CheckSection(input);
    const std::vector<tarvo::demo::DemoAlbum> albums = DemoSite::Albums("demo", 1);
    ASSERT_EQ(list.list.rows.size(), albums.size());
    for (std::size_t i = 0; i < albums.size(); ++i) {
        EXPECT_EQ(list.list.rows[i].number, albums[i].number);
        EXPECT_EQ(list.list.rows[i].title, tarvo::Big5(albums[i].titleUtf8));
        EXPECT_EQ(list.list.rows[i].pics, std::to_string(albums[i].pictures));
    }
    EXPECT_EQ(list.pageCount.count, DemoSite::ListPages("demo"));
    input.album = "5101";
    input.pageBytes = albumPage->body;
    const tarvo::SectionReport album = tarvo::CheckSection(input);
    EXPECT_EQ(album.info.title, tarvo::Big5(DemoSite::Album("demo", "5101").titleUtf8));
    EXPECT_EQ(album.info.pageCount, DemoSite::Album("demo", "5101").pages);
    std::vector<std::string> found, expected;
    for (const tarvo::PictureCheck& picture : album.pictures.pictures)
        found.push_back(picture.address);
    for (const tarvo::demo::DemoPicture& p : DemoSite::Pictures("demo", "5101")) {
        if (p.page == 1)
            expected.push_back(site.BaseUrl() + p.path);
    }
    EXPECT_EQ(found, expected);
    form.reset();
    site.Stop();
}

namespace {

// What the main window's album list shows: each row's title, picture count and album number.
std::vector<std::vector<QString>> ListRowsOf(TTarvoForm& f) {
    auto* list = f.findChild<QTreeView*>(QStringLiteral("ListView1"));
    std::vector<std::vector<QString>> rows;
    for (int i = 0; i < tarvo::test::RowCount(list); ++i) {
        rows.push_back({tarvo::test::CellText(list, i, 0), tarvo::test::CellText(list, i, 1),
                        tarvo::test::CellText(list, i, 2)});
    }
    return rows;
}

// In the main window: "讀取" pressed for the account typed, every list page read; the rows.
std::vector<std::vector<QString>> ReadAccountList(TTarvoForm& f) {
    auto* list = f.findChild<QTreeView*>(QStringLiteral("ListView1"));
    const int albums = static_cast<int>(DemoSite::Albums("demo").size());
    EXPECT_TRUE(Click(f.findChild<QToolButton*>(QStringLiteral("SpeedButton4"))));
    EXPECT_TRUE(WaitUntil([&] {
        return tarvo::test::RowCount(list) == albums && !f.State().ListReadRunning();
    })) << tarvo::test::RowCount(list);
    return ListRowsOf(f);
}

// In the main window: the album's row clicked, then "下載"; true once the download has ended.
bool DownloadAlbum(TTarvoForm& f, const QString& number) {
    auto* list = f.findChild<QTreeView*>(QStringLiteral("ListView1"));
    int row = -1;
    for (int i = 0; i < tarvo::test::RowCount(list); ++i) {
        if (tarvo::test::CellText(list, i, 2) == number)
            row = i;
    }
    if (row < 0)
        return false;
    const QModelIndex index = list->model()->index(row, 0);
    list->scrollTo(index);
    QApplication::processEvents();
    if (!Click(list->viewport(), list->visualRect(index).center()) ||
        !WaitUntil([&] { return QString::fromStdString(f.AlbumText()) == number; }))
        return false;
    const tarvo::JobRun* before = f.State().Job().Run.get();
    // A new run is made and marked downloading in one step; its last thread clears the mark.
    return Click(f.findChild<QToolButton*>(QStringLiteral("SpeedButton1"))) && WaitUntil([&] {
               return f.State().Job().Run.get() != before && !f.State().Downloading();
           });
}

}  // namespace

// From nothing to a working section: plugin.ini holds no section for the Big5 pages; "新增站台"
// is given a name and the account's address (typed), the guessed placeholders are confirmed,
// and every key the download needs is written by pointing at an example in the pages the
// window fetches: the list page, the album's page and its second picture page. Saved, the
// section is the main window's at once: it lists the account's every page and downloads an
// album of five picture pages as the shipped DemoBig5 section does, row for row, file for file.
TEST_F(ProposerInputTest, ANewSectionFromTheAccountsAddressListsAndDownloadsAsTheShippedOne) {
    DemoSite site;
    ASSERT_TRUE(site.Start(0));
    const std::string base = site.BaseUrl();
    const std::string shipped =
        tarvo::demo::DemoPluginIni(fs::path(TARVO_SOURCE_DIR) / "plugin.ini", base);
    tarvo::test::WriteFile(program() / "plugin.ini",
                           tarvo::DeleteSection(shipped, "DemoBig5", "DemoUtf8"));
    const fs::path mine = root.path() / "mine";
    const fs::path reference = root.path() / "reference";
    tarvo::test::WriteFile(program() / "Tarvo.ini",
                           "[MAIN]\r\nfile_save_to=" + mine.string() + "\r\n");
    fs::create_directories(mine);
    // The windows hold the prompts they were made with: they go before the prompts do.
    TypingPrompts typing;
    typing.askAnswer = false;
    tarvo::SetUiPrompts(&typing);
    struct Restore {
        std::function<void()> restore;
        ~Restore() { restore(); }
    } restore{[this] {
        form.reset();
        tarvo::SetUiPrompts(&prompts);
    }};

    TTarvoForm& f = Open();
    ASSERT_TRUE(Shown(&f));
    f.SetAccountText("demo");
    TSiteCheckForm* window = OpenSiteCheck(f);
    ASSERT_NE(window, nullptr);

    // The name and the account's address typed, the guessed placeholders confirmed.
    const std::string listAddress = base + "/big5/demo/";
    typing.typed = {QStringLiteral("MyBig5"), QString::fromStdString(listAddress), std::nullopt};
    ASSERT_TRUE(Click(In<QPushButton>(*window, "Button6")));
    ASSERT_TRUE(WaitUntil([&] {
        return window->Section() == "MyBig5" && window->Report() != nullptr &&
               window->Report()->pageSource == listAddress;
    }));
    ASSERT_FALSE(typing.failed);
    ASSERT_EQ(typing.inputs.size(), 3u);
    EXPECT_EQ(typing.inputs[2].text, QString::fromStdString(base + "/big5/%id%/"));
    EXPECT_TRUE(typing.messages.empty()) << typing.messages.front().text.toStdString();
    EXPECT_EQ(f.State().CurrentSection(), "MyBig5");

    // The list page: the list keys and the list page and album page templates.
    const tarvo::demo::DemoAlbum first = DemoSite::Albums("demo", 1).front();
    const QString firstNumber = QString::fromStdString(first.number);
    ASSERT_TRUE(Propose(*window, "re_page", QStringLiteral("id=\"pagecount\">"),
                        QStringLiteral("3")));
    ASSERT_TRUE(Propose(*window, "re_book", QStringLiteral("/album/"), firstNumber));
    ASSERT_TRUE(Propose(*window, "re_title", QStringLiteral("class=\"title\">"),
                        QString::fromStdString(first.titleOnPageUtf8)));
    ASSERT_TRUE(Propose(*window, "re_pics", QStringLiteral("class=\"count\">"),
                        QString::number(first.pictures)));
    EXPECT_EQ(Propose(*window, "Url_strPage", QStringLiteral("href=\""),
                      QStringLiteral("/big5/demo/?page=2")),
              base + "/big5/%id%/?page=%page%");
    EXPECT_EQ(Propose(*window, "Url_sub", QStringLiteral("href=\""),
                      QStringLiteral("/big5/demo/album/") + firstNumber + QStringLiteral("/")),
              base + "/big5/%id%/album/%book%/");

    // The album's page, fetched from the window for the album typed: the album keys, the picture
    // titles and the picture page template.
    const tarvo::demo::DemoAlbum big = DemoSite::Album("demo", "5302");
    auto* albumBox = In<QLineEdit>(*window, "Edit2");
    ASSERT_TRUE(Click(albumBox));
    ASSERT_TRUE(WaitUntil([&] { return QApplication::focusWidget() == albumBox; }));
    ASSERT_EQ(tarvo::test::RunTool({"xdotool", "type", "--delay", "20", "5302"}), 0);
    ASSERT_TRUE(WaitUntil([&] { return albumBox->text() == QStringLiteral("5302"); }));
    const std::string albumAddress = base + "/big5/demo/album/5302/";
    ASSERT_TRUE(FetchOwnPage(*window, albumAddress));
    ASSERT_TRUE(Propose(*window, "re_title_sub", QStringLiteral("class=\"album-title\">"),
                        QString::fromStdString(big.titleOnPageUtf8)));
    ASSERT_TRUE(Propose(*window, "re_page_sub", QStringLiteral("id=\"subpages\">"),
                        QString::number(big.pages)));
    const std::vector<tarvo::demo::DemoPicture> pictures = DemoSite::Pictures("demo", "5302");
    ASSERT_TRUE(Propose(*window, "re_imgDl_title", QStringLiteral("class=\"pictitle\">"),
                        QString::fromStdString(pictures.front().titleOnPageUtf8)));
    EXPECT_EQ(Propose(*window, "Url_imgDl_page_N", QStringLiteral("href=\""),
                      QStringLiteral("/big5/demo/album/5302/?p=2")),
              base + "/big5/%id%/album/%book%/?p=@page@");

    // Its second picture page (the page box stepped up), where pictures stand three to a line:
    // the markers, and picture page 1 from the "previous" link.
    ASSERT_TRUE(StepUp(In<QSpinBox>(*window, "SpinEdit1")));
    ASSERT_TRUE(FetchOwnPage(*window, albumAddress + "?p=2"));
    const auto onSecond = std::find_if(pictures.begin(), pictures.end(),
                                       [](const tarvo::demo::DemoPicture& p) { return p.page == 2; });
    ASSERT_NE(onSecond, pictures.end());
    ASSERT_TRUE(Propose(*window, "Left_str_imgDl", QStringLiteral("<img src=\""),
                        QString::fromStdString(base + onSecond->path)));
    EXPECT_EQ(KeyValue(*window, "Line_str_imgDl_delete_while"), "true");
    EXPECT_EQ(Propose(*window, "Url_imgDl_page_0", QStringLiteral("href=\""),
                      QStringLiteral("/big5/demo/album/5302/")),
              base + "/big5/%id%/album/%book%/");

    // "儲存": the section as the program reads it now, without a restart.
    ASSERT_TRUE(Click(In<QPushButton>(*window, "Button5")));
    ASSERT_TRUE(WaitUntil([&] { return !window->HasEdits(); }));
    const tarvo::plugin saved = f.State().Plugin().TemplateCopy();
    EXPECT_EQ(f.State().CurrentSection(), "MyBig5");
    EXPECT_EQ(saved.Encode, "big5");
    EXPECT_EQ(saved.Image_Url_filter, "%null%");
    EXPECT_EQ(saved.Referer_imgDl, base + "/big5/%id%/album/%book%/");
    EXPECT_EQ(saved.Url_imgDl_page_0, base + "/big5/%id%/album/%book%/");
    EXPECT_EQ(saved.Url_imgDl_page_N, base + "/big5/%id%/album/%book%/?p=@page@");
    EXPECT_EQ(saved.Line_str_imgDl_delete_while, "true");
    window->hide();

    const std::vector<std::vector<QString>> rows = ReadAccountList(f);
    ASSERT_TRUE(DownloadAlbum(f, QStringLiteral("5302")));
    const std::map<std::string, std::string> files = FilesUnder(mine);
    form.reset();

    // The shipped section, in another folder.
    tarvo::test::WriteFile(program() / "plugin.ini", shipped);
    tarvo::test::WriteFile(program() / "Tarvo.ini",
                           "[MAIN]\r\nfile_save_to=" + reference.string() + "\r\n");
    fs::create_directories(reference);
    TTarvoForm& again = Open();
    ASSERT_TRUE(Shown(&again));
    ASSERT_EQ(again.State().CurrentSection(), "DemoBig5");
    again.SetAccountText("demo");
    const std::vector<std::vector<QString>> shippedRows = ReadAccountList(again);
    ASSERT_TRUE(DownloadAlbum(again, QStringLiteral("5302")));
    const std::map<std::string, std::string> shippedFiles = FilesUnder(reference);
    form.reset();

    ASSERT_EQ(shippedRows.size(), DemoSite::Albums("demo").size());
    EXPECT_EQ(rows, shippedRows);
    ASSERT_GE(shippedFiles.size(), pictures.size());
    std::vector<std::string> names, shippedNames;
    for (const auto& [name, bytes] : files)
        names.push_back(name);
    for (const auto& [name, bytes] : shippedFiles)
        shippedNames.push_back(name);
    EXPECT_EQ(names, shippedNames);
    for (const auto& [name, bytes] : shippedFiles) {
        const auto it = files.find(name);
        EXPECT_TRUE(it != files.end() && it->second == bytes) << name;
    }
    site.Stop();
}
