#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "favorites/ThumbTabContent.h"

namespace tarvo {

// The files of the favorites export and import, in the folder the user picks.
inline constexpr char kFavlistText[] = "favlist.txt";
inline constexpr char kFavlistHtml[] = "favlist.html";
inline constexpr char kFavlistData[] = "favlist.data";
// The lines that open every HTML export, in the res folder.
inline constexpr char kFavlistTemplate[] = "template_favlist.html";
// A "favlist.data" larger than this is not read (a favorites list is a few kilobytes).
inline constexpr std::uintmax_t kMaxFavlistDataBytes = 4u << 20;

// The caption column of the text export: the reference length is the account length of the
// first entry the first text export of the run writes; it never changes afterwards.
class FavlistTextColumn {
  public:
    std::optional<std::size_t> Reference() const { return reference_; }
    // Sets the reference when it is not set yet.
    void Offer(std::size_t accountLength) {
        if (!reference_)
            reference_ = accountLength;
    }
    // The blanks between an entry's address and its caption: 10 + reference - account length,
    // none when the account is 10 or more bytes longer than the reference.
    std::size_t Spaces(std::size_t accountLength) const;

  private:
    std::optional<std::size_t> reference_;
};

// An entry's address: the site's stored Url with every "%id%" replaced by the account.
std::string FavoriteAddress(std::string_view urlTemplate, std::string_view account);

// The text with &, <, > and " written as HTML character references.
std::string EscapeHtml(std::string_view text);

// The lines of each export, from the manager's tabs in tab order (account tabs take no part).
std::vector<std::string> FavlistDataLines(const std::vector<ThumbTabContent>& tabs);
std::vector<std::string> FavlistTextLines(const std::vector<ThumbTabContent>& tabs,
                                          std::string_view urlTemplate, FavlistTextColumn& column);
// templateLines open the page; date is today's date as the user reads it (Big5).
std::vector<std::string> FavlistHtmlLines(const std::vector<std::string>& templateLines,
                                          const std::vector<ThumbTabContent>& tabs,
                                          std::string_view urlTemplate, std::string_view date);

// The exports into the folder: each writes its file (CR LF, atomically, replacing one of the
// same name) and returns true, or writes nothing and returns false when there is no tab at all.
// They throw FileError when the file cannot be written; the HTML export also when the template
// cannot be read (and then writes nothing).
bool ExportFavlistData(const std::filesystem::path& folder,
                       const std::vector<ThumbTabContent>& tabs);
bool ExportFavlistText(const std::filesystem::path& folder,
                       const std::vector<ThumbTabContent>& tabs, std::string_view urlTemplate,
                       FavlistTextColumn& column);
bool ExportFavlistHtml(const std::filesystem::path& folder,
                       const std::filesystem::path& templateFile,
                       const std::vector<ThumbTabContent>& tabs, std::string_view urlTemplate,
                       std::string_view date);

// One folder of a "favlist.data" to create as a favorites tab, with its entries in file order.
struct ImportedEntry {
    std::string account;
    std::string displayName;
    bool operator==(const ImportedEntry&) const = default;
};
struct ImportedFolder {
    std::string name;
    std::vector<ImportedEntry> entries;
    bool operator==(const ImportedFolder&) const = default;
};

// Reads the lines of a "favlist.data": a line starting with "[" and holding "]" opens a folder
// named by the text between them (skipped when takenNames holds that name, none when it is
// empty); a line holding "/" and later ";;" is an entry of the open folder (account between the
// first "/" and the first ";;", display name after it). A line may be both, the folder first.
// Any bytes are accepted; only the folders the lines name come out.
std::vector<ImportedFolder> ParseFavlistData(std::string_view bytes,
                                             const std::vector<std::string>& takenNames);

enum class FavlistRead {
    Read,     // folders holds what the file names
    Missing,  // no "favlist.data" in the folder (or not a plain file)
};
// Reads "favlist.data" of the folder. Throws FileError when it is there but cannot be read or is
// larger than kMaxFavlistDataBytes.
FavlistRead ReadFavlistData(const std::filesystem::path& folder,
                            const std::vector<std::string>& takenNames,
                            std::vector<ImportedFolder>& folders);

}  // namespace tarvo
