// The main window's size and album list column widths across runs, and its place on the screens.

#include <QGuiApplication>
#include <QHeaderView>
#include <QScreen>
#include <QTreeView>
#include <string>

#include "support/GuiFixture.h"

using tarvo::test::GuiTest;
using tarvo::test::ReadFile;
using tarvo::test::WriteFile;

namespace {

// Runs the main window against a settings file in the program folder and checks what passes
// between the two. A test writes Tarvo.ini first, opens the window on it, then compares either the
// window's geometry with the file or the file with what the window was given. Tests of several
// runs drop the form between them, so that the next window can take its geometry only from the
// file.
class WindowPlaceTest : public GuiTest {
  protected:
    std::string Ini() const { return ReadFile(program() / "Tarvo.ini"); }
    QTreeView* Albums() const { return Find<QTreeView>("ListView1"); }
    static QRect Screen() { return QGuiApplication::primaryScreen()->availableGeometry(); }
    // The key has to follow a line break and be followed by "=", so "Width" is not found inside a
    // longer key's name. A key on the file's very first line would be missed, but there the
    // section header stands.
    static bool Has(const std::string& ini, const char* key) {
        return ini.find(std::string("\r\n") + key + "=") != std::string::npos;
    }
};

TEST_F(WindowPlaceTest, SizeAndColumnWidthsAreWrittenAndReadBack) {
    WriteFile(program() / "Tarvo.ini", "[MAIN]\r\nleft=10\r\ntop=20\r\n");
    TTarvoForm& f = Open();
    const QSize designed = f.size();
    const QSize bigger = designed + QSize(60, 40);
    f.resize(bigger);
    Albums()->header()->resizeSection(1, 55);
    // Read only after column 1 was resized, as the header may share out its space anew; with a
    // title width of 200 the file must hold "AlbumColumns=200,55".
    const int title = Albums()->columnWidth(0);
    ASSERT_TRUE(f.RequestClose());
    const std::string ini = Ini();
    EXPECT_TRUE(Has(ini, "Width")) << ini;
    EXPECT_NE(ini.find("\r\nWidth=" + std::to_string(bigger.width()) + "\r\n"), std::string::npos)
        << ini;
    EXPECT_NE(ini.find("\r\nHeight=" + std::to_string(bigger.height()) + "\r\n"), std::string::npos)
        << ini;
    EXPECT_NE(ini.find("\r\nAlbumColumns=" + std::to_string(title) + ",55\r\n"), std::string::npos)
        << ini;

    form.reset();
    TTarvoForm& again = Open();
    EXPECT_EQ(again.size(), bigger);
    EXPECT_EQ(again.pos(), QPoint(10, 20));
    EXPECT_EQ(Albums()->columnWidth(0), title);
    EXPECT_EQ(Albums()->columnWidth(1), 55);
    // Nothing changed in this run: the keys read are written back as they were.
    ASSERT_TRUE(again.RequestClose());
    EXPECT_EQ(Ini(), ini);
}

TEST_F(WindowPlaceTest, FileWithoutTheKeysIsWrittenBackWithoutThem) {
    WriteFile(program() / "Tarvo.ini", "[MAIN]\r\nleft=10\r\ntop=20\r\n");
    ASSERT_TRUE(Open().RequestClose());
    const std::string first = Ini();
    // Closing a window nobody resized must not write its designed geometry into the file as if it
    // were a choice.
    for (const char* key : {"Width", "Height", "AlbumColumns"})
        EXPECT_FALSE(Has(first, key)) << key << "\n" << first;
    form.reset();
    ASSERT_TRUE(Open().RequestClose());
    EXPECT_EQ(Ini(), first);
}

TEST_F(WindowPlaceTest, ResizeIsInTheNextSettingsWrite) {
    WriteFile(program() / "Tarvo.ini", "[MAIN]\r\nleft=10\r\ntop=20\r\n");
    TTarvoForm& f = Open();
    // A settings change writes the file without a close; the format number only serves to cause
    // that write.
    f.State().ChangeSettings([](tarvo::AppSettings& s) { s.FileNameFormat = 2; });
    EXPECT_FALSE(Has(Ini(), "Width"));
    const QSize bigger = f.size() + QSize(30, 10);
    f.resize(bigger);
    // Delivers whatever the resize has posted before the next write, since no event loop runs
    // here.
    QCoreApplication::sendPostedEvents();
    f.State().ChangeSettings([](tarvo::AppSettings& s) { s.FileNameFormat = 3; });
    const std::string ini = Ini();
    EXPECT_NE(ini.find("\r\nWidth=" + std::to_string(bigger.width()) + "\r\n"), std::string::npos)
        << ini;
    // The columns were not touched, so the size alone joins the file.
    EXPECT_FALSE(Has(ini, "AlbumColumns")) << ini;
}

TEST_F(WindowPlaceTest, UnusableKeysKeepTheDesignedSizeAndWidths) {
    ASSERT_TRUE(Open().RequestClose());
    form.reset();
    TTarvoForm& plain = Open();
    const QSize designed = plain.size();
    const int title = Albums()->columnWidth(0);
    const int pics = Albums()->columnWidth(1);
    form.reset();
    struct Case {
        const char* keys;
    };
    // Text, zero, a negative number, a size of 100001, a zero width, a third width and an empty
    // list. In "100,0" the first width alone would be usable, yet column 0 must keep its designed
    // width too: the list counts whole or not at all.
    for (const Case& c : {Case{"Width=abc\r\nHeight=0\r\nAlbumColumns=x"},
                          Case{"Width=-5\r\nHeight=100001\r\nAlbumColumns=100,0"},
                          Case{"AlbumColumns=100,40,30"}, Case{"AlbumColumns="}}) {
        SCOPED_TRACE(c.keys);
        WriteFile(program() / "Tarvo.ini",
                  std::string("[MAIN]\r\nleft=10\r\ntop=20\r\n") + c.keys + "\r\n");
        TTarvoForm& f = Open();
        EXPECT_EQ(f.size(), designed);
        EXPECT_EQ(Albums()->columnWidth(0), title);
        EXPECT_EQ(Albums()->columnWidth(1), pics);
        form.reset();
    }
}

TEST_F(WindowPlaceTest, SavedPlaceOffTheScreenIsMovedOntoIt) {
    const QRect screen = Screen();
    struct Case {
        int left, top;
    };
    // The first two places lie outside a usual screen. The last two start on it but leave too
    // little room: with a bottom of 599 the top is 579, which shows 21 rows.
    for (const Case& c : {Case{5000, 4000}, Case{-3000, 50}, Case{10, screen.bottom() - 20},
                          Case{screen.right() - 30, 10}}) {
        SCOPED_TRACE(std::to_string(c.left) + "," + std::to_string(c.top));
        WriteFile(program() / "Tarvo.ini", "[MAIN]\r\nleft=" + std::to_string(c.left) +
                                               "\r\ntop=" + std::to_string(c.top) + "\r\n");
        TTarvoForm& f = Open();
        const QRect placed(f.pos(), f.size());
        // The whole window has to lie inside, not just its corner, so the screen must be at least
        // as large as the window.
        EXPECT_TRUE(screen.contains(placed)) << placed.x() << "," << placed.y();
        form.reset();
    }
}

}  // namespace
