// Tarvo against curl at the round trip of a distant album site, beside the same work on loopback.
//
// A relay on 127.0.0.1 (DelayRelay) holds back every chunk by a one-way delay (15 ms unless the
// first argument names another, so a 30 ms round trip) in front of a demo site; a second demo site
// is reached directly. On each, the same three pieces of work, Tarvo and one curl process on the
// same addresses taken in turn, medians of several runs:
//   list read:  the album list reader (ReadAlbumList: the page count request, then the 100 list
//               pages of gen-100-50, 50 albums each, parsed) against curl on the 101 addresses;
//   album:      the download engine's whole job of size-10-300-102400 (300 pictures of about
//               100 KB on 10 picture pages, two threads, every picture saved) against curl on the
//               10 picture pages and the 300 pictures;
//   thumbnails: the favorites manager's thumbnail fetch of gen-4-50 (the page count request, 4
//               list pages, 200 thumbnails decoded and drawn) against curl on the 205 addresses.
// Both sites keep a connection for 100 requests and 5 idle seconds (a common server default)
// instead of the demo site's 5 requests, so that what is measured is how a client uses its
// connections; curl faces the same sites. The connections each site saw in one run of each are
// printed beside the times.

#include <cstdio>
#include <cstdlib>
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
#include "bench/DelayRelay.h"
#include "bench/EngineRun.h"
#include "favorites/ThumbList.h"
#include "plugin/Placeholders.h"
#include "plugin/Plugin.h"
#include "tools/demo-site/DemoSite.h"
#include "web/AlbumListReader.h"
#include "web/HttpClient.h"
#include "web/RequestSetup.h"

namespace fs = std::filesystem;
using tarvo::bench::Connections;
using tarvo::bench::CurlCommand;
using tarvo::bench::Median;
using tarvo::bench::Seconds;
using tarvo::bench::TimeCommand;
using Clock = tarvo::bench::Clock;

namespace {

constexpr const char* kSection = "DemoBig5";
constexpr const char* kListAccount = "gen-100-50";
constexpr const char* kAlbumAccount = "size-10-300-102400";
constexpr const char* kThumbAccount = "gen-4-50";
constexpr std::size_t kRequestsPerConnection = 100;
constexpr int kIdleSeconds = 5;
constexpr int kDefaultRuns = 5;

class DropReporter : public tarvo::WebReporter {
  public:
    void Log(const std::string& line) override { logs.push_back(line); }
    void Status(const std::string&) override {}
    std::vector<std::string> logs;
};

// One of the two ways to the demo site: its address as the readers see it, its own plugin.ini
// and the registry on it.
struct Way {
    std::string name;
    tarvo::demo::DemoSite& site;
    fs::path work;
    std::unique_ptr<tarvo::TPlugin> registry;

