/*
 * Keeps two records of accounts in memory. HistoryList works directly on the text lines of the
 * download history, finding an account's line and reading or extending the album line after it; it
 * does no file access itself. HistoryMenu holds one account list per section: Build loads them
 * from the UI folder, AddAccount and RemoveAccount change memory only, and Save writes them back.
 * The section index those two take is the position of the name in the list given to Build.
 */
#include "app/History.h"

#include <algorithm>
#include <exception>

#include "base/FileIO.h"
#include "web/AlbumList.h"

namespace tarvo {

namespace {

bool IsAccountLine(std::string_view line) {
    return !line.empty() && line.front() == '$';
}

std::string WithoutAmpersands(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    for (char c : text) {
        if (c != '&')
            result += c;
    }
    return result;
}

}  // namespace

std::size_t HistoryList::FindAccount(std::string_view account) const {
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        const std::string& line = lines_[i];
        // The length is compared first, so the account "ab" does not match the line "$abc". It
        // also means the line has at least one character, which substr(1) needs.
        if (line.size() == account.size() + 1 && IsAccountLine(line) &&
            std::string_view(line).substr(1) == account) {
            return i;
        }
    }
    return std::string::npos;
}

void HistoryList::RecordDownload(std::string_view account, std::string_view album) {
    // The entry carries only its closing comma, because the line it joins already ends with one: a
    // new account with album 7 gets ",7,", and album 9 then makes it ",7,9,".
    const std::string entry = std::string(album) + ",";
    std::size_t index = FindAccount(account);
    if (index == std::string::npos) {
        lines_.push_back("$" + std::string(account));
        lines_.push_back("," + entry);
        return;
    }
    // A damaged file may end with the account line, or hold another account line right after it.
    if (index + 1 >= lines_.size() || IsAccountLine(lines_[index + 1])) {
        // When the account line is the last one, index + 1 is the end position, where insert
        // appends. Otherwise the following account line moves down and keeps its own albums.
        lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(index + 1), "," + entry);
        return;
    }
    std::string& albumLine = lines_[index + 1];
    if (AlbumLineHasAlbum(albumLine, album))
        return;
    // A line that lost its closing comma gets it back first, or two numbers would run together:
    // ",7" plus "9," must become ",7,9," and not ",79,".
    if (albumLine.empty() || albumLine.back() != ',')
        albumLine += ',';
    albumLine += entry;
}

std::string HistoryList::AlbumLine(std::string_view account) const {
    std::size_t index = FindAccount(account);
    // A following account line belongs to someone else, so it counts as no album line.
    if (index == std::string::npos || index + 1 >= lines_.size() ||
        IsAccountLine(lines_[index + 1])) {
        return {};
    }
    return lines_[index + 1];
}

std::string HistoryMenu::FileName(std::string_view section) {
    return "menu_history_" + FileNamePart(section) + ".kx";
}

void HistoryMenu::Build(const std::vector<std::string>& sectionNames,
                        const std::filesystem::path& uiFolder) {
    // Building again replaces the whole model, so accounts added since the last Save are lost.
    sections_.clear();
    sections_.reserve(sectionNames.size());
    const bool haveFolder = EnsureFolder(uiFolder);
    for (const auto& name : sectionNames) {
        Section section{name, {}};
        const std::filesystem::path file = uiFolder / PathFromBig5(FileName(name));
        std::optional<std::vector<std::string>> lines = LoadLines(file);
        if (!lines && haveFolder) {
            std::error_code ec;
            // LoadLines gave nothing, yet a file found to exist is not replaced by an empty one.
            if (!std::filesystem::exists(file, ec)) {
                try {
                    WriteFileAtomic(file, "");
                } catch (const FileError&) {
                    // The menu works without its file; the next save tries again.
                }
            }
        }
        if (lines) {
            section.accounts.reserve(lines->size());
            for (const auto& line : *lines)
                section.accounts.push_back(WithoutAmpersands(line));
        }
        // The section is added even when its file gave no lines, so that positions here stay equal
        // to those in sectionNames.
        sections_.push_back(std::move(section));
    }
}

bool HistoryMenu::AddAccount(int sectionIndex, std::string_view account) {
    // The negative test comes before the cast, which would turn -1 into a huge index.
    if (sectionIndex < 0 || static_cast<std::size_t>(sectionIndex) >= sections_.size()) {
        return false;
    }
    auto& accounts = sections_[static_cast<std::size_t>(sectionIndex)].accounts;
    if (std::find(accounts.begin(), accounts.end(), account) != accounts.end())
        return false;
    accounts.emplace_back(account);
    return true;
}

bool HistoryMenu::RemoveAccount(int sectionIndex, std::string_view account) {
    if (sectionIndex < 0 || static_cast<std::size_t>(sectionIndex) >= sections_.size()) {
        return false;
    }
    auto& accounts = sections_[static_cast<std::size_t>(sectionIndex)].accounts;
    auto found = std::find(accounts.begin(), accounts.end(), account);
    if (found == accounts.end())
        return false;
    accounts.erase(found);
    return true;
}

void HistoryMenu::Save(const std::filesystem::path& uiFolder) const {
    EnsureFolder(uiFolder);
    // Every section is tried, so that one file that cannot be written does not cost the others.
    std::exception_ptr firstError;
    for (const auto& section : sections_) {
        std::vector<std::string> lines;
        lines.reserve(section.accounts.size());
        // AddAccount stores the text as given, so an '&' can still be in memory here; "a&b" is
        // written as "ab".
        for (const auto& account : section.accounts)
            lines.push_back(WithoutAmpersands(account));
        try {
            SaveLines(uiFolder / PathFromBig5(FileName(section.name)), lines);
        } catch (const FileError&) {
            // Only the first failure is kept; later ones are dropped, and the caller hears of it
            // after the last section was tried.
            if (!firstError)
                firstError = std::current_exception();
        }
    }
    if (firstError)
        std::rethrow_exception(firstError);
}

}  // namespace tarvo
