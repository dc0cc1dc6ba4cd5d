/*
 * Runs one site section of a plugin file against one page with the program's own readers and
 * records what each key took and what looks wrong. CheckSection loads and expands the section,
 * makes the page's lines once, and gives the same lines to the page count, list, album and picture
 * readers; these report their picks through one PatternTrace into a TraceLog, which later ties
 * addresses to lines. The findings come last, because they judge the readers' results. For a live
 * page, FetchSectionPage comes first, its result goes through FetchedPage::Into, and FetchPictures
 * with AddPictureFetches may follow the check.
 */
#include "sitecheck/SectionCheck.h"

#include "base/FileIO.h"
#include "base/JsonLines.h"
#include "base/TextDecoding.h"
#include "download/Extraction.h"
#include "download/Naming.h"
#include "image/Picture.h"
#include "plugin/PageLines.h"
#include "plugin/Pattern.h"
#include "plugin/ProfileFile.h"
#include "web/AlbumInfoReader.h"
#include "web/AlbumListReader.h"
#include "web/HttpClient.h"
#include "web/NextPage.h"
#include "web/RequestSetup.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <ctime>
#include <map>
#include <mutex>

namespace tarvo {

namespace {

// Collects the log lines of a reader.
class CollectingReporter : public WebReporter {
  public:
    // The lock keeps the list whole if a reader logs from another thread; the mutex is mutable so
    // that the const Lines() can take it too.
    void Log(const std::string& line) override {
        std::lock_guard lock(mutex_);
        lines_.push_back(line);
    }
    // Status texts are dropped: only what was logged goes into the report.
    void Status(const std::string&) override {}
    // Gives a copy made under the lock, so the caller may keep it after the reporter is gone, as
    // CheckSection does with report.info.log.
    std::vector<std::string> Lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

// Declared ahead of its definition because the second callback in TraceLog::Sink calls it.
std::optional<SearchLimit> LimitOf(Pattern::SearchEnd end);

// The picks of every pattern as the readers report them, the lines where a limit ended a search
// they ran, and the order in which the picture addresses came (the keys that add addresses,
// with their lines).
struct TraceLog {
    // One call of the sink for a key that adds addresses. CheckSection keeps pointers to these
    // entries and to their picks while it numbers the pictures, so addressLines must not grow any
    // more once that has begun.
    struct AddressLine {
        std::size_t line = 0;
        std::vector<Pick> added;  // the addresses (or parts) the key added on the line
        std::string key;
    };
    // The std::less<> comparator lets FirstLine look a key up by string_view without building a
    // string first.
    std::map<std::string, std::vector<LinePicks>, std::less<>> picks;
    std::map<std::string, std::vector<LimitStop>, std::less<>> stops;
    std::vector<AddressLine> addressLines;

    // Both callbacks hold `this`, so the TraceLog must stay where it is, neither moved nor
    // destroyed, for as long as the trace or a copy of it is in use. The first callback files
    // picks by key, the second files the searches that a limit ended.
    PatternTrace Sink() {
        return PatternTrace(
            [this](std::string_view key, std::size_t line, const std::vector<Pick>& p) {
                picks[std::string(key)].push_back(LinePicks{line, p});
                // Only these two keys' picks go into addressLines, in the order they are told.
                // CheckSection pairs the k-th of them with the k-th address found, so a further
                // key that adds addresses must be named here too, or the later pictures get the
                // wrong line and key.
                if (key == "re_Url_imgDl_comb" || key == "Left_str_imgDl")
                    addressLines.push_back(AddressLine{line, p, std::string(key)});
            },
            [this](std::string_view key, std::size_t line, Pattern::SearchEnd end,
                   std::size_t lineBytes) {
                std::vector<LimitStop>& of = stops[std::string(key)];
                if (!of.empty() && of.back().line == line)
                    return;
                // A search told here with the end Completed has no SearchLimit of its own: it ran
                // to its end, but over a line cut at the length limit. So the missing value stands
                // for LineLength.
                const std::optional<SearchLimit> limit = LimitOf(end);
                of.push_back(LimitStop{line, limit.value_or(SearchLimit::LineLength), lineBytes});
            });
    }

