/*
 * Table-driven checks of the arithmetic and text forms for a window's place: moving and shrinking
 * a rectangle onto a list of screens, reading and writing column widths and window rectangles as
 * comma-separated text, and the range of a usable extent. Each test walks its table, and a failure
 * names the case. Accepted texts are also formatted and parsed again, so both directions must
 * agree on the value.
 */
#include "app/WindowFit.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tarvo {
namespace {

TEST(FitOntoScreens, MovesAndShrinksOntoAScreen) {
    const DesktopRect primary{0, 0, 1920, 1040};
    // The fields are left, top, width and height, so this screen begins where primary ends and
    // spans x from 1920 to 3200.
    const DesktopRect right{1920, 0, 1280, 984};
    // A screen at scale factor 2: 3840 by 2160 device pixels, 1920 by 1080 less the task bar.
    const DesktopRect scaled{0, 0, 1920, 1032};
    struct Case {
        const char* name;
        DesktopRect saved;
        std::vector<DesktopRect> screens;
        DesktopRect expected;
    };
    // A window past an edge is pushed back by the excess: bottom 700 + 600 = 1300 passes 1040, so
    // the top becomes 1040 - 600 = 440. With several screens the larger overlap decides: x from
    // 1700 to 2500 has 220 on primary and 580 on right, so the window moves to 1920. Without any
    // overlap the order of the list decides.
    const Case cases[] = {
        {"whole on the screen stays", {221, 143, 800, 600}, {primary}, {221, 143, 800, 600}},
        {"exactly filling the screen", {0, 0, 1920, 1040}, {primary}, {0, 0, 1920, 1040}},
        {"partly below", {221, 700, 800, 600}, {primary}, {221, 440, 800, 600}},
        {"partly right", {1500, 143, 800, 600}, {primary}, {1120, 143, 800, 600}},
        {"218 below the edge at scale 2", {300, 1250, 800, 600}, {scaled}, {300, 432, 800, 600}},
        {"above and left", {-50, -20, 800, 600}, {primary}, {0, 0, 800, 600}},
        {"off every screen goes to the first",
         {5000, 4000, 800, 600},
         {primary, right},
         {1120, 440, 800, 600}},
        {"far left goes to the first",
         {-3000, 100, 800, 600},
         {right, primary},
         {1920, 100, 800, 600}},
        {"the screen it overlaps most",
         {2900, 100, 800, 600},
         {primary, right},
         {2400, 100, 800, 600}},
        {"straddling keeps to the larger share",
         {1700, 100, 800, 600},
         {primary, right},
         {1920, 100, 800, 600}},
        {"larger than the screen shrinks", {100, 100, 2500, 1500}, {right}, {1920, 0, 1280, 984}},
        {"no screens", {5000, 4000, 800, 600}, {}, {5000, 4000, 800, 600}},
        {"screen with an offset", {0, 0, 400, 300}, {{100, 50, 1000, 700}}, {100, 50, 400, 300}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FitOntoScreens(c.saved, c.screens), c.expected);
    }
}

TEST(ColumnWidths, ParseAndFormat) {
    struct Case {
        const char* text;
        std::optional<std::vector<int>> widths;
    };
    // Spaces around a number are accepted and each width must lie in 1 to 10000. One bad or empty
    // entry rejects the whole text; no partial list comes back.
    const Case cases[] = {
        {"200,40,50", std::vector<int>{200, 40, 50}},
        {" 200 , 40,50 ", std::vector<int>{200, 40, 50}},
        {"7", std::vector<int>{7}},
        {"10000,1", std::vector<int>{10000, 1}},
        {"", std::nullopt},
        {"200,,50", std::nullopt},
        {"200,40,", std::nullopt},
        {"200,0,50", std::nullopt},
        {"200,-4", std::nullopt},
        {"10001", std::nullopt},
        {"20x", std::nullopt},
        {"abc", std::nullopt},
        {"99999999999999", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParseColumnWidths(c.text), c.widths);
        if (c.widths) {
            EXPECT_EQ(ParseColumnWidths(FormatColumnWidths(*c.widths)), c.widths);
        }
    }
    EXPECT_EQ(FormatColumnWidths({200, 40, 50}), "200,40,50");
}

TEST(WindowRectText, FourNumbersWithUsableExtents) {
    struct Case {
        const char* text;
        std::optional<DesktopRect> rect;
    };
    // Left and top may be negative, as on a screen left of the primary one, but a zero width is
    // refused, and so is any count of numbers other than four.
    const Case cases[] = {
        {"30,40,600,450", DesktopRect{30, 40, 600, 450}},
        {" -1900 , 0,800,600", DesktopRect{-1900, 0, 800, 600}},
        {"30,40,0,450", std::nullopt},
        {"30,40,600", std::nullopt},
        {"30,40,600,450,1", std::nullopt},
        {"30,40,600,x", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParseWindowRect(c.text), c.rect);
        if (c.rect) {
            EXPECT_EQ(ParseWindowRect(FormatWindowRect(*c.rect)), c.rect);
        }
    }
}

TEST(WindowExtent, UsableRange) {
    // Both ends, 1 and 100000, are usable. The first entry spells out std::pair because the
    // element type is deduced from it; the plain braces convert to that type.
    for (const auto& [extent, usable] : {std::pair{0, false},
                                         {-5, false},
                                         {1, true},
                                         {900, true},
                                         {100000, true},
                                         {100001, false}})
        EXPECT_EQ(IsUsableWindowExtent(extent), usable) << extent;
}

}  // namespace
}  // namespace tarvo