    Way(std::string wayName, tarvo::demo::DemoSite& demo, const std::string& base,
        const fs::path& folder)
        : name(std::move(wayName)), site(demo), work(folder) {
        fs::create_directories(work);
        tarvo::WriteFileAtomic(
            work / "plugin.ini",
            tarvo::demo::DemoPluginIni(fs::path(TARVO_SOURCE_DIR) / "plugin.ini", base));
        registry = std::make_unique<tarvo::TPlugin>(work / "plugin.ini");
        registry->LoadSection(kSection);
    }
};

struct Figures {
    double tarvo = 0;
    double curl = 0;
    std::size_t tarvoConnections = 0;
    std::size_t curlConnections = 0;
    std::size_t requests = 0;
    double Ratio() const { return tarvo / curl; }
};

// Tarvo's run and curl's taken in turn after a first round of each; the connections are those of
// the first round.
template <typename TarvoRun>
Figures Measure(Way& way, const std::vector<std::string>& urls, const TarvoRun& tarvoRun,
                int runs) {
    const std::string command = CurlCommand(urls, way.work / "curl.cfg");
    Figures f;
    f.requests = urls.size();
    way.site.ClearRequests();
    tarvoRun();
    f.tarvoConnections = Connections(way.site);
    way.site.ClearRequests();
    TimeCommand(command);
    f.curlConnections = Connections(way.site);
    std::vector<double> tarvoTimes, curlTimes;
    for (int run = 0; run < runs; ++run) {
        tarvoTimes.push_back(tarvoRun());
        curlTimes.push_back(TimeCommand(command));
    }
    f.tarvo = Median(tarvoTimes);
    f.curl = Median(curlTimes);
    return f;
}

Figures ListRead(Way& way, int runs) {
    tarvo::TPlugin& registry = *way.registry;
    std::vector<std::string> urls;
    urls.push_back(registry.ExpandRuntimeData(kListAccount, "").Profile().Url);
    const int pages = tarvo::demo::DemoSite::ListPages(kListAccount);
    for (int page = 1; page <= pages; ++page) {
        registry.SetListPage(page);
        urls.push_back(
            tarvo::ListPageAddress(registry.ExpandRuntimeData(kListAccount, "").Profile(), page));
    }
    const std::size_t albums = tarvo::demo::DemoSite::Albums(kListAccount).size();
    const auto tarvoRun = [&] {
        DropReporter reporter;
        tarvo::WebContext context;
        context.reporter = &reporter;
        std::size_t rows = 0;
        const auto start = Clock::now();
        const tarvo::ListReadOutcome outcome = tarvo::ReadAlbumList(
            registry, kListAccount, "", "", context,
            [&](int, std::vector<tarvo::AlbumEntry> pageRows) { rows += pageRows.size(); });
        const double seconds = Seconds(start);
        if (!outcome.completed || rows != albums || !reporter.logs.empty())
            throw std::runtime_error("the list read gave " + std::to_string(rows) + " rows");
        return seconds;
    };
    return Measure(way, urls, tarvoRun, runs);
}

Figures Album(Way& way, int runs) {
    tarvo::TPlugin& registry = *way.registry;
    const tarvo::demo::DemoAlbum album =
        tarvo::demo::DemoSite::Album(kAlbumAccount, tarvo::bench::kEngineAlbumNumber);
    std::vector<std::string> urls;
    for (int page = 1; page <= album.pages; ++page) {
        auto rd = registry.ExpandRuntimeData(kAlbumAccount, tarvo::bench::kEngineAlbumNumber);
        std::string url = page == 1 ? rd.Profile().Url_imgDl_page_0 : rd.Profile().Url_imgDl_page_N;
        tarvo::ReplaceAll(url, "@page@", std::to_string(page));
        urls.push_back(url);
    }
    // The picture addresses as the pages write them (the way's own address in front).
    const std::string base = registry.TemplateCopy().Url.substr(
        0, registry.TemplateCopy().Url.find('/', std::string("http://").size()));
    double bytes = 0;
    const auto pictures =
        tarvo::demo::DemoSite::Pictures(kAlbumAccount, tarvo::bench::kEngineAlbumNumber);
    for (const auto& p : pictures) {
        urls.push_back(base + p.path);
        bytes += static_cast<double>(tarvo::demo::DemoSite::PictureBytes(
                                         kAlbumAccount, tarvo::bench::kEngineAlbumNumber, p.index)
                                         .size());
    }
    const fs::path folder = way.work / "pictures";
    const auto tarvoRun = [&] {
        const tarvo::bench::EngineRun run = tarvo::bench::RunEngine(
            registry, kAlbumAccount, album.titleUtf8, album.pages, 0, folder);
        if (run.files != pictures.size() || run.bytes != bytes || run.failures != 0) {
            throw std::runtime_error("the engine saved " + std::to_string(run.files) + " of " +
                                     std::to_string(pictures.size()) + " pictures");
        }
        return run.seconds;
    };
    return Measure(way, urls, tarvoRun, runs);
}

Figures Thumbnails(Way& way, int runs) {
    tarvo::TPlugin& registry = *way.registry;
    const std::size_t albums = tarvo::demo::DemoSite::Albums(kThumbAccount).size();
    const std::vector<std::string> urls =
        tarvo::bench::ThumbFetchAddresses(registry, kThumbAccount, albums);
    const auto tarvoRun = [&] {
        DropReporter reporter;
        tarvo::WebContext context;
        context.reporter = &reporter;
        const auto start = Clock::now();
        const tarvo::ThumbFetchResult result =
            tarvo::FetchThumbnails(registry, kThumbAccount, "", context);
        const double seconds = Seconds(start);
        if (result.cancelled || result.content.pictures.size() != albums || !reporter.logs.empty())
            throw std::runtime_error("the fetch gave " +
                                     std::to_string(result.content.pictures.size()) + " pictures");
        return seconds;
    };
    return Measure(way, urls, tarvoRun, runs);
}

void Print(const char* what, const char* detail, const Figures& loop, const Figures& far,
           int roundTripMs, double goal) {
    std::printf("%-11s %s, %zu requests\n", what, detail, far.requests);
    std::printf(
        "  loopback   tarvo %7.3f s   curl %7.3f s   ratio tarvo/curl %.2f   connections tarvo "
        "%zu curl %zu\n",
        loop.tarvo, loop.curl, loop.Ratio(), loop.tarvoConnections, loop.curlConnections);
    std::printf(
        "  %3d ms rtt tarvo %7.3f s   curl %7.3f s   ratio tarvo/curl %.2f   connections tarvo "
        "%zu curl %zu   (goal <= %.2f)\n",
        roundTripMs, far.tarvo, far.curl, far.Ratio(), far.tarvoConnections, far.curlConnections,
        goal);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    const int oneWayMs = argc > 1 ? std::atoi(argv[1]) : 15;
    const int runs = argc > 2 ? std::atoi(argv[2]) : kDefaultRuns;
    if (oneWayMs < 0 || runs < 1) {
        std::cerr << "usage: tarvo_bench_latency [one-way delay in ms [runs]]\n";
        return 2;
    }
    const fs::path work =
        fs::temp_directory_path() / ("tarvo-bench-latency-" + std::to_string(::getpid()));
    int rc = 0;
    try {
        tarvo::bench::DelayRelay relay{std::chrono::milliseconds(oneWayMs)};
        tarvo::demo::DemoSite direct;
        tarvo::demo::DemoSite behind;
        for (tarvo::demo::DemoSite* site : {&direct, &behind})
            site->SetConnectionLimits(kRequestsPerConnection, kIdleSeconds);
        // The relayed site's pages name the relay in their picture and thumbnail addresses.
        behind.SetPageBaseUrl(relay.BaseUrl());
        if (!direct.Start(0) || !behind.Start(0))
            throw std::runtime_error("cannot start the demo sites");
        relay.Start(behind.Port());
        Way loop("loopback", direct, direct.BaseUrl(), work / "loopback");
        Way far("relay", behind, relay.BaseUrl(), work / "relay");
        const int rtt = 2 * oneWayMs;
        std::printf(
            "latency: a relay on 127.0.0.1 delays every chunk by %d ms each way (%d ms round "
            "trip); both demo sites keep a connection for %zu requests and %d idle seconds; "
            "medians of %d runs, Tarvo and curl taken in turn\n",
            oneWayMs, rtt, kRequestsPerConnection, kIdleSeconds, runs);
        std::fflush(stdout);

        Print("list read", "gen-100-50: page count + 100 list pages of 50 albums",
              ListRead(loop, runs), ListRead(far, runs), rtt, 1.05);
        Print("album",
              "size-10-300-102400: 10 picture pages + 300 pictures of about 100 KB, "
              "two threads, saved",
              Album(loop, runs), Album(far, runs), rtt, 0.60);
        Print("thumbnails", "gen-4-50: page count + 4 list pages + 200 thumbnails, drawn",
              Thumbnails(loop, runs), Thumbnails(far, runs), rtt, 1.10);
        direct.Stop();
        behind.Stop();
    } catch (const std::exception& e) {
        std::cerr << "latency bench: " << e.what() << "\n";
        rc = 1;
    }
    fs::remove_all(work);
    return rc;
}