    // The line of the first pick of the key; 0 when it took nothing.
    std::size_t FirstLine(std::string_view key) const {
        // Lines count from 1, so 0 can stand for "nothing taken" without being mistaken for a
        // line.
        const auto it = picks.find(key);
        return it == picks.end() || it->second.empty() ? 0 : it->second.front().line;
    }
};

// A Big5 text in double quotes, '"' and '\' escaped with a backslash (the second byte of a
// two-byte character is never taken for one), so that where the text ends is never in doubt.
std::string QuotedValue(std::string_view big5) {
    std::string out = "\"";
    for (std::size_t i = 0; i < big5.size(); ++i) {
        const auto byte = static_cast<unsigned char>(big5[i]);
        // A lead byte is copied together with the byte behind it, whatever that is. The second
        // byte may be 0x5C, the code of the backslash: for A5 5C, escaping it would split the
        // character. A lead byte at the very end of the text has no partner and is copied alone by
        // the last branch.
        if (byte >= 0x81 && byte <= 0xFE && i + 1 < big5.size()) {
            out.append(big5.substr(i, 2));
            ++i;
        } else if (big5[i] == '"' || big5[i] == '\\') {
            out += '\\';
            out += big5[i];
        } else {
            out += big5[i];
        }
    }
    return out + "\"";
}

// Completed is the one end that is no limit and gives nullopt. OtherError leaves the switch and
// shares the last return, so an end that has no case here would be reported as a matching error
// too.
std::optional<SearchLimit> LimitOf(Pattern::SearchEnd end) {
    switch (end) {
        case Pattern::SearchEnd::Completed:
            return std::nullopt;
        case Pattern::SearchEnd::MatchLimit:
            return SearchLimit::MatchLimit;
        case Pattern::SearchEnd::DepthLimit:
            return SearchLimit::DepthLimit;
        case Pattern::SearchEnd::HeapLimit:
            return SearchLimit::HeapLimit;
        case Pattern::SearchEnd::JitStackLimit:
            return SearchLimit::JitStackLimit;
        case Pattern::SearchEnd::StepBudget:
            return SearchLimit::StepBudget;
        case Pattern::SearchEnd::OtherError:
            break;
    }
    return SearchLimit::OtherError;
}

}  // namespace

// The singular is used for exactly 1, so none reads as the plural: 0 gives "0 lines", 1 gives "1
// line". Either word may be a longer phrase, as in ReportAddressFaults, which passes its words
// with a trailing blank to join a verb to them.
std::string CountOf(std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The numbers come from Pattern's own constants, so the texts stay right when a limit is changed
// there. The text is written to fit behind "stopped at" in ReportLimitStops. The return after the
// switch is reached only by a value outside the enumeration.
std::string SearchLimitText(SearchLimit limit) {
    switch (limit) {
        case SearchLimit::MatchLimit:
            return "the match limit (" + std::to_string(Pattern::kMatchLimit) +
                   " a start position)";
        case SearchLimit::DepthLimit:
            return "the depth limit (" + std::to_string(Pattern::kDepthLimit) + ")";
        case SearchLimit::HeapLimit:
            // A whole-number division from KiB to MB: a limit of 65536 KiB would read as 64 MB,
            // and a part of a megabyte is dropped.
            return "the heap limit (" + std::to_string(Pattern::kHeapLimitKiB / 1024) + " MB)";
        case SearchLimit::JitStackLimit:
            return "the JIT stack limit";
        case SearchLimit::StepBudget:
            return "the step budget of the line (" + std::to_string(Pattern::kStepsPerByte) +
                   " steps a byte)";
        case SearchLimit::OtherError:
            return "a matching error";
        case SearchLimit::LineLength:
            return "the 1 MB line limit (the first " + std::to_string(Pattern::kMaxSubject) +
                   " bytes are searched)";
    }
    return "a limit";
}

namespace {

// Patterns the readers match once per line (a match without sub-expression 1 is never taken).
bool MatchedOncePerLine(std::string_view key) {
    // CheckPatterns uses this to choose its words for a pattern without a sub-expression: for
    // these keys the match is passed over, for the others each match gives an empty text.
    return key == "re_page" || key == "re_title_sub" || key == "re_page_sub" ||
           key == "re_Url_imgDl_home";
}

// The two line numbers belong to different texts: fileLine to the plugin file, pageLine to the
// checked page. 0 means that there is no such line, so callers that know only the page line must
// pass 0 for fileLine first.
void AddFinding(SectionReport& report, Finding::Level level, std::string key, std::string text,
                std::size_t fileLine = 0, std::size_t pageLine = 0) {
    report.findings.push_back(Finding{level, std::move(key), std::move(text), fileLine, pageLine});
}

// Works in two passes. The first goes over the known keys and records each with its value as read
// and as expanded; the second goes over the lines the section really writes, which is the only way
// to see misspelt and repeated keys, since reading by name never meets them. `asRead` holds the
// placeholders still, `expanded` has them filled in.
void CheckKeys(SectionReport& report, const ProfileFile& ini, const std::string& section,
               const plugin& asRead, const plugin& expanded) {
    const std::vector<ProfileFile::KeyLine> lines = ini.SectionKeys(section);
    // Finds the line whose value counts: of several lines with the same name the first is the one
    // read. The pointer leads into `lines`, which stays unchanged in this function; the comparison
    // of addresses in the second pass relies on that.
    const auto firstLine = [&](std::string_view name) -> const ProfileFile::KeyLine* {
        for (const auto& line : lines) {
            if (SameProfileName(line.name, name))
                return &line;
        }
        return nullptr;
    };

    for (const SiteKey& key : kSiteKeys) {
        KeyCheck check;
        check.name = key.name;
        check.kind = key.kind;
        const ProfileFile::KeyLine* written = firstLine(key.name);
        check.isDefault = written == nullptr;
        check.line = written ? written->line : 0;
        check.quotesDropped = written && written->quotesDropped;
        check.asRead = SiteKeyValue(asRead, key);
        check.expanded = SiteKeyValue(expanded, key);
        report.keys.push_back(std::move(check));

        // Compares the length as written in the file, not the size of the value read. A value of
        // exactly kMaxValueLength bytes is read whole and gets no warning.
        if (written && written->writtenLength > ProfileFile::kMaxValueLength) {
            AddFinding(report, Finding::Level::Warning, key.name,
                       "line " + std::to_string(written->line) + ": the value is " +
                           std::to_string(written->writtenLength) + " bytes long; only its first " +
                           std::to_string(ProfileFile::kMaxValueLength) + " are read",
                       written->line);
        }
        // Only a written value is tested; a key left out has its default anyway. The quoted text
        // in the message makes blanks and an empty value visible.
        if (written && (key.kind == SiteKeyKind::Integer || key.kind == SiteKeyKind::Boolean) &&
            !ParseProfileInteger(written->value)) {
            AddFinding(report, Finding::Level::Warning, key.name,
                       QuotedValue(written->value) + " is not a number: the default " +
                           key.defaultValue + " is read");
        }
    }
    // This key is handled apart from the kSiteKeys table and, unlike the keys there, is recorded
    // only when the section writes it. KeyNamed therefore gives null for it in a section that
    // leaves it out.
    if (const ProfileFile::KeyLine* xuite = firstLine(kXuiteBaseAddressKey)) {
        KeyCheck check;
        check.name = kXuiteBaseAddressKey;
        check.line = xuite->line;
        check.quotesDropped = xuite->quotesDropped;
        check.asRead = asRead.XuiteBaseAddress;
        check.expanded = expanded.XuiteBaseAddress;
        report.keys.push_back(std::move(check));
    }
    // The keys of today's sites, only those the section writes. They take no placeholder, so
    // they read and expand alike.
    for (const ExtraKey& key : kExtraKeys) {
        const ProfileFile::KeyLine* written = firstLine(key.name);
        if (!written)
            continue;
        KeyCheck check;
        check.name = key.name;
        check.kind = key.kind;
        check.line = written->line;
        check.quotesDropped = written->quotesDropped;
        // key.member is a pointer to a member of the extras, so one row of kExtraKeys reads the
        // same field from both copies of the section.
        check.asRead = asRead.extras.*key.member;
        check.expanded = expanded.extras.*key.member;
        report.keys.push_back(std::move(check));
    }

    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto& line = lines[i];
        const bool known =
            SameProfileName(line.name, kXuiteBaseAddressKey) ||
            std::any_of(kSiteKeys.begin(), kSiteKeys.end(),
                        [&](const SiteKey& key) { return SameProfileName(line.name, key.name); }) ||
            std::any_of(kExtraKeys.begin(), kExtraKeys.end(),
                        [&](const ExtraKey& key) { return SameProfileName(line.name, key.name); });
        // An unknown name is reported once for each line that holds it and goes no further:
        // without the `continue`, a misspelt key written twice would also be called a repetition
        // of a key that is read.
        if (!known) {
            UnknownKey unknown{line.name, line.line, NearestSiteKey(line.name)};
            AddFinding(report, Finding::Level::Warning, line.name,
                       "line " + std::to_string(line.line) +
                           ": not a key of a site section (did you mean " + unknown.nearest +
                           "?); it is never read",
                       line.line);
            report.unknownKeys.push_back(std::move(unknown));
            continue;
        }
        const ProfileFile::KeyLine* first = firstLine(line.name);
        if (first != &line) {
            AddFinding(report, Finding::Level::Warning, line.name,
                       "line " + std::to_string(line.line) + ": written again; only line " +
                           std::to_string(first->line) + " is read",
                       line.line);
        }
    }

    // A distance of 0 means equal but for the case of ASCII letters, so this catches "True" or
    // "TRUE", which were surely meant to switch the option on. Another word, such as "no", has a
    // greater distance and counts as a deliberate off.
    if (asRead.Line_str_imgDl_delete_while != "true" &&
        KeyNameDistance(asRead.Line_str_imgDl_delete_while, "true") == 0) {
        AddFinding(report, Finding::Level::Warning, "Line_str_imgDl_delete_while",
                   "only \"true\" in small letters takes every address of a line");
    }
    // The comparison is exact, as in CheckSection where it decides whether the page count is
    // searched: "UTF8" in capitals is reported here and is not searched there. The two tests must
    // be changed together.
    if (asRead.Encode != "utf8" && asRead.Encode != "big5") {
        AddFinding(report, Finding::Level::Warning, "Encode",
                   "neither \"utf8\" nor \"big5\": lines are used as received and the page count "
                   "is never searched (always 1)");
    }
}

// Compiles the check's pattern: its capture count, or its error, reported as a finding.
void CompilePatternCheck(SectionReport& report, PatternCheck& check) {
    // Building the Pattern is the test: its constructor throws when the text does not compile. The
    // error is caught here so that the other keys are still checked. Later code looks at
    // check.compiles before it builds a Pattern from the same text, and so needs no handler of its
    // own.
    try {
        const Pattern pattern(check.pattern);
        check.captures = pattern.CaptureCount();
    } catch (const PatternError& e) {
        check.compiles = false;
        check.error = e.what();
        check.errorOffset = e.Offset();
        AddFinding(report, Finding::Level::Error, check.key,
                   std::string("does not compile: ") + e.what());
    }
}

// Checks the expanded texts, as these are what the readers compile; a placeholder filled in may
// change whether a pattern compiles. The order of report.patterns follows the two tables, and
// ReportLimitStops reports in that order.
void CheckPatterns(SectionReport& report, const plugin& expanded) {
    for (const SiteKey& key : kSiteKeys) {
        if (key.kind != SiteKeyKind::Pattern)
            continue;
        PatternCheck check;
        check.key = key.name;
        check.pattern = expanded.*key.text;
        check.required = key.required;
        check.applied = check.key != "re_Thumb_Url_imgDl";
        // An empty required pattern is an error of its own, because an empty text may well
        // compile. The check goes on to compile it all the same, so that the entry in
        // report.patterns is complete.
        if (key.required && check.pattern.empty()) {
            AddFinding(report, Finding::Level::Error, check.key,
                       "required pattern is empty: the list read and the download refuse with \"" +
                           Big5(kMissingPatternMessageUtf8) + "\"");
        }
        CompilePatternCheck(report, check);
        // The null pattern stands for a key that is not set. It has no sub-expression by design,
        // so warning of it would report each optional key the section leaves out.
        if (check.compiles && check.captures == 0 && check.pattern != kNullPattern) {
            AddFinding(report, Finding::Level::Warning, check.key,
                       MatchedOncePerLine(check.key)
                           ? "has no sub-expression: the reader never takes a match"
                           : "has no sub-expression: every match gives the empty text");
        }
        report.patterns.push_back(std::move(check));
    }
    // The patterns of today's sites, where the section sets them.
    for (const ExtraKey& key : kExtraKeys) {
        // An optional key that is not set gets no entry at all, unlike the keys above.
        // PatternNamed then gives null for it, and CheckTodayKeys takes that as "nothing to
        // check".
        if (key.kind != SiteKeyKind::Pattern || expanded.extras.*key.member == kNullPattern)
            continue;
        PatternCheck check;
        check.key = key.name;
        check.pattern = expanded.extras.*key.member;
        check.applied = true;
        CompilePatternCheck(report, check);
        if (check.compiles && check.captures == 0) {
            AddFinding(report, Finding::Level::Warning, check.key,
                       "has no sub-expression: it never takes anything");
        }
        report.patterns.push_back(std::move(check));
    }
}

}  // namespace

// Warnings do not count: a section with warnings alone is still one that the readers can use.
bool SectionReport::HasErrors() const {
    return std::any_of(findings.begin(), findings.end(),
                       [](const Finding& f) { return f.level == Finding::Level::Error; });
}

// The offset in the message counts from 0. CheckSection calls this before it makes any lines,
// because the readers and the picture extractor can share one set of lines only when the page
// holds no zero byte.
void RequireTextPage(std::string_view bytes) {
    if (const std::size_t nul = bytes.find('\0'); nul != std::string_view::npos) {
        throw SectionCheckError("the page is not text: it holds a zero byte at offset " +
                                std::to_string(nul));
    }
}

// The edit distance (insert, delete or replace one character), with ASCII case ignored, worked out
// with one row instead of a table. After round i, row[j] is the distance between the first i
// characters of `a` and the first j of `b`. Two swapped letters cost 2: "Ulr" against "Url"
// replaces both. An empty name is as far away as the other one is long.
std::size_t KeyNameDistance(std::string_view a, std::string_view b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        // The cell up and to the left is needed for a replacement, but row[j - 1] has already been
        // overwritten with this round's value. `diagonal` keeps the old one, and `above` saves
        // row[j] for the next step before it is overwritten in turn.
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            const std::size_t cost = AsciiLower(a[i - 1]) == AsciiLower(b[j - 1]) ? 0 : 1;
            row[j] = std::min({above + 1, row[j - 1] + 1, diagonal + cost});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// Starts from one real key name, so there is an answer even for a name that resembles none. Only a
// smaller distance replaces it: among equally near names the first one met stays, and the
// suggestion does not change from run to run.
std::string NearestSiteKey(std::string_view name) {
    std::string nearest = kXuiteBaseAddressKey;
    std::size_t best = KeyNameDistance(name, nearest);
    for (const SiteKey& key : kSiteKeys) {
        const std::size_t d = KeyNameDistance(name, key.name);
        if (d < best) {
            best = d;
            nearest = key.name;
        }
    }
    return nearest;
}

namespace {

// One reading of the plugin file, passed on to LoadInto, so that the section checked and the lines
// reported come from the same bytes even if the file is saved again meanwhile. `section` is the
// name after "ini" has been resolved.
struct LoadedSection {
    ProfileFile ini;
    std::string section;
    bool utf8 = false;  // the file was saved as UTF-8
};

constexpr const char* kUtf8PluginIniNote =
    "saved as UTF-8, not in code page 950 (Big5): its Chinese texts (section names, titles, "
    "patterns) read as other characters; save it as Big5 (code page 950)";

// Bytes given with the input take the place of the file, which is then not read; the path still
// serves for the messages. Throws SectionCheckError when the file cannot be read or the section is
// not a site section, so a caller that gets a LoadedSection can rely on the section being there.
LoadedSection LoadCheckedSection(const SectionCheckInput& input) {
    std::optional<std::string> read;
    if (!input.pluginBytes) {
        read = ReadFileBytes(input.pluginIni);
        if (!read)
            throw SectionCheckError("cannot read the plugin file " + input.pluginIni.string());
    }
    // Refers to whichever text is in use without copying it. `read` is declared outside the `if`
    // so that its text is still alive here.
    const std::string& bytes = input.pluginBytes ? *input.pluginBytes : *read;
    LoadedSection loaded{ProfileFile::Parse(bytes), input.section, IsUtf8ProfileText(bytes)};
    // The name "ini" asks for the section that the file itself selects, under TYPE in [MAIN]. It
    // is resolved before the test below, so a selection that names a missing section is refused
    // like a mistyped one.
    if (loaded.section == "ini")
        loaded.section = loaded.ini.ReadString("MAIN", "TYPE", "");
    // [MAIN] is refused although it may exist: it holds the file's own settings, such as TYPE, and
    // not the keys of a site. The message lists the site sections from the same reading, so the
    // right name is at hand.
    if (SameProfileName(loaded.section, "MAIN") || !loaded.ini.HasSection(loaded.section)) {
        std::string names;
        for (const std::string& name : TPlugin(input.pluginIni).ListSections(loaded.ini)) {
            names += names.empty() ? "" : ", ";
            names += name;
        }
        throw SectionCheckError(
            "no site section [" + loaded.section + "] in " + input.pluginIni.string() +
            " (site sections: " + names + ")" +
            (loaded.utf8 ? std::string("; the file is ") + kUtf8PluginIniNote : std::string()));
    }
    return loaded;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (AsciiLower(text[i]) != prefix[i])
            return false;
    }
    return true;
}

// What makes a picture address unlikely to be a picture's, in the order PictureCheck::faults
// names them. Big5 holds none of the bytes looked for in the second byte of a character.
std::vector<std::string> AddressFaults(const PictureCheck& picture,
                                       const std::vector<std::string>& pageAddresses) {
    // The texts added here are also the keys by which ReportAddressFaults groups the pictures. A
    // fault that is reworded or added must be changed in its `kinds` table too, or it gets no
    // warning. One address may have several faults.
    std::vector<std::string> faults;
    const std::string& address = picture.address;
    // An empty find counts even when the address is not empty: a fixed part put in front of
    // nothing still gives an address, but one that leads to no picture. The tests below then go on
    // with that address.
    if (picture.found.empty() || address.empty())
        faults.emplace_back("empty");
    if (!address.empty() && !StartsWithNoCase(address, "http://") &&
        !StartsWithNoCase(address, "https://")) {
        faults.emplace_back("not http(s)");
    }
    if (address.find_first_of("\"'") != std::string::npos)
        faults.emplace_back("holds a quote");
    if (address.find_first_of(" \t\r\n\v\f") != std::string::npos)
        faults.emplace_back("holds a blank");
    if (address.find('<') != std::string::npos)
        faults.emplace_back("holds \"<\"");
    for (const std::string& page : pageAddresses) {
        // An empty page address belongs to a page that was not fetched and is passed over. The
        // loop ends at the first hit, so the fault is named once even when both page addresses are
        // the same.
        if (!page.empty() && address == page) {
            faults.emplace_back("repeats the page address");
            break;
        }
    }
    return faults;
}

// Compares names exactly, since callers pass names from the key tables. The pointer leads into
// report.keys and holds only until that list changes. Null means that the key was not recorded,
// which for the optional keys means not written.
const KeyCheck* KeyNamed(const SectionReport& report, std::string_view name) {
    for (const KeyCheck& key : report.keys) {
        if (key.name == name)
            return &key;
    }
    return nullptr;
}

// A key with its value as read, e.g. Left_str_imgDl " src=" (quotes dropped).
std::string KeyAndValue(const SectionReport& report, std::string_view name) {
    const KeyCheck* key = KeyNamed(report, name);
    if (!key)
        return std::string(name);
    // Shows the expanded value, because that is the one the extractor worked with. The note on
    // dropped quotes matters for markers: a quote written around the value, but meant as part of
    // it, is missing from what is searched for.
    return std::string(name) + " " + QuotedValue(key->expanded) +
           (key->quotesDropped ? " (quotes dropped)" : "");
}

// Why the markers gave an empty text on the line (decoded as the extractor reads it), when the
// picture is the first the markers found there.
std::string WhyEmptyBetweenMarkers(const plugin& p, std::string_view line) {
    // Both markers are looked for from the start of the line, each on its own. Say the left marker
    // is 5 bytes long at offset 10, so it ends at 15, and the right one first stands at offset 5:
    // 5 is less than 15, and the text names byte 6 and bytes 11 to 15, counted from 1. An empty
    // result means that the markers do not explain the empty address.
    const std::size_t left = line.find(p.Left_str_imgDl);
    const std::size_t right = line.find(p.Right_str_imgDl);
    if (left == std::string_view::npos || right == std::string_view::npos)
        return std::string();
    const std::size_t leftEnd = left + p.Left_str_imgDl.size();
    if (right < leftEnd) {
        return "the first Right_str_imgDl (byte " + std::to_string(right + 1) +
               ") stands before the end of the first Left_str_imgDl (bytes " +
               std::to_string(left + 1) + " to " + std::to_string(leftEnd) +
               "), so nothing is taken between them";
    }
    if (right == leftEnd)
        return "the first Right_str_imgDl follows the first Left_str_imgDl at once";
    return std::string();
}

// One warning for each kind of fault of the addresses found by one key, naming the markers or
// patterns that made them and the first pictures that have it.
void ReportAddressFaults(SectionReport& report, const plugin& p,
                         const std::vector<std::string>& pageLines) {
    // Needs the pictures numbered and their faults filled in, which CheckSection does before.
    // Faults are gathered by key and kind, so a marker that spoils fifty addresses gives one
    // warning and not fifty.
    const std::vector<PictureCheck>& pictures = report.pictures.pictures;
    struct Kind {
        const char* fault;
        const char* one;   // said of one address
        const char* many;  // said of several
    };
    // The first column must repeat the texts of AddressFaults byte for byte. The rows also set the
    // order of the warnings.
    const Kind kinds[] = {
        {"empty", "is empty", "are empty"},
        {"not http(s)", "is not http(s)", "are not http(s)"},
        {"holds a quote", "holds a quote", "hold a quote"},
        {"holds a blank", "holds a blank", "hold a blank"},
        {"holds \"<\"", "holds \"<\"", "hold \"<\""},
        {"repeats the page address", "repeats the page address", "repeat the page address"},
    };
    // The two keys are kept apart because the cause differs: the markers cut an address out of the
    // line, the patterns compose one. A picture that could not be tied to a key has an empty
    // foundBy and is in neither group.
    for (const char* foundBy : {"Left_str_imgDl", "re_Url_imgDl_comb"}) {
        for (const Kind& kind : kinds) {
            std::vector<const PictureCheck*> with;
            for (const PictureCheck& picture : pictures) {
                if (picture.foundBy == foundBy &&
                    std::find(picture.faults.begin(), picture.faults.end(), kind.fault) !=
                        picture.faults.end()) {
                    with.push_back(&picture);
                }
            }
            if (with.empty())
                continue;
            const std::string what = kind.fault;
            std::string text = CountOf(with.size(), "picture address ", "picture addresses ") +
                               (with.size() == 1 ? kind.one : kind.many);
            text += " (";
            // Names at most three pictures, so the text stays short: with five faulty ones, the
            // first three are named and ", ..." stands for the rest.
            for (std::size_t i = 0; i < with.size() && i < 3; ++i) {
                text += i ? ", " : "";
                text += "picture " + std::to_string(with[i]->number) + " on line " +
                        std::to_string(with[i]->line);
            }
            text += with.size() > 3 ? ", ...)" : ")";
            if (std::string_view(foundBy) == "Left_str_imgDl") {
                text += ": taken between " + KeyAndValue(report, "Left_str_imgDl") + " and " +
                        KeyAndValue(report, "Right_str_imgDl");
            } else {
                text += ": composed of " + KeyAndValue(report, "re_Url_imgDl_home_str_home") +
                        ", what re_Url_imgDl_home and re_Url_imgDl_comb take, and " +
                        KeyAndValue(report, "re_Url_imgDl_home_str_end");
            }
            if (p.Url_imgDl_home != kNullValue && !p.Url_imgDl_home.empty())
                text += ", behind " + KeyAndValue(report, "Url_imgDl_home");
            if (what == "empty" && std::string_view(foundBy) == "Left_str_imgDl") {
                const PictureCheck& first = *with.front();
                const bool firstOnLine = first.number == 0 ||
                                         pictures[first.number - 1].line != first.line ||
                                         pictures[first.number - 1].foundBy != first.foundBy;
                // A line of 0 means that the place is unknown. The range is tested before line - 1
                // is used as an index. The lines handed in are not yet converted, so DecodeLine
                // gives the text in which the markers were really searched for.
                if (firstOnLine && first.line >= 1 && first.line <= pageLines.size()) {
                    const std::string why =
                        WhyEmptyBetweenMarkers(p, DecodeLine(p.Encode, pageLines[first.line - 1]));
                    if (!why.empty())
                        text += "; on line " + std::to_string(first.line) + " " + why;
                }
            }
            AddFinding(report, Finding::Level::Warning, foundBy, text, 0, with.front()->line);
        }
    }
}

// The lines on which a search that a reader ran ended at a limit, as the readers told them.
void ReportLimitStops(SectionReport& report, const TraceLog& trace) {
    // Goes by report.patterns, so stops told for a key that has no entry there are not reported.
    // The stops are also copied into the check, where the complete list stays; the finding names
    // only the first line.
    for (PatternCheck& check : report.patterns) {
        const auto told = trace.stops.find(check.key);
        if (told == trace.stops.end() || told->second.empty())
            continue;
        check.stops = told->second;
        const LimitStop& first = check.stops.front();
        std::string text =
            "the search of line " + std::to_string(first.line) +
            (first.limit == SearchLimit::LineLength
                 ? " saw only its first " + std::to_string(Pattern::kMaxSubject) + " of " +
                       std::to_string(first.lineBytes) + " bytes (the 1 MB line limit)"
                 : " stopped at " + SearchLimitText(first.limit)) +
            ": the rest of the line gives nothing";
        // The first line is already named, so only the rest is counted: four stops read as "so on
        // 3 more lines".
        if (check.stops.size() > 1)
            text += "; so on " + CountOf(check.stops.size() - 1, "more line", "more lines");
        AddFinding(report, Finding::Level::Warning, check.key, text, 0, first.line);
    }
}

// The page's lines as the readers make them (PageLines). A re_Page_json that does not compile
// (a finding of its own) is left out, as if unset. What PageLines logs is kept in `log`.
std::vector<std::string> CheckedPageLines(std::string_view body, const plugin& p,
                                          std::vector<std::string>& log,
                                          const PatternTrace& trace) {
    // What is logged here doubles as a signal: CheckTodayKeys takes a log that is not empty to
    // mean that the JSON could not be read.
    const PageLog sink = [&log](const std::string& line) { log.push_back(line); };
    try {
        return PageLines(body, p, sink, ZeroByte::InLine, trace);
    } catch (const PatternError&) {
        // Only a copy is changed, so the caller's section keeps the pattern as written and the
        // rest of the check still reports on it.
        plugin without = p;
        without.extras.re_Page_json = kNullPattern;
        return PageLines(body, without, sink, ZeroByte::InLine);
    }
}

// Gives a pointer that can be written through, as CheckTodayKeys adds the picks of the next-page
// keys to the entry. Null for an optional pattern that the section does not set.
PatternCheck* PatternNamed(SectionReport& report, std::string_view key) {
    for (PatternCheck& check : report.patterns) {
        if (check.key == key)
            return &check;
    }
    return nullptr;
}

// A line of a Netscape cookies file that holds a cookie: seven fields separated by tabs, not a
// comment ("#HttpOnly_" starts a cookie's domain, not a comment).
bool IsCookieLine(std::string_view line) {
    // The "#HttpOnly_" prefix has to be tested before the plain "#", which would otherwise discard
    // such cookies as comments. Seven fields have six tabs between them; AddCookiesFor reads
    // fields 0 to 5 without testing their number and relies on this count.
    if (line.starts_with("#HttpOnly_"))
        line.remove_prefix(std::string_view("#HttpOnly_").size());
    else if (line.starts_with("#"))
        return false;
    return std::count(line.begin(), line.end(), '\t') >= 6;
}

// The cookie lines of a cookies file.
std::vector<std::string> CookieLines(std::string_view bytes) {
    // SplitLines gives a list that belongs to the loop alone, so the lines kept can be moved out
    // of it.
    std::vector<std::string> out;
    for (std::string& line : SplitLines(bytes)) {
        if (IsCookieLine(line))
            out.push_back(std::move(line));
    }
    return out;
}

// The file line of a key, 0 when the section does not write it.
std::size_t KeyLine(const SectionReport& report, std::string_view name) {
    const KeyCheck* key = KeyNamed(report, name);
    return key ? key->line : 0;
}

// Where the section's keys of today's sites take nothing from this page: each named with its key
// and line, as the findings of the 37 are.
void CheckTodayKeys(SectionReport& report, const SectionCheckInput& input, const plugin& p,
                    const std::vector<std::string>& noJsonLog,
                    const std::vector<std::string>& decoded) {
    const auto warn = [&](std::string key, std::string text, std::size_t pageLine = 0) {
        const std::size_t line = KeyLine(report, key);
        AddFinding(report, Finding::Level::Warning, key,
                   (line ? "line " + std::to_string(line) + ": " : std::string()) + text, line,
                   pageLine);
    };

    // A literal set to another word than the one it takes is off.
    for (const ExtraKey& key : kExtraKeys) {
        if (key.kind != SiteKeyKind::Literal)
            continue;
        const KeyCheck* written = KeyNamed(report, key.name);
        const std::string word = key.word;
        // The comparison is exact, case included: for a key whose word is "true", the value "True"
        // is reported. An empty value is taken as a plain way to leave the key off and passes
        // without a warning, like a key that is not written.
        if (!written || written->asRead.empty() || written->asRead == word)
            continue;
        warn(key.name, std::string("literal key ") + key.name + " is " +
                           QuotedValue(written->asRead) + "; only \"" + word + "\" switches it on");
    }

    // The page as JSON, or the JSON picked from one of its lines.
    const bool wholeJson = SwitchedOn(p.extras, &SectionExtras::Page_json);
    if (wholeJson && !noJsonLog.empty())
        warn("Page_json", "the page is no JSON: it gives no line");
    // The pattern is looked at only where it is set and compiles, as a failure to compile has its
    // own finding. With Page_json on, the whole page is read as JSON and the pattern plays no
    // part, so the warning says so instead of judging its matches.
    if (PatternCheck* state = PatternNamed(report, "re_Page_json"); state && state->compiles) {
        if (wholeJson) {
            warn("re_Page_json", "not used: Page_json \"true\" reads the whole page as JSON");
        } else {
            // What PageLines took, on the lines before it replaced one.
            const std::size_t found = state->lines.empty() ? 0 : state->lines.front().line;
            if (!found) {
                warn("re_Page_json",
                     "no line of the page matches it with sub-expression 1: the lines stay as "
                     "they are");
            } else if (!noJsonLog.empty()) {
                warn("re_Page_json",
                     "what it takes on line " + std::to_string(found) +
                         " of the page is no JSON: the line stays as it is",
                     found);
            }
        }
    }

    // The next-page addresses, on the lines the patterns see.
    const struct {
        const char* key;
        std::string page;
    } nexts[] = {
        {"re_page_next", ListPageAddress(p, input.page)},
        {"re_imgDl_page_next", PicturePageAddress(p, input.page)},
    };
    // No next page is followed here: this tries out on the checked page what each key would find.
    // The picks are added to the check by hand, since no reader ran these patterns through the
    // trace.
    for (const auto& next : nexts) {
        PatternCheck* check = PatternNamed(report, next.key);
        if (!check || !check->compiles)
            continue;
        // A next address may be relative, so it needs the address of its page. For a fetched page
        // that is where it came from; for a saved one, the address the section gives for this page
        // number stands in.
        const std::string page = input.pageFetched ? input.pageSource : next.page;
        const Pattern pattern(check->pattern);
        std::string address;
        std::size_t at = 0;
        for (std::size_t i = 0; i < decoded.size(); ++i) {
            // A match counts only when it has a sub-expression 1. `at` stays 0 if no line has one,
            // which later separates "finds no next address" from a first match that was found but
            // gives no address.
            const auto match = pattern.MatchOnce(decoded[i]);
            if (match && match->count >= 1) {
                // The first match decides, as when the pages are followed; the lines are
                // converted already.
                at = i + 1;
                address = NextPageAddress({decoded[i]}, pattern, "big5", page);
                check->lines.push_back(LinePicks{at, {match->PickOf(1)}});
                break;
            }
        }
        if (address.empty()) {
            warn(next.key,
                 at ? "the first match, on line " + std::to_string(at) +
                          " of the page, gives no next address"
                    : std::string("finds no next address on the page"),
                 at);
        }
    }

    // A srcset picked between the markers that offers no address.
    if (SwitchedOn(p.extras, &SectionExtras::Image_srcset)) {
        std::vector<const PictureCheck*> empty;
        for (const PictureCheck& picture : report.pictures.pictures) {
            // The search also finds nothing in an empty text, so an empty pick counts as well as
            // one of blanks and commas, for example " , ". A single other character is enough for
            // the pick to pass here.
            if (picture.foundBy == "Left_str_imgDl" &&
                picture.found.find_first_not_of(" \t\r\n\f\v,") == std::string::npos) {
                empty.push_back(&picture);
            }
        }
        if (!empty.empty()) {
            std::string text = CountOf(empty.size(), "text picked between the markers offers",
                                       "texts picked between the markers offer") +
                               " no candidate address (";
            for (std::size_t i = 0; i < empty.size() && i < 3; ++i) {
                text += i ? ", " : "";
                text += "picture " + std::to_string(empty[i]->number) + " on line " +
                        std::to_string(empty[i]->line);
            }
            text += empty.size() > 3 ? ", ...)" : ")";
            warn("Image_srcset", text, empty.front()->line);
        }
    }

    // The cookies file: there, and holding a cookie.
    const RequestOptions options = RequestOptionsOf(p, input.pluginIni.parent_path());
    // An empty path means that the section uses no cookies file, so there is nothing to test. The
    // file is only read here; a missing file and one without a cookie line have the same effect on
    // a request but need different repairs, hence the two texts.
    if (!options.cookiesFile.empty()) {
        const std::optional<std::string> bytes = ReadFileBytes(options.cookiesFile);
        const std::string name = QuotedValue(Big5(options.cookiesFile.string()));
        if (!bytes)
            warn("Cookies_file", "the file " + name + " is missing: no cookie is sent");
        else if (CookieLines(*bytes).empty())
            warn("Cookies_file", "the file " + name + " holds no cookie line: no cookie is sent");
    }
}

std::string LowerAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = AsciiLower(c);
    return out;
}

// What marks a page that a script fills in: its text outside tags, scripts and styles, its
// scripts, and the first line (from 1) holding a JSON state for them.
struct ShellSigns {
    // The state is looked for only in a page that has little text and enough scripts. A stateLine
    // of 0 can therefore also mean that the page did not get that far, and callers must test all
    // three signs.
    std::size_t textBytes = 0;  // bytes of text outside tags, scripts and styles, blanks left out
    std::size_t scripts = 0;
    std::size_t stateLine = 0;
    std::string state;  // what holds it, e.g. "window.__STATE__ ="
};

// A page is taken for a script shell with less text than this and at least kShellScripts
// scripts, one of them a JSON state.
constexpr std::size_t kShellTextBytes = 200;
constexpr std::size_t kShellScripts = 2;

// One pass over a lower-case copy: outside tags it counts the bytes that are not blank, at a "<"
// it jumps. "<p>Hi</p><script>x</script>" gives 2 bytes of text and 1 script; the "x" is not
// counted, because the pass goes straight to the end tag.
ShellSigns ShellSignsOf(std::string_view page) {
    ShellSigns signs;
    const std::string lower = LowerAscii(page);
    std::size_t at = 0;
    while (at < lower.size()) {
        if (lower[at] != '<') {
            if (!std::isspace(static_cast<unsigned char>(lower[at])))
                ++signs.textBytes;
            ++at;
            continue;
        }
        // A script or a style is skipped to its end tag, any other tag to its ">".
        for (const char* element : {"script", "style"}) {
            const std::string open = std::string("<") + element;
            if (lower.compare(at, open.size(), open) != 0)
                continue;
            if (std::string_view(element) == "script")
                ++signs.scripts;
            // Goes to the end tag and not to the next ">", since a script may hold "<" and ">" as
            // operators. Without an end tag, the rest of the page belongs to the element. `at`
            // then stands on "</script", and the step below the loop goes past its ">".
            const std::size_t close = lower.find(std::string("</") + element, at);
            at = close == std::string::npos ? lower.size() : close;
            break;
        }
        const std::size_t end = lower.find('>', at);
        at = end == std::string::npos ? lower.size() : end + 1;
    }
    // The state: a global of the window set to an object, or a script of JSON. Looked for only
    // where the rest says shell.
    if (signs.textBytes >= kShellTextBytes || signs.scripts < kShellScripts)
        return signs;
    // The pattern runs on the page's own lines with their case kept, since the name of a window
    // global is case-sensitive. The loop ends at the first line that matches, and sub-expression 1
    // becomes the text quoted in the warning.
    const std::vector<std::string> lines = SplitLines(page);
    const Pattern state("(window\\.__[A-Za-z0-9_]+__\\s*=|__NEXT_DATA__|<script[^>]*type="
                               "[\"']application/json[\"'])");
    for (std::size_t i = 0; i < lines.size() && !signs.stateLine; ++i) {
        if (const auto m = state.MatchOnce(lines[i])) {
            signs.stateLine = i + 1;
            signs.state = m->Group(1);
        }
    }
    return signs;
}

// A Location that leads to a login rather than to the page itself.
bool LooksLikeLogin(std::string_view location) {
    // Any place in the address counts, its host and query included. The answer only chooses which
    // advice the redirect finding gives; nothing else depends on it.
    const std::string lower = LowerAscii(location);
    for (const char* word : {"login", "log-in", "log_in", "signin", "sign-in", "sign_in", "auth",
                             "session", "account"}) {
        if (lower.find(word) != std::string::npos)
            return true;
    }
    return false;
}

// Whether the page is the first list page: fetched as it (or as the Url page when that is the
// list page too), fetched from its address, or a saved page of which neither the album reader
// nor the picture extraction takes anything.
bool IsFirstListPage(const SectionReport& report, const SectionCheckInput& input,
                     const plugin& p) {
    // Takes the surest evidence there is: the kind of page that was asked for, then the address it
    // was fetched from, and only for a saved page what the readers made of it. It reads
    // report.info and report.pictures, so the album and picture readers must have run before.
    if (input.page != 1)
        return false;
    const std::string& first = ListPageAddress(p, 1);
    // The section's first page and its first list page may be the same address. A page fetched as
    // First then counts as the list page, while a separate start page does not, and its lack of
    // albums is no finding.
    if (input.pageKind)
        return *input.pageKind == SectionPage::List ||
               (*input.pageKind == SectionPage::First && p.Url == first);
    if (input.pageFetched)
        return input.pageSource == first;
    return report.info.title.empty() && report.pictures.pictures.empty();
}

// Findings about the page as a whole and the readers' choices on it: a redirect not followed, a
// script shell, a first list page without albums, a page count taken from the first of several
// lines, every picture skipped by an empty Image_Url_filter.
void CheckPageFindings(SectionReport& report, const SectionCheckInput& input, const plugin& p,
                       const std::vector<std::string>& decoded) {
    // The line is looked up before the key is moved into AddFinding; asking for it in the same
    // call could look up a name that is already empty.
    const auto warn = [&report](std::string key, std::string text, std::size_t pageLine = 0) {
        const std::size_t fileLine = KeyLine(report, key);
        AddFinding(report, Finding::Level::Warning, std::move(key), std::move(text), fileLine,
                   pageLine);
    };

    // The status is set only when the section's requests do not follow redirects and the answer
    // was one; 0 stands for an ordinary page. The page is then empty, so without this finding the
    // other warnings would seem to blame the patterns.
    if (input.redirectStatus != 0) {
        const std::string location = input.redirectLocation.empty()
                                         ? std::string("no Location")
                                         : "Location " + QuotedValue(input.redirectLocation);
        std::string text = "the page answered " + std::to_string(input.redirectStatus) + " (" +
                           location +
                           ") and the section's requests do not follow redirects "
                           "(Follow_redirects is not \"true\"): the readers get no page";
        if (LooksLikeLogin(input.redirectLocation)) {
            text +=
                "; it leads to a login: the site wants its login cookie (Cookies_file, exported "
                "from a browser that is logged in)";
        } else {
            text +=
                "; the page has moved: write the address it names into the section, or set "
                "Follow_redirects=true";
        }
        warn("Follow_redirects", text);
    }

    // A page that its scripts fill in: the patterns find nothing in its few lines of HTML.
    if (!ShapesPageLines(p) && !input.pageBytes.empty()) {
        // Skipped when Page_json or re_Page_json already shapes the lines, because the advice is
        // to set one of them. The signs are taken from the page as received, and all three are
        // required: little text alone may just be a short page.
        const ShellSigns signs = ShellSignsOf(input.pageBytes);
        if (signs.textBytes < kShellTextBytes && signs.scripts >= kShellScripts &&
            signs.stateLine != 0) {
            warn("re_Page_json",
                 "the page looks like a script shell: " +
                     CountOf(signs.textBytes, "byte", "bytes") + " of text, " +
                     CountOf(signs.scripts, "script", "scripts") + ", and a JSON state (" +
                     QuotedValue(signs.state) + ") on line " + std::to_string(signs.stateLine) +
                     ": its albums and pictures come from that state or from an address its "
                     "scripts read; re_Page_json turns the state into lines the patterns can "
                     "read (for example re_Page_json=window\\.__STATE__ = (\\{.*\\});), "
                     "Page_json=true reads a page that is JSON (the scripts' API address) (see "
                     "\"Optional keys for today's sites\" in the README)",
                 signs.stateLine);
        }
    }

    // No album rows where the list read begins.
    const PatternCheck* book = PatternNamed(report, "re_book");
    // A list that could not be read has its own error, and a page other than the first may rightly
    // be past the last album, so neither gets this warning.
    if (book && book->compiles && !book->pattern.empty() && report.list.error.empty() &&
        report.list.numbers == 0 && IsFirstListPage(report, input, p)) {
        warn("re_book",
             "list page 1 gives no album row: re_book " + QuotedValue(book->pattern) +
                 " takes nothing from its " + CountOf(decoded.size(), "line", "lines") +
                 ", so the list read shows no album" +
                 (book->pattern == kNullPattern ? std::string(" (re_book is not set)")
                                                : std::string()));
    }

    // The page count comes from the first line that re_page matches.
    const PatternCheck* count = PatternNamed(report, "re_page");
    // Needs a pick that the reader itself reported. With Page_count switched on, the count is not
    // simply taken from the first match, so the warning would not hold.
    if (count && count->compiles && report.pageCount.searched && report.pageCount.error.empty() &&
        !count->lines.empty() && !SwitchedOn(p.extras, &SectionExtras::Page_count)) {
        const Pattern pattern(count->pattern);
        std::vector<std::pair<std::size_t, std::string>> matched;
        // Runs the pattern again over the whole page, as the reader's picks cannot show the lines
        // it did not use. Lines are kept with their number from 1 and the text of sub-expression
        // 1.
        for (std::size_t i = 0; i < decoded.size(); ++i) {
            const auto match = pattern.MatchOnce(decoded[i]);
            if (match && match->count > 0)
                matched.emplace_back(i + 1, match->Group(1));
        }
        if (matched.size() > 1) {
            std::string others;
            for (std::size_t k = 1; k < matched.size() && k <= 3; ++k) {
                others += k > 1 ? ", " : "";
                others += "line " + std::to_string(matched[k].first) + " " +
                          QuotedValue(matched[k].second);
            }
            if (matched.size() > 4)
                others += ", ...";
            warn("re_page",
                 "matches on " + CountOf(matched.size(), "line", "lines") +
                     ": the page count is taken from the first, line " +
                     std::to_string(matched.front().first) + " " +
                     QuotedValue(matched.front().second) + ", the others are passed over (" +
                     others + "); Page_count=max takes the largest of them all",
                 matched.front().first);
        }
    }

    // Every picture skipped: an empty filter is in no address.
    const std::vector<PictureCheck>& pictures = report.pictures.pictures;
    // A page without pictures must be ruled out first, because all_of is true for an empty list
    // and would report a filter that skipped nothing.
    if (p.Image_Url_filter.empty() && !pictures.empty() &&
        std::all_of(pictures.begin(), pictures.end(),
                    [](const PictureCheck& picture) { return picture.skipped; })) {
        warn("Image_Url_filter",
             "Image_Url_filter is empty, so every picture address is skipped (" +
                 CountOf(pictures.size(), "address", "addresses") +
                 "): an address is used only when it holds the value of Image_Url_filter, which "
                 "is then cut out of it, and an empty value is in no address; %null% lets every "
                 "address through",
             pictures.front().line);
    }
}

// Loads the checked section into the registry from the one reading of the plugin file, at the
// input's page; returns the name LoadSection gives.
std::string LoadInto(TPlugin& registry, const LoadedSection& loaded,
                     const SectionCheckInput& input) {
    // The page number is set after the section is loaded and has to be set before the callers
    // expand it, so that the addresses are made for the page being checked.
    std::string name = registry.LoadSection(loaded.section, loaded.ini);
    registry.SetListPage(input.page);
    return name;
}

}  // namespace

// Throws SectionCheckError for a section or a page that cannot be checked at all. Past that point
// each reader runs in its own try block and leaves its error in its own part of the report, so one
// pattern that does not compile does not keep the other readers from showing what they take.
SectionReport CheckSection(const SectionCheckInput& input) {
    const LoadedSection loaded = LoadCheckedSection(input);
    RequireTextPage(input.pageBytes);

    SectionReport report;
    report.pluginIni = input.pluginIni.string();
    report.account = input.account;
    report.album = input.album;
    report.page = input.page;
    report.pageSource = input.pageSource;
    report.pageFetched = input.pageFetched;
    report.redirects = input.redirects;
    report.cookiesSent = input.cookiesSent;
    report.redirectStatus = input.redirectStatus;
    report.redirectLocation = input.redirectLocation;
    report.pageBytes = input.pageBytes.size();
    report.pluginIniUtf8 = loaded.utf8;
    if (loaded.utf8) {
        AddFinding(report, Finding::Level::Warning, "plugin.ini",
                   std::string("the file is ") + kUtf8PluginIniNote);
    }

    // The registry loads and expands the section as every reader has it.
    TPlugin registry(input.pluginIni);
    report.section = LoadInto(registry, loaded, input);
    // A copy of the section before the placeholders are filled in. CheckKeys shows both forms of a
    // value, and the Xuite decision further down needs the Url as the file has it.
    const plugin asRead = registry.TemplateCopy();
    // `p` refers to the profile inside `rd`, so `rd` has to live until the last use of `p` at the
    // end of this function.
    RuntimeData rd = registry.ExpandRuntimeData(input.account, input.album);
    const plugin& p = rd.Profile();

    CheckKeys(report, loaded.ini, report.section, asRead, p);
    CheckPatterns(report, p);

    // The lines every reader sees; a page holds no zero byte (RequireTextPage), so they are also
    // the picture extractor's.
    std::vector<std::string> noJsonLog;
    // Declared before the sink, which points into it, and shared by all the readers below, so the
    // picks of the whole check come together in one place.
    TraceLog trace;
    const PatternTrace sink = trace.Sink();
    const std::vector<std::string> lines = CheckedPageLines(input.pageBytes, p, noJsonLog, sink);
    // The lines are put in the report only when the page's JSON keys change how lines are made,
    // since line numbers in the findings then no longer count lines of the page as received.
    if (ShapesPageLines(p)) {
        report.linesShaped = true;
        for (const std::string& line : lines)
            report.lines.push_back(DecodeLine(p.Encode, line));
    }
    const std::string pageAddress = input.pageFetched ? input.pageSource : std::string();
    report.pageLines = lines.size();

    // The page count, as read from the Url page.
    report.pageCount.searched = p.Encode == "utf8" || p.Encode == "big5";
    // A count that is no number becomes a finding here. A pattern that does not compile only
    // leaves its message, because CheckPatterns has already reported it and a second finding would
    // repeat it; the readers below follow the same rule.
    try {
        report.pageCount.count = PageCountOfLines(lines, p, sink);
    } catch (const ConversionError& e) {
        report.pageCount.error = e.what();
        AddFinding(report, Finding::Level::Error, "re_page",
                   std::string("the page count is not a whole number: ") + e.what());
    } catch (const PatternError& e) {
        report.pageCount.error = e.what();
    }

    // The album list rows of a list page.
    report.list.address = ListPageAddress(p, input.page);
    try {
        PatternSet patterns;
        const ListPageParse parsed = ParseListPage(lines, p, patterns, sink);
        report.list.rows = LineUpRows(parsed, std::string_view());
        // The three totals are kept beside the rows because LineUpRows has to reconcile them: the
        // end of this function compares them and reports a mismatch that the rows alone would not
        // explain.
        report.list.numbers = parsed.numbers.size();
        report.list.titles = parsed.titles.size();
        report.list.counts = parsed.counts.size();
    } catch (const PatternError& e) {
        report.list.error = e.what();
    }

    // The album's title and picture page count (folders with Big5 names).
    report.info.address = p.Url_sub;
    {
        CollectingReporter reporter;
        WebContext context;
        context.reporter = &reporter;
        try {
            const AlbumInfo info = ParseAlbumPage(lines, p, false, context, sink);
            report.info.title = info.title;
            report.info.pageCount = info.pageCount;
        } catch (const ConversionError& e) {
            report.info.error = e.what();
            AddFinding(report, Finding::Level::Error, "re_page_sub",
                       std::string("the picture page count is not a whole number: ") + e.what());
        } catch (const PatternError& e) {
            report.info.error = e.what();
        }
        // Taken after the try block, so that what the reader logged before it failed is in the
        // report as well.
        report.info.log = reporter.Lines();
    }

    // The pictures of a picture page. The Xuite case is decided on the section's own Url, the
    // Wretch case on the expanded one, as the download walk does.
    PicturePageCheck& pictures = report.pictures;
    pictures.address = PicturePageAddress(p, input.page);
    pictures.xuite = asRead.Url.find("xuite") != std::string::npos;
    pictures.wretch = p.Url.find("wretch") != std::string::npos;
    try {
        PageFinds finds;
        const PageExtractor extractor(p, pictures.xuite, sink);
        // All lines go into the same `finds`, which therefore holds the addresses in page order.
        // The number handed over counts from 1 and comes back through the trace with each pick.
        for (std::size_t i = 0; i < lines.size(); ++i)
            extractor.Line(lines[i], finds, i + 1);
        struct FoundOn {
            const TraceLog::AddressLine* line;
            const Pick* pick;
        };
        std::vector<FoundOn> foundOn;
        for (const TraceLog::AddressLine& added : trace.addressLines) {
            for (const Pick& pick : added.added)
                foundOn.push_back(FoundOn{&added, &pick});
        }
        for (std::size_t k = 0; k < finds.addresses.size(); ++k) {
            PictureCheck picture;
            picture.number = k;
            // Should there be fewer picks than addresses, the picture stays in the report without
            // a place: its key is empty and code that uses the line must expect that.
            if (k < foundOn.size()) {
                picture.line = foundOn[k].line->line;
                picture.foundBy = foundOn[k].line->key;
                picture.offset = foundOn[k].pick->offset;
                picture.length = foundOn[k].pick->length;
            }
            picture.found = finds.addresses[k];
            picture.title = k < finds.titles.size() ? finds.titles[k] : std::string();
            // No address means that the section's filter passes over this find. It is kept and
            // marked as skipped, so the numbers still equal the positions in the list, and no
            // faults are looked for in an address that is never used.
            if (const auto address = PictureAddress(p, finds.addresses[k])) {
                picture.address = *address;
                if (pictures.wretch)
                    picture.fullSize = FullSizeAddress(*address);
                picture.faults = AddressFaults(picture, {pictures.address, pageAddress});
            } else {
                picture.skipped = true;
            }
            pictures.pictures.push_back(std::move(picture));
        }
        pictures.titles = finds.titles.size();
        pictures.photoIds = finds.photoIds;
    } catch (const PatternError& e) {
        pictures.error = e.what();
    }

    // Has to come before CheckTodayKeys, which reads the picks of re_Page_json from the check and
    // adds those of the next-page keys to it. Done later, this would leave the first without its
    // lines.
    for (PatternCheck& check : report.patterns) {
        if (auto it = trace.picks.find(check.key); it != trace.picks.end())
            check.lines = it->second;
    }
    // The lines as the patterns see them (converted by Encode).
    std::vector<std::string> decoded = report.lines;
    // Shaped lines were converted above already; converting them a second time would damage their
    // text.
    if (!report.linesShaped) {
        decoded.reserve(lines.size());
        for (const std::string& line : lines)
            decoded.push_back(DecodeLine(p.Encode, line));
    }
    CheckTodayKeys(report, input, p, noJsonLog, decoded);
    ReportLimitStops(report, trace);
    ReportAddressFaults(report, p, lines);
    CheckPageFindings(report, input, p, decoded);
    // Titles and counts can only be matched to albums when there is one for each number. With 20
    // numbers and 19 titles nobody can tell which album lacks its title, so all rows go without. A
    // list without any number is left to CheckPageFindings.
    if (report.list.error.empty() && report.list.numbers > 0) {
        const std::string numbers = CountOf(report.list.numbers, "album number", "album numbers");
        if (report.list.titles != report.list.numbers) {
            AddFinding(report, Finding::Level::Warning, "re_title",
                       CountOf(report.list.titles, "title", "titles") + " for " + numbers +
                           ": every row gets an empty title");
        }
        if (report.list.counts != report.list.numbers) {
            AddFinding(report, Finding::Level::Warning, "re_pics",
                       CountOf(report.list.counts, "count", "counts") + " for " + numbers +
                           ": every row gets the count \"?\"");
        }
    }
    return report;
}

// ---- fetching
// ------------------------------------------------------------------------------------

namespace {

// The host and path of an address ("/" when it names none).
void HostAndPath(std::string_view address, std::string& host, std::string& path) {
    // Cuts an address down to what a cookie is compared with. "Host:8080/a/b?x=1" gives the host
    // "host" and the path "/a/b". Anything up to an "@" is a user name and password and is
    // removed, and a query that follows the host directly leaves the path "/".
    const std::size_t scheme = address.find("://");
    std::string_view rest = scheme == std::string_view::npos ? address : address.substr(scheme + 3);
    const std::size_t end = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, end);
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);
    // A "]" marks an IPv6 address in brackets, whose own colons must not be taken for the one in
    // front of a port.
    if (const std::size_t colon = authority.rfind(':');
        colon != std::string_view::npos && authority.find(']') == std::string_view::npos) {
        authority = authority.substr(0, colon);
    }
    host.clear();
    for (char c : authority)
        host += AsciiLower(c);
    path = end == std::string_view::npos || rest[end] != '/' ? "/" : std::string(rest.substr(end));
    if (const std::size_t cut = path.find_first_of("?#"); cut != std::string::npos)
        path.resize(cut);
}

