// The two renderings of a section report: plain text for people, JSON for scripts. Both are
// UTF-8; the report's Big5 texts are converted here, at the edge.

#include "sitecheck/SectionCheck.h"

#include "base/JsonText.h"
#include "base/TextDecoding.h"
#include "plugin/Pattern.h"

#include <cstdio>
#include <string>

namespace tarvo {

namespace {

// Gives two uppercase digits with a leading zero, so byte 0x0A becomes "0A". The parameter is
// unsigned char because a negative char would be widened to an int and print as eight digits.
std::string Hex2(unsigned char c) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "%02X", c);
    return buffer;
}

// A Big5 text as UTF-8 in double quotes: '"' and '\' are escaped with a backslash and control
// characters as \xNN, so that where the text ends is never in doubt.
std::string Quoted(std::string_view big5) {
    // The conversion has to come before the escaping. The second byte of a Big5 character can be
    // 0x5C, the code of the backslash, so a scan of the Big5 bytes could put an escape in the
    // middle of a character. In UTF-8 the bytes of a character beyond ASCII are 0x80 or more.
    const std::string utf8 = Big5ToUtf8(big5);
    std::string out = "\"";
    for (char c : utf8) {
        // Where char is signed, UTF-8 bytes from 0x80 up are negative and would pass the test for
        // less than 0x20, so Chinese text would come out as \xNN.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\')
            out += std::string("\\") + c;
        else if (byte < 0x20 || byte == 0x7F)
            out += "\\x" + Hex2(byte);
        else
            out += c;
    }
    return out + "\"";
}

std::string Plain(std::string_view big5) {
    return Big5ToUtf8(big5);
}

// The word for a key's kind in the JSON, which scripts may compare against. The switch has no
// default label, so a compiler that checks for it can warn when a new kind is added; the last
// return serves values outside the enumerators.
const char* KindName(SiteKeyKind kind) {
    switch (kind) {
        case SiteKeyKind::Address:
            return "address";
        case SiteKeyKind::Text:
            return "text";
        case SiteKeyKind::Pattern:
            return "pattern";
        case SiteKeyKind::Literal:
            return "literal";
        case SiteKeyKind::Integer:
            return "integer";
        case SiteKeyKind::Boolean:
            return "boolean";
    }
    return "text";
}

// Joins the picks as quoted texts, so a and b give "a", "b". The separator depends on whether
// anything has been written yet. That also works for an empty pick, because Quoted turns it into a
// pair of quotes and the output is no longer empty.
std::string Picks(const std::vector<std::string>& picks) {
    std::string out;
    for (const std::string& pick : picks) {
        out += out.empty() ? "" : ", ";
        out += Quoted(pick);
    }
    return out;
}

std::string Picks(const std::vector<Pick>& picks) {
    std::string out;
    for (const Pick& pick : picks) {
        out += out.empty() ? "" : ", ";
        out += Quoted(pick.text);
    }
    return out;
}

// Short fixed names for the JSON; the text report takes its wording from StopText and
// SearchLimitText instead.
const char* LimitName(SearchLimit limit) {
    switch (limit) {
        case SearchLimit::MatchLimit:
            return "matchLimit";
        case SearchLimit::DepthLimit:
            return "depthLimit";
        case SearchLimit::HeapLimit:
            return "heapLimit";
        case SearchLimit::JitStackLimit:
            return "jitStackLimit";
        case SearchLimit::StepBudget:
            return "stepBudget";
        case SearchLimit::OtherError:
            return "error";
        case SearchLimit::LineLength:
            return "lineLength";
    }
    return "error";
}

// What ended the search of a line, as the pattern's line of the report says it.
std::string StopText(const LimitStop& stop) {
    // A line that is too long is worded apart from the other limits, because the search was not
    // broken off: it covered the first part of the line and did not see the rest. The number comes
    // from Pattern::kMaxSubject but the words "1 MB" are fixed, so the two must be changed
    // together.
    if (stop.limit == SearchLimit::LineLength) {
        return "only the first " + std::to_string(Pattern::kMaxSubject) + " of its " +
               std::to_string(stop.lineBytes) + " bytes searched (the 1 MB line limit)";
    }
    return "search stopped at " + SearchLimitText(stop.limit) +
           ": the rest of the line is not searched";
}

}  // namespace

