#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo {

// The fields of the program's tab-separated data files: "%" and the bytes below 0x20 (tab and
// line ends among them) written as "%" and two upper-case hex digits, everything else as it is.
std::string EscapeField(std::string_view field);
// The field's text; nullopt when it holds a byte below 0x20 or a "%" without two hex digits.
std::optional<std::string> UnescapeField(std::string_view field);

// The fields of a line, split at every tab (a line without a tab is one field).
std::vector<std::string_view> SplitTabs(std::string_view line);

// The text without the blanks and tabs at either end.
std::string_view TrimBlanks(std::string_view text);

}  // namespace tarvo
