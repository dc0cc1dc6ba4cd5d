#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "plugin/ProfileFile.h"
#include "sitecheck/SectionCheck.h"

namespace tarvo {

// Editing one site section of "plugin.ini": key values changed in memory and checked against a
// page as the program would read them, and written back into the file so that only the edited
// key lines change. Every other byte of the file stays as it was: other sections, comments,
// blank lines, the spelling and spacing of untouched lines and each line's own line end.
// All texts are Big5.

// An edit that cannot be made: the section is not in the file, or a value cannot be written so
// that the profile reader gives it back (it holds a line end, or is longer than a value may be).
// what() says which (Big5).
class SectionEditError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// One key's new value; nullopt removes the key from the section, so it reads its default.
struct KeyEdit {
    std::string key;
    std::optional<std::string> value;
};

// How a value is written after "key=" so that the profile reader gives back exactly the value:
// as it stands, or enclosed in double quotes when blanks surround it or a pair of matching
// quotes encloses it (the reader would drop those). Throws SectionEditError for a value with a
// CR or LF or longer than ProfileFile::kMaxValueLength.
std::string ProfileValueText(std::string_view value);

// The file's bytes with the edits made in the section that the profile reader reads (the first
// of that name, letter case ignored):
//  - a key written there has its first line rewritten: what stands before the value ("key =",
//    as spelled) and the line's end are kept; a value equal to the one read leaves the line as
//    it is;
//  - a key not written there gets a line "key=value" after the section's last non-blank line,
//    ended like the line before it;
//  - a removed key loses every line of its name in the section (a later one would be read).
// Throws SectionEditError when the section is not in the file or a value cannot be written.
std::string ApplySectionEdits(std::string_view fileBytes, std::string_view section,
                              const std::vector<KeyEdit>& edits);

// A site section held with edits that are not yet written.
class SectionWorkbench {
  public:
    // Reads the file. Throws SectionCheckError when it cannot be read or holds no site section of
    // that name ("ini" stands for the one that TYPE of MAIN names).
    SectionWorkbench(std::filesystem::path pluginIni, std::string section);

    const std::filesystem::path& PluginIni() const { return pluginIni_; }
    // The section's name as given (after "ini" was looked up).
    const std::string& Section() const { return section_; }

    // The keys that can be edited: the 37 site keys in reading order, then XuiteBaseAddress.
    static const std::vector<std::string>& KeyNames();

    // The key's value with the edits, and as the file has it (nullopt: not written, the default).
    std::optional<std::string> Value(std::string_view key) const;
    std::optional<std::string> FileValue(std::string_view key) const;
    // Sets the key's value (nullopt: removes it). An edit back to the file's value is no edit.
    // Throws SectionEditError for a value that cannot be written (the edit is not kept), and for
    // a value beyond ASCII in a file saved as UTF-8 (IsUtf8ProfileText).
    void Edit(std::string_view key, std::optional<std::string> value);
    void Revert(std::string_view key);
    bool IsEdited(std::string_view key) const;
    bool HasEdits() const { return !edits_.empty(); }
    std::vector<KeyEdit> Edits() const;

    // The file as it would be written.
    std::string EditedBytes() const;
    // The file as last read or written.
    const std::string& FileBytes() const { return fileBytes_; }

    // The report of the section with the edits, for the input's account, album, page and page
    // bytes (its pluginIni and section are this workbench's). The edited bytes are checked as
    // held in memory: nothing is written anywhere. Throws SectionCheckError for a page that is not
    // text.
    SectionReport Check(SectionCheckInput input) const;
    // One of the section's own pages, or any address, fetched as the section with the edits
    // would fetch it (its Referer, the context's proxy). Throws SectionCheckError and HttpError.
    FetchedPage Fetch(SectionCheckInput input, SectionPage which, const WebContext& context) const;
    FetchedPage FetchAddress(SectionCheckInput input, const std::string& address,
                             const WebContext& context) const;
    // The first picture addresses of a report on the input's page, fetched as the section with
    // the edits fetches them (see FetchPictures).
    std::vector<PictureFetch> FetchPictures(const SectionReport& report, SectionCheckInput input,
                                            const WebContext& context,
                                            std::size_t most = 3) const;

    // Writes the edits into the file as it is on disk now (changes made to it meanwhile outside
    // the edited key lines are kept), atomically; the written file becomes the file's values and
    // no edit is left. Throws SectionEditError (nothing written) and FileError.
    void Save();
    // Reads the file again; the edits are kept.
    void Reload();

  private:
    void SetFileBytes(std::string bytes);
    // The input with this workbench's section and its edited bytes.
    SectionCheckInput Bound(SectionCheckInput input) const;

