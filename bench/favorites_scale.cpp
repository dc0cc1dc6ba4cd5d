// The favorites manager at scale: importing a large "favlist.data" and opening the manager on
// what it left, through the real windows, offscreen, each in a fresh process of its own.
//
// Set-up, in a temporary folder: a start folder (the shipped "plugin.ini" and "res") whose
// thumbnail cache holds one folder per account with "info.dat" and a "0.jpg" (every tenth also a
// "user.jpg"): 120 x 120 entry pictures drawn from the demo site's thumbnails and encoded as the
// store encodes them (a pool of 200 pictures, each file written on its own), and a "favlist.data"
// of F folders of E entries, every entry another account.
// Each case (200 x 500 = 100,000 entries, then 20 x 500 = 10,000) runs two child processes:
//   import: the main window made on the start folder and idle; then "匯入我的最愛(&P)" → "Data檔"
//           (answered yes, the folder of the file), until the window is idle again: its time, the
//           longest stall of the event loop (a 5 ms timer), and the peak resident size (VmHWM of
//           the whole process, and over the idle window); then the orderly exit, which writes
//           the folders and the tab session;
//   open:   a fresh main window on that start folder (the F restored tabs, empty), idle; then
//           "管理我的最愛" (SpeedButton6) until idle: the first use (every folder loaded) and the
//           pages made and painted; then the shown page scrolled to its last entry: time, stall
//           and peak as above.
// Goals: 100,000 entries: import at most 1 GB peak and 30 s; the opening at most 500 MB and no
// stall over 200 ms. 10,000 entries: at most 150 MB peak.
//   tarvo_bench_favorites_scale [folders entries]   runs one case of that size instead

#include <malloc.h>

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QTabWidget>
#include <QToolButton>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/AppState.h"
#include "app/ui/MainForm.h"
#include "base/FileIO.h"
#include "bench/BenchGui.h"
#include "bench/BenchUtil.h"
#include "favorites/ui/ThumbForm.h"
#include "image/EntryPicture.h"
#include "image/Jpeg.h"
#include "tools/demo-site/DemoSite.h"
#include "ui/Prompts.h"
#include "ui/QtText.h"

namespace fs = std::filesystem;
using tarvo::bench::Clock;
using tarvo::bench::ResetPeakResident;
using tarvo::bench::Seconds;
using tarvo::bench::StatusKb;

namespace {

constexpr const char* kChildFlag = "--child";
constexpr const char* kThumbAccount = "gen-4-50";  // 200 albums: the pool of thumbnails
constexpr int kStoreQuality = 90;                  // as the store encodes its pictures

std::string AccountName(int a) {
    return "fav" + std::to_string(a);
}
std::string FolderName(int f) {
    return "Folder " + std::to_string(f);
}

// ---- set-up ----------------------------------------------------------------------------------

void WriteProgram(const fs::path& folder) {
    fs::create_directories(folder / "res");
    fs::copy(fs::path(TARVO_SOURCE_DIR) / "res", folder / "res", fs::copy_options::recursive);
    tarvo::WriteFileAtomic(folder / "plugin.ini",
                           *tarvo::ReadFileBytes(fs::path(TARVO_SOURCE_DIR) / "plugin.ini"));
}

// Entry pictures as the store writes them, one for each album thumbnail of the demo account.
std::vector<std::string> PicturePool() {
    std::vector<std::string> pool;
    for (const auto& album : tarvo::demo::DemoSite::Albums(kThumbAccount)) {
        const std::string thumbnail =
            tarvo::demo::DemoSite::ThumbnailBytes(kThumbAccount, album.number);
        auto jpeg = tarvo::EncodeJpeg(tarvo::DrawEntryPictureFromBytes(thumbnail), kStoreQuality);
        if (!jpeg)
            throw std::runtime_error("a thumbnail of the demo site cannot be encoded");
        pool.push_back(std::move(*jpeg));
    }
    if (pool.empty())
        throw std::runtime_error("the demo account has no albums");
    return pool;
}

// Plain writes: the set-up of 100,000 folders is no test of the program's own file writing.
void Put(const fs::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + file.string());
}

struct Setup {
    fs::path start;   // program and start folder
    fs::path source;  // the folder of "favlist.data"
    int folders = 0;
    int entries = 0;
    std::uintmax_t cacheBytes = 0;  // the pictures of the cache on disk
};

