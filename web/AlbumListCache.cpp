#include "web/AlbumListCache.h"

#include "app/FileIO.h"
#include "plugin/Pattern.h"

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

}  // namespace

std::string AlbumListCache::FileName(std::string_view section) {
    return std::string(section) + ".kx";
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
    std::string line = AccountKey(account);
    for (const auto& row : rows)
        line += row.title + "," + row.pics + "," + row.number + ";";
    line += "[/" + std::string(account) + "]";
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

    // Nothing in a line is escaped: a title holding "," ends there and the rest of it moves
    // into the following columns.
    Pattern row(";(.+?),(.+?),(\\w+)");
    std::vector<AlbumEntry> rows;
    for (const auto& match : row.MatchAll(*it)) {
        AlbumEntry entry;
        entry.title = match.Group(1);
        entry.pics = match.Group(2);
        entry.number = match.Group(3);
        rows.push_back(std::move(entry));
    }
    return rows;
}

}  // namespace tarvo