// The cookies of a cookies file that go with a request of the address, as "name=***": the
// domain matches the host (its subdomains too when the line says so or the domain starts with
// "."), the path is a prefix of the address's, a secure cookie only over https, and an expired
// one not at all.
void AddCookiesFor(std::string_view fileBytes, std::string_view address,
                   std::vector<std::string>& out) {
    // Works the cookies out from the file by the rules of cookie matching. Only the names are
    // given out and the values are masked, so the report can be shown without giving away a login.
    // Results are added to `out`, which lets Fetch call this for each address of a chain of
    // redirects.
    std::string host;
    std::string path;
    HostAndPath(address, host, path);
    const bool https = StartsWithNoCase(address, "https://");
    const auto now = static_cast<long long>(std::time(nullptr));
    for (std::string line : CookieLines(fileBytes)) {
        if (line.starts_with("#HttpOnly_"))
            line.erase(0, std::string_view("#HttpOnly_").size());
        std::vector<std::string> fields;
        std::size_t from = 0;
        // Cuts at each tab; the piece behind the last tab is added after the loop. Each line has
        // at least six tabs (IsCookieLine), so fields 0 to 5, which are used below, exist.
        for (std::size_t tab; (tab = line.find('\t', from)) != std::string::npos; from = tab + 1)
            fields.push_back(line.substr(from, tab - from));
        fields.push_back(line.substr(from));
        std::string domain;
        for (char c : fields[0])
            domain += AsciiLower(c);
        const bool dotted = domain.starts_with(".");
        if (dotted)
            domain.erase(0, 1);
        const bool subdomains = dotted || fields[1] == "TRUE";
        // The dot in front of the domain keeps the match to whole labels: the domain "site.tw"
        // covers "img.site.tw" but not "mysite.tw". The size test leaves the equal case to the
        // first comparison.
        const bool hostMatches = host == domain || (subdomains && host.size() > domain.size() &&
                                                    host.ends_with("." + domain));
        // An expiry of 0 marks a cookie of the session, which has no end date and so must not be
        // compared with the present time.
        const long long expires = std::atoll(fields[4].c_str());
        if (!hostMatches || !path.starts_with(fields[2]) || (fields[3] == "TRUE" && !https) ||
            (expires != 0 && expires < now)) {
            continue;
        }
        const std::string masked = fields[5] + "=***";
        // The same name may match for several paths or for several addresses of the chain; it is
        // listed once, where it first came up.
        if (std::find(out.begin(), out.end(), masked) == out.end())
            out.push_back(masked);
    }
}

