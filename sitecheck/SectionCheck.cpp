#include "sitecheck/SectionCheck.h"

#include "base/FileIO.h"
#include "download/Extraction.h"
#include "download/Naming.h"
#include "plugin/Pattern.h"
#include "plugin/ProfileFile.h"
#include "base/TextDecoding.h"
#include "web/AlbumInfoReader.h"
#include "web/AlbumListReader.h"
#include "web/HttpClient.h"
#include "web/RequestSetup.h"

#include <algorithm>
#include <map>
#include <mutex>

namespace tarvo {

namespace {

// Collects the log lines of a reader.
class CollectingReporter : public WebReporter {
  public:
    void Log(const std::string& line) override {
        std::lock_guard lock(mutex_);
        lines_.push_back(line);
    }
    void Status(const std::string&) override {}
    std::vector<std::string> Lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

// The picks of every pattern as the readers report them, and the order in which the picture
// addresses came (the keys that add addresses, with their lines).
struct TraceLog {
    std::map<std::string, std::vector<LinePicks>, std::less<>> picks;
    std::vector<std::pair<std::size_t, std::size_t>> addressLines;  // line, addresses it added

    PatternTrace Sink() {
        return [this](std::string_view key, std::size_t line, const std::vector<std::string>& p) {
            picks[std::string(key)].push_back(LinePicks{line, p});
            if (key == "re_Url_imgDl_comb" || key == "Left_str_imgDl")
                addressLines.emplace_back(line, p.size());
        };
    }
};

// Patterns the readers match once per line (a match without sub-expression 1 is never taken).
bool MatchedOncePerLine(std::string_view key) {
    return key == "re_page" || key == "re_title_sub" || key == "re_page_sub" ||
           key == "re_Url_imgDl_home";
}

void AddFinding(SectionReport& report, Finding::Level level, std::string key, std::string text) {
    report.findings.push_back(Finding{level, std::move(key), std::move(text)});
}

void CheckKeys(SectionReport& report, const ProfileFile& ini, const std::string& section,
               const plugin& asRead, const plugin& expanded) {
    const std::vector<ProfileFile::KeyLine> lines = ini.SectionKeys(section);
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
        check.asRead = SiteKeyValue(asRead, key);
        check.expanded = SiteKeyValue(expanded, key);
        report.keys.push_back(std::move(check));

        if (written && (key.kind == SiteKeyKind::Integer || key.kind == SiteKeyKind::Boolean) &&
            !ParseProfileInteger(written->value)) {
            AddFinding(report, Finding::Level::Warning, key.name,
                       "\"" + written->value + "\" is not a number: the default " +
                           key.defaultValue + " is read");
        }
    }
    if (const ProfileFile::KeyLine* xuite = firstLine(kXuiteBaseAddressKey)) {
        KeyCheck check;
        check.name = kXuiteBaseAddressKey;
        check.line = xuite->line;
        check.asRead = asRead.XuiteBaseAddress;
        check.expanded = expanded.XuiteBaseAddress;
        report.keys.push_back(std::move(check));
    }

    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto& line = lines[i];
        const bool known = SameProfileName(line.name, kXuiteBaseAddressKey) ||
                           std::any_of(kSiteKeys.begin(), kSiteKeys.end(), [&](const SiteKey& key) {
                               return SameProfileName(line.name, key.name);
                           });
        if (!known) {
            UnknownKey unknown{line.name, line.line, NearestSiteKey(line.name)};
            AddFinding(report, Finding::Level::Warning, line.name,
                       "line " + std::to_string(line.line) +
                           ": not a key of a site section (did you mean " + unknown.nearest +
                           "?); it is never read");
            report.unknownKeys.push_back(std::move(unknown));
            continue;
        }
        const ProfileFile::KeyLine* first = firstLine(line.name);
        if (first != &line) {
            AddFinding(report, Finding::Level::Warning, line.name,
                       "line " + std::to_string(line.line) + ": written again; only line " +
                           std::to_string(first->line) + " is read");
        }
    }

