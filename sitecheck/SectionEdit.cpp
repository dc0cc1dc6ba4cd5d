/*
 * Edits one section of an INI-style plugin file line by line, so the lines no edit touches keep
 * their bytes. The free functions take the file's bytes and give back new bytes: they split them
 * into lines, find the section, change lines and join them again. The workbench keeps the bytes
 * last read, their parsed form and the pending edits; checks and fetches see the edits laid over
 * those bytes, and Save puts them on disk. Further functions tie findings and taken text to lines
 * of the file or page, and add, rename or delete whole sections.
 */
#include "sitecheck/SectionEdit.h"

#include "base/FileIO.h"
#include "plugin/Plugin.h"
#include "plugin/ProfileFile.h"
#include "sitecheck/PageView.h"
#include "web/RequestSetup.h"

#include <algorithm>

namespace tarvo {

namespace {

// One line of the file with its own line end ("", "\r\n", "\n" or "\r"), split as SplitLines
// splits: a final line end starts no further line.
struct RawLine {
    // Without the line end, so the text can go to ParseProfileLine as it is. Only the last line of
    // a file can have an empty end.
    std::string text;
    std::string end;
};

// Join on the result gives the same bytes back, which is what leaves unedited lines alone even
// when a file mixes its line ends. "a\r\n\nb" becomes ("a", CR LF), ("", LF) and ("b", no end);
// empty input gives no lines.
std::vector<RawLine> SplitKeepingEnds(std::string_view bytes) {
    std::vector<RawLine> lines;
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t i = start;
        while (i < bytes.size() && bytes[i] != '\r' && bytes[i] != '\n')
            ++i;
        RawLine line{std::string(bytes.substr(start, i - start)), {}};
        if (i < bytes.size()) {
            // CR LF has to count as one end. Taken as two, it would put an empty line after each
            // real one and shift the line numbers that SectionTextLines reports.
            const std::size_t endLength =
                bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n' ? 2 : 1;
            line.end = std::string(bytes.substr(i, endLength));
            i += endLength;
        }
        lines.push_back(std::move(line));
        start = i;
    }
    return lines;
}

std::string Join(const std::vector<RawLine>& lines) {
    std::string out;
    for (const RawLine& line : lines)
        out += line.text + line.end;
    return out;
}

// Where a key line's value begins: after its "=" and the blanks that follow it.
std::size_t ValueStart(std::string_view keyLine) {
    // Meant for key lines, which hold a "=". Without one, find gives npos, the + 1 wraps round to
    // 0 and the value would begin at the start of the line.
    std::size_t at = keyLine.find('=') + 1;
    while (at < keyLine.size() && IsProfileBlank(keyLine[at]))
        ++at;
    return at;
}

bool IsSectionLine(const RawLine& line) {
    return ParseProfileLine(line.text).kind == ProfileLine::Kind::Section;
}

// Line indexes of a section, counted from 0: the header line, then its lines from begin up to but
// not including end. A header with nothing below it has begin equal to end. The indexes hold only
// as long as whoever inserts or erases lines moves end along.
struct Body {
    std::size_t header = 0;
    std::size_t begin = 0;
    std::size_t end = 0;
};

// The first header with a matching name wins; a later section of the same name is not looked at.
// The body runs to the next section header of whatever name or to the end of the file, so blank
// lines and comments above that next header count as part of it.
std::optional<Body> FindBody(const std::vector<RawLine>& lines, std::string_view section) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const ProfileLine header = ParseProfileLine(lines[i].text);
        if (header.kind != ProfileLine::Kind::Section || !SameProfileName(header.name, section))
            continue;
        Body body{i, i + 1, i + 1};
        while (body.end < lines.size() && !IsSectionLine(lines[body.end]))
            ++body.end;
        return body;
    }
    return std::nullopt;
}

bool IsKeyLine(const RawLine& line, std::string_view key) {
    const ProfileLine parsed = ParseProfileLine(line.text);
    return parsed.kind == ProfileLine::Kind::Key && SameProfileName(parsed.name, key);
}

// The line end the file uses most: its first one, CR LF when it has none.
std::string FileLineEnd(const std::vector<RawLine>& lines) {
    for (const RawLine& line : lines) {
        if (!line.end.empty())
            return line.end;
    }
    return "\r\n";
}