Setup WriteSetup(const fs::path& work, int folders, int entries,
                 const std::vector<std::string>& pool) {
    Setup s{work / "start", work / "source", folders, entries, 0};
    WriteProgram(s.start);
    const fs::path cache = s.start / "data" / "thumbCache";
    fs::create_directories(cache);
    fs::create_directories(s.start / "data" / "favorites");
    fs::create_directories(s.source);
    const int accounts = folders * entries;
    for (int a = 0; a < accounts; ++a) {
        const fs::path folder = cache / AccountName(a);
        fs::create_directory(folder);
        const std::string& picture = pool[std::size_t(a) % pool.size()];
        Put(folder / "info.dat", "1\r\nalbum\r\n");
        Put(folder / "0.jpg", picture);
        s.cacheBytes += picture.size();
        if (a % 10 == 0) {
            const std::string& cover = pool[std::size_t(a / 10 + 7) % pool.size()];
            Put(folder / "user.jpg", cover);
            s.cacheBytes += cover.size();
        }
    }
    std::string data;
    data.reserve(std::size_t(accounts) * 32);
    for (int f = 0; f < folders; ++f) {
        data += "[" + FolderName(f) + "]\r\n";
        for (int e = 0; e < entries; ++e) {
            const std::string account = AccountName(f * entries + e);
            data += "/" + account + ";;" + account + " album\r\n";
        }
    }
    Put(s.source / "favlist.data", data);
    return s;
}

// ---- the child -------------------------------------------------------------------------------

// The import's two questions answered: yes, and the folder of the file. Anything else asked is
// recorded (and is a fault).
class ImportPrompts final : public tarvo::Prompts {
  public:
    explicit ImportPrompts(QString folder) : folder_(std::move(folder)) {}
    void Message(QWidget*, const QString&, const QString& text) override { asked.push_back(text); }
    bool Ask(QWidget*, const QString&, const QString&) override { return true; }
    Answer AskOrCancel(QWidget*, const QString&, const QString&) override { return Answer::Yes; }
    void Error(QWidget*, const QString& text) override { asked.push_back(text); }
    std::optional<QString> ChooseFolder(QWidget*, const QString&, const QString&) override {
        return folder_;
    }
    bool OpenExternal(const QUrl&) override {
        asked.push_back(QStringLiteral("open"));
        return true;
    }
    std::optional<QString> InputPassword(QWidget*, const QString& caption,
                                         const QString&) override {
        asked.push_back(caption);
        return std::nullopt;
    }
    std::optional<QString> OpenFile(QWidget*, const QString& filter) override {
        asked.push_back(filter);
        return std::nullopt;
    }
    std::optional<QString> InputText(QWidget*, const QString& caption, const QString&,
                                     const QString&) override {
        asked.push_back(caption);
        return std::nullopt;
    }
    std::vector<QString> asked;

  private:
    QString folder_;
};

struct Figures {
    double seconds = 0;  // the command until the window is idle again
    double stall = 0;    // the longest gap of the event loop meanwhile
    double extra = 0;    // import: the exit's save; open: scrolling the shown page to its end
    double extraStall = 0;
    double peakMb = 0;  // VmHWM of the process
    double idleMb = 0;  // VmRSS of the idle window before the command
    double heldMb = 0;  // what the pictures of all tabs hold at the end
    double read = 0;    // pictures that hold their JPEG bytes at the end (covers read, shown)
};

// What the tabs' pictures hold, and how many of them hold their bytes (a cover not yet shown
// holds its account's name alone).
void CountHeld(const tarvo::AppState& state, Figures& m) {
    std::size_t bytes = 0;
    for (const auto& tab : state.Thumbs().Tabs()) {
        for (const auto& picture : tab.pictures) {
            const std::size_t held = picture.HeldBytes();
            bytes += held;
            if (held > 512)
                m.read += 1;
        }
    }
    m.heldMb = bytes / 1048576.0;
}

template <typename T>
T* Find(QWidget& window, const char* name) {
    T* found = window.findChild<T*>(QString::fromLatin1(name));
    if (found == nullptr)
        throw std::runtime_error(std::string("no control ") + name);
    return found;
}

