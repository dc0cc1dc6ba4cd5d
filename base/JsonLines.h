#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo {

// A JSON text as lines, one per scalar value in document order, each "path=value":
//   {"albums":[{"id":"a-1","title":"Hokkaid\u014d"}],"next":null}
// gives
//   albums[0].id=a-1
//   albums[0].title=Hokkaidō
//   next=null
// - the path joins object keys with "." and writes array indices as "[n]"; a key is written as
//   decoded, whatever characters it holds ("a.b" stays one key that reads like two); a scalar
//   document has the empty path ("=5");
// - strings are decoded (every escape, "\uXXXX" with surrogate pairs to UTF-8); a decoded CR, LF
//   or zero byte, in a key or a value, is written as a blank, so every value stays on its line;
// - numbers are written as they stand in the text; true, false and null as those words;
// - an empty object or array gives no line.
// The text must be UTF-8 (as JSON is). nullopt when it is no JSON: a syntax error, bytes that are
// not UTF-8, anything but blanks after the value, or nesting deeper than kMaxJsonDepth.
std::optional<std::vector<std::string>> JsonLines(std::string_view json);

// Objects and arrays nested deeper than this make a text no JSON for JsonLines.
inline constexpr std::size_t kMaxJsonDepth = 256;

// Appends the pieces of a line split before each "<" (each "<" starts a piece); a line that does
// not start with "<" keeps its start as the first piece, and a line without "<" (the empty line
// too) is one piece. At most kMaxTagPieces pieces come of one line: the rest of a longer one stays
// in its last piece, so the lines of a hostile page stay within a bounded number.
void AppendSplitBeforeTags(std::string_view line, std::vector<std::string>& out);

inline constexpr std::size_t kMaxTagPieces = 1'000'000;

}  // namespace tarvo
