// Start-up to an idle main window: a start folder full of remembered lists against an empty one.
//
// Both folders are program folder and start folder at once, as when Tarvo is started in its own
// folder. The empty one holds only what the program needs (the shipped "plugin.ini" and "res"),
// fresh for every run, so every run is a first start that creates the "data" tree. The full one,
// written once:
//   "plugin.ini" of 200 sections (the four demo sections copied under new names),
//   "history.kx" of 5000 accounts with 20 downloaded albums each,
//   the 200 history menu files "data/UI/menu_history_<section>.kx" of 25 accounts each,
//   the album list cache of the current section, 2000 accounts of 50 albums each,
//   a tab session of 200 tabs (100 account tabs and 100 favorites folders, each with its files
//   in the store: 5 cached pictures per account, 20 entries per folder).
// Each run makes a real main window (`TTarvoForm`, in this process, offscreen) on the folder,
// shows it and runs the event loop until it is idle. Prints the median of several runs, taken in
// turn, of the whole start and of its parts: the program state's start-up loads alone (on a state
// of their own, the same steps as the window's), the window's construction (which runs those
// loads, builds the controls and menus and creates the favorites manager, which restores the tab
// session and makes the tabs' pages when it is first shown) and the first show until idle
// (layout and first paint). The first window of the process pays one-time costs (fonts, style)
// and is left out of the figures; its time is shown beside them.

#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QStandardPaths>
#include <QTabWidget>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/AppState.h"
#include "base/FileIO.h"
#include "app/ui/MainForm.h"
#include "bench/BenchGui.h"
#include "bench/BenchUtil.h"
#include "favorites/FavoritesStore.h"
#include "favorites/ui/ThumbForm.h"

namespace fs = std::filesystem;
using tarvo::bench::Clock;
using tarvo::bench::Median;
using tarvo::bench::Seconds;

