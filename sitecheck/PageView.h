#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo {

struct SectionReport;

// A JSON page laid out for reading: one member or element a line, two blanks a level, an empty
// object or array on the line of its key, strings as they stand. In the page's own bytes (JSON
// is UTF-8). nullopt when the page is no JSON (as JsonLines takes it).
std::optional<std::vector<std::string>> IndentedJson(std::string_view page);

// The Encode the report read the page by, as read ("" when the section has none).
std::string EncodeOfReport(const SectionReport& report);

}  // namespace tarvo
