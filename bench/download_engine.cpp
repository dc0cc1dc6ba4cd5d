// The download engine over loopback against curl.
//
// Prints, on the demo site's "size-" accounts (one album of pictures of a set size each):
//   throughput:  300 pictures of about 100 KB on 10 picture pages: Tarvo's engine (a whole job
//                through DownloadThreads::StartJob, two threads, every picture saved into a
//                temporary folder) against one curl process fetching the 300 picture addresses
//                one after the other into /dev/null;
//   speed limit: the average rate the engine keeps under limits of 50, 200 and 1000 KBps, with
//                one thread (an album of one picture page) and with two (several pages), divided
//                by the limit; beside it curl --limit-rate on the same addresses;
//   memory:      the engine's peak resident size (VmHWM), in a fresh process of its own,
//                downloading a 6 MB album, against its largest picture plus its pages;
//   small:       2000 pictures of about 2 KB: pictures per second, Tarvo against curl.
// Time figures are medians of several runs made in this one go; the speed-limit runs are long
// and are made once each. Arguments pick parts (throughput, limit, memory, small); none: all.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

#include "base/FileIO.h"
#include "bench/BenchUtil.h"
#include "bench/CurlReference.h"
#include "bench/EngineRun.h"
#include "download/DownThread.h"
#include "download/DownloadEnvironment.h"
#include "download/DownloadJob.h"
#include "download/Naming.h"
#include "image/Picture.h"
#include "plugin/Placeholders.h"
#include "plugin/Plugin.h"
#include "tools/demo-site/DemoSite.h"
#include "web/HttpClient.h"
#include "web/RequestSetup.h"

namespace fs = std::filesystem;
using tarvo::bench::Clock;
using tarvo::bench::CurlCommand;
using tarvo::bench::EngineRun;
using tarvo::bench::Median;
using tarvo::bench::RunEngine;
using tarvo::bench::Seconds;
using tarvo::bench::ShellQuote;
using tarvo::bench::StatusKb;
using tarvo::bench::TimeCommand;

namespace {

constexpr const char* kSection = "DemoBig5";
constexpr const char* kChildFlag = "--engine-child";
// The one album of a size account.
const std::string& kAlbumNumber = tarvo::bench::kEngineAlbumNumber;

double Mb(double bytes) {
    return bytes / (1024.0 * 1024.0);
}

// One album of a size account, as the catalogue and the site give it.
struct Album {
    std::string account;
    std::string title;
    int pages = 0;
    std::vector<std::string> pictureUrls;
    std::vector<std::string> pageUrls;
    double pictureBytes = 0;
    double pageBytes = 0;
    double largestPicture = 0;
    int width = 0;
    int height = 0;
};

std::string PageUrl(tarvo::TPlugin& registry, const std::string& account, int page) {
    auto rd = registry.ExpandRuntimeData(account, kAlbumNumber);
    std::string url = page == 1 ? rd.Profile().Url_imgDl_page_0 : rd.Profile().Url_imgDl_page_N;
    tarvo::ReplaceAll(url, "@page@", std::to_string(page));
    return url;
}

// The album's addresses and sizes; every picture is generated here, before anything is timed.
Album LoadAlbum(const tarvo::demo::DemoSite& site, tarvo::TPlugin& registry,
                const std::string& account) {
    Album album;
    album.account = account;
    const tarvo::demo::DemoAlbum a = tarvo::demo::DemoSite::Album(account, kAlbumNumber);
    if (a.number.empty())
        throw std::runtime_error("the demo site has no album for " + account);
    album.title = a.titleUtf8;
    album.pages = a.pages;
    for (const tarvo::demo::DemoPicture& p :
         tarvo::demo::DemoSite::Pictures(account, kAlbumNumber)) {
        album.pictureUrls.push_back(site.BaseUrl() + p.path);
        album.width = p.width;
        album.height = p.height;
        const double size = static_cast<double>(
            tarvo::demo::DemoSite::PictureBytes(account, kAlbumNumber, p.index).size());
        album.pictureBytes += size;
        album.largestPicture = std::max(album.largestPicture, size);
    }
    tarvo::HttpClient client;
    for (int page = 1; page <= album.pages; ++page) {
        album.pageUrls.push_back(PageUrl(registry, account, page));
        std::string body;
        client.Get(album.pageUrls.back(), body);
        album.pageBytes += static_cast<double>(body.size());
    }
    return album;
}

EngineRun CheckedRun(tarvo::TPlugin& registry, const Album& album, int limitKBps,
                     const fs::path& folder, bool save = true) {
    const EngineRun run =
        RunEngine(registry, album.account, album.title, album.pages, limitKBps, folder, save);
    const bool saved = run.files == album.pictureUrls.size() && run.bytes == album.pictureBytes;
    if ((save ? !saved : run.files != 0) || run.failures != 0) {
        throw std::runtime_error("the engine saved " + std::to_string(run.files) + " of " +
                                 std::to_string(album.pictureUrls.size()) + " pictures of " +
                                 album.account + " (" + std::to_string(run.failures) +
                                 " failures reported)");
    }
    return run;
}

struct Bench {
    tarvo::demo::DemoSite& site;
    tarvo::TPlugin& registry;
    fs::path work;
    fs::path iniFile;