// Changes lines in place and keeps body.end in step, so the next edit of the same list can use the
// same Body. The header and begin indexes stay right because lines are inserted or erased only
// below the header.
void ApplyOne(std::vector<RawLine>& lines, Body& body, const KeyEdit& edit,
              const std::string& lineEnd) {
    if (!edit.value) {
        // No value means the key is removed, with all its repeated lines. Going from the back, an
        // erase moves only lines already looked at, so the lower indexes still to come stay right.
        for (std::size_t i = body.end; i-- > body.begin;) {
            if (IsKeyLine(lines[i], edit.key)) {
                lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i));
                --body.end;
            }
        }
        return;
    }
    const std::string written = ProfileValueText(*edit.value);
    for (std::size_t i = body.begin; i < body.end; ++i) {
        if (!IsKeyLine(lines[i], edit.key))
            continue;
        // The first line of the key is the one that counts here; repeats below it are left alone.
        // When it already reads as the wanted value the line stays as written, so a difference in
        // quoting alone changes no bytes.
        if (ProfileLineValue(ParseProfileLine(lines[i].text)) == *edit.value)
            return;
        // Keeps the key's spelling and the blanks round the "=", and replaces everything behind
        // them: "Key =  old" set to "new" becomes "Key =  new".
        lines[i].text = lines[i].text.substr(0, ValueStart(lines[i].text)) + written;
        return;
    }
    // After the last line of the section that holds anything, so blank lines before the next
    // section stay where they are.
    std::size_t after = body.header;
    // Comments count as holding something, so the new line goes below them. With lines [S], a=1,
    // blank, [T] and the header at 0, after ends as 1 and the new line goes in at 2, above the
    // blank. In a section with only blank lines it stays at the header.
    for (std::size_t i = body.begin; i < body.end; ++i) {
        if (!TrimProfileBlanks(lines[i].text).empty())
            after = i;
    }
    // The new line takes over the end of the line it follows, even an empty one: "[S]\na=1" with
    // b=2 added becomes "[S]\na=1\nb=2", again without a final line end.
    RawLine added{edit.key + "=" + written, lines[after].end};
    if (lines[after].end.empty()) {
        // The line before it ends the file without a line end: it gets one, the new line ends
        // the file as it did.
        lines[after].end = lineEnd;
    }
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(after + 1), std::move(added));
    ++body.end;
}

}  // namespace

// Gives the text to put behind "=" for a value, or throws when one line cannot hold it. The length
// limit is for the value itself; quotes added here do not count. Callers also use it just for the
// throw, as a check, and drop the result.
std::string ProfileValueText(std::string_view value) {
    if (value.find_first_of("\r\n") != std::string_view::npos)
        throw SectionEditError("a value cannot hold a line end");
    if (value.size() > ProfileFile::kMaxValueLength) {
        throw SectionEditError("a value is at most " +
                               std::to_string(ProfileFile::kMaxValueLength) + " bytes long");
    }
    const bool blankAtEdge =
        !value.empty() && (IsProfileBlank(value.front()) || IsProfileBlank(value.back()));
    // ValueStart steps over blanks behind the "=", so a leading blank needs quotes to count as
    // part of the value. A value that has its own quotes gets a second pair, so "a" in quotes is
    // written with two on each side.
    if (blankAtEdge || EnclosedInQuotes(value))
        return "\"" + std::string(value) + "\"";
    return std::string(value);
}

// Throws when the section is missing, even with an empty list of edits. Edits are applied in the
// order given, each on the result of those before it, so keys that are new to the section end up
// in list order.
std::string ApplySectionEdits(std::string_view fileBytes, std::string_view section,
                              const std::vector<KeyEdit>& edits) {
    std::vector<RawLine> lines = SplitKeepingEnds(fileBytes);
    std::optional<Body> body = FindBody(lines, section);
    if (!body)
        throw SectionEditError("no section [" + std::string(section) + "] in the plugin file");
    // Every value is checked before any line changes.
    for (const KeyEdit& edit : edits) {
        if (edit.value)
            ProfileValueText(*edit.value);
    }
    const std::string lineEnd = FileLineEnd(lines);
    for (const KeyEdit& edit : edits)
        ApplyOne(lines, *body, edit, lineEnd);
    return Join(lines);
}

