// The first use of the favorites manager against decoding the same JPEG files with libjpeg alone.
//
// Set-up, in a temporary folder, written by the store itself: 20 accounts of 50 cached pictures
// (120 x 120, every other account with a custom cover "user.jpg"), 20 favorites folders of 50
// entries each naming those accounts, a tab session of the 40 tabs and a "Tarvo.ini" with
// ThumbListAutoStart on.
// Prints:
//   first use: the real window path, offscreen: the main window made on that start folder (its
//            manager restores the 40 empty tabs), then the press of "管理我的最愛" with an empty
//            account box, timed until it returns: the 40 pages made (at the manager's first
//            show), every account tab loaded from the cache,
//            every favorites tab from its folder with each entry's cover, the pages' icons made
//            and the favorites menu built; against reading and decoding the same files (every
//            numbered picture and every cover read, in the same order) with libjpeg-turbo alone,
//            one after the other, in this process;
//   splits:  the store's first use alone (files read and decoded into the tabs), the pictures
//            made into pixmaps alone, and the events the window handles right after the press
//            (its first paint), each timed apart.
// Each figure is the median of several runs made in this one go, Tarvo and libjpeg in turn.

#include <cstddef>
#include <cstdio>

// libjpeg's header needs size_t and FILE declared first.
#include <jpeglib.h>

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QAbstractItemView>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QStandardPaths>
#include <QTabWidget>
#include <QToolButton>
#include <algorithm>
#include <csetjmp>
#include <filesystem>
#include <iostream>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/AppState.h"
#include "base/FileIO.h"
#include "app/ui/MainForm.h"
#include "ui/Prompts.h"
#include "bench/BenchGui.h"
#include "bench/BenchUtil.h"
#include "favorites/FavoritesStore.h"
#include "favorites/ThumbTabs.h"
#include "image/Jpeg.h"

namespace fs = std::filesystem;
using tarvo::bench::Clock;
using tarvo::bench::Median;
using tarvo::bench::Seconds;

namespace {

constexpr int kAccounts = 20;
constexpr int kFolders = 20;
constexpr int kPerTab = 50;
constexpr int kRuns = 7;
constexpr int kSide = tarvo::kThumbPictureSide;

std::string AccountName(int a) {
    char name[16];
    std::snprintf(name, sizeof name, "acc%02d", a);
    return name;
}

std::string FolderName(int f) {
    char name[16];
    std::snprintf(name, sizeof name, "fav%02d", f);
    return name;
}

// The account of entry i of folder f: every folder names every account, two or three times.
int EntryAccount(int f, int i) {
    return (f + i) % kAccounts;
}

// A picture as a thumbnail might look: a gradient of its own hue with some grain.
tarvo::DecodedImage MakePicture(int seed) {
    tarvo::DecodedImage image;
    image.width = image.height = image.sourceWidth = image.sourceHeight = kSide;
    image.pixels.resize(std::size_t(kSide) * kSide * 3);
    std::mt19937 noise(static_cast<unsigned>(seed));
    std::uniform_int_distribution<int> grain(-16, 16);
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            std::uint8_t* p = &image.pixels[(std::size_t(y) * kSide + x) * 3];
            const int base[3] = {(x * 2 + seed * 37) % 256, (y * 2 + seed * 53) % 256,
                                 ((x + y) + seed * 11) % 256};
            for (int c = 0; c < 3; ++c)
                p[c] = static_cast<std::uint8_t>(std::clamp(base[c] + grain(noise), 0, 255));
        }
    }
    return image;
}

struct Folders {
    fs::path program, start;
    fs::path Data() const { return start / "data"; }
};

