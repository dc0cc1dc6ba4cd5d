/*
 * Encodes and decodes the fields of tab-separated lines. Escaping leaves no tab inside a field, so
 * a reader calls SplitTabs first and UnescapeField on each piece after it. The views returned by
 * the splitting and trimming functions point into the caller's text and live no longer than it
 * does.
 */
#include "base/FieldText.h"

#include <cstdio>

namespace tarvo {

namespace {

// Lower-case digits are refused, as EscapeField never writes them.
int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string EscapeField(std::string_view field) {
    std::string out;
    out.reserve(field.size());
    for (const char c : field) {
        // Where char is signed, bytes from 0x80 up are negative and would pass for control bytes
        // without the cast. A tab becomes "%09" and "%" becomes "%25".
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || c == '%') {
            char code[4];
            std::snprintf(code, sizeof code, "%%%02X", byte);
            out += code;
        } else {
            out += c;
        }
    }
    return out;
}

std::optional<std::string> UnescapeField(std::string_view field) {
    std::string out;
    out.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        const auto byte = static_cast<unsigned char>(field[i]);
        if (byte < 0x20)
            return std::nullopt;
        if (field[i] != '%') {
            out += field[i];
            continue;
        }
        // Both digits must lie inside the field: "%4" has size 2 and fails at i = 0, while "%41"
        // has size 3 and gives "A".
        if (i + 2 >= field.size())
            return std::nullopt;
        const int high = HexDigit(field[i + 1]);
        const int low = HexDigit(field[i + 2]);
        if (high < 0 || low < 0)
            return std::nullopt;
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return out;
}

std::vector<std::string_view> SplitTabs(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t from = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', from);
        // Empty fields are kept: "a<tab><tab>b" gives "a", "" and "b", and an empty line gives one
        // empty field.
        fields.push_back(line.substr(from, tab == std::string_view::npos ? tab : tab - from));
        if (tab == std::string_view::npos)
            return fields;
        from = tab + 1;
    }
}

std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

}  // namespace tarvo
