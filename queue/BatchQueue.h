#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo {

// One album waiting in the batch queue.
struct QueueRow {
    std::string number;  // album number
    std::string account;
    std::string title;     // empty for rows added by range
    std::string password;  // empty when the album has none
};

inline constexpr int kRangeFirstAllowed = 0;
inline constexpr int kRangeLastAllowed = 10000;

// The album numbers of a range typed into the range boxes, ascending. nullopt when the range lies
// outside 0..10000 (nothing is added); an empty list when begin is above end. Throws
// ConversionError when a text is not a whole number.
std::optional<std::vector<int>> RangeAlbumNumbers(std::string_view beginText,
                                                  std::string_view endText);

// Rows for a range of album numbers of one account.
std::vector<QueueRow> RangeRows(std::string_view account, const std::vector<int>& numbers);

}  // namespace tarvo
