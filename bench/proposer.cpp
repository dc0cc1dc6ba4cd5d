// Proposing a key from one selected example on a large page: the 1.7 MB page of the section check
// window's benchmark (20000 album lines, each with an album number, a title and a picture
// address, and one line of 20000 album numbers side by side).
//
// Timed, medians of 7 runs taken in turn:
//  - the reference: one pass of one pattern over every line of the page (sub-expression 1 of
//    every match), as a reader makes it;
//  - a proposal for re_title from a title on a line in the middle of the page, for re_book from
//    an album number of the long line, and for the picture markers from a picture address.
// Goal: each proposal answers in at most 0.3 s; its ratio to the reference is printed too.

#include <cstdio>
#include <string>
#include <vector>

#include "base/FileIO.h"
#include "bench/BenchUtil.h"
#include "bench/SiteCheckPage.h"
#include "plugin/Pattern.h"
#include "sitecheck/Proposer.h"

using namespace tarvo;
using namespace tarvo::bench;

namespace {

ProposalSelection Select(const std::vector<std::string>& lines, std::size_t line,
                         const std::string& text) {
    const std::size_t at = lines[line - 1].find(text);
    return {line, at, at + text.size()};
}

}  // namespace

int main() {
    const std::string page = SiteCheckBenchPage();
    const std::vector<std::string> lines = SplitLines(page);

    ProposalContext context;
    context.account = "someone";
    // The page's right marker ">" also stands before the picture address: it is looked for after
    // the left one.
    context.section.extras.Right_str_after_left = "true";

    struct Run {
        const char* what;
        std::string key;
        ProposalSelection selection;
        std::vector<double> times;
        std::size_t takes = 0;
        std::string value;
    };
    std::vector<Run> runs = {
        {"re_title from a title", "re_title", Select(lines, 10001, "t10000"), {}, 0, {}},
        {"re_book on the long line", "re_book", Select(lines, 20001, "book=777 "), {}, 0, {}},
        {"picture markers",
         "Left_str_imgDl",
         Select(lines, 15001, "http://p.example/15000.jpg"),
         {},
         0,
         {}},
    };
    runs[1].selection.begin += 5;
    runs[1].selection.end -= 1;

    std::vector<double> reference;
    std::size_t referenceTakes = 0;
    for (int round = 0; round < 7; ++round) {
        auto t = Clock::now();
        const Pattern pattern("title=(\\w+)");
        std::size_t taken = 0;
        for (const std::string& line : lines)
            taken += pattern.AllGroup1(line).size();
        reference.push_back(Seconds(t));
        referenceTakes = taken;

        for (Run& run : runs) {
            t = Clock::now();
            const ProposalResult result = ProposeKey(lines, run.selection, run.key, context);
            run.times.push_back(Seconds(t));
            if (result.proposals.empty())
                run.value = "none: " + result.refusal;
            if (!result.proposals.empty()) {
                run.takes = result.proposals.front().takes.size();
                run.value = result.proposals.front().values.front().value;
                if (result.proposals.front().values.size() > 1)
                    run.value += " | " + result.proposals.front().values[1].value;
            }
        }
    }

    const double r = Median(reference);
    std::printf("proposing a key from an example, a page of %zu bytes (%zu lines)\n", page.size(),
                lines.size());
    std::printf("  reference: one pattern pass  %8.3f s   (%zu values)\n", r, referenceTakes);
    for (const Run& run : runs) {
        const double m = Median(run.times);
        std::printf("  %-28s %8.3f s   ratio %.1f   goal at most 0.3 s%s\n", run.what, m, m / r,
                    m <= 0.3 ? "" : "   (missed)");
        std::printf("      best: %s   (%zu values)\n", run.value.c_str(), run.takes);
    }
    return 0;
}