std::string RenderSectionReportText(const SectionReport& r) {
    std::string out;
    const auto line = [&out](const std::string& text) { out += text + "\n"; };

    line("Section [" + Plain(r.section) + "] of " + r.pluginIni);
    line("Account " + Quoted(r.account) + ", album " + Quoted(r.album) + ", page " +
         std::to_string(r.page));
    line(std::string("Page: ") + (r.pageFetched ? "fetched " : "file ") + Plain(r.pageSource) +
         ", " + CountOf(r.pageBytes, "byte", "bytes") + ", " +
         CountOf(r.pageLines, "line", "lines"));
    for (const std::string& hop : r.redirects)
        line("  " + Plain(hop));
    if (r.redirectStatus != 0) {
        line("  answered " + std::to_string(r.redirectStatus) + ", Location " +
             Quoted(r.redirectLocation) + " (not followed)");
    }
    if (!r.cookiesSent.empty()) {
        std::string cookies;
        for (const std::string& cookie : r.cookiesSent)
            cookies += (cookies.empty() ? "" : ", ") + Plain(cookie);
        line("  cookies sent from the cookies file: " + cookies);
    }
    if (r.pluginIniUtf8)
        line("Plugin file: saved as UTF-8, not in code page 950 (see the findings)");
    if (r.linesShaped) {
        line("");
        line(
            "Page lines as the patterns see them (made by Page_json, re_Page_json, "
            "Page_split_tags)");
        if (r.lines.empty())
            line("  (none)");
        for (std::size_t i = 0; i < r.lines.size(); ++i)
            line("  line " + std::to_string(i + 1) + ": " + Quoted(r.lines[i]));
    }

    line("");
    line(
        "Keys (as read -> as expanded; \"default\": not in the section; \"quotes dropped\": the "
        "reader took the quotes enclosing the written value off)");
    for (const KeyCheck& key : r.keys) {
        std::string text = "  " + key.name + " = " + Quoted(key.asRead);
        if (key.expanded != key.asRead)
            text += " -> " + Quoted(key.expanded);
        if (key.isDefault)
            text += "  (default)";
        else
            text += "  (line " + std::to_string(key.line) +
                    (key.quotesDropped ? ", quotes dropped)" : ")");
        line(text);
    }

    line("");
    line("Keys that are not site keys");
    if (r.unknownKeys.empty())
        line("  (none)");
    for (const UnknownKey& key : r.unknownKeys) {
        line("  line " + std::to_string(key.line) + ": " + Plain(key.name) +
             " (nearest site key: " + key.nearest + ")");
    }

    line("");
    line("Patterns (sub-expression 1 of each match a reader takes, by line)");
    for (const PatternCheck& p : r.patterns) {
        std::string head = "  " + p.key + " " + Quoted(p.pattern) + ": ";
        if (!p.compiles) {
            line(head + "does not compile: " + Plain(p.error));
            continue;
        }
        head += "compiles, " +
                CountOf(static_cast<std::size_t>(p.captures), "sub-expression", "sub-expressions");
        if (!p.applied)
            head += "; not applied to the page here (thumbnail pages)";
        else if (p.stops.size() == 1)
            head += "; on line " + std::to_string(p.stops[0].line) + " " + StopText(p.stops[0]);
        else if (!p.stops.empty())
            head += "; its search cut short on " + CountOf(p.stops.size(), "line", "lines");
        else if (p.lines.empty())
            head += "; takes nothing";
        line(head);
        // The lines it took from and the lines where a limit ended its search, in line order.
        std::size_t s = 0;
        for (const LinePicks& picks : p.lines) {
            for (; s < p.stops.size() && p.stops[s].line < picks.line; ++s)
                line("    line " + std::to_string(p.stops[s].line) + ": " + StopText(p.stops[s]));
            std::string text = "    line " + std::to_string(picks.line) + ": " + Picks(picks.picks);
            if (s < p.stops.size() && p.stops[s].line == picks.line)
                text += "; then " + StopText(p.stops[s++]);
            line(text);
        }
        for (; s < p.stops.size(); ++s)
            line("    line " + std::to_string(p.stops[s].line) + ": " + StopText(p.stops[s]));
    }

    line("");
    line("Findings");
    if (r.findings.empty())
        line("  (none)");
    for (const Finding& f : r.findings) {
        line(std::string("  ") + (f.level == Finding::Level::Error ? "error " : "warning ") +
             Plain(f.key) + ": " + Plain(f.text));
    }

    line("");
    if (!r.pageCount.error.empty())
        line("Page count (re_page): stopped: " + Plain(r.pageCount.error));
    else if (!r.pageCount.searched)
        line("Page count (re_page): 1 (no line searched for this Encode)");
    else
        line("Page count (re_page): " + std::to_string(r.pageCount.count));

    line("");
    line("Album list rows (list page " + std::to_string(r.page) + ": " + Plain(r.list.address) +
         ")");
    if (!r.list.error.empty()) {
        line("  stopped: " + Plain(r.list.error));
    } else {
        // With no album number there are no rows for the titles and counts to line up with.
        const bool rows = r.list.numbers > 0;
        line("  " + CountOf(r.list.numbers, "album number", "album numbers") + ", " +
             CountOf(r.list.titles, "title", "titles") +
             (!rows                             ? ""
              : r.list.titles == r.list.numbers ? " (line up)"
                                                : " (do not line up: empty titles)") +
             ", " + CountOf(r.list.counts, "count", "counts") +
             (!rows                             ? " (no rows)"
              : r.list.counts == r.list.numbers ? " (line up)"
                                                : " (do not line up: counts \"?\")"));
        for (std::size_t i = 0; i < r.list.rows.size(); ++i) {
            const AlbumEntry& row = r.list.rows[i];
            line("  " + std::to_string(i + 1) + ". title " + Quoted(row.title) + ", count " +
                 Quoted(row.pics) + ", number " + Quoted(row.number));
        }
    }

    line("");
    line("Album information (" + Plain(r.info.address) + ")");
    if (!r.info.error.empty()) {
        line("  stopped: " + Plain(r.info.error));
    } else {
        line("  title " + Quoted(r.info.title) + ", picture pages " +
             std::to_string(r.info.pageCount));
    }
    for (const std::string& log : r.info.log)
        line("  log: " + Plain(log));

    line("");
    const PicturePageCheck& pp = r.pictures;
    line("Picture page " + std::to_string(r.page) + " (" + Plain(pp.address) + ")");
    if (!pp.error.empty()) {
        line("  stopped: " + Plain(pp.error));
    } else {
        line("  " + CountOf(pp.pictures.size(), "address", "addresses") + ", " +
             CountOf(pp.titles, "title", "titles") + "; Xuite case " + (pp.xuite ? "yes" : "no") +
             ", Wretch case " + (pp.wretch ? "yes" : "no"));
        for (const PictureCheck& pic : pp.pictures) {
            std::string text = "  " + std::to_string(pic.number) + ". line " +
                               std::to_string(pic.line) + ": " + Quoted(pic.found);
            if (pic.skipped) {
                line(text + " skipped by Image_Url_filter");
                continue;
            }
            line(text + " -> " + Quoted(pic.address) + ", title " + Quoted(pic.title));
            if (!pic.faults.empty()) {
                std::string faults;
                for (const std::string& fault : pic.faults)
                    faults += (faults.empty() ? "" : ", ") + fault;
                line("     warning: " + faults + " (found by " + pic.foundBy + ")");
            }
            if (!pic.fullSize.empty())
                line("     full size (when asked for): " + Quoted(pic.fullSize));
            if (!pic.fetched.empty())
                line(std::string("     fetched: ") + (pic.fetchedPicture ? "" : "no picture: ") +
                     Plain(pic.fetched));
        }
        if (!pp.photoIds.empty())
            line("  photo identifiers: " + Picks(pp.photoIds));
    }
    return out;
}