// Makes each request of the check with the section's own options, so the page is the one a reader
// would get. Throws HttpError for a failure other than a redirect left unfollowed; the caller
// decides what that means.
FetchedPage Fetch(std::string address, std::string referer, const plugin& section,
                  const SectionCheckInput& input, const WebContext& context) {
    RequestOptions options = RequestOptionsOf(section, input.pluginIni.parent_path());
    // A check leaves the user's cookies file as it is.
    options.writeCookiesBack = false;
    HttpClient client;
    PrepareClient(client, context);
    ApplyProxy(client, context, false);
    client.SetReferer(referer);
    FetchedPage page;
    // The parameters are moved from only after SetReferer has used one of them. From here on the
    // page holds both texts.
    page.address = std::move(address);
    page.referer = std::move(referer);
    // The callback writes into `page`, a local variable; that holds because the client does not
    // outlive this function either.
    client.Apply(options, [&page](const std::string& line) { page.redirects.push_back(line); });
    try {
        client.Get(page.address, page.bytes);
        page.contentType = client.ResponseHeader("Content-Type");
    } catch (const HttpError& e) {
        // A redirect that the section's requests do not follow is what the reader gets too: no
        // page. Say where it leads instead of failing.
        const int status = client.StatusCode();
        // Everything but a 3xx answer to a request that does not follow redirects goes on to the
        // caller unchanged. With redirects followed, a 3xx that still arrives here is a real
        // failure.
        if (options.followRedirects || status < 300 || status > 399)
            throw;
        page.redirectStatus = status;
        page.redirectLocation = client.ResponseHeader("Location");
        // A redirect may carry a short text of its own; it is dropped so that it is not checked as
        // if it were the page.
        page.bytes.clear();
    }
    if (!options.cookiesFile.empty()) {
        if (const std::optional<std::string> file = ReadFileBytes(options.cookiesFile)) {
            // The first request and the address each redirect led to.
            AddCookiesFor(*file, page.address, page.cookiesSent);
            for (const std::string& hop : page.redirects) {
                // The address behind the last " -> " of a hop is the one requested next, and its
                // host may want other cookies than the first. The 4 is the length of that arrow
                // with its blanks.
                if (const std::size_t arrow = hop.rfind(" -> "); arrow != std::string::npos)
                    AddCookiesFor(*file, std::string_view(hop).substr(arrow + 4), page.cookiesSent);
            }
        }
    }
    return page;
}

}  // namespace

