// Whether the main window keeps answering while its lists grow large.
//
// A real main window (`TTarvoForm`, in this process, offscreen) on a start folder whose
// "plugin.ini" is the shipped one pointed at the demo site in this process. A heartbeat timer
// ticks every 5 ms on the GUI thread; the longest gap between two ticks is the longest stall of
// the event loop (goal: none over 200 ms). Three parts, each timed from the command until the
// window is idle again with everything shown, medians of a few runs:
//   queue:  10,001 queue rows by range, as a user adds them: "gen" in `EditQueueID`, 0 and 10000
//           in `EditQueueBeg` and `EditQueueEnd`, then "Add" (`BitBtnBatGO`) pressed, onto an
//           empty queue;
//   albums: the album list of the demo account "gen-200-50" (200 list pages of 50 albums, 10,000
//           rows) read into the album list view by "讀取相簿列表" (`SpeedButton4`); beside it the
//           core reader alone (`ReadAlbumList`) on the same account;
//   log:    100,000 lines written into the log memo from a thread through the download
//           threads' reporting path (`FormDownloadEnvironment::Log`), as fast as the thread can,
//           until the memo shows them all.
// Then, in a fresh process of its own (`--million`, on the demo site of the first), one run of an
// account of 1,000,000 albums on 20 list pages ("gen-20-50000"): read through "讀取相簿列表" until
// the list shows them all and the album list cache holds the account's line (stored at the read's
// end), scrolled to its last row, then every row chosen by "select all" in the view and the chosen
// rows taken as the queue commands take them. Its figures: the longest stall of each step (goal:
// none over 200 ms) and the peak resident size of the process (VmHWM) over that of the idle window
// before the read (goal: at most 400 MB).

#include <malloc.h>
#include <unistd.h>
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStandardPaths>
#include <QTextBlock>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/ui/Controls.h"
#include "app/ui/DownloadReports.h"
#include "app/ui/MainForm.h"
#include "base/FileIO.h"
#include "bench/BenchGui.h"
#include "bench/BenchUtil.h"
#include "plugin/Placeholders.h"
#include "tools/demo-site/DemoSite.h"
#include "web/AlbumListReader.h"

namespace fs = std::filesystem;
using tarvo::bench::Clock;
using tarvo::bench::Heartbeat;
using tarvo::bench::Median;
using tarvo::bench::ResetPeakResident;
using tarvo::bench::Seconds;
using tarvo::bench::StatusKb;