void CheckTabs(const tarvo::AppState& state, const Setup& s) {
    const auto& tabs = state.Thumbs().Tabs();
    if (tabs.size() != std::size_t(s.folders))
        throw std::runtime_error("the manager holds " + std::to_string(tabs.size()) + " tabs");
    for (const auto& tab : tabs) {
        if (tab.entries.size() != std::size_t(s.entries) ||
            tab.pictures.size() != std::size_t(s.entries))
            throw std::runtime_error("the tab " + tab.name + " holds " +
                                     std::to_string(tab.entries.size()) + " entries");
    }
}

Figures RunChild(const std::string& mode, const Setup& s) {
    ImportPrompts prompts(tarvo::PathToQString(s.source));
    tarvo::SetUiPrompts(&prompts);
    Figures m;
    TTarvoForm form(tarvo::AppFolders{s.start, s.start});
    form.SetProcessEnd([] {}, [] {});
    form.show();
    tarvo::bench::ProcessUntilIdle();
    malloc_trim(0);
    m.idleMb = StatusKb("VmRSS") / 1024.0;
    if (!ResetPeakResident())
        throw std::runtime_error("the peak resident size cannot be reset");
    tarvo::bench::Heartbeat heartbeat;
    if (mode == "import") {
        if (!form.State().Thumbs().Empty())
            throw std::runtime_error("the start folder is not fresh");
        QAction* import = Find<QAction>(form, "NImportData");
        heartbeat.Start();
        const auto start = Clock::now();
        import->trigger();
        tarvo::bench::ProcessUntilIdle();
        m.seconds = Seconds(start);
        m.stall = heartbeat.Stop();
        CheckTabs(form.State(), s);
        m.peakMb = StatusKb("VmHWM") / 1024.0;
        CountHeld(form.State(), m);
        heartbeat.Start();
        const auto exit = Clock::now();
        if (!form.RequestClose())
            throw std::runtime_error("the window refused to close");
        m.extra = Seconds(exit);
        m.extraStall = heartbeat.Stop();
        for (int f = 0; f < s.folders; ++f) {
            if (!fs::exists(s.start / "data" / "favorites" / FolderName(f) / "info.dat"))
                throw std::runtime_error("the exit did not write " + FolderName(f));
        }
    } else {
        if (form.State().Thumbs().Size() != std::size_t(s.folders))
            throw std::runtime_error("the session did not restore the imported tabs");
        auto* button = Find<QToolButton>(form, "SpeedButton6");
        heartbeat.Start();
        const auto start = Clock::now();
        button->click();
        tarvo::bench::ProcessUntilIdle();
        m.seconds = Seconds(start);
        m.stall = heartbeat.Stop();
        CheckTabs(form.State(), s);
        QWidget& manager = form.ThumbListForm();
        auto* pages = Find<QTabWidget>(manager, "PageControl1");
        auto* list = qobject_cast<QAbstractItemView*>(pages->currentWidget());
        if (!manager.isVisible() || pages->count() != s.folders || list == nullptr ||
            list->model()->rowCount() != s.entries)
            throw std::runtime_error("the manager does not show the tabs");
        heartbeat.Start();
        const auto scroll = Clock::now();
        list->scrollToBottom();
        tarvo::bench::ProcessUntilIdle();
        m.extra = Seconds(scroll);
        m.extraStall = heartbeat.Stop();
        m.peakMb = StatusKb("VmHWM") / 1024.0;
        CountHeld(form.State(), m);
    }
    if (!prompts.asked.empty())
        throw std::runtime_error("asked: " + prompts.asked.front().toStdString());
    return m;
}

int Child(int argc, char** argv) {
    if (argc < 7)
        return 2;
    Setup s{argv[3], argv[4], std::stoi(argv[5]), std::stoi(argv[6]), 0};
    try {
        const Figures m = RunChild(argv[2], s);
        std::printf("%.6f %.6f %.6f %.6f %.3f %.3f %.3f %.0f\n", m.seconds, m.stall, m.extra,
                    m.extraStall, m.peakMb, m.idleMb, m.heldMb, m.read);
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "favorites scale bench (" << argv[2] << "): " << e.what() << "\n";
        return 1;
    }
}

// ---- the parent ------------------------------------------------------------------------------