// Loads and expands the section anew from the input, so it can be called before any report exists.
// Pictures is the one kind of page requested without a referer; the other three send the section's
// Referer.
FetchedPage FetchSectionPage(const SectionCheckInput& input, SectionPage which,
                             const WebContext& context) {
    TPlugin registry(input.pluginIni);
    LoadInto(registry, LoadCheckedSection(input), input);
    RuntimeData rd = registry.ExpandRuntimeData(input.account, input.album);
    const plugin& p = rd.Profile();
    FetchedPage page;
    switch (which) {
        case SectionPage::First:
            page = Fetch(p.Url, p.Referer, p, input, context);
            break;
        case SectionPage::List:
            page = Fetch(ListPageAddress(p, input.page), p.Referer, p, input, context);
            break;
        case SectionPage::Album:
            page = Fetch(p.Url_sub, p.Referer, p, input, context);
            break;
        case SectionPage::Pictures:
            page = Fetch(PicturePageAddress(p, input.page), std::string(), p, input, context);
            break;
    }
    // Set last, because each case replaces the whole page with what Fetch returns.
    page.which = which;
    return page;
}

// Empties the page into the input, so it can be called only on a page that is given up, as with
// std::move. Setting pageFetched and pageKind changes how CheckSection judges the page: relative
// addresses are taken against its source and the kind decides whether it is the first list page.
void FetchedPage::Into(SectionCheckInput& input) && {
    input.pageBytes = std::move(bytes);
    input.pageSource = std::move(address);
    input.pageFetched = true;
    input.redirects = std::move(redirects);
    input.cookiesSent = std::move(cookiesSent);
    input.pageKind = which;
    input.redirectStatus = redirectStatus;
    input.redirectLocation = std::move(redirectLocation);
}

