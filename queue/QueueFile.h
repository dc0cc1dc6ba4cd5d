#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "queue/BatchQueue.h"

namespace tarvo {

inline constexpr const char* kQueueFile = "queue.kx";

// The batch queue as it stands on disk ("data/queue.kx"), written whenever the queue or the
// running album changes, so that an exit or a crash in the middle of a batch can go on at the
// next start. Big5 text, lines ended by CR LF:
//
//   TarvoQueue 1
//   running<TAB>number<TAB>account<TAB>title<TAB>password    (only while an album downloads)
//   row<TAB>number<TAB>account<TAB>title<TAB>password        (one per queued album, head first)
//   end<TAB>count of row lines
//
// In the fields, '%' and the bytes below 0x20 are written as '%' and two upper-case hex digits
// (Big5 trail bytes are never among them). Anything else (another first line, an unknown line
// kind, a wrong field count, a missing or wrong end line, text after it) makes the file damaged.
struct SavedQueue {
    std::optional<QueueRow> running;  // the album that was downloading
    std::vector<QueueRow> rows;
    bool operator==(const SavedQueue&) const = default;
};

std::string FormatQueueFile(const SavedQueue& saved);
// nullopt when the text is damaged.
std::optional<SavedQueue> ParseQueueFile(std::string_view text);

// What reading the file at start-up found.
struct SavedQueueRead {
    SavedQueue saved;      // empty when the file is missing or damaged
    bool damaged = false;  // the file was there but could not be read as a queue
};
SavedQueueRead ReadQueueFile(const std::filesystem::path& file);
// Writes atomically. Throws FileError.
void WriteQueueFile(const std::filesystem::path& file, const SavedQueue& saved);

// The albums that were not finished, in order: the running album first (unless it is the queue's
// head, which is where an album of the batch waits while it downloads), then the queued rows.
std::vector<QueueRow> AlbumsToGoOn(const SavedQueue& saved);

}  // namespace tarvo