// ---- the workbench -------------------------------------------------------------------------

SectionWorkbench::SectionWorkbench(std::filesystem::path pluginIni, std::string section)
    : pluginIni_(std::move(pluginIni)), section_(std::move(section)) {
    // Has to come first: both the "ini" name and the test for the section below read the parsed
    // file.
    Reload();
    // "ini" stands for whichever section TYPE of MAIN names. When TYPE is missing the name becomes
    // empty and goes through the same test as a name given directly.
    if (section_ == "ini")
        section_ = fileIni_.ReadString("MAIN", "TYPE", "");
    if (SameProfileName(section_, "MAIN") || !fileIni_.HasSection(section_)) {
        throw SectionCheckError("no site section [" + section_ + "] in " + pluginIni_.string());
    }
}

// Built on the first call and kept for the rest of the program, so the reference stays good. The
// order matters: Edits lists the pending changes by it, and so decides where new lines go.
const std::vector<std::string>& SectionWorkbench::KeyNames() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> all;
        for (const SiteKey& key : kSiteKeys)
            all.emplace_back(key.name);
        all.emplace_back(kXuiteBaseAddressKey);
        return all;
    }();
    return names;
}

// A pending edit hides the file's value. When that edit removes the key, the answer is an empty
// optional and not what the file still holds.
std::optional<std::string> SectionWorkbench::Value(std::string_view key) const {
    for (const auto& [name, value] : edits_) {
        if (SameProfileName(name, key))
            return value;
    }
    return FileValue(key);
}

std::optional<std::string> SectionWorkbench::FileValue(std::string_view key) const {
    return fileIni_.ReadValue(section_, key);
}

void SectionWorkbench::Edit(std::string_view key, std::optional<std::string> value) {
    if (value) {
        // Called for its throw alone. The checks all come before Revert, so a refused value leaves
        // an earlier edit of the key as it was.
        ProfileValueText(*value);
        // Edited values are Big5; in a file an editor saved as UTF-8 a Chinese one would make
        // the file half one encoding and half the other.
        const bool beyondAscii = std::any_of(value->begin(), value->end(), [](char c) {
            // Where plain char is signed, a byte such as 0xA4 is negative and would never compare
            // as 0x80 or more without the cast.
            return static_cast<unsigned char>(c) >= 0x80;
        });
        if (beyondAscii && IsUtf8ProfileText(fileBytes_)) {
            throw SectionEditError(
                "the plugin file is saved as UTF-8: a text beyond ASCII would be written into it "
                "in Big5; save the file as Big5 (code page 950) first");
        }
    }
    // Dropping the old edit first means another spelling of the same key cannot leave two entries.
    // With 1 in the file, setting 2 and then 1 again leaves no edit at all; neither does removing
    // a key the file does not have.
    Revert(key);
    if (value != FileValue(key))
        edits_[std::string(key)] = std::move(value);
}

void SectionWorkbench::Revert(std::string_view key) {
    std::erase_if(edits_, [&](const auto& edit) { return SameProfileName(edit.first, key); });
}

bool SectionWorkbench::IsEdited(std::string_view key) const {
    return std::any_of(edits_.begin(), edits_.end(),
                       [&](const auto& edit) { return SameProfileName(edit.first, key); });
}

std::vector<KeyEdit> SectionWorkbench::Edits() const {
    // In the order the keys are read, so added lines come in that order too.
    std::vector<KeyEdit> edits;
    const auto add = [&](std::string_view name) {
        for (const auto& [key, value] : edits_) {
            if (SameProfileName(key, name))
                edits.push_back(KeyEdit{key, value});
        }
    };
    for (const std::string& name : KeyNames())
        add(name);
    for (const ExtraKey& key : kExtraKeys)
        add(key.name);
    return edits;
}

// What Save would write if the file on disk had not changed since it was last read. Without edits
// the bytes come back as they are, and the section is not looked up.
std::string SectionWorkbench::EditedBytes() const {
    return edits_.empty() ? fileBytes_ : ApplySectionEdits(fileBytes_, section_, Edits());
}

// Points the caller's input at this section and at the edited bytes, so checks and fetches try out
// edits that are not saved yet. Whatever the caller had put in these three fields is overwritten;
// the other fields pass through.
SectionCheckInput SectionWorkbench::Bound(SectionCheckInput input) const {
    input.section = section_;
    input.pluginIni = pluginIni_;
    input.pluginBytes = EditedBytes();
    return input;
}

