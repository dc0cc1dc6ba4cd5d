#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarvo {

// Longest input of the two UTF-8 conversions.
inline constexpr std::size_t kConversionLimit = 6144;

// UTF-8 (up to its first NUL) to Big5 (code page 950). Characters Big5 lacks, and every malformed
// UTF-8 sequence, become "?". An input longer than 6144 bytes gives the text "0".
std::string Utf8ToBig5(std::string_view text);

// UTF-8 (up to its first NUL) to UTF-16; malformed sequences become "?". An input longer than
// 6144 bytes gives u"FAIL_OUT_OF_RANGE".
std::u16string Utf8ToWide(std::string_view text);

// Decodes "&amp;", "&gt;", "&#039;", "&quot;", "&lt;" and "&quot" (in that order of passes, each
// pass repeated until none is left); every other reference stays as written.
std::string DecodeHtmlEntities(std::string_view text);

// Removes \ / : * ? < > | from a Big5 text; the second byte of a two-byte character is never
// taken for one of them.
std::string RemoveBadPathChars(std::string_view text);
std::u16string RemoveBadPathCharsW(std::u16string_view text);

// Conversions at the program's edges (widgets, file names), without a length limit.
// Big5 bytes that do not form a character become U+FFFD; characters Big5 lacks become "?".
std::u16string Big5ToWide(std::string_view big5);
std::string WideToBig5(std::u16string_view wide);
std::string Big5ToUtf8(std::string_view big5);
std::string Utf8ToBig5Unbounded(std::string_view utf8);

// Big5 text of a UTF-8 literal, for the program's own fixed texts.
inline std::string Big5(std::string_view utf8Literal) {
    return Utf8ToBig5Unbounded(utf8Literal);
}

}  // namespace tarvo
