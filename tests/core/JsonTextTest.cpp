// JSON strings of any bytes: escaped, and parsed back by simdjson to the text (invalid UTF-8 as
// U+FFFD).

#include <gtest/gtest.h>
#include <simdjson.h>

#include <string>

#include "base/JsonText.h"

namespace tarvo {
namespace {

TEST(JsonQuotedTest, EveryTextParsesBackToItsCharacters) {
    struct Case {
        std::string text;
        std::string quoted;
        std::string parsed;  // what a JSON reader gets back
    };
    const Case cases[] = {
        {"plain", "\"plain\"", "plain"},
        {"a\"b\\c", "\"a\\\"b\\\\c\"", "a\"b\\c"},
        {"line\nend\r\ttab\x01\x1f\x7f", "\"line\\nend\\r\\ttab\\u0001\\u001f\\u007f\"",
         "line\nend\r\ttab\x01\x1f\x7f"},
        {"春天 \xF0\x9F\x8C\xB8", "\"春天 \xF0\x9F\x8C\xB8\"", "春天 \xF0\x9F\x8C\xB8"},
        // Big5 bytes that slipped through, a cut sequence, an overlong form, a surrogate.
        {"\xAC\x4B", "\"\xEF\xBF\xBD\x4B\"", "\xEF\xBF\xBDK"},
        {"x\xE6\x98", "\"x\xEF\xBF\xBD\xEF\xBF\xBD\"", "x\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\"", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"",
         "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {std::string("nul\0in", 6), "\"nul\\u0000in\"", std::string("nul\0in", 6)},
    };
    simdjson::dom::parser parser;
    for (const Case& c : cases) {
        const std::string quoted = JsonQuoted(c.text);
        EXPECT_EQ(quoted, c.quoted);
        std::string_view back;
        ASSERT_EQ(parser.parse(quoted).get(back), simdjson::SUCCESS) << quoted;
        EXPECT_EQ(std::string(back), c.parsed);
    }
}

}  // namespace
}  // namespace tarvo