    fs::path Folder() const { return work / "pictures"; }
    fs::path Config() const { return work / "curl.cfg"; }

    struct Times {
        double tarvo = 0;
        double tarvoUnsaved = 0;  // the same job with saving off, to show what saving costs
        double curl = 0;
        double curlSaved = 0;  // curl writing every picture into a file of its own
    };

    // Engine and curl runs taken in turn; medians of each.
    Times EngineAgainstCurl(const Album& album, int runs) {
        const std::string command = CurlCommand(album.pictureUrls, Config(), "");
        const fs::path curlFolder = work / "curl-pictures";
        const std::string savingCommand =
            CurlCommand(album.pictureUrls, work / "curl-save.cfg", "", curlFolder);
        const auto timeSavingCurl = [&] {
            fs::remove_all(curlFolder);
            fs::create_directories(curlFolder);
            return TimeCommand(savingCommand);
        };
        std::vector<double> engineTimes, unsavedTimes, curlTimes, curlSavedTimes;
        CheckedRun(registry, album, 0, Folder());  // a first round, out of the figures
        TimeCommand(command);
        timeSavingCurl();
        for (int run = 0; run < runs; ++run) {
            engineTimes.push_back(CheckedRun(registry, album, 0, Folder()).seconds);
            curlTimes.push_back(TimeCommand(command));
            unsavedTimes.push_back(CheckedRun(registry, album, 0, Folder(), false).seconds);
            curlSavedTimes.push_back(timeSavingCurl());
        }
        fs::remove_all(curlFolder);
        return {Median(engineTimes), Median(unsavedTimes), Median(curlTimes),
                Median(curlSavedTimes)};
    }

    void Throughput() {
        const Album album = LoadAlbum(site, registry, "size-10-300-102400");
        const Times t = EngineAgainstCurl(album, 5);
        const double mb = Mb(album.pictureBytes);
        std::printf(
            "throughput: %s, %zu pictures of about 100 KB (%dx%d, %.1f MB) on %d picture pages\n",
            album.account.c_str(), album.pictureUrls.size(), album.width, album.height, mb,
            album.pages);
        std::printf(
            "  tarvo %.3f s (%.0f MB/s, 2 threads, saved)   curl %.3f s (%.0f MB/s, /dev/null)   "
            "ratio tarvo/curl %.2f   (goal <= 0.50)\n",
            t.tarvo, mb / t.tarvo, t.curl, mb / t.curl, t.tarvo / t.curl);
        std::printf(
            "  curl saving each picture to a file %.3f s   ratio tarvo/curl %.2f   (the same "
            "work)\n",
            t.curlSaved, t.tarvo / t.curlSaved);

        // Where the engine's time goes besides the transfer: its own work per picture, here on
        // this one thread.
        std::vector<std::string> pictures;
        for (std::size_t i = 0; i < album.pictureUrls.size(); ++i)
            pictures.push_back(tarvo::demo::DemoSite::PictureBytes(album.account, kAlbumNumber,
                                                                   static_cast<int>(i)));
        auto start = Clock::now();
        for (const std::string& bytes : pictures) {
            if (!tarvo::CheckPicture(bytes))
                throw std::runtime_error("a picture failed the picture check");
        }
        const double check = Seconds(start, Clock::now());
        start = Clock::now();
        for (const std::string& bytes : pictures) {
            if (!tarvo::DecodePicture(bytes))
                throw std::runtime_error("a picture did not decode");
        }
        const double decode = Seconds(start, Clock::now());
        fs::remove_all(Folder());
        fs::create_directories(Folder());
        start = Clock::now();
        for (std::size_t i = 0; i < pictures.size(); ++i)
            tarvo::WritePictureFile(Folder(), std::to_string(i) + ".jpg", pictures[i],
                                    tarvo::PictureTransfer::Whole);
        const double write = Seconds(start, Clock::now());
        std::printf(
            "  breakdown: tarvo with saving off %.3f s; on one thread, for the %zu pictures: the "
            "picture check (its structure to the end marker) %.3f s, preview decoding of every one "
            "%.3f s (the engine decodes at most "
            "about ten a second per thread), writing them %.3f s\n",
            t.tarvoUnsaved, pictures.size(), check, decode, write);
        std::fflush(stdout);
    }