SectionReport SectionWorkbench::Check(SectionCheckInput input) const {
    return CheckSection(Bound(std::move(input)));
}

FetchedPage SectionWorkbench::Fetch(SectionCheckInput input, SectionPage which,
                                    const WebContext& context) const {
    return FetchSectionPage(Bound(std::move(input)), which, context);
}

FetchedPage SectionWorkbench::FetchAddress(SectionCheckInput input, const std::string& address,
                                           const WebContext& context) const {
    return FetchAddressForSection(Bound(std::move(input)), address, context);
}

std::vector<PictureFetch> SectionWorkbench::FetchPictures(const SectionReport& report,
                                                          SectionCheckInput input,
                                                          const WebContext& context,
                                                          std::size_t most) const {
    // The namespace is needed: inside the class the plain name finds this member and hides the
    // free function.
    return tarvo::FetchPictures(report, Bound(std::move(input)), context, most);
}

// Applies the edits to what is on disk now and not to the bytes read earlier, so changes made to
// other lines in the meantime are kept. The edits are cleared last: if the read, the section
// lookup or the write throws, they are still pending and Save can be called again.
void SectionWorkbench::Save() {
    const std::optional<std::string> onDisk = ReadFileBytes(pluginIni_);
    if (!onDisk)
        throw SectionEditError("cannot read the plugin file " + pluginIni_.string());
    const std::string written = ApplySectionEdits(*onDisk, section_, Edits());
    if (written != *onDisk)
        WriteFileAtomic(pluginIni_, written);
    SetFileBytes(written);
    edits_.clear();
}

// The one place that sets the parsed form and the bytes, so the two describe the same content.
// Parsing comes first because the move takes the bytes away.
void SectionWorkbench::SetFileBytes(std::string bytes) {
    fileIni_ = ProfileFile::Parse(bytes);
    fileBytes_ = std::move(bytes);
}

// Takes in the file anew but keeps pending edits that still differ from it. When the file cannot
// be read it throws before anything changes.
void SectionWorkbench::Reload() {
    const std::optional<std::string> bytes = ReadFileBytes(pluginIni_);
    if (!bytes)
        throw SectionCheckError("cannot read the plugin file " + pluginIni_.string());
    SetFileBytes(*bytes);
    // Edits that the file now holds as they are are no edits any more.
    std::erase_if(edits_, [&](const auto& edit) { return edit.second == FileValue(edit.first); });
}

}  // namespace tarvo

