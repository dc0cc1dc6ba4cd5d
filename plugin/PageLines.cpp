/*
 * Turns the body of a received page into the lines that a section's patterns run over. PageLines
 * first cuts the body at a zero byte when asked, then either takes its lines from the whole body
 * as JSON, or splits the text, splits it again before tags and last swaps one line for the JSON it
 * carries. PagesLines feeds it several bodies, joined or one by one as ShapesPageLines decides.
 * Text that should be JSON and is not goes to the log, and the caller gets no error for it.
 */
#include "plugin/PageLines.h"

#include "base/FileIO.h"
#include "base/JsonLines.h"
#include "base/TextDecoding.h"
#include "plugin/Pattern.h"
#include "plugin/Plugin.h"

namespace tarvo {

namespace {

bool PicksJson(const plugin& p) {
    return p.extras.re_Page_json != kNullPattern;
}

void Tell(const PageLog& log) {
    // PageLines has an empty function as its default log, and calling an empty std::function
    // throws.
    if (log)
        log(NoJsonLogLine());
}

// Replaces the first line where re_Page_json picks a text with that text's JSON lines.
void ReplaceStateLine(std::vector<std::string>& lines, const plugin& p, const PageLog& log,
                      const PatternTrace& trace) {
    // Compiled before a line is touched, so a PatternError leaves the lines as they were.
    const Pattern state(p.extras.re_Page_json);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto match = state.MatchOnce(lines[i]);
        trace.Walked("re_Page_json", i + 1, state, lines[i].size());
        if (!match || match->count < 1)
            continue;
        trace.Took("re_Page_json", i + 1, {match->PickOf(1)});
        std::optional<std::vector<std::string>> json = JsonLines(match->Group(1));
        // The first picked text settles the matter: when it is no JSON, later lines are not tried.
        if (!json) {
            Tell(log);
            return;
        }
        const auto at = lines.begin() + static_cast<std::ptrdiff_t>(i);
        // The place is worked out again from i after the erase, which invalidates the iterator.
        // With lines A, B, C, i = 1 and JSON lines x, y, the erase leaves A, C and the insert
        // gives A, x, y, C.
        lines.erase(at);
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(i),
                     std::make_move_iterator(json->begin()), std::make_move_iterator(json->end()));
        return;
    }
}

}  // namespace

std::string NoJsonLogLine() {
    return Big5("頁面不是 JSON，沒有可讀的行。");
}

bool ShapesPageLines(const plugin& p) {
    return SwitchedOn(p.extras, &SectionExtras::Page_json) || PicksJson(p) ||
           SwitchedOn(p.extras, &SectionExtras::Page_split_tags);
}

std::vector<std::string> PageLines(std::string_view body, const plugin& p, const PageLog& log,
                                   ZeroByte zero, const PatternTrace& trace) {
    // The cut comes before the JSON branch too, so bytes after the zero never reach JsonLines.
    if (zero == ZeroByte::EndsText) {
        if (const std::size_t nul = body.find('\0'); nul != std::string_view::npos)
            body = body.substr(0, nul);
    }
    if (SwitchedOn(p.extras, &SectionExtras::Page_json)) {
        std::optional<std::vector<std::string>> json = JsonLines(body);
        if (!json) {
            Tell(log);
            return {};
        }
        return std::move(*json);
    }
    std::vector<std::string> lines = SplitLines(body);
    if (SwitchedOn(p.extras, &SectionExtras::Page_split_tags)) {
        std::vector<std::string> pieces;
        pieces.reserve(lines.size());
        for (const std::string& line : lines)
            AppendSplitBeforeTags(line, pieces);
        lines = std::move(pieces);
    }
    if (PicksJson(p))
        ReplaceStateLine(lines, p, log, trace);
    return lines;
}

std::vector<std::string> PagesLines(const std::vector<std::string>& bodies, const plugin& p,
                                    const PageLog& log, ZeroByte zero) {
    if (!ShapesPageLines(p)) {
        std::string joined;
        std::size_t size = 0;
        for (const std::string& body : bodies)
            size += body.size();
        joined.reserve(size);
        for (const std::string& body : bodies)
            joined += body;
        return PageLines(joined, p, log, zero);
    }
    std::vector<std::string> lines;
    for (const std::string& body : bodies) {
        // Each body is cut at its own zero byte and ends its own last line. Under Page_split_tags
        // the bodies "a" and "b" give two lines here, where the join above would give "ab".
        std::vector<std::string> own = PageLines(body, p, log, zero);
        lines.insert(lines.end(), std::make_move_iterator(own.begin()),
                     std::make_move_iterator(own.end()));
    }
    return lines;
}

}  // namespace tarvo
