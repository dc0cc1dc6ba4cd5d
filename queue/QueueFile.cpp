#include "queue/QueueFile.h"

#include "base/FieldText.h"
#include "base/FileIO.h"

namespace tarvo {

namespace {

constexpr std::string_view kHeader = "TarvoQueue 1";
constexpr std::string_view kRunning = "running";
constexpr std::string_view kRow = "row";
constexpr std::string_view kEnd = "end";

std::string RowLine(std::string_view kind, const QueueRow& row) {
    std::string line(kind);
    for (const std::string* field : {&row.number, &row.account, &row.title, &row.password}) {
        line += '\t';
        line += EscapeField(*field);
    }
    return line;
}

std::optional<QueueRow> ParseRow(const std::vector<std::string_view>& fields) {
    if (fields.size() != 5)
        return std::nullopt;
    QueueRow row;
    std::string* targets[] = {&row.number, &row.account, &row.title, &row.password};
    for (std::size_t i = 0; i < 4; ++i) {
        auto text = UnescapeField(fields[i + 1]);
        if (!text)
            return std::nullopt;
        *targets[i] = std::move(*text);
    }
    return row;
}

bool SameAlbum(const QueueRow& a, const QueueRow& b) {
    // Title and password are left out, since the same album may be listed with or without them.
    return a.number == b.number && a.account == b.account;
}

}  // namespace

std::string FormatQueueFile(const SavedQueue& saved) {
    std::vector<std::string> lines;
    lines.reserve(saved.rows.size() + 3);
    lines.emplace_back(kHeader);
    if (saved.running)
        lines.push_back(RowLine(kRunning, *saved.running));
    for (const QueueRow& row : saved.rows)
        lines.push_back(RowLine(kRow, row));
    lines.push_back(std::string(kEnd) + '\t' + std::to_string(saved.rows.size()));
    return JoinLinesCrlf(lines);
}

std::optional<SavedQueue> ParseQueueFile(std::string_view text) {
    // Every line must end with CR LF: a file cut anywhere is damaged.
    if (text.size() < 2 || text.substr(text.size() - 2) != "\r\n")
        return std::nullopt;
    std::vector<std::string_view> lines;
    // The text is known to end with CR LF, so find succeeds on every round and no npos enters the
    // sums.
    for (std::size_t from = 0; from < text.size();) {
        const std::size_t end = text.find("\r\n", from);
        lines.push_back(text.substr(from, end - from));
        from = end + 2;
    }
    if (lines.size() < 2 || lines.front() != kHeader)
        return std::nullopt;
    SavedQueue saved;
    // The first and the last line are checked on their own, outside this loop.
    for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
        const std::vector<std::string_view> fields = SplitTabs(lines[i]);
        std::optional<QueueRow> row = ParseRow(fields);
        if (!row)
            return std::nullopt;
        if (fields[0] == kRow) {
            saved.rows.push_back(std::move(*row));
        } else if (fields[0] == kRunning && i == 1) {
            // Accepted on the second line only, so there is at most one running album, ahead of
            // the rows.
            saved.running = std::move(*row);
        } else {
            return std::nullopt;
        }
    }
    // The count catches a file that lost whole lines: with two rows the last line must be "end", a
    // tab and "2".
    if (lines.back() != std::string(kEnd) + '\t' + std::to_string(saved.rows.size()))
        return std::nullopt;
    return saved;
}

SavedQueueRead ReadQueueFile(const std::filesystem::path& file) {
    SavedQueueRead read;
    const std::optional<std::string> bytes = ReadFileBytes(file);
    // A file that could not be read gives an empty queue with damaged still false.
    if (!bytes)
        return read;
    if (auto saved = ParseQueueFile(*bytes))
        read.saved = std::move(*saved);
    else
        read.damaged = true;
    return read;
}

void WriteQueueFile(const std::filesystem::path& file, const SavedQueue& saved) {
    WriteFileAtomic(file, FormatQueueFile(saved));
}

std::vector<QueueRow> AlbumsToGoOn(const SavedQueue& saved) {
    std::vector<QueueRow> albums;
    // Without the comparison, an album of the batch would be listed twice, as running and as head.
    if (saved.running && (saved.rows.empty() || !SameAlbum(*saved.running, saved.rows.front())))
        albums.push_back(*saved.running);
    albums.insert(albums.end(), saved.rows.begin(), saved.rows.end());
    return albums;
}

}  // namespace tarvo