namespace {

constexpr int kRangeEnd = 10000;
constexpr const char* kAccount = "gen-200-50";
constexpr int kAlbums = 200 * 50;
constexpr int kLogLines = 100000;
constexpr int kRuns = 3;
constexpr const char* kMillionAccount = "gen-20-50000";
constexpr int kMillionAlbums = 20 * 50000;
constexpr const char* kMillionFlag = "--million";

struct Figure {
    double total = 0;
    double stall = 0;
};

// Runs the command from inside the event loop with the heartbeat going, then the event loop
// until done() holds and the loop is idle.
Figure Timed(const std::function<void()>& command, const std::function<bool()>& done) {
    Heartbeat heartbeat;
    heartbeat.Start();
    Figure f;
    const auto start = Clock::now();
    QTimer::singleShot(0, command);
    tarvo::bench::ProcessUntil(done);
    f.total = Seconds(start);
    f.stall = heartbeat.Stop();
    return f;
}

template <typename T>
T* Find(QWidget& form, const char* name) {
    T* w = form.findChild<T*>(QString::fromLatin1(name));
    if (w == nullptr)
        throw std::runtime_error(std::string("no ") + name + " in the main window");
    return w;
}

Figure QueueRun(const fs::path& folder) {
    TTarvoForm form(tarvo::AppFolders{folder, folder});
    form.SetProcessEnd([] {}, [] {});
    form.show();
    tarvo::bench::ProcessUntilIdle();
    Find<QLineEdit>(form, "EditQueueID")->setText(QStringLiteral("gen"));
    Find<QLineEdit>(form, "EditQueueBeg")->setText(QStringLiteral("0"));
    Find<QLineEdit>(form, "EditQueueEnd")->setText(QString::number(kRangeEnd));
    auto* add = Find<QToolButton>(form, "BitBtnBatGO");
    auto* queue = Find<QTreeView>(form, "ListViewQueue");
    bool clicked = false;
    const Figure f = Timed(
        [&] {
            add->click();
            clicked = true;
        },
        [&] { return clicked; });
    if (queue->model()->rowCount() != kRangeEnd + 1 ||
        form.State().Queue().Size() != kRangeEnd + 1 ||
        queue->model()->index(kRangeEnd, 0).data().toString() != QString::number(kRangeEnd))
        throw std::runtime_error("the queue does not show the 10001 rows");
    // Emptied again, as the user's "刪除全部" does: the saved queue would be offered at the next
    // window's start.
    Find<QAction>(form, "N17")->trigger();
    return f;
}

Figure AlbumRun(const fs::path& folder) {
    TTarvoForm form(tarvo::AppFolders{folder, folder});
    form.SetProcessEnd([] {}, [] {});
    form.show();
    tarvo::bench::ProcessUntilIdle();
    Find<QLineEdit>(form, "Edit1")->setText(QString::fromLatin1(kAccount));
    auto* read = Find<QToolButton>(form, "SpeedButton4");
    auto* list = Find<QTreeView>(form, "ListView1");
    bool returned = false;
    const Figure f = Timed(
        [&] {
            read->click();
            returned = true;
        },
        [&] { return returned; });
    if (list->model()->rowCount() != kAlbums || form.State().Albums().Size() != kAlbums ||
        list->model()->index(kAlbums - 1, 2).data().toString() != QString::number(kAlbums))
        throw std::runtime_error("the album list does not show the 10000 albums");
    if (form.StatusText() != QStringLiteral("相簿列表完成."))
        throw std::runtime_error("the read did not finish");
    return f;
}

// The core reader alone, on the program folder's current section.
double CoreAlbumRead(const fs::path& folder) {
    tarvo::AppState state(tarvo::AppFolders{folder, folder});
    state.LoadCurrentSection();
    std::size_t rows = 0;
    const auto start = Clock::now();
    const auto outcome = tarvo::ReadAlbumList(
        state.Plugin(), kAccount, "1", "", state.ReadContext(nullptr),
        [&](int, std::vector<tarvo::AlbumEntry> page) { rows += page.size(); });
    const double seconds = Seconds(start);
    if (!outcome.completed || rows != std::size_t(kAlbums))
        throw std::runtime_error("the core read did not give the 10000 albums");
    return seconds;
}

Figure LogRun(const fs::path& folder) {
    TTarvoForm form(tarvo::AppFolders{folder, folder});
    form.SetProcessEnd([] {}, [] {});
    form.show();
    tarvo::bench::ProcessUntilIdle();
    auto* memo = Find<QPlainTextEdit>(form, "Memo1");
    tarvo::FormDownloadEnvironment env(
        &form, form.State().Live(),
        {Find<QLabel>(form, "Label1"), Find<QLabel>(form, "Image2"),
         Find<QToolButton>(form, "SpeedButton1"), Find<QTreeWidget>(form, "ListViewThreadList"),
         Find<QPlainTextEdit>(form, "MemoThreadinfo")},
        form.Icons(), form.DownloadOutlets());
    const int before = memo->blockCount();
    std::thread writer;
    const Figure f = Timed(
        [&] {
            writer = std::thread([&env] {
                for (int i = 0; i < kLogLines; ++i)
                    env.Log("thread 1... picture " + std::to_string(i) +
                            ".jpg saved (123456 bytes)");
            });
        },
        [&] { return memo->blockCount() >= before + kLogLines; });
    writer.join();
    if (memo->blockCount() != before + kLogLines ||
        !memo->document()->lastBlock().text().startsWith(
            QStringLiteral("thread 1... picture %1.jpg").arg(kLogLines - 1)))
        throw std::runtime_error("the log does not show the 100000 lines in order");
    env.Detach();
    return f;
}

struct MillionFigures {
    Figure read;             // read, listed and stored in the cache
    Figure select;           // select all and the chosen rows taken
    double peakMb = 0;       // VmHWM over the idle window's VmRSS
    double idleMb = 0;       // the idle window's VmRSS
    bool peakReset = false;  // VmHWM was reset at the idle window (else it is the whole run's)
};

MillionFigures MillionRun(const fs::path& folder) {
    TTarvoForm form(tarvo::AppFolders{folder, folder});
    form.SetProcessEnd([] {}, [] {});
    form.show();
    tarvo::bench::ProcessUntilIdle();
    MillionFigures m;
    malloc_trim(0);
    const long idleKb = StatusKb("VmRSS");
    m.idleMb = idleKb / 1024.0;
    m.peakReset = ResetPeakResident();

    Find<QLineEdit>(form, "Edit1")->setText(QString::fromLatin1(kMillionAccount));
    auto* read = Find<QToolButton>(form, "SpeedButton4");
    auto* list = Find<QTreeView>(form, "ListView1");
    bool returned = false;
    m.read = Timed(
        [&] {
            read->click();
            list->scrollToBottom();
            returned = true;
        },
        [&] { return returned; });
    if (list->model()->rowCount() != kMillionAlbums ||
        form.State().Albums().Size() != std::size_t(kMillionAlbums) ||
        list->model()->index(kMillionAlbums - 1, 2).data().toString() !=
            QString::number(kMillionAlbums))
        throw std::runtime_error("the album list does not show the 1000000 albums");
    if (form.StatusText() != QStringLiteral("相簿列表完成."))
        throw std::runtime_error("the million-album read did not finish");
    // The cache line is looked at, not parsed: parsing it would be a million rows more.
    const std::string key = std::string("[") + kMillionAccount + "];";
    const std::string end = std::string("[/") + kMillionAccount + "]";
    const auto& lines = form.State().AlbumCache().Lines();
    const auto line = std::find_if(lines.begin(), lines.end(),
                                   [&](const std::string& l) { return l.starts_with(key); });
    if (line == lines.end() || !line->ends_with(end) ||
        std::count(line->begin(), line->end(), ';') != kMillionAlbums + 1 ||
        line->find(";Album 1000000,") == std::string::npos)
        throw std::runtime_error("the album list cache does not hold the 1000000 albums");

    std::size_t chosen = 0;
    m.select = Timed(
        [&] {
            list->setFocus();
            list->selectAll();
            chosen = tarvo::SelectedRowsOf(list, form.State().Albums().Size()).size();
        },
        [&] { return chosen != 0; });
    if (chosen != std::size_t(kMillionAlbums))
        throw std::runtime_error("select all did not choose the 1000000 albums");
    m.peakMb = (StatusKb("VmHWM") - idleKb) / 1024.0;
    return m;
}

// The million-album run in this process, on the demo site of the parent process at siteBase (so
// that the peak memory is the window's alone): prints its figures on one line.
int MillionChild(const std::string& siteBase) {
    const fs::path work = tarvo::bench::BenchWorkFolder("large-lists-million");
    int rc = 0;
    try {
        const std::string ini =
            tarvo::demo::DemoPluginIni(fs::path(TARVO_SOURCE_DIR) / "plugin.ini", siteBase);
        if (ini.empty())
            throw std::runtime_error("the shipped plugin.ini cannot be read");
        fs::create_directories(work);
        tarvo::WriteFileAtomic(work / "plugin.ini", ini);
        fs::copy(fs::path(TARVO_SOURCE_DIR) / "res", work / "res", fs::copy_options::recursive);
        const MillionFigures m = MillionRun(work);
        std::printf("%.6f %.6f %.6f %.6f %.3f %.3f %d\n", m.read.total, m.read.stall,
                    m.select.total, m.select.stall, m.peakMb, m.idleMb, m.peakReset ? 1 : 0);
    } catch (const std::exception& e) {
        std::cerr << "large lists bench (million): " << e.what() << "\n";
        rc = 1;
    }
    std::error_code ec;
    fs::remove_all(work, ec);
    return rc;
}

// Runs this program again with kMillionFlag on the demo site at siteBase and prints what it
// measured.
void PrintMillion(const std::string& siteBase) {
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        throw std::runtime_error("cannot find this program");
    self[n] = '\0';
    const std::string command = tarvo::bench::ShellQuote(self) + " " + kMillionFlag + " " +
                                tarvo::bench::ShellQuote(siteBase);
    FILE* child = popen(command.c_str(), "r");
    if (child == nullptr)
        throw std::runtime_error("cannot start " + command);
    double readTotal = 0, readStall = 0, selectTotal = 0, selectStall = 0, peak = 0, idle = 0;
    int reset = 0;
    const int got = std::fscanf(child, "%lf %lf %lf %lf %lf %lf %d", &readTotal, &readStall,
                                &selectTotal, &selectStall, &peak, &idle, &reset);
    const int rc = pclose(child);
    if (got != 7 || rc != 0)
        throw std::runtime_error("the million-album run failed");
    std::printf("  million  (1000000 albums on 20 list pages, one run in a fresh process)\n");
    std::printf("    read, listed, cached  total %.3f s   longest stall %.3f s (goal <= 0.200)\n",
                readTotal, readStall);
    std::printf("    select all            total %.3f s   longest stall %.3f s (goal <= 0.200)\n",
                selectTotal, selectStall);
    std::printf("    peak memory  %.1f MB over the idle window's %.1f MB (goal <= 400)%s\n", peak,
                idle, reset ? "" : "   (peak not reset: the whole process's)");
}

void Print(const char* name, const std::vector<Figure>& runs, const char* extra = "") {
    std::vector<double> total, stall;
    for (const Figure& f : runs) {
        total.push_back(f.total);
        stall.push_back(f.stall);
    }
    std::printf("  %-8s total %.3f s   longest stall %.3f s (goal <= 0.200)%s\n", name,
                Median(total), Median(stall), extra);
}

}  // namespace