// Gives an empty text when there is nothing to warn of: an album number was given, the page needs
// none, or the address does not use one.
std::string MissingAlbumNote(const SectionCheckInput& input, SectionPage which) {
    if (!input.album.empty() || (which != SectionPage::Album && which != SectionPage::Pictures))
        return std::string();
    TPlugin registry(input.pluginIni);
    LoadInto(registry, LoadCheckedSection(input), input);
    const plugin asRead = registry.TemplateCopy();
    const char* key = "Url_sub";
    std::string address = asRead.Url_sub;
    if (which == SectionPage::Pictures) {
        // Page 1 has a template of its own, so pages up to 1 name Url_imgDl_page_0 and page 2
        // onwards names Url_imgDl_page_N.
        key = input.page <= 1 ? "Url_imgDl_page_0" : "Url_imgDl_page_N";
        address = input.page <= 1 ? asRead.Url_imgDl_page_0 : asRead.Url_imgDl_page_N;
    }
    // Looks in the address as written in the file, because %book% is gone from the expanded one,
    // where a missing number would just leave a gap.
    if (address.find("%book%") == std::string::npos)
        return std::string();
    RuntimeData rd = registry.ExpandRuntimeData(input.account, input.album);
    const std::string expanded = which == SectionPage::Album
                                     ? rd.Profile().Url_sub
                                     : PicturePageAddress(rd.Profile(), input.page);
    return std::string("no album number given: %book% is empty, so ") + key + " " +
           QuotedValue(address) + " gives " + QuotedValue(expanded);
}

