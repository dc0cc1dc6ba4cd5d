// Draws the main window as a new user sees it in the first minutes: the demo account typed, its
// albums read, one album downloading slowly enough to be seen running. The window is grabbed to a
// PNG file; nothing outside a temporary folder is written.
//   tarvo-screenshot <picture.png>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QThread>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "app/ui/MainForm.h"
#include "plugin/Placeholders.h"
#include "tools/demo-site/DemoSite.h"
#include "tools/screenshot/Shot.h"
#include "ui/Prompts.h"
#include "ui/QtText.h"

namespace fs = std::filesystem;

namespace {

void WriteAll(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary);
    out << bytes;
}

// Runs the event loop until the condition holds; false when it did not within the limit.
bool RunUntil(const std::function<bool()>& done, int limitMs) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > limitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

template <typename T>
T* Control(TTarvoForm& form, const char* name) {
    T* w = form.findChild<T*>(QString::fromLatin1(name));
    if (w == nullptr) {
        std::fprintf(stderr, "no control %s\n", name);
        std::exit(2);
    }
    return w;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <picture.png>\n", argv[0]);
        return 2;
    }
    tarvo::shot::PrepareProcess();
    QApplication app(argc, argv);
    const auto qtTexts = tarvo::shot::SetUpApplication();
    const QString output = tarvo::shot::OutputFile(argv[1]);

    tarvo::demo::DemoSite site;
    if (!site.Start(0)) {
        std::fprintf(stderr, "the demo site did not start\n");
        return 1;
    }
    QTemporaryDir scratch;
    const fs::path root = tarvo::QStringToPath(scratch.path());
    const fs::path source(TARVO_SOURCE_DIR);
    const fs::path program = root / "program", start = root / "start", save = root / "save";
    for (const fs::path& p : {program, start, save})
        fs::create_directories(p);
    WriteAll(program / "plugin.ini",
             tarvo::demo::DemoPluginIni(source / "plugin.ini", site.BaseUrl()));
    tarvo::shot::CopyRunTimeFiles(source, program);
    WriteAll(program / "Tarvo.ini", "[MAIN]\r\nfile_save_to=" + save.string() + "\r\n");

    tarvo::shot::SilentPrompts prompts;
    tarvo::SetUiPrompts(&prompts);
    int status = 0;
    {
        TTarvoForm form(tarvo::AppFolders{program, start});
        form.SetProcessEnd([] {}, [] {});
        form.SetPopupNoticePresenter([](const QString&) {});
        form.move(0, 0);
        form.show();

        // The first step: the demo account, then "讀取相簿列表".
        Control<QLineEdit>(form, "Edit1")->setText(QStringLiteral("demo"));
        Control<QToolButton>(form, "SpeedButton4")->click();
        auto* albums = Control<QTreeView>(form, "ListView1");
        if (!RunUntil([&] { return albums->model()->rowCount() >= 8; }, 60000)) {
            std::fprintf(stderr, "the demo account's albums were not listed\n");
            return 1;
        }
        // The big album, downloaded under a speed limit so it is still running when drawn.
        albums->setCurrentIndex(albums->model()->index(albums->model()->rowCount() - 1, 0));
        Control<QLineEdit>(form, "EditLimitSpeed")->setText(QStringLiteral("12"));
        Control<QToolButton>(form, "SpeedButton1")->click();
        auto* threads = Control<QTreeWidget>(form, "ListViewThreadList");
        auto* preview = Control<QLabel>(form, "Image2");
        const bool running = RunUntil(
            [&] {
                return form.State().Downloading() && threads->topLevelItemCount() > 0 &&
                       preview->pixmap().cacheKey() != 0 && !preview->pixmap().isNull() &&
                       threads->topLevelItem(0)->text(0).contains(QStringLiteral("KB"));
            },
            60000);
        if (!running) {
            std::fprintf(stderr, "the download did not get under way\n");
            status = 1;
        } else {
            // A moment more, so that both threads have pictures to show.
            QElapsedTimer settle;
            settle.start();
            RunUntil([&] { return settle.elapsed() > 1500; }, 5000);
            status = tarvo::shot::SaveGrab(form, output);
        }
        Control<QToolButton>(form, "SpeedButton3")->click();
        if (!RunUntil([&] { return !form.State().Downloading(); }, 60000)) {
            std::fprintf(stderr, "the download did not stop\n");
            return 1;
        }
    }
    tarvo::SetUiPrompts(nullptr);
    return status;
}
