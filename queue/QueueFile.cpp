/*
 * Turns the saved queue into text and back, and reads and writes that text on disk. Formatting
 * escapes each field, so that tabs and line ends can only be separators. Parsing checks the first
 * line, the kind and field count of each row and the count in the last line, and gives up the
 * whole text at the first mismatch, so a caller never gets half a queue.
 */
#include "queue/QueueFile.h"

#include <cstdio>

#include "base/FileIO.h"

namespace tarvo {

namespace {

constexpr std::string_view kHeader = "TarvoQueue 1";
constexpr std::string_view kRunning = "running";
constexpr std::string_view kRow = "row";
constexpr std::string_view kEnd = "end";

std::string Escape(std::string_view field) {
    std::string out;
    out.reserve(field.size());
    for (const char c : field) {
        // Where char is signed, Big5 bytes from 0x80 up are negative and would pass the test below
        // 0x20.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || c == '%') {
            // Room for '%', two digits and the closing zero: a tab becomes "%09".
            char code[4];
            std::snprintf(code, sizeof code, "%%%02X", byte);
            out += code;
        } else {
            out += c;
        }
    }
    return out;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::optional<std::string> Unescape(std::string_view field) {
    std::string out;
    out.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        const auto byte = static_cast<unsigned char>(field[i]);
        // Escape writes no such byte, so one found here means damage.
        if (byte < 0x20)
            return std::nullopt;
        if (field[i] != '%') {
            out += field[i];
            continue;
        }
        // Both digits must lie inside the field: "%4" at its end is refused.
        if (i + 2 >= field.size())
            return std::nullopt;
        const int high = HexDigit(field[i + 1]);
        const int low = HexDigit(field[i + 2]);
        if (high < 0 || low < 0)
            return std::nullopt;
        out += static_cast<char>(high * 16 + low);
        // The digits are stepped over and the decoded byte is not looked at again, so "%2509"
        // gives the text "%09", not a tab.
        i += 2;
    }
    return out;
}

std::vector<std::string_view> SplitTabs(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t from = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', from);
        // Empty fields are kept: "row", "12", "ann" and two empty texts still make five fields,
        // which ParseRow counts on.
        fields.push_back(line.substr(from, tab == std::string_view::npos ? tab : tab - from));
        if (tab == std::string_view::npos)
            return fields;
        from = tab + 1;
    }
}

std::string RowLine(std::string_view kind, const QueueRow& row) {
    std::string line(kind);
    for (const std::string* field : {&row.number, &row.account, &row.title, &row.password}) {
        line += '\t';
        line += Escape(*field);
    }
    return line;
}

std::optional<QueueRow> ParseRow(const std::vector<std::string_view>& fields) {
    if (fields.size() != 5)
        return std::nullopt;
    QueueRow row;
    // The order must be the one RowLine writes.
    std::string* targets[] = {&row.number, &row.account, &row.title, &row.password};
    for (std::size_t i = 0; i < 4; ++i) {
        auto text = Unescape(fields[i + 1]);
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
