#include "queue/BatchQueue.h"

#include "web/RequestSetup.h"

namespace tarvo {

std::optional<std::vector<int>> RangeAlbumNumbers(std::string_view beginText,
                                                  std::string_view endText) {
    const int begin = ToInteger(beginText);
    const int end = ToInteger(endText);
    if (begin < kRangeFirstAllowed || end > kRangeLastAllowed)
        return std::nullopt;
    std::vector<int> numbers;
    for (int n = begin; n <= end; ++n)
        numbers.push_back(n);
    return numbers;
}

std::vector<QueueRow> RangeRows(std::string_view account, const std::vector<int>& numbers) {
    std::vector<QueueRow> rows;
    rows.reserve(numbers.size());
    for (int n : numbers)
        rows.push_back({std::to_string(n), std::string(account), {}, {}});
    return rows;
}

}  // namespace tarvo
