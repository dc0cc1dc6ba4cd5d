/*
 * Writes favorites tabs out as a data list, a text list and an HTML page, and reads the data list
 * back as folders to import. Each export pairs a builder that only makes lines with a function
 * that saves them, and the builders pass over tabs that are not favorites. ParseFavlistData
 * expects the shape FavlistDataLines writes, "[name]" followed by "/account;;caption", so the two
 * have to change together. The text export also works on a column object owned by the caller,
 * whose reference length carries over from one export to the next.
 */
#include "favorites/FavoritesExport.h"

#include <algorithm>
#include <system_error>

#include "base/FileIO.h"
#include "plugin/Placeholders.h"

namespace fs = std::filesystem;

namespace tarvo {

namespace {

constexpr std::size_t kColumnGap = 10;
// Written by FavlistDataLines and searched for by ParseFavlistData; with another value, lists
// saved earlier would no longer give entries.
constexpr std::string_view kEntrySeparator = ";;";
// 【 and 】 in Big5.
constexpr std::string_view kTextHeadOpen = "\xA1\x69";
constexpr std::string_view kTextHeadClose = "\xA1\x6A";

bool IsFavorites(const ThumbTabContent& tab) {
    return tab.kind == ThumbTabKind::Favorites;
}

bool IsBig5Lead(unsigned char c) {
    return c >= 0x81 && c <= 0xFE;
}

// The position of the first "]" that is a character of its own, not the second byte of a Big5
// character (such as the 0x5D of a two-byte character); npos when there is none.
std::size_t FindClosingBracket(std::string_view line) {
    for (std::size_t i = 0; i < line.size(); ++i) {
        // A lead byte is skipped together with the byte after it. In "[", A4 5D, "]" the 5D at
        // index 2 belongs to the character begun by A4, so the result is 3. A lead byte that ends
        // the line has no partner and is passed over alone.
        if (IsBig5Lead(static_cast<unsigned char>(line[i])) && i + 1 < line.size())
            ++i;
        else if (line[i] == ']')
            return i;
    }
    return std::string_view::npos;
}

}  // namespace

std::size_t FavlistTextColumn::Spaces(std::size_t accountLength) const {
    const std::size_t width = kColumnGap + reference_.value_or(accountLength);
    // The sizes are unsigned, so subtracting without this test would wrap to a huge count. With a
    // reference of 5 the width is 15: an account of 8 bytes gets 7 blanks, one of 15 or more gets
    // none. Before a reference is set, the account's own length stands in and the result is 10.
    return accountLength >= width ? 0 : width - accountLength;
}

std::string FavoriteAddress(std::string_view urlTemplate, std::string_view account) {
    std::string address(urlTemplate);
    ReplaceAll(address, "%id%", account);
    return address;
}

std::string EscapeHtml(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // One pass over the input means the "&" of a reference just written is not escaped again.
    // Going byte by byte does not split Big5 characters, because their second bytes start at 0x40,
    // above all four characters replaced here.
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::vector<std::string> FavlistDataLines(const std::vector<ThumbTabContent>& tabs) {
    std::vector<std::string> lines;
    for (const ThumbTabContent& tab : tabs) {
        if (!IsFavorites(tab))
            continue;
        lines.push_back("[" + tab.name + "]");
        // A caption may itself hold ";;", since the parser splits at the first one: "/acc;;a;;b"
        // reads back as account "acc" and name "a;;b". A tab without entries leaves only its
        // "[name]" line and comes back as an empty folder.
        for (const ThumbEntry& e : tab.entries)
            lines.push_back("/" + e.account + std::string(kEntrySeparator) + e.caption);
    }
    return lines;
}

std::vector<std::string> FavlistTextLines(const std::vector<ThumbTabContent>& tabs,
                                          std::string_view urlTemplate, FavlistTextColumn& column) {
    std::vector<std::string> lines;
    for (const ThumbTabContent& tab : tabs) {
        if (!IsFavorites(tab))
            continue;
        lines.push_back(std::string(kTextHeadOpen) + tab.name + std::string(kTextHeadClose));
        lines.emplace_back();
        for (const ThumbEntry& e : tab.entries) {
            // Has to come before Spaces, so that the first entry sets the column that later ones
            // line up with. Only account lengths are compared, which is enough while the template
            // holds "%id%" once and the rest of the address is the same on each line. The
            // reference is set here, before anything is saved, and stays set if saving then fails.
            column.Offer(e.account.size());
            lines.push_back(FavoriteAddress(urlTemplate, e.account) +
                            std::string(column.Spaces(e.account.size()), ' ') + e.caption);
        }
        lines.emplace_back();
        lines.emplace_back();
    }
    return lines;
}

std::vector<std::string> FavlistHtmlLines(const std::vector<std::string>& templateLines,
                                          const std::vector<ThumbTabContent>& tabs,
                                          std::string_view urlTemplate, std::string_view date) {
    std::vector<std::string> lines = templateLines;
    for (const ThumbTabContent& tab : tabs) {
        if (!IsFavorites(tab))
            continue;
        lines.push_back("<h2 class=\"a6\"><span style=\"color: rgb(0, 0, 0);\">" +
                        EscapeHtml(tab.name) + "</span></h2>");
        // Opens one table with a single cell for the whole tab. The entries below all go into that
        // cell, and the closing tags after the loop have to match what is opened here.
        lines.insert(lines.end(),
                     {"<table",
                      " style=\"background-color: rgb(255, 255, 255); width: 483px; height: 58px; "
                      "text-align: ",
                      "left; margin-left: auto; margin-right: auto;\"",
                      "border=\"0\" cellpadding=\"1\" cellspacing=\"1\"> ", "  <tbody>",
                      "    <tr align=\"center\">", "      <td colspan=\"3\"",
                      "        style=\"background-color: rgb(204, 204, 255);\">"});
        for (const ThumbEntry& e : tab.entries) {
            // Escaping comes after the account is filled in, so characters from the template and
            // from the account are both covered, once each. An escaped quote cannot end the href
            // attribute early.
            const std::string address = EscapeHtml(FavoriteAddress(urlTemplate, e.account));
            lines.push_back("        <big>" + EscapeHtml(e.caption) + " &nbsp;</big>");
            lines.push_back("\t<br />");
            lines.push_back("\t<a target=\"_blank\" href=\"" + address + "\">" + address + "</a>");
            lines.push_back("\t<br />");
        }
        lines.insert(lines.end(), {"     </td>", "    </tr>", "  </tbody>", "</table>"});
    }
    lines.push_back("<br>");
    lines.push_back(
        "<div style=\"text-align: right;\"><span style=\"font-weight: bold; font-style: "
        "italic;\">" +
        EscapeHtml(date) + "</span></div>");
    // Nothing in this function opens these elements; the template lines have to leave a div, the
    // body and the html element open.
    lines.insert(lines.end(), {"</div>", "<br>", "</body>", "</html>"});
    return lines;
}

bool ExportFavlistData(const fs::path& folder, const std::vector<ThumbTabContent>& tabs) {
    // Only a list without any tabs stops the export. With account tabs alone the builder returns
    // no lines, and that empty list is still saved over an earlier file.
    if (tabs.empty())
        return false;
    SaveLines(folder / kFavlistData, FavlistDataLines(tabs));
    return true;
}

bool ExportFavlistText(const fs::path& folder, const std::vector<ThumbTabContent>& tabs,
                       std::string_view urlTemplate, FavlistTextColumn& column) {
    if (tabs.empty())
        return false;
    SaveLines(folder / kFavlistText, FavlistTextLines(tabs, urlTemplate, column));
    return true;
}

bool ExportFavlistHtml(const fs::path& folder, const fs::path& templateFile,
                       const std::vector<ThumbTabContent>& tabs, std::string_view urlTemplate,
                       std::string_view date) {
    if (tabs.empty())
        return false;
    // The template is read before anything is saved, so when it cannot be opened an earlier HTML
    // export stays as it was.
    const auto templateLines = LoadLines(templateFile);
    if (!templateLines)
        throw FileError("Cannot open file \"" + templateFile.string() + "\".");
    SaveLines(folder / kFavlistHtml, FavlistHtmlLines(*templateLines, tabs, urlTemplate, date));
    return true;
}

std::vector<ImportedFolder> ParseFavlistData(std::string_view bytes,
                                             const std::vector<std::string>& takenNames) {
    std::vector<ImportedFolder> folders;
    // The folder the entry lines go to: none before the first folder line, after a skipped
    // folder and after a folder line with an empty name.
    bool open = false;
    for (const std::string& line : SplitLines(bytes)) {
        const std::string_view text(line);
        if (!text.empty() && text.front() == '[') {
            // A "[" line without a closing bracket changes nothing, and the entries after it still
            // go to the folder that was open before.
            if (const std::size_t close = FindClosingBracket(text); close != text.npos) {
                const std::string name(text.substr(1, close - 1));
                const bool taken =
                    std::find(takenNames.begin(), takenNames.end(), name) != takenNames.end();
                // Closing on a taken name drops that folder's entries instead of adding them to
                // the folder before it. Names are compared only with the caller's list, so a name
                // that stands twice in the file gives two folders.
                open = !taken && !name.empty();
                if (open)
                    folders.push_back({name, {}});
            }
        }
        // A folder line reaches this point too: "[a]/x;;y" opens folder "a" and then adds account
        // "x" with the name "y" to it.
        const std::size_t slash = text.find('/');
        const std::size_t separator = text.find(kEntrySeparator);
        if (slash == text.npos || separator == text.npos || slash > separator)
            continue;
        if (open) {
            // back() is valid here, because open is set only together with a folder being added.
            folders.back().entries.push_back(
                {std::string(text.substr(slash + 1, separator - slash - 1)),
                 std::string(text.substr(separator + kEntrySeparator.size()))});
        }
    }
    return folders;
}

FavlistRead ReadFavlistData(const fs::path& folder, const std::vector<std::string>& takenNames,
                            std::vector<ImportedFolder>& folders) {
    const fs::path file = folder / kFavlistData;
    std::error_code ec;
    // With the error code overload, a path that cannot be examined counts as Missing instead of
    // throwing.
    if (!fs::is_regular_file(file, ec))
        return FavlistRead::Missing;
    const auto size = fs::file_size(file, ec);
    // The size is tested before reading, so a file known to be too large is not loaded into
    // memory; exactly 4194304 bytes is still accepted. If the size cannot be found out, the read
    // below is tried anyway.
    if (!ec && size > kMaxFavlistDataBytes)
        throw FileError("Cannot read file \"" + file.string() + "\": it is too large.");
    const auto bytes = ReadFileBytes(file);
    if (!bytes)
        throw FileError("Cannot open file \"" + file.string() + "\".");
    // The caller's folders are replaced only once the file has been read; after Missing or an
    // error from the checks above they are unchanged.
    folders = ParseFavlistData(*bytes, takenNames);
    return FavlistRead::Read;
}

}  // namespace tarvo
