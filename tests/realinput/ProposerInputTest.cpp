// A site section written from scratch in the section check window by selections alone: on a real
// X display the pointer drags across one example of each key in the page, chooses the key in the
// proposer's box, presses "提議" and "套用", and at the end "儲存"; the section saved reads the
// demo site's list and album pages as the shipped DemoBig5 section does.

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTreeWidget>

#include <httplib.h>

#include <algorithm>

#include "base/FileIO.h"
#include "base/TextDecoding.h"
#include "sitecheck/SectionCheck.h"
#include "sitecheck/ui/SiteCheckForm.h"
#include "support/GuiFixture.h"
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

    // Opens the key box and clicks the key's entry in its list.
    static bool ChooseKey(QComboBox* keys, const QString& key) {
        const int index = keys->findData(key);
        if (index < 0 || !Click(keys))
            return false;
        QAbstractItemView* list = keys->view();
        if (!WaitUntil([&] { return list->isVisible(); }))
            return false;
        const QModelIndex item = list->model()->index(index, 0);
        list->scrollTo(item);
        QApplication::processEvents();
        const QRect rect = list->visualRect(item);
        return Click(list->viewport(), rect.center()) &&
               WaitUntil([&] { return !list->isVisible() && keys->currentIndex() == index; });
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
    f.findChild<QAction*>(QStringLiteral("NSiteCheck"))->trigger();
    auto* window =
        qobject_cast<TSiteCheckForm*>(tarvo::test::TopLevelWindow(QStringLiteral("SiteCheckForm")));
    ASSERT_NE(window, nullptr);
    window->resize(1260, 980);
    ASSERT_TRUE(Shown(window));
    auto* memo = In<QPlainTextEdit>(*window, "Memo1");
    auto* keys = In<QComboBox>(*window, "ComboBox4");
    auto* proposals = In<QTreeWidget>(*window, "ListView4");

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
        ASSERT_TRUE(DragAcross(memo, step.before, step.example));
        ASSERT_TRUE(WaitUntil([&] { return memo->textCursor().selectedText() == step.example; }))
            << memo->textCursor().selectedText().toStdString();
        ASSERT_TRUE(ChooseKey(keys, QString::fromLatin1(step.key)));
        ASSERT_TRUE(Click(In<QPushButton>(*window, "Button9")));
        ASSERT_TRUE(WaitUntil([&] { return proposals->topLevelItemCount() > 0; }));
        ASSERT_TRUE(Click(In<QPushButton>(*window, "Button10")));
        ASSERT_TRUE(WaitUntil([&] { return window->HasEdits(); }));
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
