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

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStandardPaths>
#include <QTextBlock>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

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
using tarvo::bench::Seconds;

namespace {

constexpr int kRangeEnd = 10000;
constexpr const char* kAccount = "gen-200-50";
constexpr int kAlbums = 200 * 50;
constexpr int kLogLines = 100000;
constexpr int kRuns = 3;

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
