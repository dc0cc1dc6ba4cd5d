// The site section workbench: the tarvo-site-check executable on the demo site's pages against
// what the program's readers read from the same site, its diagnoses of faulty sections, and its
// refusals of input it cannot check.

#include "sitecheck/SectionCheck.h"

#include "base/FileIO.h"
#include "plugin/Pattern.h"
#include "plugin/Placeholders.h"
#include "plugin/Plugin.h"
#include "base/TextDecoding.h"
#include "support/TempDir.h"
#include "tools/demo-site/DemoSite.h"
#include "web/AlbumInfoReader.h"
#include "web/AlbumListReader.h"
#include "web/RequestSetup.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace tarvo {
namespace {

namespace fs = std::filesystem;
using demo::DemoSite;

void WriteFile(const fs::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary);
    out << bytes;
}

std::string Quote(const std::string& arg) {
    std::string quoted = "'";
    for (char c : arg) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

struct ToolRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs the executable with the arguments, its output kept in the folder.
ToolRun RunTool(const fs::path& folder, const std::vector<std::string>& args) {
    std::string command = Quote(TARVO_SITE_CHECK);
    for (const std::string& arg : args)
        command += " " + Quote(arg);
    const fs::path out = folder / "tool.out";
    const fs::path err = folder / "tool.err";
    command += " >" + Quote(out.string()) + " 2>" + Quote(err.string());
    const int status = std::system(command.c_str());
    ToolRun run;
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = ReadFileBytes(out).value_or("");
    run.err = ReadFileBytes(err).value_or("");
    return run;
}

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// ---- the demo sections against the program's readers ---------------------------------------

class SectionCheckDemo : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        site_ = new DemoSite();
        ASSERT_TRUE(site_->Start(0));
        dir_ = new test::TempDir();
        WriteFile(IniPath(),
                  demo::DemoPluginIni(fs::path(TARVO_SOURCE_DIR) / "plugin.ini", site_->BaseUrl()));
    }
    static void TearDownTestSuite() {
        site_->Stop();
        delete site_;
        delete dir_;
    }

    static fs::path IniPath() { return dir_->path() / "plugin.ini"; }
    static const fs::path& Folder() { return dir_->path(); }
    static DemoSite& Site() { return *site_; }

    static inline DemoSite* site_ = nullptr;
    static inline test::TempDir* dir_ = nullptr;
};

const char* const kDemoSections[] = {"DemoBig5", "DemoUtf8", "DemoXuite", "DemoWretch"};

TEST_F(SectionCheckDemo, ListRowsAreTheRowsTheListReaderReads) {
    for (const char* section : kDemoSections) {
        SCOPED_TRACE(section);
        TPlugin registry(IniPath());
        registry.LoadSection(section);
        std::vector<AlbumEntry> expected;
        ReadAlbumList(registry, "demo", "", "", WebContext{},
                      [&](int page, std::vector<AlbumEntry> rows) {
                          if (page == 2)
                              expected = std::move(rows);
                      });
        // Page 2 holds three albums on one line.
        ASSERT_EQ(expected.size(), 3u);

        const ToolRun run = RunTool(
            Folder(), {IniPath().string(), section, "demo", "--page", "2", "--fetch", "list"});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_TRUE(Has(run.err, "fetched " + site_->BaseUrl())) << run.err;
        EXPECT_TRUE(Has(run.out, "3 album numbers, 3 titles (line up), 3 counts (line up)"))
            << run.out;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            const AlbumEntry& row = expected[i];
            const std::string line = "  " + std::to_string(i + 1) + ". title \"" +
                                     Big5ToUtf8(row.title) + "\", count \"" + row.pics +
                                     "\", number \"" + row.number + "\"\n";
            EXPECT_TRUE(Has(run.out, line)) << line << run.out;
        }
        // The three numbers stand on one line of the page, and the tool says so.
        const std::string picks = "\"" + expected[0].number + "\", \"" + expected[1].number +
                                  "\", \"" + expected[2].number + "\"\n";
        EXPECT_TRUE(Has(run.out, picks)) << run.out;
    }
}

