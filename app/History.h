#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo {

inline constexpr const char* kUrlListFile = "urllist.kx";
inline constexpr const char* kProxyListFile = "proxylist.kx";
inline constexpr const char* kHistoryFile = "history.kx";

// The download history of "history.kx": per account a line "$" + account followed by the album
// line "," + album + "," + album + "," ... in the order of first download.
class HistoryList {
  public:
    HistoryList() = default;
    explicit HistoryList(std::vector<std::string> lines) : lines_(std::move(lines)) {}

    const std::vector<std::string>& Lines() const { return lines_; }

    // Appends the album to the account's album line unless it is there; a new account gets a
    // new pair at the end. An account line with no album line after it gets one.
    void RecordDownload(std::string_view account, std::string_view album);

    // The account's album line, or the empty text when the account has no pair.
    std::string AlbumLine(std::string_view account) const;

  private:
    // Index of the account's line ("$" + account exactly), or npos.
    std::size_t FindAccount(std::string_view account) const;

    std::vector<std::string> lines_;
};

// The history menu model: per site section (in listing order) the accounts whose album lists were
// read, in menu order, kept in "data/UI/menu_history_<section>.kx".
class HistoryMenu {
  public:
    struct Section {
        std::string name;
        std::vector<std::string> accounts;
    };

    static std::string FileName(std::string_view section);

    // One entry per section; a section without a file gets an empty file created in uiFolder.
    // Every '&' of a stored line is dropped (menu captions carry no accelerators).
    void Build(const std::vector<std::string>& sectionNames, const std::filesystem::path& uiFolder);

    // Adds the account under the section unless an equal entry exists. Returns true when added.
    // An index outside the sections does nothing.
    bool AddAccount(int sectionIndex, std::string_view account);
    // Removes the first equal entry under the section. Returns true when one was removed.
    bool RemoveAccount(int sectionIndex, std::string_view account);

    // Writes every section's file (atomically). Throws FileError.
    void Save(const std::filesystem::path& uiFolder) const;

    const std::vector<Section>& Sections() const { return sections_; }

  private:
    std::vector<Section> sections_;
};

}  // namespace tarvo