// Writes the cache, the favorites folders, the session and the settings. Returns the files the
// first use decodes, in its order: the account tabs' numbered pictures, then every favorites
// entry's cover ("user.jpg" where the account has one, else "0.jpg").
std::vector<fs::path> SetUp(const Folders& folders) {
    fs::create_directories(folders.program / "res");
    fs::create_directories(folders.Data() / "thumbCache");
    fs::create_directories(folders.Data() / "favorites");
    fs::copy_file(fs::path(TARVO_SOURCE_DIR) / "plugin.ini", folders.program / "plugin.ini");
    fs::copy(fs::path(TARVO_SOURCE_DIR) / "res", folders.program / "res",
             fs::copy_options::recursive);
    tarvo::WriteFileAtomic(folders.program / "Tarvo.ini", "[MAIN]\r\nThumbListAutoStart=1\r\n");

    tarvo::FavoritesStore store(folders.Data(), folders.program / "res" / "favorites_empty.jpg");
    std::vector<tarvo::SessionTab> session;
    std::vector<fs::path> decoded;
    for (int a = 0; a < kAccounts; ++a) {
        tarvo::ThumbTabContent tab;
        tab.name = AccountName(a);
        for (int i = 0; i < kPerTab; ++i) {
            tab.pictures.push_back(MakePicture(a * kPerTab + i));
            tab.entries.push_back({"album " + std::to_string(i), "", i});
            decoded.push_back(folders.Data() / "thumbCache" / tab.name /
                              (std::to_string(i) + ".jpg"));
        }
        if (store.SaveThumbCache(tab, true) != tarvo::StoreSave::Written)
            throw std::runtime_error("the cache of " + tab.name + " was not written");
        if (a % 2 == 0 && !store.SetCustomCover(tab.name, 7))
            throw std::runtime_error("no cover for " + tab.name);
        session.push_back({tarvo::ThumbTabKind::Account, tab.name});
    }
    for (int f = 0; f < kFolders; ++f) {
        tarvo::ThumbTabContent tab;
        tab.kind = tarvo::ThumbTabKind::Favorites;
        tab.name = FolderName(f);
        for (int i = 0; i < kPerTab; ++i) {
            const int a = EntryAccount(f, i);
            tab.entries.push_back({"entry " + std::to_string(i), AccountName(a), -1});
            decoded.push_back(folders.Data() / "thumbCache" / AccountName(a) /
                              (a % 2 == 0 ? "user.jpg" : "0.jpg"));
        }
        if (store.SaveFavoritesFolder(tab, true) != tarvo::StoreSave::Written)
            throw std::runtime_error("the folder " + tab.name + " was not written");
        session.push_back({tarvo::ThumbTabKind::Favorites, tab.name});
    }
    store.SaveTabSession(session);
    return decoded;
}

// Every tab filled: 50 entries each, each entry with a picture of the tab's side.
void CheckFilled(const std::vector<tarvo::ThumbTabContent>& tabs) {
    if (tabs.size() != std::size_t(kAccounts + kFolders))
        throw std::runtime_error("the session gave " + std::to_string(tabs.size()) + " tabs");
    for (const auto& tab : tabs) {
        if (tab.entries.size() != std::size_t(kPerTab) ||
            tab.pictures.size() != std::size_t(kPerTab))
            throw std::runtime_error("the tab " + tab.name + " holds " +
                                     std::to_string(tab.entries.size()) + " entries");
        for (const auto& picture : tab.pictures) {
            const tarvo::DecodedImage shown = picture.Decode();
            if (shown.width != kSide || shown.height != kSide)
                throw std::runtime_error("a picture of " + tab.name + " is not 120 x 120");
        }
    }
}

struct WindowRun {
    double press = 0;   // the press of the button, until it returns
    double events = 0;  // the events handled right after it
};