TEST_F(SectionCheckDemo, AlbumInformationIsWhatTheAlbumReaderReads) {
    for (const char* section : kDemoSections) {
        SCOPED_TRACE(section);
        TPlugin registry(IniPath());
        registry.LoadSection(section);
        const AlbumInfo info = ReadAlbumInfo(registry, "demo", "5302", "", false, WebContext{});
        ASSERT_EQ(info.pageCount, 5);

        const ToolRun run = RunTool(
            Folder(), {IniPath().string(), section, "demo", "--album", "5302", "--fetch", "album"});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const std::string line = "  title \"" + Big5ToUtf8(info.title) + "\", picture pages 5\n";
        EXPECT_TRUE(Has(run.out, line)) << line << run.out;
    }
}

TEST_F(SectionCheckDemo, PictureAddressesAreThoseOfTheDemoAlbum) {
    for (const char* section : kDemoSections) {
        SCOPED_TRACE(section);
        const bool wretch = std::string(section) == "DemoWretch";
        const ToolRun run = RunTool(Folder(), {IniPath().string(), section, "demo", "--album",
                                               "5101", "--page", "2", "--fetch", "pictures"});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        std::size_t onPage = 0;
        for (const demo::DemoPicture& picture : DemoSite::Pictures("demo", "5101")) {
            if (picture.page != 2)
                continue;
            ++onPage;
            const std::string address =
                Site().BaseUrl() + (wretch ? picture.wretchPath : picture.path);
            const std::string line =
                " -> \"" + address + "\", title \"" + picture.titleUtf8 + "\"\n";
            EXPECT_TRUE(Has(run.out, line)) << line << run.out;
            EXPECT_EQ(Has(run.out, "full size (when asked for): \"" + Site().BaseUrl() +
                                       picture.fullSizePath + "\""),
                      wretch);
        }
        ASSERT_GT(onPage, 0u);
        EXPECT_TRUE(Has(run.out, "  " + std::to_string(onPage) + " addresses, " +
                                     std::to_string(onPage) + " titles"))
            << run.out;
    }
}

// A saved page gives the report the core makes of it, in both renderings.
TEST_F(SectionCheckDemo, SavedPageReportIsTheCoreReport) {
    SectionCheckInput input;
    input.pluginIni = IniPath();
    input.section = "DemoUtf8";
    input.account = "demo";
    input.album = "5101";
    const FetchedPage page = FetchSectionPage(input, SectionPage::Album, WebContext{});
    const fs::path saved = Folder() / "album.html";
    WriteFile(saved, page.bytes);
    input.pageBytes = page.bytes;
    input.pageSource = saved.string();
    const SectionReport report = CheckSection(input);
    ASSERT_EQ(report.pictures.pictures.size(), 10u);

    const std::vector<std::string> args = {
        IniPath().string(), "DemoUtf8", "demo", "--album", "5101", "--file", saved.string()};
    const ToolRun text = RunTool(Folder(), args);
    EXPECT_EQ(text.exitCode, 0);
    EXPECT_EQ(text.out, RenderSectionReportText(report));

    std::vector<std::string> jsonArgs = args;
    jsonArgs.push_back("--json");
    const ToolRun json = RunTool(Folder(), jsonArgs);
    EXPECT_EQ(json.exitCode, 0);
    EXPECT_EQ(json.out, RenderSectionReportJson(report));
}

// The saved pages of the README's example, read with the shipped sections, still give what the
// demo site shows.
TEST(SectionCheck, SavedExamplePagesGiveTheDemoAlbums) {
    const fs::path source(TARVO_SOURCE_DIR);
    SectionCheckInput input;
    input.pluginIni = source / "plugin.ini";
    input.section = "DemoBig5";
    input.account = "demo";
    input.pageBytes =
        ReadFileBytes(source / "tools/site-check/examples/demo-big5-list-1.html").value_or("");
    const SectionReport list = CheckSection(input);
    const std::vector<demo::DemoAlbum> albums = DemoSite::Albums("demo", 1);
    ASSERT_EQ(list.list.rows.size(), albums.size());
    for (std::size_t i = 0; i < albums.size(); ++i) {
        EXPECT_EQ(list.list.rows[i].number, albums[i].number);
        EXPECT_EQ(list.list.rows[i].title, Big5(albums[i].titleUtf8));
        EXPECT_EQ(list.list.rows[i].pics, std::to_string(albums[i].pictures));
    }
    EXPECT_EQ(list.pageCount.count, DemoSite::ListPages("demo"));
    EXPECT_FALSE(list.HasErrors());

    input.section = "DemoUtf8";
    input.album = "5101";
    input.pageBytes =
        ReadFileBytes(source / "tools/site-check/examples/demo-utf8-album-5101.html").value_or("");
    const SectionReport album = CheckSection(input);
    const demo::DemoAlbum expected = DemoSite::Album("demo", "5101");
    EXPECT_EQ(album.info.title, Big5(expected.titleUtf8));
    EXPECT_EQ(album.info.pageCount, expected.pages);
    std::vector<std::string> addresses;
    for (const demo::DemoPicture& picture : DemoSite::Pictures("demo", "5101")) {
        if (picture.page == 1)
            addresses.push_back("http://127.0.0.1:8642" + picture.path);
    }
    std::vector<std::string> found;
    for (const PictureCheck& picture : album.pictures.pictures)
        found.push_back(picture.address);
    EXPECT_EQ(found, addresses);
}