namespace {

// Unknown gets the plain word "picture", so the texts built around the name still read as a
// sentence.
const char* FormatName(PictureFormat format) {
    switch (format) {
        case PictureFormat::Jpeg:
            return "JPEG";
        case PictureFormat::Png:
            return "PNG";
        case PictureFormat::Gif:
            return "GIF";
        case PictureFormat::Webp:
            return "WebP";
        case PictureFormat::Avif:
            return "AVIF";
        case PictureFormat::Bmp:
            return "BMP";
        case PictureFormat::Unknown:
            break;
    }
    return "picture";
}

// What the bytes of a picture address are: a picture with its size, or why they are none.
PictureFetch JudgeBytes(std::string address, std::string_view bytes) {
    // The order of the tests matters. A picture that checks out whole is settled first; an empty
    // answer is named before the format is guessed from the first bytes; and a known format that
    // still failed the check is told as damaged. Only what is left is described as something else.
    PictureFetch fetch;
    fetch.address = std::move(address);
    if (const std::optional<PictureInfo> info = CheckPicture(bytes)) {
        fetch.picture = true;
        fetch.what = std::string(FormatName(info->format)) + " " + std::to_string(info->width) +
                     " x " + std::to_string(info->height);
        return fetch;
    }
    if (bytes.empty()) {
        fetch.what = "an empty answer";
        return fetch;
    }
    if (const PictureFormat format = SniffPictureFormat(bytes); format != PictureFormat::Unknown) {
        fetch.what = "a " + std::string(FormatName(format)) + " cut short or damaged (" +
                     CountOf(bytes.size(), "byte", "bytes") + ")";
        return fetch;
    }
    // The first bytes, as far as they are plain text, say what came instead (a page, a message).
    std::string begin;
    // Takes up to 24 printable ASCII bytes and stops at the first other one. An error page that
    // begins "<!DOCTYPE html>" with a line break behind it is quoted up to the ">", and binary
    // data gives no quotation at all.
    for (std::size_t i = 0; i < bytes.size() && begin.size() < 24; ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c < 0x20 || c > 0x7E)
            break;
        begin += bytes[i];
    }
    fetch.what = CountOf(bytes.size(), "byte", "bytes") + " that are no picture" +
                 (begin.empty() ? std::string() : " (they begin " + QuotedValue(begin) + ")");
    return fetch;
}

}  // namespace