namespace {

constexpr int kSections = 200;
constexpr int kHistoryAccounts = 5000;
constexpr int kAlbumsPerHistory = 20;
constexpr int kMenuAccountsPerSection = 25;
constexpr int kCachedAccounts = 2000;
constexpr int kCachedAlbums = 50;
constexpr int kAccountTabs = 100;
constexpr int kFavoritesTabs = 100;
constexpr int kPicturesPerAccountTab = 5;
constexpr int kEntriesPerFolder = 20;
constexpr int kRuns = 7;

std::string Numbered(const char* format, int n) {
    char text[32];
    std::snprintf(text, sizeof text, format, n);
    return text;
}

std::string SectionName(int s) {
    return Numbered("Site%03d", s);
}
std::string AccountName(int a) {
    return Numbered("acc%04d", a);
}
std::string FolderName(int f) {
    return Numbered("fav%03d", f);
}

// The shipped program: "plugin.ini" and the res folder.
void WriteProgram(const fs::path& folder, const std::string& pluginIni) {
    fs::create_directories(folder / "res");
    fs::copy(fs::path(TARVO_SOURCE_DIR) / "res", folder / "res", fs::copy_options::recursive);
    tarvo::WriteFileAtomic(folder / "plugin.ini", pluginIni);
}

// The demo sections of the shipped "plugin.ini", each its lines without the header.
std::vector<std::vector<std::string>> DemoSections() {
    const auto lines = tarvo::LoadLines(fs::path(TARVO_SOURCE_DIR) / "plugin.ini");
    if (!lines)
        throw std::runtime_error("no plugin.ini in the sources");
    std::vector<std::vector<std::string>> sections;
    bool inDemo = false;
    for (const std::string& line : *lines) {
        if (line.starts_with("[")) {
            inDemo = line.starts_with("[Demo");
            if (inDemo)
                sections.emplace_back();
            continue;
        }
        if (inDemo && !line.empty() && line[0] != ';')
            sections.back().push_back(line);
    }
    if (sections.empty())
        throw std::runtime_error("no demo section in plugin.ini");
    return sections;
}

std::string ManySectionsIni() {
    const auto demo = DemoSections();
    std::string ini = "[MAIN]\r\nTYPE=" + SectionName(0) + "\r\n";
    for (int s = 0; s < kSections; ++s) {
        ini += '[';
        ini += SectionName(s);
        ini += "]\r\n";
        for (const std::string& line : demo[std::size_t(s) % demo.size()])
            ini += line + "\r\n";
    }
    return ini;
}

// A small picture of its own colour.
tarvo::DecodedImage MakePicture(int seed) {
    const int side = tarvo::kThumbPictureSide;
    tarvo::DecodedImage image;
    image.width = image.height = image.sourceWidth = image.sourceHeight = side;
    image.pixels.resize(std::size_t(side) * side * 3);
    for (std::size_t i = 0; i < image.pixels.size(); ++i)
        image.pixels[i] = static_cast<std::uint8_t>((i / 3 + std::size_t(seed) * 29) % 256);
    return image;
}

void WriteFullFolder(const fs::path& folder) {
    WriteProgram(folder, ManySectionsIni());
    const fs::path data = folder / "data";
    for (const char* sub : {"albumList", "UI", "thumbCache", "favorites"})
        fs::create_directories(data / sub);

    std::vector<std::string> history;
    for (int a = 0; a < kHistoryAccounts; ++a) {
        history.push_back("$" + AccountName(a));
        std::string albums = ",";
        for (int n = 1; n <= kAlbumsPerHistory; ++n)
            albums += std::to_string(a + n * 7) + ",";
        history.push_back(albums);
    }
    tarvo::SaveLines(folder / tarvo::kHistoryFile, history);

    for (int s = 0; s < kSections; ++s) {
        std::vector<std::string> accounts;
        for (int i = 0; i < kMenuAccountsPerSection; ++i)
            accounts.push_back(AccountName(s * kMenuAccountsPerSection + i));
        tarvo::SaveLines(data / "UI" / tarvo::HistoryMenu::FileName(SectionName(s)), accounts);
    }

    std::vector<std::string> cache;
    for (int a = 0; a < kCachedAccounts; ++a) {
        std::vector<tarvo::AlbumEntry> rows;
        for (int n = 1; n <= kCachedAlbums; ++n) {
            tarvo::AlbumEntry e;
            e.title = "Album " + std::to_string(n);
            e.pics = std::to_string(10 + n % 30);
            e.number = std::to_string(a * 100 + n);
            rows.push_back(e);
        }
        cache.push_back(tarvo::AlbumListCache::MakeLine(AccountName(a), rows));
    }
    tarvo::SaveLines(data / "albumList" / tarvo::AlbumListCache::FileName(SectionName(0)), cache);

    tarvo::FavoritesStore store(data, folder / "res" / "favorites_empty.jpg");
    std::vector<tarvo::SessionTab> session;
    for (int a = 0; a < kAccountTabs; ++a) {
        tarvo::ThumbTabContent tab;
        tab.name = AccountName(a);
        for (int i = 0; i < kPicturesPerAccountTab; ++i) {
            tab.pictures.push_back(MakePicture(a + i));
            tab.entries.push_back({"album " + std::to_string(i), "", i});
        }
        if (store.SaveThumbCache(tab, true) != tarvo::StoreSave::Written)
            throw std::runtime_error("the cache of " + tab.name + " was not written");
        session.push_back({tarvo::ThumbTabKind::Account, tab.name});
    }
    for (int f = 0; f < kFavoritesTabs; ++f) {
        tarvo::ThumbTabContent tab;
        tab.kind = tarvo::ThumbTabKind::Favorites;
        tab.name = FolderName(f);
        for (int i = 0; i < kEntriesPerFolder; ++i)
            tab.entries.push_back({"entry " + std::to_string(i), AccountName((f + i) % 100), -1});
        if (store.SaveFavoritesFolder(tab, true) != tarvo::StoreSave::Written)
            throw std::runtime_error("the folder " + tab.name + " was not written");
        session.push_back({tarvo::ThumbTabKind::Favorites, tab.name});
    }
    store.SaveTabSession(session);
}

struct Expect {
    int sections = 0;
    std::size_t historyLines = 0;
    std::size_t cacheLines = 0;
    std::size_t tabs = 0;
};

// The program state's start-up loads alone, in the window's order.
double TimedStateLoad(const fs::path& folder, const fs::path& configFolder) {
    const auto start = Clock::now();
    tarvo::AppState state(tarvo::AppFolders{folder, folder});
    state.LoadRememberedLists();
    state.CreateWorkingFolders();
    state.RemoveLeftoverTemporaries();
    state.ReadSettings(configFolder);
    state.LoadCurrentSection();
    state.ListSections();
    state.BuildHistoryMenu();
    state.LoadAlbumListCache();
    const auto tabs = state.Favorites().RestoreTabSession();
    const double seconds = Seconds(start);
    if (tabs.empty() && fs::exists(folder / "data" / "thumbCache" / "TabSession.dat"))
        throw std::runtime_error("the tab session was not read");
    return seconds;
}

// Counts the paints a window and its children receive.
class PaintCounter : public QObject {
  public:
    int paints = 0;

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

struct StartRun {
    double construct = 0;  // the window's constructor (the state's loads inside)
    double show = 0;       // show() until the event loop is idle
    double Total() const { return construct + show; }
};

StartRun TimedStart(const fs::path& folder, const Expect& expect) {
    StartRun run;
    PaintCounter paints;
    qApp->installEventFilter(&paints);
    auto start = Clock::now();
    TTarvoForm form(tarvo::AppFolders{folder, folder});
    run.construct = Seconds(start);
    form.SetProcessEnd([] {}, [] {});
    start = Clock::now();
    form.show();
    tarvo::bench::ProcessUntilIdle();
    run.show = Seconds(start);
    qApp->removeEventFilter(&paints);

    tarvo::AppState& state = form.State();
    auto* memo = form.findChild<QPlainTextEdit*>(QStringLiteral("Memo1"));
    if (paints.paints == 0 || memo == nullptr || !form.isVisible())
        throw std::runtime_error("the window was not painted");
    if (int(state.SectionNames().size()) != expect.sections ||
        state.History().Lines().size() != expect.historyLines ||
        state.AlbumCache().Lines().size() != expect.cacheLines ||
        state.Thumbs().Size() != expect.tabs)
        throw std::runtime_error("the start did not load what the folder holds");
    // The manager makes the pages of the restored tabs when it is first shown: out of the time.
    form.ThumbListForm().EnsurePages();
    auto* pages = form.ThumbListForm().findChild<QTabWidget*>(QStringLiteral("PageControl1"));
    if (pages == nullptr || std::size_t(pages->count()) != expect.tabs)
        throw std::runtime_error("the favorites manager does not hold the restored tabs");
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    tarvo::bench::WindowBenchApp bench(argc, argv);
    tarvo::bench::SilentPrompts& prompts = bench.prompts;
    const fs::path work = tarvo::bench::BenchWorkFolder("startup");
    const fs::path full = work / "full";
    const fs::path config = work / "config";
    int emptyRuns = 0;
    // A fresh empty folder: the shipped program only.
    auto freshEmpty = [&] {
        const fs::path folder = work / ("empty" + std::to_string(emptyRuns++));
        WriteProgram(folder, *tarvo::ReadFileBytes(fs::path(TARVO_SOURCE_DIR) / "plugin.ini"));
        return folder;
    };
    int rc = 0;
    try {
        WriteFullFolder(full);
        const Expect emptyExpect{int(DemoSections().size()), 0, 0, 0};
        const Expect fullExpect{kSections, std::size_t(kHistoryAccounts) * 2,
                                std::size_t(kCachedAccounts),
                                std::size_t(kAccountTabs + kFavoritesTabs)};

        // The first window of the process, out of the figures.
        const double cold = TimedStart(freshEmpty(), emptyExpect).Total();
        TimedStart(full, fullExpect);
        std::vector<double> emptyTotal, emptyConstruct, emptyShow, emptyState;
        std::vector<double> fullTotal, fullConstruct, fullShow, fullState;
        for (int run = 0; run < kRuns; ++run) {
            const StartRun e = TimedStart(freshEmpty(), emptyExpect);
            emptyTotal.push_back(e.Total());
            emptyConstruct.push_back(e.construct);
            emptyShow.push_back(e.show);
            const StartRun f = TimedStart(full, fullExpect);
            fullTotal.push_back(f.Total());
            fullConstruct.push_back(f.construct);
            fullShow.push_back(f.show);
            emptyState.push_back(TimedStateLoad(freshEmpty(), config));
            fullState.push_back(TimedStateLoad(full, config));
        }
        if (!prompts.asked.empty())
            throw std::runtime_error("the start asked: " + prompts.asked.front().toStdString());

        const double e = Median(emptyTotal);
        const double f = Median(fullTotal);
        std::printf(
            "start-up: %d sections, %d history accounts, %d history menu files, album list cache "
            "of %d accounts, tab session of %d tabs; against an empty folder\n",
            kSections, kHistoryAccounts, kSections, kCachedAccounts, kAccountTabs + kFavoritesTabs);
        std::printf(
            "  idle window    full %.3f s   empty %.3f s   ratio full/empty %.2f   "
            "(goals <= 1.50 and full < 0.300 s)\n",
            f, e, f / e);
        std::printf(
            "  parts (full)   state loads alone %.3f s, window construction %.3f s (loads "
            "inside), first show until idle %.3f s\n",
            Median(fullState), Median(fullConstruct), Median(fullShow));
        std::printf(
            "  parts (empty)  state loads alone %.3f s, window construction %.3f s (loads "
            "inside), first show until idle %.3f s\n",
            Median(emptyState), Median(emptyConstruct), Median(emptyShow));
        std::printf("  first window of the process (empty folder, out of the figures) %.3f s\n",
                    cold);
    } catch (const std::exception& ex) {
        std::cerr << "startup bench: " << ex.what() << "\n";
        rc = 1;
    }
    tarvo::SetUiPrompts(nullptr);
    std::error_code ec;
    fs::remove_all(work, ec);
    return rc;
}
