#pragma once

#include <string>
#include <string_view>

namespace tarvo {

// text (UTF-8) as a JSON string, quotes included: quotes, backslashes and control characters are
// escaped, and a byte that does not start or continue a valid UTF-8 sequence (no overlong form,
// no surrogate, nothing above U+10FFFF) is written as U+FFFD, so that the result always parses.
std::string JsonQuoted(std::string_view text);

}  // namespace tarvo
