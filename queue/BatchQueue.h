#pragma once

#include <cstddef>
#include <functional>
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
    bool operator==(const QueueRow&) const = default;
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

namespace tarvo {

// The batch queue: albums waiting to be downloaded one after the other, head first.
class BatchQueue {
  public:
    const std::vector<QueueRow>& Rows() const { return rows_; }
    bool Empty() const { return rows_.empty(); }
    std::size_t Size() const { return rows_.size(); }
    const QueueRow& Head() const { return rows_.front(); }

    void Append(const std::vector<QueueRow>& rows);
    // Removes the head row, when there is one.
    void RemoveHead();
    // Removes the rows at these positions (any order; positions past the end are ignored).
    void Remove(std::vector<std::size_t> positions);
    void Clear();

    // Called after every change of the rows (to keep the queue file current).
    void SetOnChange(std::function<void()> onChange) { onChange_ = std::move(onChange); }

  private:
    void Changed() const;

    std::vector<QueueRow> rows_;
    std::function<void()> onChange_;
};

// What the end of a job does to the batch: the head row leaves the queue when the job came from
// it, and the next album starts while rows remain (not while the program is ending). An album
// stopped because the program is ending keeps its row: it was not finished, and the saved queue
// offers it again at the next start.
struct QueueAdvance {
    bool fromQueue = false;  // the ended job was the queue's head
    bool startNext = false;
};
QueueAdvance AdvanceQueue(BatchQueue& queue, int queuedAtStart, bool terminating,
                          bool albumStopped);

}  // namespace tarvo
