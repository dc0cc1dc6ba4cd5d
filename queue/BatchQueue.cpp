#include "queue/BatchQueue.h"

#include <algorithm>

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

namespace tarvo {

void BatchQueue::Append(const std::vector<QueueRow>& rows) {
    rows_.insert(rows_.end(), rows.begin(), rows.end());
}

void BatchQueue::RemoveHead() {
    if (!rows_.empty())
        rows_.erase(rows_.begin());
}

void BatchQueue::Remove(std::vector<std::size_t> positions) {
    std::sort(positions.begin(), positions.end());
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    for (auto it = positions.rbegin(); it != positions.rend(); ++it) {
        if (*it < rows_.size())
            rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(*it));
    }
}

QueueAdvance AdvanceQueue(BatchQueue& queue, int queuedAtStart, bool terminating) {
    QueueAdvance advance;
    if (queuedAtStart <= 0)
        return advance;
    advance.fromQueue = true;
    queue.RemoveHead();
    advance.startNext = !queue.Empty() && !terminating;
    return advance;
}

}  // namespace tarvo