    if (asRead.Line_str_imgDl_delete_while != "true" &&
        KeyNameDistance(asRead.Line_str_imgDl_delete_while, "true") == 0) {
        AddFinding(report, Finding::Level::Warning, "Line_str_imgDl_delete_while",
                   "only \"true\" in small letters takes every address of a line");
    }
    if (asRead.Encode != "utf8" && asRead.Encode != "big5") {
        AddFinding(report, Finding::Level::Warning, "Encode",
                   "neither \"utf8\" nor \"big5\": lines are used as received and the page count "
                   "is never searched (always 1)");
    }
}

void CheckPatterns(SectionReport& report, const plugin& expanded) {
    for (const SiteKey& key : kSiteKeys) {
        if (key.kind != SiteKeyKind::Pattern)
            continue;
        PatternCheck check;
        check.key = key.name;
        check.pattern = expanded.*key.text;
        check.required = key.required;
        check.applied = check.key != "re_Thumb_Url_imgDl";
        if (key.required && check.pattern.empty()) {
            AddFinding(report, Finding::Level::Error, check.key,
                       "required pattern is empty: the list read and the download refuse with \"" +
                           Big5(kMissingPatternMessageUtf8) + "\"");
        }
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
        if (check.compiles && check.captures == 0 && check.pattern != kNullPattern) {
            AddFinding(report, Finding::Level::Warning, check.key,
                       MatchedOncePerLine(check.key)
                           ? "has no sub-expression: the reader never takes a match"
                           : "has no sub-expression: every match gives the empty text");
        }
        report.patterns.push_back(std::move(check));
    }
}

}  // namespace

bool SectionReport::HasErrors() const {
    return std::any_of(findings.begin(), findings.end(),
                       [](const Finding& f) { return f.level == Finding::Level::Error; });
}

void RequireTextPage(std::string_view bytes) {
    if (const std::size_t nul = bytes.find('\0'); nul != std::string_view::npos) {
        throw SectionCheckError("the page is not text: it holds a zero byte at offset " +
                                std::to_string(nul));
    }
}