// Fetches the addresses in page order, each one once. The section is loaded again from the same
// input as the check, as the report does not hold the expanded section that the requests need.
std::vector<PictureFetch> FetchPictures(const SectionReport& report,
                                        const SectionCheckInput& input, const WebContext& context,
                                        std::size_t most) {
    std::vector<PictureFetch> fetches;
    TPlugin registry(input.pluginIni);
    LoadInto(registry, LoadCheckedSection(input), input);
    RuntimeData rd = registry.ExpandRuntimeData(input.account, input.album);
    const plugin& p = rd.Profile();
    for (const PictureCheck& picture : report.pictures.pictures) {
        // Failed requests and redirects are counted too, so `most` limits the requests made and
        // not the pictures obtained; 0 makes none.
        if (fetches.size() == most)
            break;
        if (picture.skipped || picture.address.empty())
            continue;
        if (std::any_of(fetches.begin(), fetches.end(),
                        [&](const PictureFetch& f) { return f.address == picture.address; }))
            continue;
        // A failure becomes the result for this one address, and the loop goes on: one dead link
        // says nothing about the others.
        try {
            const FetchedPage got = Fetch(picture.address, p.Referer_imgDl, p, input, context);
            // An unfollowed redirect comes back as a page without bytes. It is told apart here,
            // since JudgeBytes would call it an empty answer and hide where it leads.
            if (got.redirectStatus != 0) {
                PictureFetch fetch;
                fetch.address = picture.address;
                fetch.what = "a redirect (" + std::to_string(got.redirectStatus) + ", Location " +
                             QuotedValue(got.redirectLocation) + ") that is not followed";
                fetches.push_back(std::move(fetch));
            } else {
                fetches.push_back(JudgeBytes(picture.address, got.bytes));
            }
        } catch (const HttpError& e) {
            PictureFetch fetch;
            fetch.address = picture.address;
            fetch.what = std::string("the request failed: ") + e.what();
            fetches.push_back(std::move(fetch));
        }
    }
    return fetches;
}

void AddPictureFetches(SectionReport& report, const std::vector<PictureFetch>& fetches) {
    for (const PictureFetch& fetch : fetches) {
        const PictureCheck* first = nullptr;
        for (PictureCheck& picture : report.pictures.pictures) {
            // The result is written to each picture with this address, because FetchPictures asks
            // for a repeated address only once. The first of them is remembered for the finding,
            // so one bad address gives one warning.
            if (picture.skipped || picture.address != fetch.address)
                continue;
            picture.fetched = fetch.what;
            picture.fetchedPicture = fetch.picture;
            if (!first)
                first = &picture;
        }
        if (!first || fetch.picture)
            continue;
        // The warning is filed under the key that found the address, as that is the one to
        // correct; a picture whose key is unknown is filed under the left marker.
        AddFinding(report, Finding::Level::Warning,
                   first->foundBy.empty() ? std::string("Left_str_imgDl") : first->foundBy,
                   "picture " + std::to_string(first->number) + " on line " +
                       std::to_string(first->line) + " gives no picture when fetched (" +
                       QuotedValue(fetch.address) + "): " + fetch.what,
                   0, first->line);
    }
}

// For an address that is no page kind of the section, such as one the caller has found on a page.
// It is requested with the section's Referer and its request options, like the list and album
// pages.
FetchedPage FetchAddressForSection(const SectionCheckInput& input, const std::string& address,
                                   const WebContext& context) {
    TPlugin registry(input.pluginIni);
    LoadInto(registry, LoadCheckedSection(input), input);
    RuntimeData rd = registry.ExpandRuntimeData(input.account, input.album);
    return Fetch(address, rd.Profile().Referer, rd.Profile(), input, context);
}

}  // namespace tarvo