// One whole first use through the windows, on a fresh main window.
WindowRun TimedFirstUse(const Folders& folders, tarvo::bench::SilentPrompts& prompts) {
    TTarvoForm form(tarvo::AppFolders{folders.program, folders.start});
    form.SetProcessEnd([] {}, [] {});
    form.show();
    QCoreApplication::processEvents();
    auto* button = form.findChild<QToolButton*>(QStringLiteral("SpeedButton6"));
    auto* memo = form.findChild<QPlainTextEdit*>(QStringLiteral("Memo1"));
    if (button == nullptr || memo == nullptr)
        throw std::runtime_error("no SpeedButton6 or Memo1 in the main window");
    const QString logBefore = memo->toPlainText();
    if (form.State().Thumbs().Size() != std::size_t(kAccounts + kFolders) ||
        form.State().Thumbs().FavoritesLoaded())
        throw std::runtime_error("the session was not restored as written");

    WindowRun run;
    auto start = Clock::now();
    button->click();
    run.press = Seconds(start);
    start = Clock::now();
    QCoreApplication::processEvents();
    run.events = Seconds(start);

    CheckFilled(form.State().Thumbs().Tabs());
    QWidget* manager = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName() == QStringLiteral("ThumbListForm"))
            manager = w;
    }
    auto* pages =
        manager ? manager->findChild<QTabWidget*>(QStringLiteral("PageControl1")) : nullptr;
    if (pages == nullptr || !manager->isVisible() || pages->count() != kAccounts + kFolders)
        throw std::runtime_error("the manager does not show the 40 tabs");
    for (int i = 0; i < pages->count(); ++i) {
        auto* list = qobject_cast<QAbstractItemView*>(pages->widget(i));
        if (list == nullptr || list->model()->rowCount() != kPerTab ||
            list->model()->index(kPerTab - 1, 0).data(Qt::DecorationRole).value<QIcon>().isNull())
            throw std::runtime_error("page " + std::to_string(i) + " lacks entries or icons");
    }
    if (memo->toPlainText() != logBefore || !prompts.asked.empty())
        throw std::runtime_error("the first use logged or asked something");
    return run;
}

// The store's first use alone, on the tabs the session gives.
double TimedStoreFirstUse(const Folders& folders) {
    tarvo::FavoritesStore store(folders.Data(), folders.program / "res" / "favorites_empty.jpg");
    tarvo::ThumbTabs tabs;
    for (const auto& t : store.RestoreTabSession()) {
        if (t.kind == tarvo::ThumbTabKind::Favorites)
            tabs.AddFavoritesTab(t.name);
        else
            tabs.AddAccountTab(t.name);
    }
    std::vector<tarvo::ThumbTabContent*> pointers;
    for (auto& t : tabs.Tabs())
        pointers.push_back(&t);
    const auto start = Clock::now();
    const auto messages = store.LoadAtFirstUse(pointers, true);
    const double seconds = Seconds(start);
    if (!messages.empty())
        throw std::runtime_error("the store reported: " + messages.front());
    CheckFilled(tabs.Tabs());
    return seconds;
}

// The pictures of every tab made into pixmaps as the pages' icons are (RGB888 converted once).
double TimedPixmaps(const std::vector<tarvo::DecodedImage>& pictures) {
    std::vector<QIcon> icons;
    icons.reserve(pictures.size());
    const auto start = Clock::now();
    for (const auto& p : pictures) {
        const QImage image(p.pixels.data(), p.width, p.height, p.width * 3, QImage::Format_RGB888);
        icons.emplace_back(QPixmap::fromImage(image.convertToFormat(QImage::Format_RGB32)));
    }
    const double seconds = Seconds(start);
    if (icons.back().isNull())
        throw std::runtime_error("no pixmap was made");
    return seconds;
}

// ---- the reference: libjpeg alone ----------------------------------------------------------

struct JpegError {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};

void JumpOnError(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1);
}

