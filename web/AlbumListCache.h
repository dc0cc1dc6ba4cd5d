#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo {

// One row of the album list.
struct AlbumEntry {
    std::string title;     // Big5
    std::string pics;      // picture count as found, "?" when the counts did not line up
    std::string number;    // album number ("%book%")
    std::string password;  // never stored in the cache
    int icon = 0;          // 1 when downloaded before
};

// The album list cache of one site section: one line per account,
// "[" account "];" then title "," pics "," number ";" per row, then "[/" account "]".
// A title is written with its ";" as the full-width semicolon and read up to the row's last two
// commas, so commas in titles survive.
class AlbumListCache {
  public:
    static std::string FileName(std::string_view section);  // section + ".kx"

    // Empties the list and loads the section's file from the folder, creating it empty when it
    // does not exist.
    void Load(const std::filesystem::path& albumListFolder, std::string_view section);
    // Writes the list to the section's file (atomically). Throws FileError.
    void Save(const std::filesystem::path& albumListFolder, std::string_view section) const;

    // Replaces the account's line by one made from rows (appended at the end). No rows: nothing.
    void Store(std::string_view account, const std::vector<AlbumEntry>& rows);
    // The rows of the first line that holds "[" account "];", or nullopt.
    std::optional<std::vector<AlbumEntry>> Find(std::string_view account) const;

    static std::string MakeLine(std::string_view account, const std::vector<AlbumEntry>& rows);

    const std::vector<std::string>& Lines() const { return lines_; }
    void SetLines(std::vector<std::string> lines) { lines_ = std::move(lines); }

  private:
    std::vector<std::string> lines_;
};

}  // namespace tarvo
