/*
 * Turns a typed range into album numbers and queue rows, and keeps the rows of the batch queue.
 * Calls that change the rows report to the change callback once, after the vector has its new
 * content, and stay silent when nothing changed. AdvanceQueue works on the queue when a job ends:
 * it first takes the head out and then looks at what is left.
 */
#include "queue/BatchQueue.h"

#include <algorithm>

#include "web/RequestSetup.h"

namespace tarvo {

std::optional<std::vector<int>> RangeAlbumNumbers(std::string_view beginText,
                                                  std::string_view endText) {
    const int begin = ToInteger(beginText);
    const int end = ToInteger(endText);
    // "5" to "7" gives {5, 6, 7}; "20" to "5" passes this test too, and the loop then adds
    // nothing.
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

void BatchQueue::Changed() const {
    if (onChange_)
        onChange_();
}

void BatchQueue::Append(const std::vector<QueueRow>& rows) {
    if (rows.empty())
        return;
    rows_.insert(rows_.end(), rows.begin(), rows.end());
    Changed();
}

void BatchQueue::RemoveHead() {
    if (rows_.empty())
        return;
    rows_.erase(rows_.begin());
    Changed();
}

void BatchQueue::Clear() {
    if (rows_.empty())
        return;
    rows_.clear();
    Changed();
}

void BatchQueue::Remove(std::vector<std::size_t> positions) {
    // {3, 1, 3} becomes {1, 3}, and row 3 is erased before row 1, so no erasure shifts a position
    // still to come.
    std::sort(positions.begin(), positions.end());
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    bool removed = false;
    for (auto it = positions.rbegin(); it != positions.rend(); ++it) {
        if (*it < rows_.size()) {
            rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(*it));
            removed = true;
        }
    }
    if (removed)
        Changed();
}

QueueAdvance AdvanceQueue(BatchQueue& queue, int queuedAtStart, bool terminating,
                          bool albumStopped) {
    QueueAdvance advance;
    // A job that did not start from the queue leaves its rows alone.
    if (queuedAtStart <= 0)
        return advance;
    advance.fromQueue = true;
    if (!(terminating && albumStopped))
        queue.RemoveHead();
    advance.startNext = !queue.Empty() && !terminating;
    return advance;
}

}  // namespace tarvo
