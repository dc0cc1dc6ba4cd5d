// Draws the section check window as a section author sees it: the demo section DemoBig5 against
// the saved first list page of the account "demo", with one key edited so that the report names
// a finding. The window is grabbed to a PNG file; nothing outside a temporary folder is written.
//   tarvo-screenshot-sitecheck <picture.png>

#include <QAction>
#include <QApplication>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <cstdio>
#include <filesystem>

#include "app/ui/MainForm.h"
#include "sitecheck/ui/SiteCheckForm.h"
#include "tools/screenshot/Shot.h"
#include "ui/Prompts.h"
#include "ui/QtText.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <picture.png>\n", argv[0]);
        return 2;
    }
    tarvo::shot::PrepareProcess();
    QApplication app(argc, argv);
    const auto qtTexts = tarvo::shot::SetUpApplication();
    const QString output = tarvo::shot::OutputFile(argv[1]);

    QTemporaryDir scratch;
    const fs::path root = tarvo::QStringToPath(scratch.path());
    const fs::path source(TARVO_SOURCE_DIR);
    const fs::path program = root / "program", start = root / "start";
    for (const fs::path& p : {program, start})
        fs::create_directories(p);
    fs::copy_file(source / "plugin.ini", program / "plugin.ini");
    tarvo::shot::CopyRunTimeFiles(source, program);

    // The saved page is the one file chosen.
    tarvo::shot::SilentPrompts prompts;
    prompts.fileAnswer = tarvo::PathToQString(source / "tools" / "site-check" / "examples" /
                                              "demo-big5-list-1.html");
    tarvo::SetUiPrompts(&prompts);
    int status = 0;
    {
        TTarvoForm form(tarvo::AppFolders{program, start});
        form.SetProcessEnd([] {}, [] {});
        form.SetAccountText("demo");
        form.findChild<QAction*>(QStringLiteral("NSiteCheck"))->trigger();
        TSiteCheckForm& window = form.SiteCheckForm();
        window.move(0, 0);
        window.resize(1180, 760);
        window.findChild<QPushButton*>(QStringLiteral("Button2"))->click();  // 開啟檔案...
        // re_pics without its group: the counts come out empty and the report says why.
        window.EditKey("re_pics", std::string("<span class=\"count\">\\d+</span>"));
        auto* findings = window.findChild<QTreeWidget*>(QStringLiteral("ListView1"));
        if (findings && findings->topLevelItemCount() > 0)
            findings->setCurrentItem(findings->topLevelItem(0));
        QCoreApplication::processEvents();
        status = tarvo::shot::SaveGrab(window, output);
    }
    tarvo::SetUiPrompts(nullptr);
    return status;
}