namespace tarvo {

std::vector<NumberedLine> SectionTextLines(std::string_view fileBytes, std::string_view section) {
    const std::vector<RawLine> lines = SplitKeepingEnds(fileBytes);
    std::vector<NumberedLine> out;
    if (const std::optional<Body> body = FindBody(lines, section)) {
        for (std::size_t i = body->header; i < body->end; ++i)
            out.push_back(NumberedLine{i + 1, lines[i].text});
    }
    return out;
}

// When the report carries shaped lines, those are the answer and the page is not read. Otherwise
// the page is split first and each line decoded by itself.
std::vector<std::string> PatternLinesOfPage(const SectionReport& report, std::string_view page) {
    if (report.linesShaped)
        return report.lines;
    const std::string encode = EncodeOfReport(report);
    std::vector<std::string> lines = SplitLines(page);
    for (std::string& line : lines)
        line = DecodeLine(encode, line);
    return lines;
}

namespace {

// A piece the reader took at its place, when the place is in the line as it stands.
void AddTaken(std::vector<TakenText>& out, const std::vector<std::string>& lines, std::size_t line,
              std::size_t offset, std::size_t length, const std::string& key) {
    // Page lines count from 1 and 0 means no line is known, hence the - 1 below. An empty piece
    // has nothing to mark.
    if (line == 0 || line > lines.size() || length == 0)
        return;
    // The offset is tested first so that the subtraction cannot wrap below zero. In a line of 10
    // bytes, offset 8 with length 3 is dropped because only 2 bytes are left.
    if (offset > lines[line - 1].size() || length > lines[line - 1].size() - offset)
        return;
    out.push_back(TakenText{line, offset, length, key});
}

}  // namespace

// The lines must be those the report's line numbers and offsets refer to; a piece that does not
// fit them is left out without an error. Pieces may overlap, since one stretch of text can be
// taken under several keys.
std::vector<TakenText> TakenTexts(const SectionReport& report,
                                  const std::vector<std::string>& lines) {
    std::vector<TakenText> out;
    for (const PatternCheck& pattern : report.patterns) {
        // Its lines are those before it put the JSON lines in their place.
        if (pattern.key == "re_Page_json")
            continue;
        for (const LinePicks& picks : pattern.lines) {
            for (const Pick& pick : picks.picks)
                AddTaken(out, lines, picks.line, pick.offset, pick.length, pattern.key);
        }
    }
    // The picture addresses found between the markers (a composed one is marked by the parts
    // its patterns took).
    for (const PictureCheck& picture : report.pictures.pictures) {
        if (picture.foundBy == "Left_str_imgDl")
            AddTaken(out, lines, picture.line, picture.offset, picture.length, "Left_str_imgDl");
    }
    // Ordered by line, then by where the piece begins. Pieces that begin at the same place come in
    // no fixed order.
    std::sort(out.begin(), out.end(), [](const TakenText& a, const TakenText& b) {
        return a.line != b.line ? a.line < b.line : a.begin < b.begin;
    });
    return out;
}

// The finding's own lines come first. The loops below fill in only what is still 0, and that test
// also makes the first match win although no loop stops early. A number that nothing supplies
// stays 0.
FindingPlace PlaceOfFinding(const SectionReport& report, const Finding& finding) {
    FindingPlace place;
    place.fileLine = finding.fileLine;
    // Set before the fallbacks, so a caller can tell a file line the finding gave itself from one
    // looked up through its key.
    place.namesFileLine = finding.fileLine != 0;
    place.pageLine = finding.pageLine;

    // Otherwise the first line where the key took something; the markers of the picture
    // addresses stand for the addresses found between them.
    const bool marker = SameProfileName(finding.key, "Left_str_imgDl") ||
                        SameProfileName(finding.key, "Right_str_imgDl");
    for (const PatternCheck& pattern : report.patterns) {
        if (place.pageLine == 0 && SameProfileName(pattern.key, finding.key) &&
            !pattern.lines.empty()) {
            place.pageLine = pattern.lines.front().line;
        }
    }
    for (const PictureCheck& picture : report.pictures.pictures) {
        if (place.pageLine == 0 && marker && picture.line != 0)
            place.pageLine = picture.line;
    }

    for (const KeyCheck& key : report.keys) {
        if (place.fileLine == 0 && SameProfileName(key.name, finding.key))
            place.fileLine = key.line;
    }
    for (const UnknownKey& key : report.unknownKeys) {
        if (place.fileLine == 0 && key.name == finding.key)
            place.fileLine = key.line;
    }
    return place;
}

}  // namespace tarvo