int main(int argc, char** argv) {
    tarvo::bench::WindowBenchApp bench(argc, argv);
    if (argc > 2 && std::string(argv[1]) == kMillionFlag) {
        int rc = MillionChild(argv[2]);
        if (!bench.prompts.asked.empty()) {
            std::cerr << "large lists bench (million): the window asked: "
                      << bench.prompts.asked.front().toStdString() << "\n";
            rc = 1;
        }
        tarvo::SetUiPrompts(nullptr);
        return rc;
    }
    tarvo::bench::SilentPrompts& prompts = bench.prompts;
    const fs::path work = tarvo::bench::BenchWorkFolder("large-lists");
    int rc = 0;
    tarvo::demo::DemoSite site;
    try {
        if (!site.Start(0))
            throw std::runtime_error("the demo site does not start");
        const std::string ini =
            tarvo::demo::DemoPluginIni(fs::path(TARVO_SOURCE_DIR) / "plugin.ini", site.BaseUrl());
        if (ini.empty())
            throw std::runtime_error("the shipped plugin.ini cannot be read");
        fs::create_directories(work);
        tarvo::WriteFileAtomic(work / "plugin.ini", ini);
        fs::copy(fs::path(TARVO_SOURCE_DIR) / "res", work / "res", fs::copy_options::recursive);

        std::vector<Figure> queue, albums, log;
        std::vector<double> core;
        for (int run = 0; run < kRuns; ++run) {
            queue.push_back(QueueRun(work));
            albums.push_back(AlbumRun(work));
            core.push_back(CoreAlbumRead(work));
            log.push_back(LogRun(work));
        }
        if (!prompts.asked.empty())
            throw std::runtime_error("the window asked: " + prompts.asked.front().toStdString());
        std::printf("large lists: heartbeat every 5 ms on the GUI thread; medians of %d runs\n",
                    kRuns);
        Print("queue", queue, "   (10001 rows by range)");
        char core_text[96];
        std::snprintf(core_text, sizeof core_text, "   (10000 albums; core reader alone %.3f s)",
                      Median(core));
        Print("albums", albums, core_text);
        Print("log", log, "   (100000 lines from a thread)");
        std::fflush(stdout);
        PrintMillion(site.BaseUrl());
    } catch (const std::exception& e) {
        std::cerr << "large lists bench: " << e.what() << "\n";
        rc = 1;
    }
    site.Stop();
    tarvo::SetUiPrompts(nullptr);
    std::error_code ec;
    fs::remove_all(work, ec);
    return rc;
}
