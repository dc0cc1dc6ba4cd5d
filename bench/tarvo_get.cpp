// tarvo-get against the download engine alone, on the throughput album of download_engine.cpp
// (300 pictures of about 100 KB on 10 picture pages of the demo site, over loopback).
//
// The engine: a whole job through DownThreads::StartJob, two threads, every picture saved, timed
// from StartJob to CompleteJob (RunEngine, as the throughput case of download_engine.cpp). tarvo-get:
// the whole process, from its start to its exit, in a fresh start folder each run: the lock, the
// start-up of the program state, the album page read, the same job, the queue file and the
// history written. Medians of runs taken in turn; goal: tarvo-get within 1.05 x the engine.

#include <cstdio>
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
        const std::string command = "cd " + ShellQuote(start.string()) + " && " +
                                    ShellQuote((program / "tarvo-get").string()) +
                                    " -a 1 -d " + ShellQuote(getFolder.string()) + " " +
                                    kAccount + " >/dev/null";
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
            const double seconds = tarvo::bench::TimeCommand(command);
            if (CountFiles(getFolder) != pictures)
                throw std::runtime_error("tarvo-get did not save every picture");
            return seconds;
        };
        engine();  // a first round of each, out of the figures
        get();
        std::vector<double> engineTimes, getTimes;
        for (int i = 0; i < kRuns; ++i) {
            engineTimes.push_back(engine());
            getTimes.push_back(get());
        }
        const double e = Median(engineTimes);
        const double g = Median(getTimes);
        const double mb = bytes / (1024.0 * 1024.0);
        std::printf("tarvo-get: %s, %zu pictures (%.1f MB) on %d picture pages, medians of %d\n",
                    kAccount, pictures, mb, album.pages, kRuns);
        std::printf(
            "  engine %.3f s (%.0f MB/s, StartJob to CompleteJob)   tarvo-get %.3f s (%.0f MB/s, "
            "the whole process)   ratio tarvo-get/engine %.3f   (goal <= 1.05)\n",
            e, mb / e, g, mb / g, g / e);
    } catch (const std::exception& ex) {
        std::cerr << ex.what() << "\n";
        rc = 1;
    }
    site.Stop();
    fs::remove_all(work);
    return rc;
}