// ---- JSON
// ----------------------------------------------------------------------------------------

namespace {

// Writes one JSON value with its members in order; commas are placed by the writer.
class JsonWriter {
  public:
    JsonWriter& Begin(char bracket) {
        Separate();
        out_ += bracket;
        first_.push_back(true);
        return *this;
    }
    JsonWriter& End(char bracket) {
        out_ += bracket;
        first_.pop_back();
        return *this;
    }
    JsonWriter& Key(std::string_view name) {
        Separate();
        out_ += JsonQuoted(name) + ":";
        afterKey_ = true;
        return *this;
    }
    JsonWriter& Text(std::string_view big5) { return Raw(JsonQuoted(Big5ToUtf8(big5))); }
    JsonWriter& Utf8(std::string_view utf8) { return Raw(JsonQuoted(utf8)); }
    JsonWriter& Number(long long n) { return Raw(std::to_string(n)); }
    JsonWriter& Bool(bool b) { return Raw(b ? "true" : "false"); }
    JsonWriter& TextOrNull(std::string_view big5) {
        return big5.empty() ? Raw("null") : Text(big5);
    }
    JsonWriter& Texts(const std::vector<std::string>& big5) {
        Begin('[');
        for (const std::string& t : big5)
            Text(t);
        return End(']');
    }

