#include "sitecheck/SectionEdit.h"

#include "base/FileIO.h"
#include "plugin/Plugin.h"
#include "plugin/ProfileFile.h"
#include "web/RequestSetup.h"

#include <algorithm>

namespace tarvo {

namespace {

// One line of the file with its own line end ("", "\r\n", "\n" or "\r"), split as SplitLines
// splits: a final line end starts no further line.
struct RawLine {
    std::string text;
    std::string end;
};

std::vector<RawLine> SplitKeepingEnds(std::string_view bytes) {
    std::vector<RawLine> lines;
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t i = start;
        while (i < bytes.size() && bytes[i] != '\r' && bytes[i] != '\n')
            ++i;
        RawLine line{std::string(bytes.substr(start, i - start)), {}};
        if (i < bytes.size()) {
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
    std::size_t at = keyLine.find('=') + 1;
    while (at < keyLine.size() && IsProfileBlank(keyLine[at]))
        ++at;
    return at;
}

bool IsSectionLine(const RawLine& line) {
    return ParseProfileLine(line.text).kind == ProfileLine::Kind::Section;
}

struct Body {
    std::size_t header = 0;
    std::size_t begin = 0;
    std::size_t end = 0;
};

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

void ApplyOne(std::vector<RawLine>& lines, Body& body, const KeyEdit& edit,
              const std::string& lineEnd) {
    if (!edit.value) {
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
        if (ProfileLineValue(ParseProfileLine(lines[i].text)) == *edit.value)
            return;
        lines[i].text = lines[i].text.substr(0, ValueStart(lines[i].text)) + written;
        return;
    }
    // After the last line of the section that holds anything, so blank lines before the next
    // section stay where they are.
    std::size_t after = body.header;
    for (std::size_t i = body.begin; i < body.end; ++i) {
        if (!TrimProfileBlanks(lines[i].text).empty())
            after = i;
    }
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

std::string ProfileValueText(std::string_view value) {
    if (value.find_first_of("\r\n") != std::string_view::npos)
        throw SectionEditError("a value cannot hold a line end");
    if (value.size() > ProfileFile::kMaxValueLength) {
        throw SectionEditError("a value is at most " +
                               std::to_string(ProfileFile::kMaxValueLength) + " bytes long");
    }
    const bool blankAtEdge =
        !value.empty() && (IsProfileBlank(value.front()) || IsProfileBlank(value.back()));
    if (blankAtEdge || EnclosedInQuotes(value))
        return "\"" + std::string(value) + "\"";
    return std::string(value);
}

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
    Reload();
    if (section_ == "ini")
        section_ = fileIni_.ReadString("MAIN", "TYPE", "");
    if (SameProfileName(section_, "MAIN") || !fileIni_.HasSection(section_)) {
        throw SectionCheckError("no site section [" + section_ + "] in " + pluginIni_.string());
    }
}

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
        ProfileValueText(*value);
        // Edited values are Big5; in a file an editor saved as UTF-8 a Chinese one would make
        // the file half one encoding and half the other.
        const bool beyondAscii = std::any_of(value->begin(), value->end(), [](char c) {
            return static_cast<unsigned char>(c) >= 0x80;
        });
        if (beyondAscii && IsUtf8ProfileText(fileBytes_)) {
            throw SectionEditError(
                "the plugin file is saved as UTF-8: a text beyond ASCII would be written into it "
                "in Big5; save the file as Big5 (code page 950) first");
        }
    }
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

std::string SectionWorkbench::EditedBytes() const {
    return edits_.empty() ? fileBytes_ : ApplySectionEdits(fileBytes_, section_, Edits());
}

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
    return tarvo::FetchPictures(report, Bound(std::move(input)), context, most);
}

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

void SectionWorkbench::SetFileBytes(std::string bytes) {
    fileIni_ = ProfileFile::Parse(bytes);
    fileBytes_ = std::move(bytes);
}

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

std::vector<std::string> PatternLinesOfPage(const SectionReport& report, std::string_view page) {
    if (report.linesShaped)
        return report.lines;
    std::string encode;
    for (const KeyCheck& key : report.keys) {
        if (key.name == "Encode")
            encode = key.asRead;
    }
    std::vector<std::string> lines = SplitLines(page);
    for (std::string& line : lines)
        line = DecodeLine(encode, line);
    return lines;
}

namespace {

// A piece the reader took at its place, when the place is in the line as it stands.
void AddTaken(std::vector<TakenText>& out, const std::vector<std::string>& lines, std::size_t line,
              std::size_t offset, std::size_t length, const std::string& key) {
    if (line == 0 || line > lines.size() || length == 0)
        return;
    if (offset > lines[line - 1].size() || length > lines[line - 1].size() - offset)
        return;
    out.push_back(TakenText{line, offset, length, key});
}

}  // namespace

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
    std::sort(out.begin(), out.end(), [](const TakenText& a, const TakenText& b) {
        return a.line != b.line ? a.line < b.line : a.begin < b.begin;
    });
    return out;
}

FindingPlace PlaceOfFinding(const SectionReport& report, const Finding& finding) {
    FindingPlace place;
    place.fileLine = finding.fileLine;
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
