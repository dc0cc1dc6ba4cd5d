/*
 * Exercises the board reader, mostly on pages written out as string literals: an index page
 * becomes rows, a post page becomes text lines, and a picture page yields one picture address.
 * Those tests need no server, because the site addresses are passed in as plain strings. The last
 * test joins the steps over HTTP, with a local test server handing out both the picture page and
 * the picture it names. Entity replacement is checked alone and again through the index and post
 * parsers, so a change to it shows up in several tests.
 */
#include <gtest/gtest.h>

#include "extras/BoardReader.h"
#include "support/PictureSamples.h"
#include "support/TestServer.h"
#include "support/WebpAvifSamples.h"
#include "web/RequestSetup.h"

using namespace tarvo;

namespace {

BoardAddresses TestAddresses() {
    // Two different hosts keep board links and album links apart; the picture lines in the post
    // tests below carry the album one.
    BoardAddresses a;
    a.board = "http://board.test";
    a.albumSite = "http://album.test";
    return a;
}

}  // namespace

TEST(BoardIndex, EveryLinkOfALineIsARowInOrder) {
    // The first line holds two links, the second none and the last ends in a bare line feed, so
    // rows follow links and not lines.
    const std::string page =
        "<html><table>\r\n"
        "<tr><td><a href=\"/bbs/Beauty/M.1.A.html\">first</a></td>"
        "<td><a href=\"/bbs/Beauty/M.2.A.html\">second</a></td></tr>\r\n"
        "<tr><td>no link here</td></tr>\r\n"
        "<tr><td><a href=\"/bbs/Beauty/M.3.A.html\">third</a></td></tr>\n";
    const auto rows = ParseBoardIndex(page, "http://board.test");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].title, "first");
    EXPECT_EQ(rows[0].number, "http://board.test/bbs/Beauty/M.1.A.html");
    EXPECT_EQ(rows[1].title, "second");
    EXPECT_EQ(rows[1].number, "http://board.test/bbs/Beauty/M.2.A.html");
    EXPECT_EQ(rows[2].title, "third");
    for (const auto& r : rows)
        EXPECT_EQ(r.pics, "?");
}

TEST(BoardIndex, TitlesAreDecodedAsThePostLinesAre) {
    // The doubly escaped sign needs three rounds: &amp;amp;gt; becomes &amp;gt;, then &gt;, then
    // >.
    const std::string page =
        "<td><a href=\"/bbs/Beauty/M.1.A.html\">[Demo] &lt;3 &amp;amp;gt; &quot;x&quot; "
        "&#039;y&#039;</a></td>\n";
    const auto rows = ParseBoardIndex(page, "http://board.test");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].title, "[Demo] <3 > \"x\" 'y'");
    EXPECT_EQ(rows[0].number, "http://board.test/bbs/Beauty/M.1.A.html");
}

TEST(BoardPost, EntitiesAreReplacedUntilNoneIsLeft) {
    // The semicolon is optional: &quotx gives a quote and x, while in &quot; the semicolon goes
    // with the reference.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"&amp;lt;", "<"}, {"&amp;amp;gt;", ">"}, {"a &quot;b&quot; &#039;c&#039;", "a \"b\" 'c'"},
        {"&quotx", "\"x"}, {"&amp;quot;", "\""},  {"plain", "plain"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReplacePostEntities(c.in), c.out) << c.in;
}

TEST(BoardPost, LongLinesFullOfEntitiesAreReplacedWhole) {
    // Each replacement used to search the line again from its start and move its whole tail, so
    // a post line of a few megabytes of references held the window for hours.
    std::string line;
    std::string expected;
    // One round adds 18 characters and leaves 3, so the input is 3.6 million characters long. Its
    // &quot is followed directly by the next round's &amp;, which again tests a reference without
    // a semicolon.
    for (int k = 0; k < 200'000; ++k) {
        line += "&amp;amp;lt;x&quot";
        expected += "<x\"";
    }
    EXPECT_EQ(ReplacePostEntities(line), expected);

    const std::vector<PostLine> post =
        ParsePostPage("<pre>start\r\n" + line + "\r\n</pre></div>\r\n", TestAddresses());
    ASSERT_EQ(post.size(), 2u);
    EXPECT_EQ(post[1].text, expected);
}