Figures RunInChild(const char* self, const std::string& mode, const Setup& s) {
    const std::string command = tarvo::bench::ShellQuote(self) + " " + kChildFlag + " " + mode +
                                " " + tarvo::bench::ShellQuote(s.start.string()) + " " +
                                tarvo::bench::ShellQuote(s.source.string()) + " " +
                                std::to_string(s.folders) + " " + std::to_string(s.entries);
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        throw std::runtime_error("cannot start the child");
    Figures m;
    const int read = std::fscanf(pipe, "%lf %lf %lf %lf %lf %lf %lf %lf", &m.seconds, &m.stall,
                                 &m.extra, &m.extraStall, &m.peakMb, &m.idleMb, &m.heldMb, &m.read);
    const int rc = pclose(pipe);
    if (read != 8 || rc != 0)
        throw std::runtime_error("the " + mode + " child failed");
    return m;
}

const char* Verdict(bool met) {
    return met ? "met" : "NOT MET";
}

// A goal of 0 is none.
struct Goals {
    double importMb = 0, importSeconds = 0, openMb = 0, stall = 0;
    double eitherMb = 0;  // the import's peak and the opening's alike
};

void RunCase(const char* self, const fs::path& work, int folders, int entries,
             const std::vector<std::string>& pool, const Goals& goals) {
    const auto made = Clock::now();
    const Setup s = WriteSetup(work, folders, entries, pool);
    const double setup = Seconds(made);
    const Figures imp = RunInChild(self, "import", s);
    const Figures open = RunInChild(self, "open", s);
    const int all = folders * entries;
    std::printf(
        "favorites: %d folders x %d entries = %d entries, each another account with a cached "
        "picture (%.1f MB of pictures on disk; set-up %.1f s)\n",
        folders, entries, all, s.cacheBytes / 1048576.0, setup);
    std::printf(
        "  import   %.2f s, longest stall %.3f s, peak %.0f MB (%.0f MB over the idle window of "
        "%.0f MB); pictures held %.1f MB (%.0f of them read); the exit's save %.2f s\n",
        imp.seconds, imp.stall, imp.peakMb, imp.peakMb - imp.idleMb, imp.idleMb, imp.heldMb,
        imp.read, imp.extra);
    std::printf(
        "  open     %.3f s, longest stall %.3f s, peak %.0f MB (%.0f MB over the idle window of "
        "%.0f MB); scrolling the shown page to its end %.3f s, stall %.3f s; pictures held "
        "%.1f MB (%.0f of them read)\n",
        open.seconds, open.stall, open.peakMb, open.peakMb - open.idleMb, open.idleMb, open.extra,
        open.extraStall, open.heldMb, open.read);
    if (goals.importMb > 0)
        std::printf("  goals    import <= %.0f MB: %s; import <= %.0f s: %s\n", goals.importMb,
                    Verdict(imp.peakMb <= goals.importMb), goals.importSeconds,
                    Verdict(imp.seconds <= goals.importSeconds));
    if (goals.openMb > 0)
        std::printf("  goals    open <= %.0f MB: %s; no stall over %.0f ms (open and scroll): %s\n",
                    goals.openMb, Verdict(open.peakMb <= goals.openMb), goals.stall * 1000,
                    Verdict(std::max(open.stall, open.extraStall) <= goals.stall));
    if (goals.eitherMb > 0)
        std::printf("  goal     import and open <= %.0f MB peak: %s\n", goals.eitherMb,
                    Verdict(std::max(imp.peakMb, open.peakMb) <= goals.eitherMb));
}

}  // namespace

int main(int argc, char** argv) {
    tarvo::bench::WindowBenchApp bench(argc, argv);
    if (argc > 1 && std::string(argv[1]) == kChildFlag)
        return Child(argc, argv);
    const fs::path work = tarvo::bench::BenchWorkFolder("favorites-scale");
    int rc = 0;
    try {
        const auto pool = PicturePool();
        if (argc > 2) {
            RunCase(argv[0], work / "custom", std::stoi(argv[1]), std::stoi(argv[2]), pool, {});
        } else {
            RunCase(argv[0], work / "large", 200, 500, pool, {1024, 30, 500, 0.200, 0});
            fs::remove_all(work / "large");
            RunCase(argv[0], work / "small", 20, 500, pool, {0, 0, 0, 0, 150});
        }
    } catch (const std::exception& e) {
        std::cerr << "favorites scale bench: " << e.what() << "\n";
        rc = 1;
    }
    std::error_code ec;
    fs::remove_all(work, ec);
    return rc;
}