    std::string Done() { return out_ + "\n"; }

  private:
    // The value must be finished JSON, as nothing is escaped here. Texts, numbers, booleans and
    // null all come through this method, which keeps the comma rule in one place.
    JsonWriter& Raw(const std::string& value) {
        Separate();
        out_ += value;
        return *this;
    }
    // Places the comma due before a key or value. For {"a":1,"b":2}: key a finds the level's flag
    // true, writes no comma and sets it to false; the value 1 only clears afterKey_; key b finds
    // false and writes the comma; the value 2 again only clears afterKey_.
    void Separate() {
        if (afterKey_) {
            afterKey_ = false;
            return;
        }
        // With no container open this is the outermost value, which has nothing to be separated
        // from.
        if (!first_.empty()) {
            if (!first_.back())
                out_ += ",";
            first_.back() = false;
        }
    }

    std::string out_;
    // One flag for each open container, innermost last; true until that container has its first
    // member.
    std::vector<bool> first_;
    bool afterKey_ = false;
};

}  // namespace

std::string RenderSectionReportJson(const SectionReport& r) {
    JsonWriter j;
    j.Begin('{');
    j.Key("pluginIni").Utf8(r.pluginIni);
    j.Key("section").Text(r.section);
    j.Key("account").Text(r.account);
    j.Key("album").Text(r.album);
    j.Key("page").Number(r.page);
    j.Key("pageSource").Begin('{');
    j.Key("kind").Utf8(r.pageFetched ? "address" : "file");
    j.Key("name").Text(r.pageSource);
    j.Key("bytes").Number(static_cast<long long>(r.pageBytes));
    j.Key("lines").Number(static_cast<long long>(r.pageLines));
    if (!r.redirects.empty())
        j.Key("redirects").Texts(r.redirects);
    if (!r.cookiesSent.empty())
        j.Key("cookiesSent").Texts(r.cookiesSent);
    if (r.redirectStatus != 0) {
        j.Key("redirectStatus").Number(r.redirectStatus);
        j.Key("redirectLocation").Text(r.redirectLocation);
    }
    j.End('}');
    j.Key("pluginIniUtf8").Bool(r.pluginIniUtf8);
    if (r.linesShaped) {
        j.Key("pageLines").Begin('[');
        for (const std::string& text : r.lines)
            j.Text(text);
        j.End(']');
    }

    j.Key("keys").Begin('[');
    for (const KeyCheck& key : r.keys) {
        j.Begin('{');
        j.Key("name").Utf8(key.name);
        j.Key("kind").Utf8(KindName(key.kind));
        j.Key("default").Bool(key.isDefault);
        j.Key("line").Number(static_cast<long long>(key.line));
        j.Key("quotesDropped").Bool(key.quotesDropped);
        j.Key("asRead").Text(key.asRead);
        j.Key("expanded").Text(key.expanded);
        j.End('}');
    }
    j.End(']');

    j.Key("unknownKeys").Begin('[');
    for (const UnknownKey& key : r.unknownKeys) {
        j.Begin('{');
        j.Key("name").Text(key.name);
        j.Key("line").Number(static_cast<long long>(key.line));
        j.Key("nearest").Utf8(key.nearest);
        j.End('}');
    }
    j.End(']');

    j.Key("patterns").Begin('[');
    for (const PatternCheck& p : r.patterns) {
        j.Begin('{');
        j.Key("key").Utf8(p.key);
        j.Key("pattern").Text(p.pattern);
        j.Key("required").Bool(p.required);
        j.Key("compiles").Bool(p.compiles);
        j.Key("error").TextOrNull(p.error);
        if (!p.compiles)
            j.Key("errorOffset").Number(static_cast<long long>(p.errorOffset));
        j.Key("subExpressions").Number(p.captures);
        j.Key("applied").Bool(p.applied);
        j.Key("lines").Begin('[');
        for (const LinePicks& picks : p.lines) {
            j.Begin('{');
            j.Key("line").Number(static_cast<long long>(picks.line));
            j.Key("picks").Begin('[');
            for (const Pick& pick : picks.picks)
                j.Text(pick.text);
            j.End(']');
            // Where each stands in the line: byte offset and length.
            j.Key("places").Begin('[');
            for (const Pick& pick : picks.picks) {
                j.Begin('{');
                j.Key("offset").Number(static_cast<long long>(pick.offset));
                j.Key("length").Number(static_cast<long long>(pick.length));
                j.End('}');
            }
            j.End(']');
            j.End('}');
        }
        j.End(']');
        j.Key("stops").Begin('[');
        for (const LimitStop& stop : p.stops) {
            j.Begin('{');
            j.Key("line").Number(static_cast<long long>(stop.line));
            j.Key("limit").Utf8(LimitName(stop.limit));
            j.Key("lineBytes").Number(static_cast<long long>(stop.lineBytes));
            j.End('}');
        }
        j.End(']');
        j.End('}');
    }
    j.End(']');

    j.Key("findings").Begin('[');
    for (const Finding& f : r.findings) {
        j.Begin('{');
        j.Key("level").Utf8(f.level == Finding::Level::Error ? "error" : "warning");
        j.Key("key").Text(f.key);
        j.Key("text").Text(f.text);
        j.End('}');
    }
    j.End(']');
    j.Key("hasErrors").Bool(r.HasErrors());

    j.Key("pageCount").Begin('{');
    j.Key("searched").Bool(r.pageCount.searched);
    j.Key("count").Number(r.pageCount.count);
    j.Key("error").TextOrNull(r.pageCount.error);
    j.End('}');

    j.Key("albumList").Begin('{');
    j.Key("address").Text(r.list.address);
    j.Key("albumNumbers").Number(static_cast<long long>(r.list.numbers));
    j.Key("titles").Number(static_cast<long long>(r.list.titles));
    j.Key("counts").Number(static_cast<long long>(r.list.counts));
    j.Key("titlesLineUp").Bool(r.list.titles == r.list.numbers);
    j.Key("countsLineUp").Bool(r.list.counts == r.list.numbers);
    j.Key("rows").Begin('[');
    for (const AlbumEntry& row : r.list.rows) {
        j.Begin('{');
        j.Key("title").Text(row.title);
        j.Key("count").Text(row.pics);
        j.Key("number").Text(row.number);
        j.End('}');
    }
    j.End(']');
    j.Key("error").TextOrNull(r.list.error);
    j.End('}');

    j.Key("albumInfo").Begin('{');
    j.Key("address").Text(r.info.address);
    j.Key("title").Text(r.info.title);
    j.Key("picturePages").Number(r.info.pageCount);
    j.Key("log").Texts(r.info.log);
    j.Key("error").TextOrNull(r.info.error);
    j.End('}');

    const PicturePageCheck& pp = r.pictures;
    j.Key("picturePage").Begin('{');
    j.Key("address").Text(pp.address);
    j.Key("xuite").Bool(pp.xuite);
    j.Key("wretch").Bool(pp.wretch);
    j.Key("titles").Number(static_cast<long long>(pp.titles));
    j.Key("pictures").Begin('[');
    for (const PictureCheck& pic : pp.pictures) {
        j.Begin('{');
        j.Key("number").Number(static_cast<long long>(pic.number));
        j.Key("line").Number(static_cast<long long>(pic.line));
        j.Key("found").Text(pic.found);
        j.Key("skipped").Bool(pic.skipped);
        // null for a skipped picture; an empty address is the empty text.
        if (pic.skipped)
            j.Key("address").TextOrNull(std::string());
        else
            j.Key("address").Text(pic.address);
        j.Key("fullSize").TextOrNull(pic.fullSize);
        j.Key("title").Text(pic.title);
        j.Key("foundBy").Utf8(pic.foundBy);
        j.Key("faults").Begin('[');
        for (const std::string& fault : pic.faults)
            j.Utf8(fault);
        j.End(']');
        if (!pic.fetched.empty()) {
            j.Key("fetched").Text(pic.fetched);
            j.Key("fetchedPicture").Bool(pic.fetchedPicture);
        }
        j.End('}');
    }
    j.End(']');
    j.Key("photoIds").Texts(pp.photoIds);
    j.Key("error").TextOrNull(pp.error);
    j.End('}');
    j.End('}');
    return j.Done();
}

}  // namespace tarvo
