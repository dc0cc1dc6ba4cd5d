/*
 * Builds a quoted JSON string in one forward pass: ASCII bytes are copied or escaped one at a
 * time, and longer UTF-8 sequences are checked whole before they are copied.
 */
#include "base/JsonText.h"

#include <cstdio>

namespace tarvo {

std::string JsonQuoted(std::string_view text) {
    std::string out;
    // Only a lower bound, since escapes and replacements take more room than the byte they stand
    // for.
    out.reserve(text.size() + 2);
    out += '"';
    // Plain char may be signed, which would make bytes from 0x80 up negative and pass them off as
    // ASCII.
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n;) {
        const unsigned char c = s[i];
        if (c < 0x80) {
            switch (c) {
                case '"':
                    out += "\\\"";
                    break;
                case '\\':
                    out += "\\\\";
                    break;
                case '\n':
                    out += "\\n";
                    break;
                case '\r':
                    out += "\\r";
                    break;
                case '\t':
                    out += "\\t";
                    break;
                default:
                    if (c < 0x20 || c == 0x7F) {
                        char hex[8];
                        std::snprintf(hex, sizeof hex, "\\u%04x", c);
                        out += hex;
                    } else {
                        out += static_cast<char>(c);
                    }
            }
            ++i;
            continue;
        }
        // The length of the sequence and the range its second byte must lie in (no overlong
        // forms, no surrogates, nothing above U+10FFFF).
        std::size_t len = 0;
        // These bounds are for the second byte only: E0 80 80 is overlong and fails because E0
        // raises the lower one to A0.
        unsigned char low = 0x80, high = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            if (c == 0xE0)
                low = 0xA0;
            if (c == 0xED)
                high = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            if (c == 0xF0)
                low = 0x90;
            if (c == 0xF4)
                high = 0x8F;
        }
        // The length is tested before the second byte is read, so a sequence cut off by the end of
        // the text is not read past it. A len of 0 marks a byte that cannot start a sequence.
        bool valid = len > 0 && i + len <= n && s[i + 1] >= low && s[i + 1] <= high;
        for (std::size_t k = 2; valid && k < len; ++k)
            valid = s[i + k] >= 0x80 && s[i + k] <= 0xBF;
        if (!valid) {
            out += "\xEF\xBF\xBD";
            // Skips just the one byte, so the next is judged afresh: E2 82 41 gives two
            // replacement characters and then "A".
            ++i;
            continue;
        }
        out.append(text.substr(i, len));
        i += len;
    }
    out += '"';
    return out;
}

}  // namespace tarvo