std::size_t KeyNameDistance(std::string_view a, std::string_view b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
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

struct LoadedSection {
    ProfileFile ini;
    std::string section;
};

LoadedSection LoadCheckedSection(const SectionCheckInput& input) {
    const auto bytes = ReadFileBytes(input.pluginIni);
    if (!bytes)
        throw SectionCheckError("cannot read the plugin file " + input.pluginIni.string());
    LoadedSection loaded{ProfileFile::Parse(*bytes), input.section};
    if (loaded.section == "ini")
        loaded.section = loaded.ini.ReadString("MAIN", "TYPE", "");
    if (SameProfileName(loaded.section, "MAIN") || !loaded.ini.HasSection(loaded.section)) {
        std::string names;
        for (const std::string& name : TPlugin(input.pluginIni).ListSections(loaded.ini)) {
            names += names.empty() ? "" : ", ";
            names += name;
        }
        throw SectionCheckError("no site section [" + loaded.section + "] in " +
                                input.pluginIni.string() + " (site sections: " + names + ")");
    }
    return loaded;
}

// Loads the checked section into the registry from the one reading of the plugin file, at the
// input's page; returns the name LoadSection gives.
std::string LoadInto(TPlugin& registry, const LoadedSection& loaded,
                     const SectionCheckInput& input) {
    std::string name = registry.LoadSection(loaded.section, loaded.ini);
    registry.SetListPage(input.page);
    return name;
}

}  // namespace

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
    report.pageBytes = input.pageBytes.size();

    // The registry loads and expands the section as every reader has it.
    TPlugin registry(input.pluginIni);
    report.section = LoadInto(registry, loaded, input);
    const plugin asRead = registry.TemplateCopy();
    RuntimeData rd = registry.ExpandRuntimeData(input.account, input.album);
    const plugin& p = rd.Profile();

    CheckKeys(report, loaded.ini, report.section, asRead, p);
    CheckPatterns(report, p);

    const std::vector<std::string> lines = SplitLines(input.pageBytes);
    report.pageLines = lines.size();
    TraceLog trace;
    const PatternTrace sink = trace.Sink();

    // The page count, as read from the Url page.
    report.pageCount.searched = p.Encode == "utf8" || p.Encode == "big5";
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
        const std::vector<std::string> pageLines = PageBufferLines(input.pageBytes);
        for (std::size_t i = 0; i < pageLines.size(); ++i)
            extractor.Line(pageLines[i], finds, i + 1);
        std::vector<std::size_t> lineOf;
        for (const auto& [line, added] : trace.addressLines)
            lineOf.insert(lineOf.end(), added, line);
        for (std::size_t k = 0; k < finds.addresses.size(); ++k) {
            PictureCheck picture;
            picture.number = k;
            picture.line = k < lineOf.size() ? lineOf[k] : 0;
            picture.found = finds.addresses[k];
            picture.title = k < finds.titles.size() ? finds.titles[k] : std::string();
            if (const auto address = PictureAddress(p, finds.addresses[k])) {
                picture.address = *address;
                if (pictures.wretch)
                    picture.fullSize = FullSizeAddress(*address);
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

    for (PatternCheck& check : report.patterns) {
        if (auto it = trace.picks.find(check.key); it != trace.picks.end())
            check.lines = it->second;
    }
    if (report.list.error.empty() && report.list.numbers > 0) {
        if (report.list.titles != report.list.numbers) {
            AddFinding(report, Finding::Level::Warning, "re_title",
                       std::to_string(report.list.titles) + " titles for " +
                           std::to_string(report.list.numbers) +
                           " album numbers: every row gets an empty title");
        }
        if (report.list.counts != report.list.numbers) {
            AddFinding(report, Finding::Level::Warning, "re_pics",
                       std::to_string(report.list.counts) + " counts for " +
                           std::to_string(report.list.numbers) +
                           " album numbers: every row gets the count \"?\"");
        }
    }
    return report;
}

// ---- fetching
// ------------------------------------------------------------------------------------

namespace {

FetchedPage Fetch(std::string address, std::string referer, const WebContext& context) {
    HttpClient client;
    PrepareClient(client, context);
    ApplyProxy(client, context, false);
    client.SetReferer(referer);
    FetchedPage page{std::move(address), std::move(referer), {}};
    client.Get(page.address, page.bytes);
    return page;
}

}  // namespace

FetchedPage FetchSectionPage(const SectionCheckInput& input, SectionPage which,
                             const WebContext& context) {
    TPlugin registry(input.pluginIni);
    LoadInto(registry, LoadCheckedSection(input), input);
    RuntimeData rd = registry.ExpandRuntimeData(input.account, input.album);
    const plugin& p = rd.Profile();
    switch (which) {
        case SectionPage::First:
            return Fetch(p.Url, p.Referer, context);
        case SectionPage::List:
            return Fetch(ListPageAddress(p, input.page), p.Referer, context);
        case SectionPage::Album:
            return Fetch(p.Url_sub, p.Referer, context);
        case SectionPage::Pictures:
            break;
    }
    return Fetch(PicturePageAddress(p, input.page), std::string(), context);
}

FetchedPage FetchAddressForSection(const SectionCheckInput& input, const std::string& address,
                                   const WebContext& context) {
    TPlugin registry(input.pluginIni);
    LoadInto(registry, LoadCheckedSection(input), input);
    RuntimeData rd = registry.ExpandRuntimeData(input.account, input.album);
    return Fetch(address, rd.Profile().Referer, context);
}

}  // namespace tarvo