TEST(BoardPost, LinesFromThePostStartUpToThePostEnd) {
    const BoardAddresses a = TestAddresses();
    // Text after the opening mark belongs to the post, so the author line comes first. Once the
    // post has ended, a second opening mark does not start it again.
    const std::string page =
        "<html>\r\n"
        "before the post\r\n"
        "<div><pre>Author: someone\r\n"
        "a line &amp;lt;3\r\n"
        "http://album.test/album/show.php?i=key1\r\n"
        " </pre></div>\r\n"
        "</pre></div>\r\n"
        "after the end\r\n"
        "<pre>second start\r\n";
    const auto lines = ParsePostPage(page, a);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].text, "Author: someone");
    EXPECT_FALSE(lines[0].picturePage);
    EXPECT_EQ(lines[1].text, "a line <3");
    EXPECT_FALSE(lines[1].picturePage);
    EXPECT_EQ(lines[2].text, "http://album.test/album/show.php?i=key1");
    EXPECT_TRUE(lines[2].picturePage);
    // Only the exact line ends the post.
    EXPECT_EQ(lines[3].text, " </pre></div>");
}

TEST(BoardPost, NoPostStartShowsNothing) {
    EXPECT_TRUE(ParsePostPage("<html>\r\n</pre></div>\r\ntext\r\n", TestAddresses()).empty());
}

TEST(BoardPost, AnEscapedPicturePageAddressIsAPictureLine) {
    // No closing line here: the post then runs to the end of the page.
    const auto lines =
        ParsePostPage("<pre>\nhttp://album.test/album/show.php?i=a&amp;amp;f=1\n", TestAddresses());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].text, "http://album.test/album/show.php?i=a&f=1");
    EXPECT_TRUE(lines[1].picturePage);
}

TEST(BoardPicture, LastMatchOfTheFirstMatchingLine) {
    const struct {
        const char* page;
        const char* address;
    } cases[] = {
        {"<p>\r\n<img id='DisplayImage' src='http://p/1.jpg' border=0>\r\n", "http://p/1.jpg"},
        // Two pictures on one line: the last one counts; later lines are not read.
        {"<img id='DisplayImage' src='a.jpg' border><img id='DisplayImage' src='b.jpg' border\n"
         "<img id='DisplayImage' src='c.jpg' border\n",
         "b.jpg"},
        {"<img id='DisplayImage' src='x.jpg' border=0>\n<img id='DisplayImage' src='y.jpg' "
         "border\n",
         "x.jpg"},
        {"no picture\n", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FindPictureAddress(c.page), c.address) << c.page;
}

// The single-picture page's picture is shown whatever its format (an animation's first frame);
// bytes of no picture give none.
TEST(BoardPicture, APictureOfAnyFormatIsShown) {
    test::TestServer site;
    BoardAddresses addresses;
    // One server plays both hosts, so the picture page prefix leads back to it.
    addresses.board = addresses.albumSite = site.Url("");
    CurrentProxy proxy;
    WebContext context;
    // The context keeps a pointer, so the proxy object has to outlive the fetches below.
    context.proxy = &proxy;
    const struct {
        const char* what;
        std::string bytes;
        int width;  // 0: no picture
    } cases[] = {
        {"PNG", test::PngSample(30, 20), 30},
        {"GIF", test::GifSample(30, 20, 2), 30},
        {"WebP", test::AnimatedWebpSample(30, 20), 30},
        {"AVIF", test::AvifSample(30, 20, false), 30},
        {"BMP", test::BmpSample(30, 20), 30},
        {"a page", "<html>gone</html>", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each body goes out as image/jpeg under a .jpg name, so the format has to be told from
        // the bytes.
        site.Set("/p.jpg", test::TestServer::Page{c.bytes, 200, {{"Content-Type", "image/jpeg"}}});
        site.Set("/album/show.php",
                 "<img id='DisplayImage' src='" + site.Url("/p.jpg") + "' border=0>\r\n");
        const auto picture =
            FetchBoardPicture(addresses.PicturePagePrefix() + "1", addresses, context);
        if (c.width == 0) {
            EXPECT_FALSE(picture);
        } else {
            ASSERT_TRUE(picture);
            EXPECT_EQ(picture->sourceWidth, c.width);
        }
    }
}