    void SpeedLimit() {
        std::printf(
            "speed limit: average rate over the job (pages and pictures, 1 KB = 1024 bytes) / "
            "limit; one run each\n");
        struct Case {
            int limit;
            const char* account;
        };
        // Pictures of about 100 KB and of about 600 KB; one picture page gives one thread,
        // several give two. 50 KBps runs on albums of about 1 MB, the others on about 6 MB.
        const Case cases[] = {
            {50, "size-1-10-102400"},  {50, "size-2-10-102400"},   {200, "size-1-60-102400"},
            {200, "size-6-60-102400"}, {1000, "size-1-60-102400"}, {1000, "size-6-60-102400"},
            {50, "size-1-2-614400"},   {50, "size-2-2-614400"},    {200, "size-1-10-614400"},
            {200, "size-2-10-614400"}, {1000, "size-1-10-614400"}, {1000, "size-2-10-614400"},
        };
        for (const Case& c : cases) {
            const Album album = LoadAlbum(site, registry, c.account);
            const double bytes = album.pictureBytes + album.pageBytes;
            const EngineRun run = CheckedRun(registry, album, c.limit, Folder());
            std::vector<std::string> urls = album.pageUrls;
            urls.insert(urls.end(), album.pictureUrls.begin(), album.pictureUrls.end());
            const double curl = TimeCommand(
                CurlCommand(urls, Config(), "--limit-rate " + std::to_string(c.limit) + "K"));
            const double tarvoRate = bytes / 1024 / run.seconds;
            const double curlRate = bytes / 1024 / curl;
            std::printf(
                "  %4d KBps  %d thread%s  %-17s %2zu x %3.0f KB = %3.1f MB  tarvo %7.1f KBps "
                "ratio %6.2f   curl %8.1f KBps ratio %7.2f   (goal 0.90..1.05)\n",
                c.limit, album.pages == 1 ? 1 : 2, album.pages == 1 ? " " : "s", c.account,
                album.pictureUrls.size(), album.pictureBytes / album.pictureUrls.size() / 1024,
                Mb(bytes), tarvoRate, tarvoRate / c.limit, curlRate, curlRate / c.limit);
            std::fflush(stdout);
        }
    }