// ---- diagnoses -------------------------------------------------------------------------------

TEST(SectionCheck, DiagnosesMisspelledKeysBadPatternsAndPatternsWithoutSubExpression) {
    test::TempDir dir;
    const std::string ini =
        "[MAIN]\r\nTYPE=Faulty\r\n"
        "[Faulty]\r\n"
        "Url=http://127.0.0.1:1/%id%/\r\n"
        "Encode=big5\r\n"
        "re_page_sub=<a href=\"/album/(\\w+\">\r\n"
        "re_tilte=<span>(.+?)</span>\r\n"
        "re_pics=<i>\\d+</i>\r\n"
        "Cookie_method=GET\r\n";
    WriteFile(dir / "plugin.ini", ini);
    const std::string page = "<span>Sea</span>\r\n<i>12</i> <i>7</i>\r\n";
    WriteFile(dir / "page.html", page);

    SectionCheckInput input;
    input.pluginIni = dir / "plugin.ini";
    input.section = "Faulty";
    input.account = "acc";
    input.pageBytes = page;
    const SectionReport report = CheckSection(input);

    // The misspelled key: named with its line and the key it was meant to be; re_title itself
    // keeps its default.
    ASSERT_EQ(report.unknownKeys.size(), 1u);
    EXPECT_EQ(report.unknownKeys[0].name, "re_tilte");
    EXPECT_EQ(report.unknownKeys[0].line, 7u);
    EXPECT_EQ(report.unknownKeys[0].nearest, "re_title");
    for (const KeyCheck& key : report.keys) {
        if (key.name == "re_title") {
            EXPECT_TRUE(key.isDefault);
            EXPECT_EQ(key.asRead, "@null@");
        }
        if (key.name == "Url") {
            EXPECT_EQ(key.expanded, "http://127.0.0.1:1/acc/");
        }
    }

    const auto pattern = [&](const std::string& key) {
        for (const PatternCheck& p : report.patterns) {
            if (p.key == key)
                return p;
        }
        ADD_FAILURE() << key;
        return PatternCheck{};
    };
    // The pattern that does not compile: PCRE2's reason and offset (the missing ")" at the end).
    const PatternCheck pageSub = pattern("re_page_sub");
    EXPECT_FALSE(pageSub.compiles);
    EXPECT_EQ(pageSub.errorOffset, std::string("<a href=\"/album/(\\w+\">").size());
    EXPECT_TRUE(Has(pageSub.error, "missing closing parenthesis")) << pageSub.error;
    // The album information reader stops on it, as in the program; the list reader goes on.
    EXPECT_FALSE(report.info.error.empty());
    EXPECT_TRUE(report.list.error.empty());

    // The pattern without a sub-expression: each match gives the empty text, here two on line 2.
    const PatternCheck pics = pattern("re_pics");
    EXPECT_TRUE(pics.compiles);
    EXPECT_EQ(pics.captures, 0);
    ASSERT_EQ(pics.lines.size(), 1u);
    EXPECT_EQ(pics.lines[0].line, 2u);
    EXPECT_EQ(pics.lines[0].picks, (std::vector<std::string>{"", ""}));

    const auto finding = [&](const std::string& key, Finding::Level level) {
        for (const Finding& f : report.findings) {
            if (f.key == key && f.level == level)
                return f.text;
        }
        return std::string();
    };
    EXPECT_TRUE(Has(finding("re_tilte", Finding::Level::Warning), "did you mean re_title?"));
    EXPECT_TRUE(Has(finding("re_page_sub", Finding::Level::Error), "does not compile"));
    EXPECT_TRUE(Has(finding("re_pics", Finding::Level::Warning), "no sub-expression"));
    EXPECT_TRUE(Has(finding("Cookie_method", Finding::Level::Warning), "not a number"));
    EXPECT_TRUE(report.HasErrors());

    // The executable says the same and ends with the status for a report with errors.
    const ToolRun run = RunTool(dir.path(), {(dir / "plugin.ini").string(), "ini", "acc", "--file",
                                             (dir / "page.html").string()});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_TRUE(Has(run.out, "  line 7: re_tilte (nearest site key: re_title)\n")) << run.out;
    EXPECT_TRUE(Has(run.out,
                    "does not compile: pattern error at offset 22: missing closing "
                    "parenthesis"))
        << run.out;
    EXPECT_TRUE(Has(run.out,
                    "re_pics \"<i>\\\\d+</i>\": compiles, 0 sub-expressions\n"
                    "    line 2: \"\", \"\"\n"))
        << run.out;
}