namespace tarvo {

namespace {

std::string NameFaultText(SectionNameFault fault, std::string_view name) {
    const std::string quoted = "\"" + std::string(name) + "\"";
    switch (fault) {
        case SectionNameFault::None:
            return {};
        case SectionNameFault::Empty:
            return "a section needs a name";
        case SectionNameFault::EdgeBlanks:
            return "a section name cannot begin or end with a blank";
        case SectionNameFault::Main:
            return "MAIN is the program's own section";
        case SectionNameFault::Bracket:
            return "a section name cannot hold \"]\"";
        case SectionNameFault::LineEnd:
            return "a section name cannot hold a line end";
        case SectionNameFault::FileNameChar:
            return "a section name cannot hold \\ / : * ? \" < > | or control characters";
        case SectionNameFault::Taken:
            return "the plugin file has a section " + quoted + " already";
        case SectionNameFault::Utf8File:
            return "the plugin file is saved as UTF-8: save it as Big5 (code page 950) first";
    }
    // Reached only with a value that is none of the enumerators; the switch has no default.
    return {};
}

// Turns a fault into an exception, for functions that must not go on with a bad name. An empty
// renaming means the name is for a new section.
void RequireName(std::string_view fileBytes, std::string_view name, std::string_view renaming) {
    const SectionNameFault fault = CheckSectionName(fileBytes, name, renaming);
    if (fault != SectionNameFault::None)
        throw SectionEditError(NameFaultText(fault, name));
}

// TYPE of MAIN names the section `from`: it names `to` instead.
std::string RenameType(std::string bytes, std::string_view from, std::string_view to) {
    // The bytes come back unchanged when there is no MAIN, no TYPE, a TYPE naming another section,
    // or an empty new name. MAIN is tested here because ApplySectionEdits throws when its section
    // is missing.
    const ProfileFile ini = ProfileFile::Parse(bytes);
    if (!ini.HasSection("MAIN"))
        return bytes;
    const std::optional<std::string> type = ini.ReadValue("MAIN", "TYPE");
    if (!type || !SameProfileName(*type, from) || to.empty())
        return bytes;
    return ApplySectionEdits(bytes, "MAIN", {KeyEdit{"TYPE", std::string(to)}});
}

}  // namespace

// Gives the first fault in the order tested, so a name with several reports just one. Both
// AddSection and RenameSection go through it by way of RequireName.
SectionNameFault CheckSectionName(std::string_view fileBytes, std::string_view name,
                                  std::string_view renaming) {
    if (TrimProfileBlanks(name).empty())
        return SectionNameFault::Empty;
    if (name.find_first_of("\r\n") != std::string_view::npos)
        return SectionNameFault::LineEnd;
    if (TrimProfileBlanks(name).size() != name.size())
        return SectionNameFault::EdgeBlanks;
    if (SameProfileName(name, "MAIN"))
        return SectionNameFault::Main;
    // The one-byte characters of the name: a Big5 character's second byte may be "\\", "|" or
    // "]" in ASCII (0x40 to 0x7E), and is part of the character, not that sign.
    const auto holdsSingle = [name](auto&& test) {
        for (std::size_t i = 0; i < name.size(); ++i) {
            const auto byte = static_cast<unsigned char>(name[i]);
            const auto next = i + 1 < name.size() ? static_cast<unsigned char>(name[i + 1]) : 0;
            // A lead byte with a fitting second byte is passed over as a pair: this step and the
            // loop's own move on by two. The bytes 0xA5 0x5C count as one character, while a lone
            // 0x5C is tested and found as a backslash. A lead byte at the very end sees next as 0,
            // which fits neither range, and is tested by itself.
            if (byte >= 0x81 && byte <= 0xFE &&
                ((next >= 0x40 && next <= 0x7E) || (next >= 0xA1 && next <= 0xFE)))
                ++i;
            else if (test(byte))
                return true;
        }
        return false;
    };
    if (holdsSingle([](unsigned char b) { return b == ']'; }))
        return SectionNameFault::Bracket;
    if (holdsSingle([](unsigned char b) {
            return b < 0x20 || b == 0x7F ||
                   std::string_view("\\/:*?\"<>|").find(static_cast<char>(b)) !=
                       std::string_view::npos;
        }))
        return SectionNameFault::FileNameChar;
    const bool beyondAscii = std::any_of(name.begin(), name.end(), [](char c) {
        return static_cast<unsigned char>(c) >= 0x80;
    });
    for (const std::string& known : ProfileFile::Parse(fileBytes).SectionNames()) {
        // The section being renamed does not stand in its own way, so a name can be changed to
        // another spelling of itself.
        if (SameProfileName(known, name) && !SameProfileName(known, renaming))
            return SectionNameFault::Taken;
    }
    if (beyondAscii && IsUtf8ProfileText(fileBytes))
        return SectionNameFault::Utf8File;
    return SectionNameFault::None;
}

// Puts the new section at the end of the file. Keys without a value are skipped, and a value that
// cannot be written throws before anything is returned.
std::string AddSection(std::string_view fileBytes, std::string_view name,
                       const std::vector<KeyEdit>& keys) {
    RequireName(fileBytes, name, {});
    std::vector<RawLine> lines = SplitKeepingEnds(fileBytes);
    const std::string lineEnd = FileLineEnd(lines);
    std::string out(fileBytes);
    if (!lines.empty()) {
        // The first test ends an unfinished last line, the second adds a blank line unless the
        // file ends with one. "[A]\r\nx=1" gets two line ends before the new header,
        // "[A]\r\nx=1\r\n" gets one, and a file ending in a blank line with its line end gets
        // none.
        if (lines.back().end.empty())
            out += lineEnd;
        if (!TrimProfileBlanks(lines.back().text).empty())
            out += lineEnd;
    }
    out += "[" + std::string(name) + "]" + lineEnd;
    for (const KeyEdit& key : keys) {
        if (key.value)
            out += key.key + "=" + ProfileValueText(*key.value) + lineEnd;
    }
    return out;
}

// Changes the name inside the first matching header and leaves the rest of that line and the
// section's body alone. If TYPE of MAIN named the section, it follows to the new name.
std::string RenameSection(std::string_view fileBytes, std::string_view from, std::string_view to) {
    std::vector<RawLine> lines = SplitKeepingEnds(fileBytes);
    const std::optional<Body> body = FindBody(lines, from);
    if (!body || SameProfileName(from, "MAIN"))
        throw SectionEditError("no section [" + std::string(from) + "] in the plugin file");
    RequireName(fileBytes, to, from);
    std::string& header = lines[body->header].text;
    const ProfileLine parsed = ParseProfileLine(header);
    // The parsed name is a view into the header text, so the distance between the two pointers is
    // the name's offset in the line.
    const std::size_t at = static_cast<std::size_t>(parsed.name.data() - header.data());
    const std::size_t length = parsed.name.size();
    // An empty name's view may point anywhere: it stands right after the "[".
    const std::size_t begin = length == 0 ? header.find('[') + 1 : at;
    // Copied before the replace, which changes the text the view points into; RenameType still
    // needs the old name.
    const std::string oldName(parsed.name);
    header.replace(begin, length, to);
    return RenameType(Join(lines), oldName, to);
}

// Removes the header and body of the first matching section. If TYPE of MAIN named it, TYPE is set
// to typeNext; with an empty typeNext it stays as it is.
std::string DeleteSection(std::string_view fileBytes, std::string_view name,
                          std::string_view typeNext) {
    std::vector<RawLine> lines = SplitKeepingEnds(fileBytes);
    const std::optional<Body> body = FindBody(lines, name);
    if (!body || SameProfileName(name, "MAIN"))
        throw SectionEditError("no section [" + std::string(name) + "] in the plugin file");
    const std::vector<std::string> sections = ProfileFile::Parse(fileBytes).SectionNames();
    // MAIN does not count, so at least one other section has to remain after the delete.
    const auto sites = std::count_if(sections.begin(), sections.end(), [](const std::string& s) {
        return !SameProfileName(s, "MAIN");
    });
    if (sites <= 1)
        throw SectionEditError("the plugin file's only site section cannot be deleted");
    std::size_t end = body->end;
    if (end < lines.size()) {
        // Comment lines right above the next header (blank lines between them too) may be that
        // section's own: they stay.
        std::size_t keep = end;
        for (std::size_t i = end; i-- > body->begin;) {
            const ProfileLine line = ParseProfileLine(lines[i].text);
            if (line.kind == ProfileLine::Kind::Comment)
                keep = i;
            else if (line.kind != ProfileLine::Kind::Other ||
                     !TrimProfileBlanks(lines[i].text).empty())
                break;
        }
        end = keep;
    }
    // Copied before the erase, because the parsed name points into the header line that is about
    // to go.
    const std::string oldName(ParseProfileLine(lines[body->header].text).name);
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(body->header),
                lines.begin() + static_cast<std::ptrdiff_t>(end));
    // A last line kept without its line end would run into nothing: the file ends as it did.
    std::string out = Join(lines);
    return RenameType(std::move(out), oldName, typeNext);
}

// Reads the file, hands its bytes to the edit and returns the result, which is then also what the
// file holds. An edit that throws leaves the file untouched, and one that changes nothing causes
// no write. The view given to the edit is good only during the call.
std::string RewritePluginFile(const std::filesystem::path& pluginIni,
                              const std::function<std::string(std::string_view)>& edit) {
    const std::optional<std::string> onDisk = ReadFileBytes(pluginIni);
    if (!onDisk)
        throw SectionEditError("cannot read the plugin file " + pluginIni.string());
    std::string written = edit(*onDisk);
    if (written != *onDisk)
        WriteFileAtomic(pluginIni, written);
    return written;
}

}  // namespace tarvo
