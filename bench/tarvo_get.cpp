// tarvo-get against the download engine alone, on the throughput album of download_engine.cpp
// (300 pictures of about 100 KB on 10 picture pages of the demo site, over loopback).
//
// The engine: a whole job through DownThreads::StartJob, two threads, every picture saved, timed
// from StartJob to CompleteJob (RunEngine, as the throughput case of download_engine.cpp).
// tarvo-get, in a fresh start folder each run, with its JSON lines written to a file: its album
// from the threads' start to the completion (the "milliseconds" of its album end: the same span,
// with its reports of every picture and the hand-over of the completion to its main thread), the
// figure held to the goal, within 1.05 x the engine; beside it the whole process, from its start
// to its exit. Medians of runs taken in turn.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/FileIO.h"
#include "bench/BenchUtil.h"
#include "bench/EngineRun.h"
#include "plugin/Plugin.h"
#include "tools/demo-site/DemoSite.h"

namespace fs = std::filesystem;
using tarvo::bench::Median;
using tarvo::bench::ShellQuote;

namespace {

constexpr const char* kSection = "DemoBig5";
constexpr const char* kAccount = "size-10-300-102400";
constexpr int kRuns = 7;
constexpr const char* kMilliseconds = "\"milliseconds\":";

struct GetRun {
    double process = 0;  // the whole process
    double album = 0;    // the album, as tarvo-get's album end says
};

std::size_t CountFiles(const fs::path& folder) {
    std::size_t n = 0;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        n += entry.is_regular_file() ? 1 : 0;
    return n;
}

}  // namespace

int main() {
    tarvo::demo::DemoSite site;
    if (!site.Start(0)) {
        std::cerr << "cannot start the demo site\n";
        return 1;
    }
    const fs::path work =
        fs::temp_directory_path() / ("tarvo-bench-get-" + std::to_string(site.Port()));
    int rc = 0;
    try {
        fs::remove_all(work);
        const fs::path program = work / "program";
        fs::create_directories(program);
        // tarvo-get's program folder: the executable with the shipped section, pointed at the
        // site of this run.
        fs::copy_file(TARVO_GET, program / "tarvo-get");
        tarvo::WriteFileAtomic(
            program / "plugin.ini",
            tarvo::demo::DemoPluginIni(fs::path(TARVO_SOURCE_DIR) / "plugin.ini", site.BaseUrl()));
        tarvo::TPlugin registry(program / "plugin.ini");
        registry.LoadSection(kSection);

        const tarvo::demo::DemoAlbum album = tarvo::demo::DemoSite::Album(kAccount, "1");
        const std::size_t pictures = tarvo::demo::DemoSite::Pictures(kAccount, "1").size();
        double bytes = 0;
        for (std::size_t i = 0; i < pictures; ++i)
            bytes += static_cast<double>(
                tarvo::demo::DemoSite::PictureBytes(kAccount, "1", static_cast<int>(i)).size());

        const fs::path engineFolder = work / "engine-pictures";
        const fs::path start = work / "start";
        const fs::path getFolder = work / "get-pictures";
        const fs::path output = work / "get.json";
        const std::string command = "cd " + ShellQuote(start.string()) + " && " +
                                    ShellQuote((program / "tarvo-get").string()) +
                                    " --json -a 1 -d " + ShellQuote(getFolder.string()) + " " +
                                    kAccount + " >" + ShellQuote(output.string());
        const auto engine = [&] {
            const tarvo::bench::EngineRun run = tarvo::bench::RunEngine(
                registry, kAccount, album.titleUtf8, album.pages, 0, engineFolder);
            if (run.files != pictures || run.failures != 0)
                throw std::runtime_error("the engine did not save every picture");
            return run.seconds;
        };
        const auto get = [&] {
            fs::remove_all(start);
            fs::remove_all(getFolder);
            fs::create_directories(start);
            GetRun run;
            run.process = tarvo::bench::TimeCommand(command);
            if (CountFiles(getFolder) != pictures)
                throw std::runtime_error("tarvo-get did not save every picture");
            // The album's own time, from its threads' start to its completion.
            const std::string json = tarvo::ReadFileBytes(output).value_or(std::string());
            const std::size_t at = json.find(kMilliseconds);
            if (at == std::string::npos)
                throw std::runtime_error("tarvo-get wrote no album end");
            run.album = std::atof(json.c_str() + at + std::strlen(kMilliseconds)) / 1000.0;
            return run;
        };
        engine();  // a first round of each, out of the figures
        get();
        std::vector<double> engineTimes, albumTimes, processTimes;
        for (int i = 0; i < kRuns; ++i) {
            engineTimes.push_back(engine());
            const GetRun run = get();
            albumTimes.push_back(run.album);
            processTimes.push_back(run.process);
        }
        const double e = Median(engineTimes);
        const double g = Median(albumTimes);
        const double p = Median(processTimes);
        const double mb = bytes / (1024.0 * 1024.0);
        std::printf("tarvo-get: %s, %zu pictures (%.1f MB) on %d picture pages, medians of %d\n",
                    kAccount, pictures, mb, album.pages, kRuns);
        std::printf(
            "  engine %.3f s (%.0f MB/s, StartJob to CompleteJob)   tarvo-get's album %.3f s "
            "(%.0f MB/s, its threads' start to its completion)   ratio tarvo-get/engine %.3f   "
            "(goal <= 1.05)\n",
            e, mb / e, g, mb / g, g / e);
        std::printf(
            "  tarvo-get's whole process %.3f s: %.3f s more than its album (loading the program "
            "and its libraries, the lock, the start-up of the program state, the album page, the "
            "queue file and the history)\n",
            p, p - g);
    } catch (const std::exception& ex) {
        std::cerr << ex.what() << "\n";
        rc = 1;
    }
    site.Stop();
    fs::remove_all(work);
    return rc;
}
