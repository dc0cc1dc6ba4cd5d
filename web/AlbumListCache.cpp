#include "web/AlbumListCache.h"

#include "base/FileIO.h"

#include <algorithm>
#include <system_error>

namespace tarvo {

namespace {

std::string AccountKey(std::string_view account) {
    return "[" + std::string(account) + "];";
}

std::filesystem::path CacheFile(const std::filesystem::path& folder, std::string_view section) {
    return folder / PathFromBig5(AlbumListCache::FileName(section));
}

// ";" ends a row, so a title's own ";" is written as the full-width semicolon (Big5 A1 46).
// Neither "," nor ";" can be the second byte of a Big5 character (those are 0x40-0x7E and
// 0xA1-0xFE), so both are replaced and searched for byte by byte.
constexpr std::string_view kFullWidthSemicolon = "\xA1\x46";

void AppendGuardedTitle(std::string& out, std::string_view title) {
    for (std::size_t at; (at = title.find(';')) != std::string_view::npos;
         title.remove_prefix(at + 1)) {
        out.append(title.substr(0, at));
        out += kFullWidthSemicolon;
    }
    out.append(title);
}

// The rows of a line's body: "title,pics,number;" each. The last two commas of a row end the
// title, so a title keeps any commas of its own. A piece with fewer than two commas is a title
// cut by a ";" that an older file wrote unguarded; it is joined to the next piece. Text after
// the last ";" is no row.
std::vector<AlbumEntry> ParseRows(std::string_view body) {
    std::vector<AlbumEntry> rows;
    std::string row;
    // The last two commas of the row so far, found in each piece as it is joined (searching the
    // joined row again for every piece is quadratic in a long damaged line).
    std::size_t picsComma = std::string::npos;
    std::size_t numberComma = std::string::npos;
    for (std::size_t end; (end = body.find(';')) != std::string_view::npos;
         body.remove_prefix(end + 1)) {
        const std::string_view piece = body.substr(0, end);
        for (std::size_t at = piece.find(','); at != std::string_view::npos;
             at = piece.find(',', at + 1)) {
            picsComma = numberComma;
            numberComma = row.size() + at;
        }
        row.append(piece);
        if (picsComma == std::string::npos) {
            row += ';';
            continue;
        }
        AlbumEntry entry;
        entry.title = row.substr(0, picsComma);
        entry.pics = row.substr(picsComma + 1, numberComma - picsComma - 1);
        entry.number = row.substr(numberComma + 1);
        rows.push_back(std::move(entry));
        row.clear();
        picsComma = numberComma = std::string::npos;
    }
    return rows;
}

}  // namespace

std::string AlbumListCache::FileName(std::string_view section) {
    return FileNamePart(section) + ".kx";
}

void AlbumListCache::Load(const std::filesystem::path& albumListFolder, std::string_view section) {
    lines_.clear();
    EnsureFolder(albumListFolder);
    auto file = CacheFile(albumListFolder, section);
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) {
        // An empty file now, so that the section's cache is there to be written later; a
        // folder that cannot take it simply leaves the list empty.
        try {
            WriteFileAtomic(file, "");
        } catch (const FileError&) {
        }
    }
    if (auto lines = LoadLines(file))
        lines_ = std::move(*lines);
}

void AlbumListCache::Save(const std::filesystem::path& albumListFolder,
                          std::string_view section) const {
    EnsureFolder(albumListFolder);
    SaveLines(CacheFile(albumListFolder, section), lines_);
}

std::string AlbumListCache::MakeLine(std::string_view account,
                                     const std::vector<AlbumEntry>& rows) {
    // Sized first and written in place: a line of a million rows is made once, without a copy
    // of each row or of the line as it grows.
    const std::string key = AccountKey(account);
    std::size_t size = key.size() + account.size() + 3;
    for (const auto& row : rows) {
        size += row.title.size() + row.pics.size() + row.number.size() + 3;
        size +=
            std::count(row.title.begin(), row.title.end(), ';') * (kFullWidthSemicolon.size() - 1);
    }
    std::string line;
    line.reserve(size);
    line += key;
    for (const auto& row : rows) {
        AppendGuardedTitle(line, row.title);
        line += ',';
        line += row.pics;
        line += ',';
        line += row.number;
        line += ';';
    }
    line += "[/";
    line += account;
    line += ']';
    return line;
}

void AlbumListCache::Store(std::string_view account, const std::vector<AlbumEntry>& rows) {
    if (rows.empty())
        return;
    const std::string key = AccountKey(account);
    std::erase_if(lines_,
                  [&](const std::string& line) { return line.find(key) != std::string::npos; });
    lines_.push_back(MakeLine(account, rows));
}

std::optional<std::vector<AlbumEntry>> AlbumListCache::Find(std::string_view account) const {
    const std::string key = AccountKey(account);
    auto it = std::find_if(lines_.begin(), lines_.end(), [&](const std::string& line) {
        return line.find(key) != std::string::npos;
    });
    if (it == lines_.end())
        return std::nullopt;

    std::string_view body(*it);
    body.remove_prefix(body.find(key) + key.size());
    const std::string endMark = "[/" + std::string(account) + "]";
    if (body.ends_with(endMark))
        body.remove_suffix(endMark.size());
    return ParseRows(body);
}

}  // namespace tarvo
