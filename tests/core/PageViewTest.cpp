// A JSON page laid out for reading in the section check: one member a line, strings untouched.

#include "sitecheck/PageView.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarvo {
namespace {

TEST(IndentedJson, OneMemberALineAndStringsAsTheyStand) {
    using Lines = std::vector<std::string>;
    struct Case {
        const char* page;
        std::optional<Lines> lines;
    };
    const Case cases[] = {
        {R"({"a":1,"b":[true,null],"c":{}})", Lines{"{", "  \"a\": 1,", "  \"b\": [", "    true,",
                                                    "    null", "  ],", "  \"c\": {}", "}"}},
        // Brackets, commas, colons and escaped quotes inside strings are text.
        {"  [\"x,{y}:\\\"z\\\"\", []]\r\n", Lines{"[", "  \"x,{y}:\\\"z\\\"\",", "  []", "]"}},
        {"\xEF\xBB\xBF{\"t\":\"\xE6\x98\xA5\"}", Lines{"{", "  \"t\": \"\xE6\x98\xA5\"", "}"}},
        {"7", Lines{"7"}},
        {"<html>{\"a\":1}</html>", std::nullopt},
        {"{\"a\":1", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        EXPECT_EQ(IndentedJson(c.page), c.lines);
    }
}

}  // namespace
}  // namespace tarvo
