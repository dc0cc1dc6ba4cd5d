/*
 * Re-indents JSON text for display in one pass over its bytes, and looks up a report's Encode
 * value. The pass builds no tree: it relies on JsonLines having accepted the page first, and keeps
 * only the current line and the nesting depth.
 */
#include "sitecheck/PageView.h"

#include "base/JsonLines.h"
#include "sitecheck/SectionCheck.h"

namespace tarvo {

namespace {

bool IsJsonBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

}  // namespace

std::optional<std::vector<std::string>> IndentedJson(std::string_view page) {
    if (page.substr(0, 3) == "\xEF\xBB\xBF")
        page.remove_prefix(3);
    if (!JsonLines(page))
        return std::nullopt;
    std::vector<std::string> lines;
    std::string line;
    std::size_t depth = 0;
    const auto newLine = [&] {
        if (!line.empty())
            lines.push_back(std::move(line));
        // Assigning also makes the moved-from string usable again. {"a":[1]} gives the lines {,
        // then "a": [ after two blanks, 1 after four, ] after two, and }.
        line.assign(depth * 2, ' ');
    };
    // The next character that is no blank, from i on (0 at the end).
    const auto next = [&](std::size_t i) {
        while (i < page.size() && IsJsonBlank(page[i]))
            ++i;
        return i < page.size() ? page[i] : '\0';
    };
    for (std::size_t i = 0; i < page.size(); ++i) {
        const char c = page[i];
        if (c == '"') {
            // A string whole, its escapes as they stand.
            const std::size_t from = i++;
            // A backslash skips the byte after it too, so an escaped quote does not end the
            // string.
            while (i < page.size() && page[i] != '"')
                i += page[i] == '\\' ? 2 : 1;
            line.append(page.substr(from, i - from + 1));
            continue;
        }
        if (IsJsonBlank(c))
            continue;
        if (c == '{' || c == '[') {
            const char close = c == '{' ? '}' : ']';
            if (next(i + 1) == close) {
                line += c;
                line += close;
                // Stops on the closing bracket, which the for loop then steps past; depth stays
                // unchanged.
                while (page[i] != close)
                    ++i;
                continue;
            }
            line += c;
            ++depth;
            newLine();
        } else if (c == '}' || c == ']') {
            // Lowered before the new line starts, so the bracket aligns with the line that opened
            // it.
            --depth;
            newLine();
            line += c;
        } else if (c == ',') {
            line += c;
            newLine();
        } else if (c == ':') {
            line += ": ";
        } else {
            line += c;
        }
    }
    if (!line.empty() && line.find_first_not_of(' ') != std::string::npos)
        lines.push_back(std::move(line));
    return lines;
}

std::string EncodeOfReport(const SectionReport& report) {
    for (const KeyCheck& key : report.keys) {
        if (key.name == "Encode")
            return key.asRead;
    }
    return {};
}

}  // namespace tarvo