// Decodes a JPEG from memory into RGB rows of out; false when libjpeg gives up.
bool LibjpegDecode(const std::string& bytes, std::vector<unsigned char>& out) {
    jpeg_decompress_struct cinfo{};
    JpegError err{};
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = JumpOnError;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.data()),
                 static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    const std::size_t row = std::size_t(cinfo.output_width) * cinfo.output_components;
    out.resize(row * cinfo.output_height);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW line = out.data() + row * cinfo.output_scanline;
        jpeg_read_scanlines(&cinfo, &line, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

// Every file read and decoded, one after the other.
double TimedLibjpeg(const std::vector<fs::path>& files) {
    std::vector<unsigned char> pixels;
    std::size_t bytes = 0;
    const auto start = Clock::now();
    for (const fs::path& file : files) {
        const auto data = tarvo::ReadFileBytes(file);
        if (!data || !LibjpegDecode(*data, pixels))
            throw std::runtime_error("libjpeg cannot decode " + file.string());
        bytes += pixels.size();
    }
    const double seconds = Seconds(start);
    if (bytes != files.size() * std::size_t(kSide) * kSide * 3)
        throw std::runtime_error("a picture is not 120 x 120");
    return seconds;
}

}  // namespace

int main(int argc, char** argv) {
    tarvo::bench::WindowBenchApp bench(argc, argv);
    tarvo::bench::SilentPrompts& prompts = bench.prompts;
    const fs::path work = tarvo::bench::BenchWorkFolder("first-use");
    const Folders folders{work / "program", work / "start"};
    int rc = 0;
    try {
        const std::vector<fs::path> files = SetUp(folders);
        std::uintmax_t fileBytes = 0;
        for (const fs::path& f : files)
            fileBytes += fs::file_size(f);

        // A first round of each, out of the figures.
        TimedFirstUse(folders, prompts);
        TimedLibjpeg(files);
        std::vector<double> press, events, reference, store, pixmaps;
        for (int run = 0; run < kRuns; ++run) {
            const WindowRun w = TimedFirstUse(folders, prompts);
            press.push_back(w.press);
            events.push_back(w.events);
            reference.push_back(TimedLibjpeg(files));
        }

        // The splits, apart from the window.
        std::vector<tarvo::DecodedImage> pictures;
        {
            tarvo::FavoritesStore s(folders.Data(),
                                    folders.program / "res" / "favorites_empty.jpg");
            for (const auto& t : s.RestoreTabSession()) {
                tarvo::ThumbTabContent tab;
                tab.kind = t.kind;
                tab.name = t.name;
                if (t.kind == tarvo::ThumbTabKind::Favorites)
                    s.LoadFavoritesFolder(tab);
                else
                    s.LoadThumbCache(tab);
                for (auto& p : tab.pictures)
                    pictures.push_back(p.Decode());
            }
        }
        for (int run = 0; run < kRuns; ++run) {
            store.push_back(TimedStoreFirstUse(folders));
            pixmaps.push_back(TimedPixmaps(pictures));
        }

        const double tarvo = Median(press);
        const double libjpeg = Median(reference);
        std::printf(
            "first use: %d account tabs of %d cached pictures, %d favorites tabs of %d entries, "
            "ThumbListAutoStart on; %zu JPEG files decoded (%.1f KB on average)\n",
            kAccounts, kPerTab, kFolders, kPerTab, files.size(),
            double(fileBytes) / double(files.size()) / 1024.0);
        std::printf(
            "  ready window   tarvo %.3f s   libjpeg %.3f s   ratio tarvo/libjpeg %.2f   "
            "(goal <= 1.50)\n",
            tarvo, libjpeg, tarvo / libjpeg);
        std::printf(
            "  splits         store's first use alone %.3f s, %zu pictures into pixmaps %.3f s, "
            "events after the press (first paint) %.3f s\n",
            Median(store), pictures.size(), Median(pixmaps), Median(events));
    } catch (const std::exception& e) {
        std::cerr << "first use bench: " << e.what() << "\n";
        rc = 1;
    }
    tarvo::SetUiPrompts(nullptr);
    std::error_code ec;
    fs::remove_all(work, ec);
    return rc;
}