    std::filesystem::path pluginIni_;
    std::string section_;
    std::string fileBytes_;
    ProfileFile fileIni_;  // fileBytes_ as the profile reader reads them
    std::map<std::string, std::optional<std::string>> edits_;  // by the key's own name
};

}  // namespace tarvo

namespace tarvo {

// ---- where a report's parts stand in the page and in the file ------------------------------

// A line of the file with its number (from 1).
struct NumberedLine {
    std::size_t line = 0;
    std::string text;
};
// The section's lines as the reader reads them: its header and its body up to the next header.
// Empty when the section is not in the bytes.
std::vector<NumberedLine> SectionTextLines(std::string_view fileBytes, std::string_view section);

// The page's lines as the patterns see them: split as the readers split, and converted from
// UTF-8 when the report's Encode is "utf8" (Big5 texts).
std::vector<std::string> PatternLinesOfPage(const SectionReport& report, std::string_view page);

// A piece of a page line that a key took: bytes [begin, begin + length) of the pattern line.
struct TakenText {
    std::size_t line = 0;  // from 1
    std::size_t begin = 0;
    std::size_t length = 0;
    std::string key;
};
// What each pattern took (sub-expression 1 of each match) and each picture address found
// between the markers (as "Left_str_imgDl"), at the places the readers took them from, in the
// lines of PatternLinesOfPage. An empty pick, a composed address (its parts are marked under
// their patterns) and a place beyond its line give nothing.
std::vector<TakenText> TakenTexts(const SectionReport& report,
                                  const std::vector<std::string>& lines);

// The lines a finding is about. In the file: the line it names, else the line of the key it
// names (of the unknown key, for a name that is no site key). In the page: the line it names (a
// picture's, a stopped search's), else the first line where the key took something (for the
// picture markers, the first picture address found). 0 for none.
struct FindingPlace {
    std::size_t pageLine = 0;
    std::size_t fileLine = 0;
    bool namesFileLine = false;  // the finding names the file's line: it is about that line
};
FindingPlace PlaceOfFinding(const SectionReport& report, const Finding& finding);

}  // namespace tarvo

namespace tarvo {

// ---- adding, renaming and deleting a section ----------------------------------------------
// Each gives the file's bytes with the one change made; every other byte stays as it was.

// Why a name cannot be a new section's (or a section's new name).
enum class SectionNameFault {
    None,
    Empty,         // nothing, or blanks only
    EdgeBlanks,    // blanks at either end, which the reader would drop
    Main,          // "MAIN" in any letter case: the program's own section
    Bracket,       // holds "]": the header would end early
    LineEnd,       // holds a CR or LF
    FileNameChar,  // holds \ / : * ? " < > | or a control character (the name names files)
    Taken,         // the file has a section of that name already (letter case ignored)
    Utf8File,      // beyond ASCII, and the file is saved as UTF-8
};
// The fault of `name` as a section name of the file; `renaming` is the section being renamed,
// which may take its own name in other letters.
SectionNameFault CheckSectionName(std::string_view fileBytes, std::string_view name,
                                  std::string_view renaming = {});

// The section "[name]" with the keys in order ("key=value", each value as ProfileValueText
// writes it) appended at the file's end, after a blank line, in the file's line ends (CR LF for
// a file without any). Throws SectionEditError for a name CheckSectionName refuses or a value
// that cannot be written.
std::string AddSection(std::string_view fileBytes, std::string_view name,
                       const std::vector<KeyEdit>& keys);
// The section's header names it `to`: only the name between the brackets changes. When TYPE of
// MAIN names the section, it names it by its new name too. Throws SectionEditError when the
// section is not in the file or the name is refused.
std::string RenameSection(std::string_view fileBytes, std::string_view from, std::string_view to);
// The section's header and its lines up to the next section's header go, with the blank lines
// that end it; comment lines right above the next header are left to it, and the lines before
// the header stay. When TYPE of MAIN names the section, it names `typeNext` instead ("" leaves
// TYPE as it is). Throws SectionEditError when the section is not in the file, is MAIN, or is
// the file's only site section.
std::string DeleteSection(std::string_view fileBytes, std::string_view name,
                          std::string_view typeNext);

// The plugin file on disk made over by the edit (one of the three above), written atomically
// when it changes. Returns the bytes written. Throws SectionEditError (nothing written) for a
// file that cannot be read and what the edit throws, and FileError.
std::string RewritePluginFile(const std::filesystem::path& pluginIni,
                              const std::function<std::string(std::string_view)>& edit);

}  // namespace tarvo
