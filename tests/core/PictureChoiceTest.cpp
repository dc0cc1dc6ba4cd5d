// The picture-choice keys of a section: the widest srcset candidate, the right marker after the
// left one and decoded entities, each against the results without its key.

#include <gtest/gtest.h>

#include "download/Extraction.h"
#include "plugin/Plugin.h"

using namespace tarvo;

namespace {

plugin Markers(const char* left, const char* right) {
    plugin p;
    p.Encode = "big5";
    p.Left_str_imgDl = left;
    p.Right_str_imgDl = right;
    p.Line_str_imgDl_delete_while = "false";
    p.re_imgDl_title = "@null@";
    p.re_Url_imgDl_home = "@null@";
    p.re_Url_imgDl_comb = "@null@";
    return p;
}

std::vector<std::string> Addresses(const plugin& p, const std::string& line) {
    PageFinds finds;
    PageExtractor(p, false).Line(line, finds);
    return finds.addresses;
}

}  // namespace

TEST(WidestCandidate, WidthThenDensityThenTheLast) {
    struct Case {
        const char* srcset;
        const char* widest;
    };
    const Case cases[] = {
        {"a.jpg 480w, b.jpg 1080w, c.jpg 720w", "b.jpg"},
        {"a.jpg 1x, b.jpg 2x", "b.jpg"},
        {"a.jpg 2x, b.jpg 1.5x", "a.jpg"},
        {"a.jpg, b.jpg", "b.jpg"},
        // Without a blank a srcset reads one address, commas and all.
        {"a.jpg,b.jpg", "a.jpg,b.jpg"},
        {" single.jpg ", "single.jpg"},
        {"single.jpg", "single.jpg"},
        // Widths count before densities; a candidate without one counts for neither.
        {"a.jpg 3x, b.jpg 200w, c.jpg", "b.jpg"},
        {"a.jpg 800w, b.jpg 800w", "a.jpg"},
        // Commas inside an address (image services) stay with it.
        {"https://i.example/w_480,h_320/p.jpg 480w, https://i.example/w_960,h_640/p.jpg 960w",
         "https://i.example/w_960,h_640/p.jpg"},
        {"a.jpg 480w 320h, b.jpg 200w", "a.jpg"},
        {"a.jpg big, b.jpg", "b.jpg"},
        {"", ""},
        {" , ", " , "},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WidestCandidate(c.srcset), c.widest) << '"' << c.srcset << '"';
}

TEST(PictureChoice, KeysChangeTheAddressesOnlyWhenSet) {
    struct Case {
        const char* what;
        const char* left;
        const char* right;
        const char* line;
        const char* srcset;
        const char* afterLeft;
        const char* entities;
        std::vector<std::string> addresses;
    };
    const char* srcsetLine = "<img srcset=\"s.jpg?a=1&amp;b=2 480w, l.jpg?a=1&amp;b=2 1080w\">";
    // A right marker before the left one: an empty address unless it is searched after the left.
    const char* early = "\"> <img src=\"a.jpg\">";
    const Case cases[] = {
        {"srcset as it stands",
         "srcset=\"",
         "\">",
         srcsetLine,
         "",
         "",
         "",
         {"s.jpg?a=1&amp;b=2 480w, l.jpg?a=1&amp;b=2 1080w"}},
        {"widest", "srcset=\"", "\">", srcsetLine, "widest", "", "", {"l.jpg?a=1&amp;b=2"}},
        {"widest and decoded",
         "srcset=\"",
         "\">",
         srcsetLine,
         "widest",
         "",
         "true",
         {"l.jpg?a=1&b=2"}},
        {"'Widest' is no word",
         "srcset=\"",
         "\">",
         srcsetLine,
         "Widest",
         "",
         "",
         {"s.jpg?a=1&amp;b=2 480w, l.jpg?a=1&amp;b=2 1080w"}},
        {"right marker from the line's start", "<img src=\"", "\">", early, "", "", "", {""}},
        {"right marker after the left", "<img src=\"", "\">", early, "", "true", "", {"a.jpg"}},
        {"no right marker after the left",
         "<img src=\"",
         "\">",
         "\"> <img src=\"a.jpg",
         "",
         "true",
         "",
         {}},
        {"same line, both ways",
         "<img src=\"",
         "\">",
         "<img src=\"a.jpg\">",
         "",
         "true",
         "",
         {"a.jpg"}},
        {"entities kept",
         "<img src=\"",
         "\">",
         "<img src=\"p?x=1&amp;y=&quot;2&quot;\">",
         "",
         "",
         "",
         {"p?x=1&amp;y=&quot;2&quot;"}},
        {"entities decoded",
         "<img src=\"",
         "\">",
         "<img src=\"p?x=1&amp;y=&quot;2&quot;\">",
         "",
         "",
         "true",
         {"p?x=1&y=\"2\""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        plugin p = Markers(c.left, c.right);
        p.extras.Image_srcset = c.srcset;
        p.extras.Right_str_after_left = c.afterLeft;
        p.extras.Image_Url_entities = c.entities;
        EXPECT_EQ(Addresses(p, c.line), c.addresses);
    }
}

// With the markers deleted while found, every text between them is a srcset of its own, and
// composed addresses are decoded too.
TEST(PictureChoice, EveryAddressOfTheLine) {
    plugin p = Markers("srcset=\"", "\">");
    p.Line_str_imgDl_delete_while = "true";
    p.extras.Image_srcset = "widest";
    p.extras.Image_Url_entities = "true";
    EXPECT_EQ(Addresses(p, "<img srcset=\"a 1x, b 2x\"> <img srcset=\"c&amp;d 9w, e 3w\">"),
              (std::vector<std::string>{"b", "c&d"}));

    p = Markers("", "");
    p.re_Url_imgDl_home = "home=(\\S+)";
    p.re_Url_imgDl_comb = "file=(\\S+)";
    p.extras.Image_Url_entities = "true";
    EXPECT_EQ(Addresses(p, "home=http://h/?a=1&amp; file=b=2"),
              (std::vector<std::string>{"http://h/?a=1&b=2"}));
}