    void Memory() {
        std::printf(
            "memory: peak resident size of a fresh process running one job (no limit), against "
            "the largest picture plus the pages\n");
        char self[4096];
        const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
        if (n <= 0)
            throw std::runtime_error("cannot find this program");
        self[n] = '\0';
        for (const char* account : {"size-1-60-102400", "size-6-60-102400"}) {
            const Album album = LoadAlbum(site, registry, account);
            const std::string command =
                ShellQuote(self) + " " + kChildFlag + " " + ShellQuote(iniFile.string()) + " " +
                account + " " + std::to_string(album.pages) + " " + ShellQuote(album.title) + " " +
                ShellQuote(Folder().string());
            FILE* child = popen(command.c_str(), "r");
            if (child == nullptr)
                throw std::runtime_error("cannot start " + command);
            long hwm = 0, before = 0;
            std::size_t files = 0;
            const int read = std::fscanf(child, "%ld %ld %zu", &hwm, &before, &files);
            const int rc = pclose(child);
            if (read != 3 || rc != 0 || files != album.pictureUrls.size())
                throw std::runtime_error("the engine's process failed: " + command);
            const double data = album.largestPicture + album.pageBytes;
            const double overhead = hwm * 1024.0 - data;
            std::printf(
                "  %d thread%s  %-17s %4.1f MB album: VmHWM %.1f MB (%.1f MB before the job), "
                "largest picture + pages %.2f MB, engine overhead %.1f MB   (goal < 40 MB)\n",
                album.pages == 1 ? 1 : 2, album.pages == 1 ? " " : "s", account,
                Mb(album.pictureBytes + album.pageBytes), hwm / 1024.0, before / 1024.0, Mb(data),
                Mb(overhead));
            std::fflush(stdout);
        }
    }

    void Small() {
        std::printf("per picture: 2000 pictures of about 2 KB, pictures per second\n");
        for (const char* account : {"size-200-2000-2048", "size-1-2000-2048"}) {
            const Album album = LoadAlbum(site, registry, account);
            const Times t = EngineAgainstCurl(album, 5);
            const double count = static_cast<double>(album.pictureUrls.size());
            std::printf(
                "  %d thread%s  %-18s %3d picture pages  tarvo %5.0f/s (%.3f s, saved; %5.0f/s "
                "with saving off)   curl %5.0f/s (%.3f s, /dev/null)   ratio %.2f   curl saving "
                "%5.0f/s (%.3f s)   ratio %.2f   (rate ratios tarvo/curl%s)\n",
                album.pages == 1 ? 1 : 2, album.pages == 1 ? " " : "s", account, album.pages,
                count / t.tarvo, t.tarvo, count / t.tarvoUnsaved, count / t.curl, t.curl,
                t.curl / t.tarvo, count / t.curlSaved, t.curlSaved, t.curlSaved / t.tarvo,
                album.pages == 1 ? "; goal >= 1.0" : "");
            std::fflush(stdout);
        }
    }
};

// The engine alone in this fresh process: prints VmHWM and VmRSS before the job (kB) and the
// pictures saved.
int ChildMain(char** argv) {
    tarvo::TPlugin registry(argv[2]);
    registry.LoadSection(kSection);
    const long before = StatusKb("VmRSS");
    const EngineRun run = RunEngine(registry, argv[3], argv[5], std::atoi(argv[4]), 0, argv[6]);
    std::printf("%ld %ld %zu\n", StatusKb("VmHWM"), before, run.files);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 7 && std::string(argv[1]) == kChildFlag) {
        try {
            return ChildMain(argv);
        } catch (const std::exception& e) {
            std::cerr << e.what() << "\n";
            return 1;
        }
    }
    std::vector<std::string> parts(argv + 1, argv + argc);
    if (parts.empty())
        parts = {"throughput", "limit", "memory", "small"};

    tarvo::demo::DemoSite site;
    if (!site.Start(0)) {
        std::cerr << "cannot start the demo site\n";
        return 1;
    }
    const fs::path work =
        fs::temp_directory_path() / ("tarvo-bench-download-" + std::to_string(site.Port()));
    fs::create_directories(work);
    int rc = 0;
    try {
        // The shipped site section, pointed at this run's port.
        tarvo::WriteFileAtomic(
            work / "plugin.ini",
            tarvo::demo::DemoPluginIni(fs::path(TARVO_SOURCE_DIR) / "plugin.ini", site.BaseUrl()));
        tarvo::TPlugin registry(work / "plugin.ini");
        registry.LoadSection(kSection);
        Bench bench{site, registry, work, work / "plugin.ini"};
        for (const std::string& part : parts) {
            if (part == "throughput") {
                bench.Throughput();
            } else if (part == "limit") {
                bench.SpeedLimit();
            } else if (part == "memory") {
                bench.Memory();
            } else if (part == "small") {
                bench.Small();
            } else {
                throw std::runtime_error("unknown part " + part +
                                         " (throughput, limit, memory, small)");
            }
        }
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        rc = 1;
    }
    site.Stop();
    fs::remove_all(work);
    return rc;
}
