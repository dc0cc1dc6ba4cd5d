// The section check window on a large page: how much the window adds to the check itself.
//
// A section of the list and picture keys against a saved page of 20000 album lines (each with
// an album number, a title and a picture address) and one line of 20000 album numbers side by
// side (about 1.7 MB, 80000 pieces of taken text). Timed, medians of 7 runs taken in turn:
//  - the core check alone (SectionWorkbench::Check: the readers over the page);
//  - the window reading the page file ("開啟檔案...": the check and every view filled: findings,
//    keys, the readers' rows, the page's lines with their marks laid out, the report, the
//    section's lines);
//  - a key edited in the window (the check again and every view anew).
// The ratios of the two window figures to the core check are printed (goal: at most 15).

#include <QApplication>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextDocument>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/AppFolders.h"
#include "app/ui/MainForm.h"
#include "bench/BenchGui.h"
#include "bench/SiteCheckPage.h"
#include "sitecheck/SectionEdit.h"
#include "sitecheck/ui/SiteCheckForm.h"
#include "ui/QtText.h"

namespace fs = std::filesystem;
using namespace tarvo;
using namespace tarvo::bench;

namespace {

void Write(const fs::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary);
    out << bytes;
}

// Lays out every block of the page view, as scrolling through it would.
void LayOutPage(TSiteCheckForm& window) {
    auto* memo = window.findChild<QPlainTextEdit*>(QStringLiteral("Memo1"));
    QTextDocument* doc = memo->document();
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
        (void)b.layout()->formats().size();
}

}  // namespace

int main(int argc, char** argv) {
    WindowBenchApp app(argc, argv);
    const fs::path root = BenchWorkFolder("site-check");
    const fs::path program = root / "program", start = root / "start";
    fs::create_directories(program);
    fs::create_directories(start);
    Write(program / "plugin.ini",
          "[MAIN]\r\nTYPE=big\r\n[big]\r\nEncode=big5\r\nre_book=book=(\\d+)\r\n"
          "re_title=title=(\\w+)\r\nLeft_str_imgDl=src=\r\nRight_str_imgDl=>\r\n"
          "Line_str_imgDl_delete_while=true\r\nImage_Url_filter=%null%\r\n");
    const std::string page = SiteCheckBenchPage();
    const fs::path pageFile = root / "page.html";
    Write(pageFile, page);

    std::vector<double> core, load, edit;
    {
        TTarvoForm form(AppFolders{program, start});
        form.SetProcessEnd([] {}, [] {});
        form.OpenSiteCheck();
        TSiteCheckForm& window = form.SiteCheckForm();
        ProcessUntilIdle();
        SectionWorkbench bench(program / "plugin.ini", "big");
        SectionCheckInput input;
        input.account = "someone";
        input.pageBytes = page;
        for (int run = 0; run < 7; ++run) {
            auto t = Clock::now();
            const SectionReport report = bench.Check(input);
            core.push_back(Seconds(t));

            t = Clock::now();
            window.LoadPageFile(PathToQString(pageFile));
            LayOutPage(window);
            ProcessUntilIdle();
            load.push_back(Seconds(t));

            t = Clock::now();
            window.EditKey("re_title",
                           run % 2 ? std::string("title=(\\w)") : std::string("title=(\\w+)x?"));
            LayOutPage(window);
            ProcessUntilIdle();
            edit.push_back(Seconds(t));
        }
        window.Button3Click();
    }
    std::error_code ec;
    fs::remove_all(root, ec);

    const double c = Median(core), l = Median(load), e = Median(edit);
    std::printf("site check window, a page of %zu bytes (20001 lines, 80000 marks)\n", page.size());
    std::printf("  core check alone     %8.3f s\n", c);
    std::printf("  window reads page    %8.3f s   ratio %.1f (goal at most 15)\n", l, l / c);
    std::printf("  window after an edit %8.3f s   ratio %.1f (goal at most 15)\n", e, e / c);
    if (!app.prompts.asked.empty())
        std::printf("  asked %zu times (a fault)\n", app.prompts.asked.size());
    return 0;
}