TEST(SectionCheck, RenderingsEscapeControlCharactersAndReplaceUndecodableBytes) {
    test::TempDir dir;
    WriteFile(dir / "plugin.ini", "[S]\nEncode=big5\nre_title=<b>(.+?)</b>\n");
    SectionCheckInput input;
    input.pluginIni = dir / "plugin.ini";
    input.section = "S";
    // A title with a control character and a lone Big5 lead byte, and a quote.
    input.pageBytes = std::string("<b>a\x01\"\xA4</b>\n");
    const SectionReport report = CheckSection(input);

    const std::string text = RenderSectionReportText(report);
    EXPECT_TRUE(Has(text, "    line 1: \"a\\x01\\\"\xEF\xBF\xBD\"\n")) << text;
    const std::string json = RenderSectionReportJson(report);
    EXPECT_TRUE(Has(json, "\"picks\":[\"a\\u0001\\\"\xEF\xBF\xBD\"]")) << json;
}

TEST(SectionCheck, LongLinesAreReadAsThePatternsSeeThem) {
    test::TempDir dir;
    WriteFile(dir / "plugin.ini", "[S]\nEncode=big5\nre_book=<a>(\\d+)</a>\n");
    SectionCheckInput input;
    input.pluginIni = dir / "plugin.ini";
    input.section = "S";
    // One album number inside the first megabyte of the line, one past it.
    input.pageBytes = "<a>1</a>" + std::string(Pattern::kMaxSubject, 'x') + "<a>2</a>\n";
    const SectionReport report = CheckSection(input);
    ASSERT_EQ(report.list.rows.size(), 1u);
    EXPECT_EQ(report.list.rows[0].number, "1");
}

TEST(SectionCheck, InputThatCannotBeCheckedIsRefused) {
    test::TempDir dir;
    WriteFile(dir / "plugin.ini", "[MAIN]\nTYPE=S\n[S]\nEncode=big5\n[Other]\n");
    WriteFile(dir / "page.html", "<p>text</p>\n");
    WriteFile(dir / "picture.jpg", std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00", 11));
    const std::string ini = (dir / "plugin.ini").string();
    const std::string page = (dir / "page.html").string();
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {{(dir / "none.ini").string(), "S", "acc", "--file", page}, "cannot read the plugin file"},
        {{ini, "Missing", "acc", "--file", page}, "no site section [Missing]"},
        {{ini, "MAIN", "acc", "--file", page}, "(site sections: S, Other)"},
        {{ini, "S", "acc", "--file", (dir / "picture.jpg").string()},
         "the page is not text: it holds a zero byte at offset 4"},
        {{ini, "S", "acc", "--file", (dir / "none.html").string()}, "cannot read the page file"},
        {{ini, "S", "acc"}, "exactly one of --file, --url and --fetch"},
        {{ini, "S", "acc", "--fetch", "thumbs"}, "--fetch takes first, list, album or pictures"},
        {{ini, "S", "acc", "--page", "0", "--file", page}, "--page needs a whole number"},
        {{ini, "S", "acc", "--url", "http://127.0.0.1:1/"}, "fetching the page failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const ToolRun run = RunTool(dir.path(), c.args);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_TRUE(Has(run.err, c.message)) << run.err;
        EXPECT_TRUE(run.out.empty()) << run.out;
    }
    // And the same input the tool accepts.
    EXPECT_EQ(RunTool(dir.path(), {ini, "ini", "acc", "--file", page}).exitCode, 0);
}

}  // namespace
}  // namespace tarvo
