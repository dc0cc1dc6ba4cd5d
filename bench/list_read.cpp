// Album list read over loopback against curl, and page parsing against pcre2grep.
//
// Prints, for an account of 100 list pages with 50 albums each on the demo site:
//   list read: Tarvo's list reader (ReadAlbumList: page count + every list page, a client per
//              page on the connections of the read) against one curl process fetching the same
//              addresses one after the other;
//   parsing:   lines per second through the line decoding and the three list patterns against
//              pcre2grep running the same three patterns over the same pages;
//   hostile:   the slowest of a few catastrophic patterns over a 1 MB line of runs that make each
//              start position backtrack just under the per-start limits (goal: about a second).
// Each figure is the median of several runs made in this one go.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "base/FileIO.h"
#include "bench/BenchUtil.h"
#include "bench/CurlReference.h"
#include "plugin/Pattern.h"
#include "plugin/Placeholders.h"
#include "plugin/Plugin.h"
#include "tools/demo-site/DemoSite.h"
#include "web/AlbumListReader.h"
#include "web/HttpClient.h"
#include "web/RequestSetup.h"

namespace fs = std::filesystem;
using tarvo::bench::Clock;
using tarvo::bench::CurlCommand;
using tarvo::bench::Median;
using tarvo::bench::Seconds;
using tarvo::bench::ShellQuote;
using tarvo::bench::TimeCommand;

namespace {

constexpr const char* kAccount = "gen-100-50";
constexpr const char* kSection = "DemoBig5";
constexpr int kRuns = 5;

}  // namespace

int main() {
    tarvo::demo::DemoSite site;
    if (!site.Start(0)) {
        std::cerr << "cannot start the demo site\n";
        return 1;
    }
    const fs::path work =
        fs::temp_directory_path() / ("tarvo-bench-" + std::to_string(site.Port()));
    fs::create_directories(work);

    // The shipped site sections, pointed at this run's port.
    tarvo::WriteFileAtomic(
        work / "plugin.ini",
        tarvo::demo::DemoPluginIni(fs::path(TARVO_SOURCE_DIR) / "plugin.ini", site.BaseUrl()));
    tarvo::TPlugin registry(work / "plugin.ini");
    registry.LoadSection(kSection);
    tarvo::WebContext context;

    // The addresses the reader fetches: the account page, then every list page.
    std::vector<std::string> urls;
    int pages = 0;
    {
        auto rd = registry.ExpandRuntimeData(kAccount, "1");
        urls.push_back(rd.Profile().Url);
    }
    pages = tarvo::ReadPageCount(registry, kAccount, "1", context);
    for (int page = 1; page <= pages; ++page) {
        registry.SetListPage(page);
        auto rd = registry.ExpandRuntimeData(kAccount, "1");
        const auto& p = rd.Profile();
        urls.push_back(page == 1 && !p.Url_strPage_0.empty() ? p.Url_strPage_0 : p.Url_strPage);
    }

    std::vector<double> tarvoTimes;
    std::size_t rows = 0;
    for (int run = 0; run < kRuns; ++run) {
        const auto start = Clock::now();
        rows = 0;
        tarvo::ReadAlbumList(
            registry, kAccount, "1", "", context,
            [&](int, std::vector<tarvo::AlbumEntry> pageRows) { rows += pageRows.size(); });
        tarvoTimes.push_back(Seconds(start));
    }

    const std::string curlCommand = CurlCommand(urls, work / "curl.cfg");
    std::vector<double> curlTimes;
    for (int run = 0; run < kRuns; ++run)
        curlTimes.push_back(TimeCommand(curlCommand));

    // Parsing alone: the pages as received, parsed in memory, against pcre2grep on the same file.
    std::string all;
    {
        tarvo::HttpClient client;
        for (std::size_t i = 1; i < urls.size(); ++i)
            client.Get(urls[i], all);
    }
    const std::vector<std::string> lines = tarvo::SplitLines(all);
    const fs::path pagesFile = work / "pages.txt";
    constexpr int kRepeat = 40;
    {
        std::ofstream out(pagesFile, std::ios::binary);
        for (int i = 0; i < kRepeat; ++i)
            out << all;
    }
    tarvo::plugin profile;
    {
        auto rd = registry.ExpandRuntimeData(kAccount, "1");
        profile = rd.Profile();
    }
    std::vector<double> parseTimes;
    std::size_t parsedNumbers = 0;
    for (int run = 0; run < kRuns; ++run) {
        const auto start = Clock::now();
        parsedNumbers = 0;
        tarvo::PatternSet patterns;
        for (int i = 0; i < kRepeat; ++i) {
            parsedNumbers += tarvo::ParseListPage(lines, profile, patterns).numbers.size();
        }
        parseTimes.push_back(Seconds(start));
    }
    const std::string grepCommand = "pcre2grep -o1 -e " + ShellQuote(profile.re_book) + " -e " +
                                    ShellQuote(profile.re_title) + " -e " +
                                    ShellQuote(profile.re_pics) + " " +
                                    ShellQuote(pagesFile.string()) + " > /dev/null";
    std::vector<double> grepTimes;
    for (int run = 0; run < kRuns; ++run)
        grepTimes.push_back(TimeCommand(grepCommand));

    const double tarvoList = Median(tarvoTimes);
    const double curlList = Median(curlTimes);
    const double totalLines = static_cast<double>(lines.size()) * kRepeat;
    const double tarvoRate = totalLines / Median(parseTimes);
    const double grepRate = totalLines / Median(grepTimes);
    std::printf("account %s: %d list pages, %zu rows, %zu requests\n", kAccount, pages, rows,
                urls.size());
    std::printf("list read   tarvo %.3f s   curl %.3f s   ratio tarvo/curl %.2f   (goal <= 1.30)\n",
                tarvoList, curlList, tarvoList / curlList);
    std::printf(
        "parsing     tarvo %.0f lines/s   pcre2grep %.0f lines/s   ratio tarvo/pcre2grep time %.2f"
        "   (%zu album numbers per pass)\n",
        tarvoRate, grepRate, grepRate / tarvoRate, parsedNumbers / kRepeat);

    // Hostile lines: one 1 MB line per case, every match of it, as the list read does.
    struct Hostile {
        const char* pattern;
        std::string unit;
    };
    const Hostile hostile[] = {{"(x+x+)+y", std::string(10, 'x') + ' '},
                               {"(x+x+)+y", std::string(18, 'x') + ' '},
                               {"(a|aa)+b", std::string(20, 'a') + 'c'},
                               {"(.*?,){11}P", "1,2,3,4,5,6,7,8,9,10,11,12;"}};
    double worst = 0;
    const char* worstPattern = "";
    for (const Hostile& h : hostile) {
        std::string line;
        while (line.size() < 1'000'000)
            line += h.unit;
        line += "y";
        tarvo::Pattern pattern(h.pattern);
        const auto start = Clock::now();
        const std::size_t found = pattern.AllGroup1(line).size();
        const double seconds = Seconds(start);
        if (seconds > worst) {
            worst = seconds;
            worstPattern = h.pattern;
        }
        if (found != 0)
            std::printf("hostile     %s matched %zu times\n", h.pattern, found);
    }
    std::printf("hostile     worst %.3f s for one 1 MB line (%s)   (goal about 1 s)\n", worst,
                worstPattern);
    site.Stop();
    fs::remove_all(work);
    return 0;
}
