// The favorites manager's thumbnail fetch over loopback against curl.
//
// Prints, for an account of 200 albums on 4 list pages of the demo site, in a section with plain
// thumbnail addresses (DemoBig5) and one with composed addresses (DemoXuite):
//   fetch:   Tarvo's whole fetch (FetchThumbnails: the page count request, the 4 list pages into
//            one buffer, the addresses and titles picked out, every thumbnail fetched, decoded
//            and drawn into its 120 x 120 entry picture) against one curl process fetching the
//            same addresses one after the other into /dev/null;
//   drawing: the decoding and drawing alone, of the same 200 thumbnails held in memory (the fetch
//            does it on a second thread, overlapping the next thumbnail's request);
//   connections: the connections the demo site saw during one run of each (it ends a connection
//            after 5 requests).
// Each figure is the median of several runs made in this one go, Tarvo and curl taken in turn.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/FileIO.h"
#include "bench/BenchUtil.h"
#include "bench/CurlReference.h"
#include "favorites/ThumbList.h"
#include "image/EntryPicture.h"
#include "plugin/Placeholders.h"
#include "plugin/Plugin.h"
#include "tools/demo-site/DemoSite.h"
#include "web/AlbumListReader.h"
#include "web/HttpClient.h"
#include "web/RequestSetup.h"

namespace fs = std::filesystem;
using tarvo::bench::Clock;
using tarvo::bench::Connections;
using tarvo::bench::CurlCommand;
using tarvo::bench::Median;
using tarvo::bench::Seconds;
using tarvo::bench::TimeCommand;

namespace {

constexpr const char* kAccount = "gen-4-50";
constexpr std::size_t kAlbums = 200;
constexpr int kRuns = 7;

class CountingReporter : public tarvo::WebReporter {
  public:
    void Log(const std::string& line) override { logs.push_back(line); }
    void Status(const std::string&) override {}
    std::vector<std::string> logs;
};

// One whole fetch, checked: every album's entry, nothing logged.
double TimedFetch(tarvo::TPlugin& registry) {
    CountingReporter reporter;
    tarvo::WebContext context;
    context.reporter = &reporter;
    const auto start = Clock::now();
    const tarvo::ThumbFetchResult result = tarvo::FetchThumbnails(registry, kAccount, "", context);
    const double seconds = Seconds(start);
    if (result.cancelled || result.content.entries.size() != kAlbums ||
        result.content.pictures.size() != kAlbums || !reporter.logs.empty()) {
        throw std::runtime_error("the fetch gave " + std::to_string(result.content.entries.size()) +
                                 " entries and " + std::to_string(reporter.logs.size()) +
                                 " log lines");
    }
    return seconds;
}

void Run(tarvo::demo::DemoSite& site, const fs::path& ini, const fs::path& work,
         const char* section) {
    tarvo::TPlugin registry(ini);
    registry.LoadSection(section);
    const std::vector<std::string> urls =
        tarvo::bench::ThumbFetchAddresses(registry, kAccount, kAlbums);
    const std::string command = CurlCommand(urls, work / "curl.cfg");

    // A first round of each, out of the figures (the demo site draws its thumbnails once).
    TimedFetch(registry);
    TimeCommand(command);
    site.ClearRequests();
    TimedFetch(registry);
    const std::size_t tarvoConnections = Connections(site);
    const std::size_t tarvoRequests = site.Requests().size();
    site.ClearRequests();
    TimeCommand(command);
    const std::size_t curlConnections = Connections(site);
    const std::size_t curlRequests = site.Requests().size();

    std::vector<double> tarvoTimes, curlTimes;
    for (int run = 0; run < kRuns; ++run) {
        tarvoTimes.push_back(TimedFetch(registry));
        curlTimes.push_back(TimeCommand(command));
    }

    // Decoding and drawing alone, of the thumbnails as served.
    std::vector<std::string> thumbnails;
    for (const auto& album : tarvo::demo::DemoSite::Albums(kAccount))
        thumbnails.push_back(tarvo::demo::DemoSite::ThumbnailBytes(kAccount, album.number));
    std::vector<double> drawTimes;
    for (int run = 0; run < kRuns; ++run) {
        std::size_t drawn = 0;
        const auto start = Clock::now();
        for (const std::string& bytes : thumbnails)
            drawn += tarvo::DrawEntryPictureFromBytes(bytes).pixels.size();
        drawTimes.push_back(Seconds(start));
        if (drawn != thumbnails.size() * 120 * 120 * 3)
            throw std::runtime_error("a thumbnail was not drawn");
    }

    const double tarvo = Median(tarvoTimes);
    const double curl = Median(curlTimes);
    const double draw = Median(drawTimes);
    std::printf("%s, account %s: %d list pages, %zu thumbnails, requests tarvo %zu curl %zu\n",
                section, kAccount, tarvo::ReadPageCount(registry, kAccount, "", {}),
                thumbnails.size(), tarvoRequests, curlRequests);
    std::printf(
        "  fetch        tarvo %.3f s   curl %.3f s   ratio tarvo/curl %.2f   (goal <= 1.30)\n",
        tarvo, curl, tarvo / curl);
    std::printf(
        "  drawing      %.3f s for %zu thumbnails alone, on one thread (the fetch draws on a "
        "second thread while it requests the next thumbnail)\n",
        draw, thumbnails.size());
    std::printf("  connections  tarvo %zu   curl %zu   (5 requests at most on one)\n",
                tarvoConnections, curlConnections);
}

}  // namespace

int main() {
    tarvo::demo::DemoSite site;
    if (!site.Start(0)) {
        std::cerr << "cannot start the demo site\n";
        return 1;
    }
    const fs::path work =
        fs::temp_directory_path() / ("tarvo-bench-thumbs-" + std::to_string(site.Port()));
    fs::create_directories(work);
    int rc = 0;
    try {
        // The shipped site sections, pointed at this run's port.
        tarvo::WriteFileAtomic(
            work / "plugin.ini",
            tarvo::demo::DemoPluginIni(fs::path(TARVO_SOURCE_DIR) / "plugin.ini", site.BaseUrl()));
        for (const char* section : {"DemoBig5", "DemoXuite"})
            Run(site, work / "plugin.ini", work, section);
    } catch (const std::exception& e) {
        std::cerr << "thumbnail fetch bench: " << e.what() << "\n";
        rc = 1;
    }
    site.Stop();
    fs::remove_all(work);
    return rc;
}
