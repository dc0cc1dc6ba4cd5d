// The site section workbench: the tarvo-site-check executable on the demo site's pages against
// what the program's readers read from the same site, its diagnoses of faulty sections, and its
// refusals of input it cannot check.

#include "sitecheck/SectionCheck.h"
#include "sitecheck/SectionEdit.h"

#include "base/FileIO.h"
#include "base/TextDecoding.h"
#include "plugin/Pattern.h"
#include "plugin/Placeholders.h"
#include "plugin/Plugin.h"
#include "plugin/ProfileFile.h"
#include "support/PictureSamples.h"
#include "support/TempDir.h"
#include "support/TestServer.h"
#include "tools/demo-site/DemoSite.h"
#include "tools/demo-site/TodaySite.h"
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

// Binary mode writes the bytes as given, so CRLF line ends, zero bytes and Big5 text reach the
// readers unchanged. An existing file is replaced, and the stream closes on return, so a tool
// started next finds the whole content on disk.
void WriteFile(const fs::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary);
    out << bytes;
}

// Wraps an argument for the POSIX shell that std::system starts. Inside single quotes the shell
// leaves %, $, blanks and backslashes alone. An empty argument becomes '' and so still counts as
// an argument.
std::string Quote(const std::string& arg) {
    std::string quoted = "'";
    for (char c : arg) {
        // A single quote cannot stand inside single quotes, so the quoting is closed, an escaped
        // quote is written and the quoting opens again: a'b becomes 'a'\''b', which the shell
        // joins back into one word.
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

// What one run of the executable left behind. The tests tell the report on out apart from the
// notes and refusals on err, so the two streams are kept separately.
struct ToolRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs the executable with the arguments, its output kept in the folder.
ToolRun RunTool(const fs::path& folder, const std::vector<std::string>& args) {
    // The program path is quoted like the arguments, because a build folder may hold blanks.
    std::string command = Quote(TARVO_SITE_CHECK);
    for (const std::string& arg : args)
        command += " " + Quote(arg);
    // The two file names are fixed, so a later run in the same folder overwrites them. That is why
    // both are read into the result before RunTool returns.
    const fs::path out = folder / "tool.out";
    const fs::path err = folder / "tool.err";
    command += " >" + Quote(out.string()) + " 2>" + Quote(err.string());
    const int status = std::system(command.c_str());
    ToolRun run;
    // std::system gives a wait status, not the exit code, so it is decoded first. An end without
    // an exit code becomes -1, which none of the statuses 0, 1 and 2 expected below can be
    // mistaken for.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // An output file that cannot be read counts as empty text. The checks for expected parts then
    // fail with a message instead of the test throwing.
    run.out = ReadFileBytes(out).value_or("");
    run.err = ReadFileBytes(err).value_or("");
    return run;
}

// An empty part is found in any text. Tables whose expected text may be empty therefore need a
// branch of their own for "nothing is said", or a comparison of the whole text.
bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Keeps the order of the picks and drops what else a Pick carries, for tests that compare the
// taken texts alone.
std::vector<std::string> TextsOf(const std::vector<Pick>& picks) {
    std::vector<std::string> texts;
    for (const Pick& pick : picks)
        texts.push_back(pick.text);
    return texts;
}

// ---- the demo sections against the program's readers ---------------------------------------

class SectionCheckDemo : public ::testing::Test {
  protected:
    // Runs once for the suite, so its tests share one running site and one folder. The site has to
    // start before the plugin file is written, since BaseUrl goes into the sections of that file.
    static void SetUpTestSuite() {
        site_ = new DemoSite();
        ASSERT_TRUE(site_->Start(0));
        dir_ = new test::TempDir();
        WriteFile(IniPath(),
                  demo::DemoPluginIni(fs::path(TARVO_SOURCE_DIR) / "plugin.ini", site_->BaseUrl()));
    }
    // The site is stopped before it is deleted. The folder with the plugin file and the kept tool
    // output goes last.
    static void TearDownTestSuite() {
        site_->Stop();
        delete site_;
        delete dir_;
    }

    // These accessors follow the pointers below, so they can be used only between SetUpTestSuite
    // and TearDownTestSuite. IniPath is already used inside the setup, after dir_ is set.
    static fs::path IniPath() { return dir_->path() / "plugin.ini"; }
    static const fs::path& Folder() { return dir_->path(); }
    static DemoSite& Site() { return *site_; }

    // Plain pointers tie the lifetime to the suite's setup and teardown. Static objects would
    // instead be built before main and destroyed at exit, even in a run that selects none of these
    // tests.
    static inline DemoSite* site_ = nullptr;
    static inline test::TempDir* dir_ = nullptr;
};

// The sections that the tests below loop over. They are expected to show the same demo albums
// through different page layouts, so one set of expected values serves all four.
const char* const kDemoSections[] = {"DemoBig5", "DemoUtf8", "DemoXuite", "DemoWretch"};

// Reads the same list page twice, once in this process with ReadAlbumList and once with the
// executable. The expected rows come from the reader and not from constants, so the tool is held
// to whatever the program reads.
TEST_F(SectionCheckDemo, ListRowsAreTheRowsTheListReaderReads) {
    for (const char* section : kDemoSections) {
        SCOPED_TRACE(section);
        TPlugin registry(IniPath());
        registry.LoadSection(section);
        std::vector<AlbumEntry> expected;
        // The reader calls back with the number and the rows of a page, and the rows of page 2 are
        // kept. If page 2 never comes, expected stays empty and the size check below ends the test
        // before any index is used.
        ReadAlbumList(registry, "demo", "", "", WebContext{},
                      [&](int page, std::vector<AlbumEntry> rows) {
                          if (page == 2)
                              expected = std::move(rows);
                      });
        // Page 2 holds three albums on one line.
        ASSERT_EQ(expected.size(), 3u);

        // With --fetch the tool gets the page itself, from the address that the section gives for
        // page 2. Its "fetched" note goes to the error output, so standard output holds just the
        // report.
        const ToolRun run = RunTool(
            Folder(), {IniPath().string(), section, "demo", "--page", "2", "--fetch", "list"});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_TRUE(Has(run.err, "fetched " + site_->BaseUrl())) << run.err;
        EXPECT_TRUE(Has(run.out, "3 album numbers, 3 titles (line up), 3 counts (line up)"))
            << run.out;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            // The reader keeps titles in Big5 while the tool prints UTF-8, hence the conversion of
            // the title. Rows are numbered from 1 in the report, so index 0 is looked for as "  1.
            // title".
            const AlbumEntry& row = expected[i];
            const std::string line = "  " + std::to_string(i + 1) + ". title \"" +
                                     Big5ToUtf8(row.title) + "\", count \"" + row.pics +
                                     "\", number \"" + row.number + "\"\n";
            EXPECT_TRUE(Has(run.out, line)) << line << run.out;
        }
        // The three numbers stand on one line of the page, and the tool says so.
        const std::string picks = "\"" + expected[0].number + "\", \"" + expected[1].number +
                                  "\", \"" + expected[2].number + "\"\n";
        // The three numbers separated by commas and closed by a line end can only be the picks of
        // a single page line. Numbers picked on three lines would not stand side by side like
        // this.
        EXPECT_TRUE(Has(run.out, picks)) << run.out;
    }
}

// Compares ReadAlbumInfo with the tool for one album, section by section, in the same way as the
// list test above.
TEST_F(SectionCheckDemo, AlbumInformationIsWhatTheAlbumReaderReads) {
    for (const char* section : kDemoSections) {
        SCOPED_TRACE(section);
        TPlugin registry(IniPath());
        registry.LoadSection(section);
        const AlbumInfo info = ReadAlbumInfo(registry, "demo", "5302", "", false, WebContext{});
        // Pins the page count of the demo album. The expected line below spells out "picture pages
        // 5", so a change of the demo data shows here first and not as an unexplained text
        // mismatch.
        ASSERT_EQ(info.pageCount, 5);

        const ToolRun run = RunTool(
            Folder(), {IniPath().string(), section, "demo", "--album", "5302", "--fetch", "album"});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const std::string line = "  title \"" + Big5ToUtf8(info.title) + "\", picture pages 5\n";
        EXPECT_TRUE(Has(run.out, line)) << line << run.out;
    }
}

// The expected addresses come from the demo site's own picture table, not from a program reader.
// This checks the whole path from page line to final address against the data that the page was
// made from.
TEST_F(SectionCheckDemo, PictureAddressesAreThoseOfTheDemoAlbum) {
    for (const char* section : kDemoSections) {
        SCOPED_TRACE(section);
        // DemoWretch gives its pictures under another path and also has a full size address. The
        // flag selects both expectations below.
        const bool wretch = std::string(section) == "DemoWretch";
        const ToolRun run = RunTool(Folder(), {IniPath().string(), section, "demo", "--album",
                                               "5101", "--page", "2", "--fetch", "pictures"});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        std::size_t onPage = 0;
        for (const demo::DemoPicture& picture : DemoSite::Pictures("demo", "5101")) {
            // The tool was asked for page 2, so pictures of the album's other pages must not enter
            // the count that is compared at the end.
            if (picture.page != 2)
                continue;
            ++onPage;
            const std::string address =
                Site().BaseUrl() + (wretch ? picture.wretchPath : picture.path);
            const std::string line =
                " -> \"" + address + "\", title \"" + picture.titleUtf8 + "\"\n";
            EXPECT_TRUE(Has(run.out, line)) << line << run.out;
            // Comparing with the flag checks both directions: the full size line must be there for
            // DemoWretch and must be missing for the other three sections.
            EXPECT_EQ(Has(run.out, "full size (when asked for): \"" + Site().BaseUrl() +
                                       picture.fullSizePath + "\""),
                      wretch);
        }
        // Guards against an empty pass. Without a picture on page 2 the loop would have checked
        // nothing, and a report of no addresses would be accepted.
        ASSERT_GT(onPage, 0u);
        EXPECT_TRUE(Has(run.out, "  " + std::to_string(onPage) + " addresses, " +
                                     std::to_string(onPage) + " titles"))
            << run.out;
    }
}

// A saved page gives the report the core makes of it, in both renderings.
TEST_F(SectionCheckDemo, SavedPageReportIsTheCoreReport) {
    // The same input is built twice, here as a structure and below as command line arguments. The
    // fields have to agree, because the two reports are compared as whole texts.
    SectionCheckInput input;
    input.pluginIni = IniPath();
    input.section = "DemoUtf8";
    input.account = "demo";
    input.album = "5101";
    // Fetches the album page once and saves it. Both checks then work on the same bytes, and the
    // later tool runs need no request for the page.
    const FetchedPage page = FetchSectionPage(input, SectionPage::Album, WebContext{});
    const fs::path saved = Folder() / "album.html";
    WriteFile(saved, page.bytes);
    input.pageBytes = page.bytes;
    input.pageSource = saved.string();
    const SectionReport report = CheckSection(input);
    // Makes sure that the report compared below has content. Two equal but empty reports would
    // otherwise pass.
    ASSERT_EQ(report.pictures.pictures.size(), 10u);

    const std::vector<std::string> args = {
        IniPath().string(), "DemoUtf8", "demo", "--album", "5101", "--file", saved.string()};
    const ToolRun text = RunTool(Folder(), args);
    EXPECT_EQ(text.exitCode, 0);
    EXPECT_EQ(text.out, RenderSectionReportText(report));

    // The same arguments with --json added, so the two runs differ only in the rendering.
    std::vector<std::string> jsonArgs = args;
    jsonArgs.push_back("--json");
    const ToolRun json = RunTool(Folder(), jsonArgs);
    EXPECT_EQ(json.exitCode, 0);
    EXPECT_EQ(json.out, RenderSectionReportJson(report));
}

// The saved pages of the README's example, read with the shipped sections, still give what the
// demo site shows.
TEST(SectionCheck, SavedExamplePagesGiveTheDemoAlbums) {
    // No demo site runs here: the pages are read from the source tree, and the expected albums
    // come from the static functions of DemoSite. The test thus fails when the saved examples, the
    // shipped sections or the demo data drift apart.
    const fs::path source(TARVO_SOURCE_DIR);
    SectionCheckInput input;
    input.pluginIni = source / "plugin.ini";
    input.section = "DemoBig5";
    input.account = "demo";
    input.pageBytes =
        ReadFileBytes(source / "tools/site-check/examples/demo-big5-list-1.html").value_or("");
    const SectionReport list = CheckSection(input);
    const std::vector<demo::DemoAlbum> albums = DemoSite::Albums("demo", 1);
    // The sizes must agree before the loop indexes both lists with one counter. An unreadable
    // example file gives empty page bytes and is also caught here.
    ASSERT_EQ(list.list.rows.size(), albums.size());
    for (std::size_t i = 0; i < albums.size(); ++i) {
        EXPECT_EQ(list.list.rows[i].number, albums[i].number);
        // The program holds titles in Big5, so the demo's UTF-8 title is converted before the
        // comparison.
        EXPECT_EQ(list.list.rows[i].title, Big5(albums[i].titleUtf8));
        EXPECT_EQ(list.list.rows[i].pics, std::to_string(albums[i].pictures));
    }
    EXPECT_EQ(list.pageCount.count, DemoSite::ListPages("demo"));
    EXPECT_FALSE(list.HasErrors());

    // The input is reused with a new section, album and page. The plugin file and the account stay
    // as set above.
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
        // The saved example is the first page of the album, so only pictures of page 1 are
        // expected. A fixed local base goes in front of their paths, as no running site supplies
        // one here.
        if (picture.page == 1)
            addresses.push_back("http://127.0.0.1:8642" + picture.path);
    }
    std::vector<std::string> found;
    for (const PictureCheck& picture : album.pictures.pictures)
        found.push_back(picture.address);
    // Comparing the whole lists also catches an additional address or a wrong order, which a
    // search for single addresses would miss.
    EXPECT_EQ(found, addresses);
}

// ---- diagnoses -------------------------------------------------------------------------------

TEST(SectionCheck, DiagnosesMisspelledKeysBadPatternsAndPatternsWithoutSubExpression) {
    // One section with several kinds of fault, checked first through the core's report and then
    // through the executable's output.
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
        // A key that is not written still appears in the report, marked as a default and with the
        // text "@null@" as its value.
        if (key.name == "re_title") {
            EXPECT_TRUE(key.isDefault);
            EXPECT_EQ(key.asRead, "@null@");
        }
        // The expanded value has the account in place of %id%: the template with acc filled in
        // ends in /acc/.
        if (key.name == "Url") {
            EXPECT_EQ(key.expanded, "http://127.0.0.1:1/acc/");
        }
    }

    // Finds the check of a pattern by its key and returns a copy. An unknown key records a failure
    // but still returns an empty check, so the remaining expectations run and report as well.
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
    // The parenthesis is missed only when the pattern ends, so the offset is the pattern's length,
    // 22 bytes. The tool's output is compared with that same number further down.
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
    EXPECT_EQ(TextsOf(pics.lines[0].picks), (std::vector<std::string>{"", ""}));

    // Returns the first finding with this key and level. Without one it returns an empty text, in
    // which none of the parts looked for below is found, so a finding of the wrong level fails
    // too.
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
    // The pattern that does not compile is reported at the Error level and makes the report count
    // as faulty. The other findings looked up here are warnings.
    EXPECT_TRUE(report.HasErrors());

    // The executable says the same and ends with the status for a report with errors.
    const ToolRun run = RunTool(dir.path(), {(dir / "plugin.ini").string(), "ini", "acc", "--file",
                                             (dir / "page.html").string()});
    // Status 1 means that the check ran and found errors, unlike 2 for input that is refused. The
    // section argument was the word ini, not a section name, and the run reports on Faulty, the
    // section that TYPE in [MAIN] names.
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_TRUE(Has(run.out, "  line 7: re_tilte (nearest site key: re_title)\n")) << run.out;
    EXPECT_TRUE(Has(run.out,
                    "does not compile: pattern error at offset 22: missing closing "
                    "parenthesis"))
        << run.out;
    // Quoted values have their backslashes doubled, so \d in the plugin file is printed as \\d and
    // needs four backslashes in this literal. The two empty picks are printed too, not left out.
    EXPECT_TRUE(Has(run.out,
                    "re_pics \"<i>\\\\d+</i>\": compiles, 0 sub-expressions\n"
                    "    line 2: \"\", \"\"\n"))
        << run.out;
}

// Checks that text taken from a page cannot break the report's own quoting, in either rendering.
TEST(SectionCheck, RenderingsEscapeControlCharactersAndReplaceUndecodableBytes) {
    test::TempDir dir;
    // This file has no [MAIN] section and plain LF line ends. The section is chosen by name, so
    // nothing else is needed.
    WriteFile(dir / "plugin.ini", "[S]\nEncode=big5\nre_title=<b>(.+?)</b>\n");
    SectionCheckInput input;
    input.pluginIni = dir / "plugin.ini";
    input.section = "S";
    // A title with a control character and a lone Big5 lead byte, and a quote.
    input.pageBytes = std::string("<b>a\x01\"\xA4</b>\n");
    const SectionReport report = CheckSection(input);

    const std::string text = RenderSectionReportText(report);
    // The control byte becomes \x01, the quote gets a backslash, and the lone lead byte becomes
    // the three bytes EF BF BD, the UTF-8 replacement character. The byte after the lead byte is
    // "<", which cannot complete a Big5 character, so it survives.
    EXPECT_TRUE(Has(text, "    line 1: \"a\\x01\\\"\xEF\xBF\xBD\"\n")) << text;
    const std::string json = RenderSectionReportJson(report);
    EXPECT_TRUE(Has(json, "\"picks\":[\"a\\u0001\\\"\xEF\xBF\xBD\"]")) << json;
}

// The check must not find more than the program would. It therefore keeps the length limit that
// the patterns have for a line.
TEST(SectionCheck, LongLinesAreReadAsThePatternsSeeThem) {
    test::TempDir dir;
    WriteFile(dir / "plugin.ini", "[S]\nEncode=big5\nre_book=<a>(\\d+)</a>\n");
    SectionCheckInput input;
    input.pluginIni = dir / "plugin.ini";
    input.section = "S";
    // One album number inside the first megabyte of the line, one past it.
    input.pageBytes = "<a>1</a>" + std::string(Pattern::kMaxSubject, 'x') + "<a>2</a>\n";
    const SectionReport report = CheckSection(input);
    // The filler alone is as long as the limit, so the second number starts 8 bytes past it and is
    // not read. The first number lies at the start of the line and is found.
    ASSERT_EQ(report.list.rows.size(), 1u);
    EXPECT_EQ(report.list.rows[0].number, "1");
}

// Each case is input on which no report can be made. The tool has to say why on the error output
// and must not print a partial report.
TEST(SectionCheck, InputThatCannotBeCheckedIsRefused) {
    test::TempDir dir;
    WriteFile(dir / "plugin.ini", "[MAIN]\nTYPE=S\n[S]\nEncode=big5\n[Other]\n");
    WriteFile(dir / "page.html", "<p>text</p>\n");
    // The length is given because the bytes hold zeros, and without it the string would end at the
    // first one. That zero follows the four bytes FF D8 FF E0, so it stands at offset 4, as the
    // expected message says.
    WriteFile(dir / "picture.jpg", std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00", 11));
    const std::string ini = (dir / "plugin.ini").string();
    const std::string page = (dir / "page.html").string();
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // The table covers missing files, section names that are no site section, wrong options and a
    // failed request. [MAIN] is refused because it is not a site section, and the message then
    // lists the names that can be used, in file order.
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
        // Status 2 keeps a refusal apart from a report with errors, which ends with 1. The empty
        // standard output matters to a caller that reads the report from there, as JSON for
        // example.
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_TRUE(Has(run.err, c.message)) << run.err;
        EXPECT_TRUE(run.out.empty()) << run.out;
    }
    // And the same input the tool accepts.
    EXPECT_EQ(RunTool(dir.path(), {ini, "ini", "acc", "--file", page}).exitCode, 0);
}

// ---- what the report says of values, picture addresses, limits and the plugin file ---------

// Checks a section [S] of a plugin file of the given lines against a saved page, for the account
// "acc" and album "7".
SectionReport CheckSaved(const test::TempDir& dir, const std::string& sectionLines,
                         const std::string& page, const std::string& pluginBytes = "") {
    WriteFile(dir / "plugin.ini",
              pluginBytes.empty() ? "[MAIN]\r\nTYPE=S\r\n[S]\r\n" + sectionLines : pluginBytes);
    // The page is also written to disk under the name given as its source, but the check gets its
    // content from pageBytes. Both files are overwritten by a second call, so a test may reuse its
    // folder.
    WriteFile(dir / "page.html", page);
    SectionCheckInput input;
    input.pluginIni = dir / "plugin.ini";
    input.section = "S";
    input.account = "acc";
    input.album = "7";
    input.pageBytes = page;
    input.pageSource = (dir / "page.html").string();
    return CheckSection(input);
}

// The reference points into the report, so the report must outlive it: pass a named report and not
// a temporary one. A missing key fails the test but returns the static empty entry, which keeps
// the reference valid.
const KeyCheck& KeyOf(const SectionReport& report, const std::string& name) {
    for (const KeyCheck& key : report.keys) {
        if (key.name == name)
            return key;
    }
    ADD_FAILURE() << name;
    static const KeyCheck none;
    return none;
}

// The same lookup for patterns, with the same rule: the result is valid only as long as the report
// is.
const PatternCheck& PatternOf(const SectionReport& report, const std::string& key) {
    for (const PatternCheck& p : report.patterns) {
        if (p.key == key)
            return p;
    }
    ADD_FAILURE() << key;
    static const PatternCheck none;
    return none;
}

// The texts of the findings of a key, one a line.
std::string FindingsOf(const SectionReport& report, const std::string& key) {
    // Findings of any level are joined. A line end follows each text, so comparing with one text
    // plus "\n" demands exactly one finding, and an empty result means that nothing was said of
    // the key.
    std::string texts;
    for (const Finding& f : report.findings) {
        if (f.key == key)
            texts += f.text + "\n";
    }
    return texts;
}

// The author meant the markers ` src="` and `"`, wrote the first in quotes, and the reader took
// them off: every address comes out empty, since the first quote of the line stands before the
// left marker's end. The report says that the quotes were dropped and why the addresses are
// empty, and its values can be told apart from the quotes around them.
TEST(SectionCheckReport, DroppedQuotesAreSaidAndValuesAreQuotedWithoutDoubt) {
    test::TempDir dir;
    const SectionReport report = CheckSaved(dir,
                                            "Encode=big5\r\n"
                                            "Url_imgDl_home=%null%\r\n"
                                            "Image_Url_filter=%null%\r\n"
                                            "Image_Url_replace_old=%null%\r\n"
                                            "Left_str_imgDl=\" src=\"\r\n"
                                            "Right_str_imgDl=\"\r\n"
                                            "re_imgDl_title=<b>(.+?)\\\\</b>\r\n",
                                            "<img class=\"pic\" src=\"http://h/a.jpg\">\r\n");
    const KeyCheck& left = KeyOf(report, "Left_str_imgDl");
    // The value is written as a quote, a blank, src= and a quote. The outer pair is taken off and
    // the blank inside it stays. The value of Right_str_imgDl is a single quote, which is no pair
    // and is therefore kept.
    EXPECT_EQ(left.asRead, " src=");
    EXPECT_TRUE(left.quotesDropped);
    const KeyCheck& right = KeyOf(report, "Right_str_imgDl");
    EXPECT_EQ(right.asRead, "\"");
    EXPECT_FALSE(right.quotesDropped);
    EXPECT_FALSE(KeyOf(report, "Url").quotesDropped);

    ASSERT_EQ(report.pictures.pictures.size(), 1u);
    // The line still gives a picture, with an empty address, instead of being passed over. foundBy
    // names the key whose markers produced it, and the finding is filed under that key.
    const PictureCheck& picture = report.pictures.pictures[0];
    EXPECT_EQ(picture.found, "");
    EXPECT_EQ(picture.foundBy, "Left_str_imgDl");
    EXPECT_EQ(picture.faults, (std::vector<std::string>{"empty"}));
    const std::string findings = FindingsOf(report, "Left_str_imgDl");
    // Bytes are counted from 1 in this message. In the page line the quote before pic is byte 12,
    // while " src=" covers bytes 17 to 21, so the first right marker comes before the left marker
    // ends.
    EXPECT_TRUE(Has(findings,
                    "1 picture address is empty (picture 0 on line 1): taken between "
                    "Left_str_imgDl \" src=\" (quotes dropped) and Right_str_imgDl "
                    "\"\\\"\"; on line 1 the first Right_str_imgDl (byte 12) stands "
                    "before the end of the first Left_str_imgDl (bytes 17 to 21)"))
        << findings;

    // The quotes printed here belong to the report and not to the value, which is why dropped ones
    // are mentioned separately. The value that is itself a quote is printed with a backslash, and
    // the two backslashes of re_imgDl_title come out as four.
    const std::string text = RenderSectionReportText(report);
    EXPECT_TRUE(Has(text, "  Left_str_imgDl = \" src=\"  (line 8, quotes dropped)\n")) << text;
    EXPECT_TRUE(Has(text, "  Right_str_imgDl = \"\\\"\"  (line 9)\n")) << text;
    EXPECT_TRUE(Has(text, "  re_imgDl_title = \"<b>(.+?)\\\\\\\\</b>\"  (line 10)\n")) << text;
    EXPECT_TRUE(Has(text,
                    "  0. line 1: \"\" -> \"\", title \"\"\n"
                    "     warning: empty (found by Left_str_imgDl)\n"))
        << text;
    const std::string json = RenderSectionReportJson(report);
    // In JSON the dropped quotes are a field of their own beside the value as read. A full size
    // address that does not exist is null, which keeps it apart from the empty address.
    EXPECT_TRUE(Has(json,
                    "{\"name\":\"Left_str_imgDl\",\"kind\":\"text\",\"default\":false,"
                    "\"line\":8,\"quotesDropped\":true,\"asRead\":\" src=\""))
        << json;
    EXPECT_TRUE(Has(json,
                    "\"found\":\"\",\"skipped\":false,\"address\":\"\",\"fullSize\":null,"
                    "\"title\":\"\",\"foundBy\":\"Left_str_imgDl\",\"faults\":[\"empty\"]"))
        << json;
}

// Picture addresses a site cannot have given, each with the markers or patterns that made it.
TEST(SectionCheckReport, UnlikelyPictureAddressesAreWarnedOfWithTheirMarkers) {
    // Without these lines the filter would skip the addresses or the replacement could change
    // them. With both set to %null%, what the markers take reaches the fault checks unaltered.
    const std::string kPassEverything =
        "Image_Url_filter=%null%\r\nImage_Url_replace_old=%null%\r\n";
    // The fields before address describe the input, those from address on the expected result. A
    // case may expect several faults, while finding is compared with one part of the text.
    struct Case {
        const char* what;
        std::string keys;
        std::string line;
        std::string address;  // the address fetched
        std::vector<std::string> faults;
        std::string foundBy;
        std::string finding;  // part of the finding of foundBy
    };
    // In the first case the right marker is ">", so everything up to it is taken and the address
    // keeps the closing quote. Markers take one address from a line, so the line with two images
    // counts as 1. The composed case gives 2, and there the unset joining keys add the text
    // "@null@" at both ends.
    const Case cases[] = {
        {"the right marker misses the closing quote",
         "Url_imgDl_home=%null%\r\nLeft_str_imgDl=src=\"\r\nRight_str_imgDl=>\r\n",
         "<img src=\"http://h/a.jpg\">",
         "http://h/a.jpg\"",
         {"holds a quote"},
         "Left_str_imgDl",
         "1 picture address holds a quote (picture 0 on line 1): taken between Left_str_imgDl "
         "\"src=\\\"\" and Right_str_imgDl \">\""},
        {"a path without the site in front",
         "Url_imgDl_home=%null%\r\nLeft_str_imgDl=data-src=\r\nRight_str_imgDl=>\r\n",
         "<img data-src=/a.jpg><img data-src=/b.jpg>",
         "/a.jpg",
         {"not http(s)"},
         "Left_str_imgDl",
         "1 picture address is not http(s) (picture 0 on line 1)"},
        {"a right marker that closes a later attribute",
         "Url_imgDl_home=%null%\r\nLeft_str_imgDl=href=\"\r\nRight_str_imgDl=\">\r\n",
         "<a href=\"http://h/a.jpg\" class=\"big\">",
         "http://h/a.jpg\" class=\"big",
         {"holds a quote", "holds a blank"},
         "Left_str_imgDl",
         "1 picture address holds a blank (picture 0 on line 1)"},
        {"markers around markup",
         "Url_imgDl_home=%null%\r\nLeft_str_imgDl=<td>\r\nRight_str_imgDl=</td>\r\n",
         "<td><img></td>",
         "<img>",
         {"not http(s)", "holds \"<\""},
         "Left_str_imgDl",
         "1 picture address holds \"<\" (picture 0 on line 1): taken between Left_str_imgDl "
         "\"<td>\" and Right_str_imgDl \"</td>\""},
        {"the link to the page itself",
         "Url_imgDl_home=%null%\r\nUrl_imgDl_page_0=http://h/%id%/album/%book%/\r\n"
         "Left_str_imgDl=href=\"\r\nRight_str_imgDl=\">\r\n",
         "<a href=\"http://h/acc/album/7/\">",
         "http://h/acc/album/7/",
         {"repeats the page address"},
         "Left_str_imgDl",
         "1 picture address repeats the page address (picture 0 on line 1)"},
        {"a right marker that the left one ends with",
         "Url_imgDl_home=%null%\r\nLeft_str_imgDl=src=\"\r\nRight_str_imgDl=\"\r\n",
         "<img src=\"http://h/a.jpg\">",
         "",
         {"empty"},
         "Left_str_imgDl",
         "1 picture address is empty (picture 0 on line 1): taken between Left_str_imgDl "
         "\"src=\\\"\" and Right_str_imgDl \"\\\"\"; on line 1 the first Right_str_imgDl "
         "(byte 10) stands before the end of the first Left_str_imgDl (bytes 6 to 10)"},
        {"markers that meet",
         "Url_imgDl_home=http://h/\r\nLeft_str_imgDl=src=\r\nRight_str_imgDl=\"\r\n",
         "<img src=\"\">",
         "http://h/",
         {"empty"},
         "Left_str_imgDl",
         "1 picture address is empty (picture 0 on line 1): taken between Left_str_imgDl "
         "\"src=\" and Right_str_imgDl \"\\\"\", behind Url_imgDl_home \"http://h/\"; on "
         "line 1 the first Right_str_imgDl follows the first Left_str_imgDl at once"},
        {"composed addresses without their joining texts",
         "Url_imgDl_home=%null%\r\nre_Url_imgDl_home=base=\"([^\"]+)\"\r\n"
         "re_Url_imgDl_comb=file=\"([^\"]+)\"\r\n",
         "<p base=\"http://h/\" file=\"a.jpg\" file=\"b.jpg\">",
         "@null@http://h/a.jpg@null@",
         {"not http(s)"},
         "re_Url_imgDl_comb",
         "2 picture addresses are not http(s) (picture 0 on line 1, picture 1 on line 1): "
         "composed of re_Url_imgDl_home_str_home \"@null@\", what re_Url_imgDl_home and "
         "re_Url_imgDl_comb take, and re_Url_imgDl_home_str_end \"@null@\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        const SectionReport report =
            CheckSaved(dir, "Encode=big5\r\n" + kPassEverything + c.keys, c.line + "\r\n");
        ASSERT_FALSE(report.pictures.pictures.empty());
        // Each case is judged by its first picture. The composed case yields a second one, which
        // shows only in the count that its finding states.
        const PictureCheck& picture = report.pictures.pictures[0];
        EXPECT_EQ(picture.address, c.address);
        EXPECT_EQ(picture.faults, c.faults);
        const std::string findings = FindingsOf(report, c.foundBy);
        EXPECT_TRUE(Has(findings, c.finding)) << findings;
        // An unlikely address may still be what the author of a section wants, so none of these
        // findings may make the report one with errors.
        for (const Finding& f : report.findings)
            EXPECT_EQ(f.level, Finding::Level::Warning) << f.text;
        EXPECT_TRUE(Has(RenderSectionReportText(report), "     warning: " + c.faults[0]));
    }
}

// A search ended by a limit says so on its pattern's line, not "takes nothing".
TEST(SectionCheckReport, SearchesEndedByALimitAreNamedOnTheirLines) {
    test::TempDir dir;
    std::string hostile;  // runs of 18 'x': the whole line's step budget goes
    while (hostile.size() < 100'000)
        hostile += std::string(18, 'x') + ' ';
    const std::string page = "<a>(1)</a> " + std::string(26, 'a') + "b" +
                             std::string(200'000, 'c') + "\n" + hostile + "y\n" + "<a>(2)</a>\n" +
                             std::string(Pattern::kMaxSubject, 'z') + "<a>(3)</a>\n";
    const SectionReport report = CheckSaved(dir,
                                            "Encode=big5\r\n"
                                            "re_book=(\\(\\d\\))|(a+)+$|(x+x+)+y\r\n"
                                            "re_title=<a>(.+?)</a>\r\n",
                                            page);
    const PatternCheck& book = PatternOf(report, "re_book");
    ASSERT_EQ(book.stops.size(), 3u);
    EXPECT_EQ(book.stops[0].line, 1u);
    EXPECT_EQ(book.stops[0].limit, SearchLimit::MatchLimit);
    EXPECT_EQ(book.stops[1].line, 2u);
    EXPECT_EQ(book.stops[1].limit, SearchLimit::StepBudget);
    EXPECT_EQ(book.stops[2].line, 4u);
    EXPECT_EQ(book.stops[2].limit, SearchLimit::LineLength);
    // The line is the filler plus the 10 bytes of <a>(3)</a>, which gives the 1048586 bytes that
    // the text report names.
    EXPECT_EQ(book.stops[2].lineBytes, Pattern::kMaxSubject + 10);
    // The reader took what came before the limits, and the line below them.
    std::vector<std::string> numbers;
    for (const AlbumEntry& row : report.list.rows)
        numbers.push_back(row.number);
    EXPECT_EQ(numbers, (std::vector<std::string>{"(1)", "(2)"}));

    const std::string text = RenderSectionReportText(report);
    EXPECT_TRUE(Has(text,
                    "compiles, 3 sub-expressions; its search cut short on 3 lines\n"
                    "    line 1: \"(1)\"; then search stopped at the match limit (1000000 a "
                    "start position): the rest of the line is not searched\n"
                    "    line 2: search stopped at the step budget of the line (64 steps a "
                    "byte): the rest of the line is not searched\n"
                    "    line 3: \"(2)\"\n"
                    "    line 4: only the first 1048576 of its 1048586 bytes searched (the "
                    "1 MB line limit)\n"))
        << text;
    // A pattern with stops must not also be reported as taking nothing, since its search did not
    // get to the end of the lines.
    EXPECT_FALSE(Has(text,
                     "re_book \"(\\\\(\\\\d\\\\))|(a+)+$|(x+x+)+y\": compiles, 3 "
                     "sub-expressions; takes nothing"));
    // A pattern whose only stop is the long line says so on its own line.
    EXPECT_TRUE(Has(text,
                    "re_title \"<a>(.+?)</a>\": compiles, 1 sub-expression; on line 4 only "
                    "the first 1048576 of its 1048586 bytes searched (the 1 MB line "
                    "limit)\n"))
        << text.substr(0, 4000);
    // The finding describes the first stop in full and only counts the others, so a page with many
    // such lines gives one finding per key.
    EXPECT_TRUE(Has(FindingsOf(report, "re_book"),
                    "the search of line 1 stopped at the match limit (1000000 a start position): "
                    "the rest of the line gives nothing; so on 2 more lines"))
        << FindingsOf(report, "re_book");
    EXPECT_TRUE(Has(RenderSectionReportJson(report),
                    "\"stops\":[{\"line\":1,\"limit\":\"matchLimit\",\"lineBytes\":200038},"
                    "{\"line\":2,\"limit\":\"stepBudget\""));
}

// Every pick is marked where its reader took it, not where its text first stands in the line:
// the page count's link text after "?page=3", a title on a line that marker deletions shortened,
// the widest candidate of a srcset.
TEST(SectionCheckReport, PicksAreMarkedWhereTheReadersTookThem) {
    const std::string pass = "Image_Url_filter=%null%\r\nImage_Url_replace_old=%null%\r\n";
    struct Case {
        const char* what;
        std::string keys;
        std::string line;
        std::string key;     // the key of the mark
        std::string before;  // the text that stands right before the marked text
        std::string taken;   // the marked text
    };
    // In these lines the taken text also stands somewhere else, or the reader worked on a changed
    // line. In the pager, "3" first appears inside "?page=3", but the mark belongs on the link
    // text behind it. A plain search for the picked text would mark the wrong place.
    const Case cases[] = {
        {"the link text of a pager", "re_page=page=\\d+\">(\\d+)</a>\r\n",
         "<a href=\"?page=3\">3</a>", "re_page", "\">", "3"},
        {"a number that stands before its match", "re_book=b(\\d)\r\n", "1 b1", "re_book", "b", "1"},
        {"a title after the markers went",
         pass + "Left_str_imgDl=src=\r\nRight_str_imgDl=>\r\nLine_str_imgDl_delete_while=true\r\n"
                "re_imgDl_title=<b>(.+?)</b>\r\n",
         "<i src=a.jpg><b>T</b>", "re_imgDl_title", "<b>", "T"},
        {"an address between the markers",
         pass + "Left_str_imgDl=src=\r\nRight_str_imgDl=>\r\n", "a.jpg <i src=a.jpg>",
         "Left_str_imgDl", "src=", "a.jpg"},
        {"the widest candidate",
         pass + "Left_str_imgDl=data-srcset=\"\r\nRight_str_imgDl=\"\r\n"
                "Right_str_after_left=true\r\nImage_srcset=widest\r\n",
         "<img alt=\"b.jpg\" data-srcset=\"a.jpg 480w, b.jpg 1080w\">", "Left_str_imgDl", ", ",
         "b.jpg"},
        {"a Big5 line of a UTF-8 page", "re_book=<i>(\\d)</i>\r\n",
         "<b>7\xE4\xB8\xAD</b><i>7</i>", "re_book", "<i>", "7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        // The encoding is chosen by the name of the case, so the words "UTF-8" in a case's
        // description have an effect.
        const std::string encode = Has(c.what, "UTF-8") ? "utf8" : "big5";
        const SectionReport report =
            CheckSaved(dir, "Encode=" + encode + "\r\n" + c.keys, c.line + "\r\n");
        // Positions refer to the line as the patterns see it, not to the bytes of the page. In the
        // UTF-8 case a character of three bytes takes two in Big5, so the second 7 is at offset 13
        // instead of 14.
        const std::vector<std::string> lines = PatternLinesOfPage(report, c.line + "\r\n");
        ASSERT_EQ(lines.size(), 1u);
        // The marked text is located together with the text before it, which makes the place
        // unambiguous. The mark itself has to begin behind that leading text.
        const std::size_t at = lines[0].find(c.before + c.taken);
        ASSERT_NE(at, std::string::npos);
        std::vector<TakenText> marks;
        for (const TakenText& taken : TakenTexts(report, lines)) {
            if (taken.key == c.key)
                marks.push_back(taken);
        }
        ASSERT_FALSE(marks.empty());
        // A key may have several marks on the line, and the last one is compared.
        const TakenText& last = marks.back();
        EXPECT_EQ(last.line, 1u);
        EXPECT_EQ(last.begin, at + c.before.size());
        EXPECT_EQ(last.length, c.taken.size());
    }
    // The report's JSON carries the places.
    test::TempDir dir;
    const SectionReport report =
        CheckSaved(dir, "Encode=big5\r\nre_page=page=\\d+\">(\\d+)</a>\r\n",
                   "<a href=\"?page=3\">3</a>\r\n");
    // Offsets in the JSON count from 0: the nine bytes up to the first quote, ?page=3 with seven
    // and the two bytes "> come before the link text, which gives 18.
    EXPECT_TRUE(Has(RenderSectionReportJson(report),
                    "{\"line\":1,\"picks\":[\"3\"],\"places\":[{\"offset\":18,\"length\":1}]}"));
}

// A limit is named only where the reader ran the search that met it: the page count and the
// album information stop at their first match (with Page_count "max" the count searches on).
TEST(SectionCheckReport, OnlyLimitsTheReadersMeetAreNamed) {
    // Against (a+)+$ this line reaches the match limit whenever it is searched. Whether a stop is
    // reported therefore shows whether the reader got as far as this line.
    const std::string hostile = std::string(26, 'a') + "b" + std::string(200'000, 'c');
    const std::string count = "re_page=<b>(\\d+)</b>|(a+)+$\r\n";
    const std::string info = "re_title_sub=<h1>(\\w+)</h1>|(a+)+$\r\nre_page_sub=<p>(\\d+)</p>\r\n";
    struct Case {
        const char* what;
        std::string keys;
        std::string page;
        std::string key;
        std::vector<std::size_t> stops;  // the lines named
    };
    const Case cases[] = {
        {"a count before the hostile line", count, "<b>2</b>\n" + hostile + "\n", "re_page", {}},
        {"a count after it", count, hostile + "\n<b>2</b>\n", "re_page", {1}},
        {"every line for the largest count", count + "Page_count=max\r\n",
         "<b>2</b>\n" + hostile + "\n<b>3</b>\n", "re_page", {2}},
        {"an album page read before the hostile line", info,
         "<h1>T</h1><p>2</p>\n" + hostile + "\n", "re_title_sub", {}},
        {"an album page read past it", info, "<h1>T</h1>\n" + hostile + "\n<p>2</p>\n",
         "re_title_sub", {2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        const SectionReport report = CheckSaved(dir, "Encode=big5\r\n" + c.keys, c.page);
        std::vector<std::size_t> lines;
        for (const LimitStop& stop : PatternOf(report, c.key).stops) {
            lines.push_back(stop.line);
            EXPECT_EQ(stop.limit, SearchLimit::MatchLimit);
        }
        // Comparing the whole list also catches a stop that is reported although the reader had
        // already finished.
        EXPECT_EQ(lines, c.stops);
        EXPECT_EQ(Has(FindingsOf(report, c.key), "stopped at the match limit"), !c.stops.empty())
            << FindingsOf(report, c.key);
    }
}

// A plugin file saved as UTF-8 is named, the section read all the same; the same file in code
// page 950 is not.
// The reader keeps the first 2047 bytes of a value: a longer pattern is cut, and says so on its
// line (here the rest of the alternatives, which would have matched, is lost).
TEST(SectionCheckReport, AValueLongerThanTheReaderKeepsIsNamed) {
    // The loop ends at 2105 bytes and the closing part adds 11, so the pattern has 2116. The
    // alternative book lies past byte 2047 and is cut off together with the closing parentheses.
    test::TempDir dir;
    std::string pattern = "(";
    while (pattern.size() < 2100)
        pattern += "zzzzzzz|";
    pattern += "book)=(\\d+)";
    const std::string quoted = "\"" + pattern + "\"";
    // The second value is the same pattern in quotes. The length limit and the reported length
    // refer to the value without its quotes, so both runs must give the same numbers although the
    // file holds two bytes more.
    for (const std::string& value : {pattern, quoted}) {
        SCOPED_TRACE(value.size());
        const SectionReport report =
            CheckSaved(dir, "Encode=big5\r\nre_book=" + value + "\r\n", "<a book=11>\r\n");
        EXPECT_EQ(KeyOf(report, "re_book").asRead.size(), ProfileFile::kMaxValueLength);
        const std::string findings = FindingsOf(report, "re_book");
        EXPECT_TRUE(Has(findings, "line 5: the value is " + std::to_string(pattern.size()) +
                                      " bytes long; only its first 2047 are read"))
            << findings;
        // The cut can cause other findings for the same key, such as a pattern that no longer
        // compiles. Only the one about the length is checked for its line, which is 5, right after
        // Encode.
        for (const Finding& f : report.findings) {
            if (f.key == "re_book" && Has(f.text, "bytes long")) {
                EXPECT_EQ(f.fileLine, 5u);
            }
        }
    }
    // At the limit nothing is said.
    const SectionReport whole =
        CheckSaved(dir, "Encode=big5\r\nre_book=" + std::string(2047 - 10, 'x') + "book=(\\d+)\r\n",
                   "<a>\r\n");
    // The 2037 filler bytes and the 10 bytes of the closing part give exactly 2047, the longest
    // value that is still read whole.
    EXPECT_FALSE(Has(FindingsOf(whole, "re_book"), "bytes long"));
}

TEST(SectionCheckReport, APluginFileSavedAsUtf8IsNamed) {
    // The literals of this test are UTF-8. The section text is used as it stands for one case and
    // converted to Big5 for the other, while the page is Big5 in both.
    const std::string section =
        "[MAIN]\r\nTYPE=S\r\n[S]\r\nEncode=big5\r\n"
        "re_title=<b>相簿(.+?)</b>\r\n";
    const std::string page = Big5("<b>相簿一</b>\r\n");
    struct Case {
        const char* what;
        std::string bytes;
        bool utf8;
    };
    const Case cases[] = {
        {"UTF-8", section, true},
        {"code page 950", Big5(section), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        // The section lines are left empty, because the whole plugin file is handed over in the
        // last argument.
        const SectionReport report = CheckSaved(dir, "", page, c.bytes);
        EXPECT_EQ(report.pluginIniUtf8, c.utf8);
        EXPECT_EQ(Has(FindingsOf(report, "plugin.ini"), "saved as UTF-8, not in code page 950"),
                  c.utf8);
        EXPECT_EQ(Has(RenderSectionReportText(report), "Plugin file: saved as UTF-8"), c.utf8);
        EXPECT_TRUE(Has(RenderSectionReportJson(report),
                        std::string("\"pluginIniUtf8\":") + (c.utf8 ? "true" : "false")));
        // The pattern's bytes are compared with those of the Big5 page. Saved as UTF-8, the two
        // Chinese characters have other bytes and the title is not found; in code page 950 it is.
        // The section is still read, so this is no error.
        EXPECT_EQ(report.list.titles, c.utf8 ? 0u : 1u);
        EXPECT_FALSE(report.HasErrors());
    }
    // A section the file does not seem to hold, in a UTF-8 file, says why it may be missing.
    test::TempDir dir;
    // Here the section name itself has the wrong bytes, so the name given on the command line is
    // not found. The refusal adds the encoding as a possible reason, since the name looks right in
    // an editor.
    WriteFile(dir / "plugin.ini", "[相簿]\r\nEncode=big5\r\n");
    WriteFile(dir / "page.html", "<p></p>\n");
    const ToolRun run = RunTool(dir.path(), {(dir / "plugin.ini").string(), "相簿", "acc", "--file",
                                             (dir / "page.html").string()});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(Has(run.err, "the file is saved as UTF-8, not in code page 950")) << run.err;
}

// Counts in the singular where there is one, and no line-up note where there are no rows.
TEST(SectionCheckReport, CountsReadAsWrittenAndRowsLineUpOnlyWhenThereAreRows) {
    const std::string keys =
        "Encode=big5\r\nre_book=<n>(\\d+)</n>\r\nre_title=<t>(.+?)</t>\r\n"
        "re_pics=<c>(\\d+)</c>\r\n";
    struct Case {
        const char* what;
        std::string page;
        std::string summary;
        std::string finding;  // of re_title, or none
    };
    // Titles are assigned to rows only when there are as many as album numbers. One title for
    // three numbers leaves every row without a title, which is worth a finding. With no rows at
    // all there is nothing to line up, so a single title gives none.
    const Case cases[] = {
        {"one row", "<n>1</n><t>A</t><c>3</c>\n",
         "  1 album number, 1 title (line up), 1 count (line up)\n", ""},
        {"one title for three numbers",
         "<n>1</n><n>2</n><n>3</n><t>A</t><c>1</c><c>2</c><c>3</c>\n",
         "  3 album numbers, 1 title (do not line up: empty titles), 3 counts (line up)\n",
         "1 title for 3 album numbers: every row gets an empty title"},
        {"no rows", "<t>A</t>\n", "  0 album numbers, 1 title, 0 counts (no rows)\n", ""},
        {"an empty page", "", "  0 album numbers, 0 titles, 0 counts (no rows)\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        const SectionReport report = CheckSaved(dir, keys, c.page);
        const std::string text = RenderSectionReportText(report);
        EXPECT_TRUE(Has(text, c.summary)) << text;
        EXPECT_FALSE(Has(text, "1 titles")) << text;
        // Exact comparison: either there is no finding for re_title, or there is this one and no
        // second.
        EXPECT_EQ(FindingsOf(report, "re_title"), c.finding.empty() ? "" : c.finding + "\n");
    }
}

TEST_F(SectionCheckDemo, AlbumPagesWithoutAnAlbumNumberSayThatBookIsEmpty) {
    const std::string base = Site().BaseUrl();
    struct Case {
        std::vector<std::string> args;
        std::string note;  // on the error output, or none
    };
    // Without --album the placeholder %book% expands to nothing, and the address ends in two
    // slashes. The note shows template and result side by side. For page 2 the template is
    // Url_imgDl_page_N, with the page number filled in. An album list needs no album number, so
    // nothing is said there.
    const Case cases[] = {
        {{"--fetch", "album"},
         "no album number given: %book% is empty, so Url_sub \"" + base +
             "/utf8/%id%/album/%book%/\" gives \"" + base + "/utf8/demo/album//\"\n"},
        {{"--fetch", "pictures"},
         "no album number given: %book% is empty, so Url_imgDl_page_0 \"" + base +
             "/utf8/%id%/album/%book%/\" gives \"" + base + "/utf8/demo/album//\"\n"},
        {{"--fetch", "pictures", "--page", "2"},
         "so Url_imgDl_page_N \"" + base + "/utf8/%id%/album/%book%/page/@page@\" gives \"" + base +
             "/utf8/demo/album//page/2\"\n"},
        {{"--fetch", "album", "--album", "5101"}, ""},
        {{"--fetch", "list"}, ""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {IniPath().string(), "DemoUtf8", "demo"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(args.back());
        const ToolRun run = RunTool(Folder(), args);
        // An empty note means that the tool must be silent about %book%. The branch is needed
        // because a search for the empty text would succeed with any output.
        if (c.note.empty())
            EXPECT_FALSE(Has(run.err, "%book%")) << run.err;
        else
            EXPECT_TRUE(Has(run.err, c.note)) << run.err;
    }
}

// ---- the keys of today's sites ----------------------------------------------------------------

// The keys a section writes are listed with their lines, as read and expanded; they are no
// unknown keys, and a section that writes none lists the keys it always did.
TEST(SectionCheckToday, WrittenKeysAreListedAndKnown) {
    test::TempDir dir;
    const SectionReport report = CheckSaved(dir,
                                            "Encode=utf8\r\n"
                                            "User_agent=Tarvo%spc%Check\r\n"
                                            "Page_split_tags=true\r\n"
                                            "re_page_next=<a rel=\"next\" href=\"([^\"]+)\">\r\n"
                                            "Album_id=slug\r\n"
                                            "Page_split_tags=false\r\n",
                                            "<p></p>\n");
    EXPECT_TRUE(report.unknownKeys.empty());
    // The 37 keys that are listed for every section come first, and the written newer keys follow
    // in file order. The repeated Page_split_tags is one entry, so four are added and not five.
    ASSERT_EQ(report.keys.size(), 37u + 4u);
    struct Row {
        const char* name;
        SiteKeyKind kind;
        std::size_t line;
        const char* value;
    };
    // The values are as the reader gives them: %spc% has become a blank, and Page_split_tags has
    // the value of its first line.
    const Row rows[] = {
        {"User_agent", SiteKeyKind::Text, 5, "Tarvo Check"},
        {"Page_split_tags", SiteKeyKind::Literal, 6, "true"},
        {"re_page_next", SiteKeyKind::Pattern, 7, "<a rel=\"next\" href=\"([^\"]+)\">"},
        {"Album_id", SiteKeyKind::Literal, 8, "slug"},
    };
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const KeyCheck& key = report.keys[37 + i];
        SCOPED_TRACE(rows[i].name);
        EXPECT_EQ(key.name, rows[i].name);
        EXPECT_EQ(key.kind, rows[i].kind);
        EXPECT_EQ(key.line, rows[i].line);
        EXPECT_FALSE(key.isDefault);
        EXPECT_EQ(key.asRead, rows[i].value);
        EXPECT_EQ(key.expanded, rows[i].value);
    }
    // Written twice: only the first line is read, as for the 37.
    EXPECT_TRUE(Has(FindingsOf(report, "Page_split_tags"), "line 9: written again; only line 6"));
    for (const Finding& f : report.findings)
        EXPECT_FALSE(Has(f.text, "not a key of a site section")) << f.key;
    const std::string text = RenderSectionReportText(report);
    EXPECT_TRUE(Has(text, "  User_agent = \"Tarvo Check\"  (line 5)\n")) << text;
    EXPECT_TRUE(Has(text, "Keys that are not site keys\n  (none)\n")) << text;

    // A section that writes none of the newer keys keeps its report at the 37 entries. The folder
    // is reused, as CheckSaved overwrites both files.
    const SectionReport plain = CheckSaved(dir, "Encode=utf8\r\n", "<p></p>\n");
    EXPECT_EQ(plain.keys.size(), 37u);
}

// A JSON page, a script's JSON state and a minified page are read in the lines the readers make
// of them (PageLines), and the report shows those lines; a page without the keys keeps its own.
TEST(SectionCheckToday, PatternsAreAppliedToTheLinesTheReadersMake) {
    // The patterns are anchored at both ends of a line. They match only if the page was turned
    // into lines of a path, an equals sign and a value, as in albums[0].id=a-1.
    const std::string listKeys =
        "Encode=utf8\r\nre_book=^albums\\[\\d+\\]\\.id=(.+)$\r\n"
        "re_title=^albums\\[\\d+\\]\\.title=(.+)$\r\n";
    const std::string json =
        "{\"albums\":[{\"id\":\"a-1\",\"title\":\"Sea\"},"
        "{\"id\":\"b-2\",\"title\":\"Hill\"}],\"next\":null}";
    struct Case {
        const char* what;
        std::string keys;
        std::string page;
        std::vector<std::string> lines;  // as the patterns see them
        std::vector<std::string> numbers;
    };
    // Each plain value of the JSON becomes a line with its path, in the order of the page. A null
    // is written out as next=null and not dropped.
    const std::vector<std::string> jsonLines = {"albums[0].id=a-1", "albums[0].title=Sea",
                                                "albums[1].id=b-2", "albums[1].title=Hill",
                                                "next=null"};
    // The script line is replaced by the lines of its JSON, and its neighbours stay. The one line
    // between <html> and </html> thus becomes five.
    std::vector<std::string> stateLines = {"<html>"};
    stateLines.insert(stateLines.end(), jsonLines.begin(), jsonLines.end());
    stateLines.push_back("</html>");
    // In the minified page a new line begins at each tag. That turns <b>1</b> into "<b>1" and
    // "</b>", so a pattern can be anchored with ^ and $ although the page itself is one long line.
    const Case cases[] = {
        {"a JSON page", listKeys + "Page_json=true\r\n", json, jsonLines, {"a-1", "b-2"}},
        {"a script's state",
         listKeys + "re_Page_json=^<script>window.S=(.+);</script>$\r\n",
         "<html>\n<script>window.S=" + json + ";</script>\n</html>\n",
         stateLines,
         {"a-1", "b-2"}},
        {"a minified page",
         "Encode=utf8\r\nre_book=^<b>(\\d+)$\r\nre_title=^<t>(.+)$\r\nPage_split_tags=true\r\n",
         "<ul><li><b>1</b><t>A</t></li><li><b>2</b><t>B</t></li></ul>",
         {"<ul>", "<li>", "<b>1", "</b>", "<t>A", "</t>", "</li>", "<li>", "<b>2", "</b>", "<t>B",
          "</t>", "</li>", "</ul>"},
         {"1", "2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        const SectionReport report = CheckSaved(dir, c.keys, c.page);
        // The flag says that the patterns saw other lines than the page has. Only then does the
        // report carry the lines themselves, so that a pattern's line number can be looked up.
        EXPECT_TRUE(report.linesShaped);
        EXPECT_EQ(report.lines, c.lines);
        EXPECT_EQ(report.pageLines, c.lines.size());
        std::vector<std::string> numbers;
        for (const AlbumEntry& row : report.list.rows)
            numbers.push_back(row.number);
        EXPECT_EQ(numbers, c.numbers);
        EXPECT_EQ(report.list.titles, c.numbers.size());
        const std::string text = RenderSectionReportText(report);
        EXPECT_TRUE(Has(text, "Page lines as the patterns see them") &&
                    Has(text, "  line 2: \"" + c.lines[1] + "\"\n"))
            << text;
        EXPECT_TRUE(Has(RenderSectionReportJson(report), "\"pageLines\":[\"" + c.lines[0] + "\""));
        // The window's page view shows the same lines.
        EXPECT_EQ(PatternLinesOfPage(report, c.page), c.lines);
    }

    // Without the keys the page is split as it always was, and the report says nothing more.
    test::TempDir dir;
    // The page mixes CRLF, LF and a final CR. It gives three lines, and <ul><li> stays together
    // because splitting at tags is not switched on.
    const std::string page = "albums[0].id=x\r\n<ul><li>\nalbums[0].title=T\r";
    const SectionReport report = CheckSaved(dir, listKeys, page);
    EXPECT_FALSE(report.linesShaped);
    // The unchanged lines are not repeated in the report. PatternLinesOfPage has to split the page
    // again for a caller that wants to show them.
    EXPECT_TRUE(report.lines.empty());
    EXPECT_EQ(report.pageLines, 3u);
    EXPECT_EQ(PatternLinesOfPage(report, page), SplitLines(page));
    ASSERT_EQ(report.list.rows.size(), 1u);
    EXPECT_EQ(report.list.rows[0].title, "T");
    EXPECT_FALSE(Has(RenderSectionReportText(report), "Page lines as"));
    EXPECT_FALSE(Has(RenderSectionReportJson(report), "\"pageLines\""));
}

// A key of today's sites that is set but takes nothing from the page is warned of, naming the key
// and its line; where it takes something, it is not.
TEST(SectionCheckToday, KeysThatTakeNothingFromThePageAreWarnedOf) {
    const std::string next = "<a rel=\"next\" href=\"([^\"]+)\">";
    const std::string markers =
        "Left_str_imgDl=data-srcset=\"\r\nRight_str_imgDl=\"\r\nRight_str_after_left=true\r\n";
    struct Case {
        const char* what;
        std::string key;   // the finding's key
        std::string keys;  // the section's lines after Encode (line 4)
        std::string page;
        std::string finding;  // the key's findings; empty: none
        std::size_t pageLine = 0;
    };
    // Most cases come in pairs, one where the key has no effect and one where it works and nothing
    // may be said. The words of literal keys are compared with their case, so MAX does not switch
    // on max. A page line is expected only where one line can be blamed.
    const Case cases[] = {
        {"a literal with another word", "Page_json", "Page_json=yes\r\n", "{}",
         "line 5: literal key Page_json is \"yes\"; only \"true\" switches it on"},
        {"srcset's word misspelt", "Image_srcset", "Image_srcset=wide\r\n", "<p>",
         "line 5: literal key Image_srcset is \"wide\"; only \"widest\" switches it on"},
        {"the page count's word in capitals", "Page_count", "Page_count=MAX\r\n", "<p>",
         "line 5: literal key Page_count is \"MAX\"; only \"max\" switches it on"},
        {"slug as written", "Album_id", "Album_id=slug\r\n", "<p>", ""},
        {"a page that is no JSON", "Page_json", "Page_json=true\r\n", "<html>",
         "line 5: the page is no JSON: it gives no line"},
        {"a JSON page", "Page_json", "Page_json=true\r\n", "{\"a\":1}", ""},
        {"no state on the page", "re_Page_json", "re_Page_json=^<script>S=(.+);</script>$\r\n",
         "<html>\n<p>\n", "line 5: no line of the page matches it with sub-expression 1"},
        {"a state that is no JSON", "re_Page_json", "re_Page_json=^<script>S=(.+);</script>$\r\n",
         "<html>\n<script>S={oops;</script>\n",
         "line 5: what it takes on line 2 of the page is no JSON: the line stays as it is", 2},
        {"a state", "re_Page_json", "re_Page_json=^<script>S=(.+);</script>$\r\n",
         "<script>S={\"a\":1};</script>\n", ""},
        {"no next list page", "re_page_next", "re_page_next=" + next + "\r\n", "<p>\n",
         "line 5: finds no next address on the page"},
        {"a next list page", "re_page_next", "re_page_next=" + next + "\r\n",
         "<p>\n<a rel=\"next\" href=\"?p=2\">\n", ""},
        {"no next picture page", "re_imgDl_page_next", "re_imgDl_page_next=" + next + "\r\n",
         "<a href=\"x\">\n", "line 5: finds no next address on the page"},
        {"a srcset without a candidate", "Image_srcset", markers + "Image_srcset=widest\r\n",
         "<img data-srcset=\"a.jpg 1x, b.jpg 2x\">\n<img data-srcset=\" , \">\n",
         "line 8: 1 text picked between the markers offers no candidate address (picture 1 on "
         "line 2)",
         2},
        {"srcsets with candidates", "Image_srcset", markers + "Image_srcset=widest\r\n",
         "<img data-srcset=\"a.jpg 1x, b.jpg 2x\">\n", ""},
        {"a missing cookies file", "Cookies_file", "Cookies_file=gone.txt\r\n", "<p>",
         "the file \"DIR/gone.txt\" is missing: no cookie is sent"},
        {"a cookies file of comments", "Cookies_file", "Cookies_file=comments.txt\r\n", "<p>",
         "the file \"DIR/comments.txt\" holds no cookie line: no cookie is sent"},
        {"a cookies file", "Cookies_file", "Cookies_file=cookies.txt\r\n", "<p>", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        // The three cookie cases refer to these files by bare names, which are looked up beside
        // the plugin file. The line that begins with #HttpOnly_ is a cookie despite its "#", while
        // the other file holds nothing but comments.
        WriteFile(dir / "comments.txt", "# Netscape HTTP Cookie File\n\n# no cookie\n");
        WriteFile(dir / "cookies.txt",
                  "# Netscape HTTP Cookie File\n#HttpOnly_127.0.0.1\tFALSE\t/\tFALSE\t0\tid\t1\n");
        const SectionReport report = CheckSaved(dir, "Encode=utf8\r\n" + c.keys, c.page);
        std::string expected = c.finding;
        // The message contains the full path of the file, which is known only when the folder
        // exists. The word DIR in the table stands for it and is replaced here.
        if (const std::size_t at = expected.find("DIR"); at != std::string::npos)
            expected.replace(at, 3, dir.path().string());
        const std::string findings = FindingsOf(report, c.key);
        // Without an expected finding the key must have none at all, and the comparison of parts
        // below is skipped.
        if (expected.empty()) {
            EXPECT_EQ(findings, "");
            continue;
        }
        EXPECT_TRUE(Has(findings, expected)) << findings;
        for (const Finding& f : report.findings) {
            if (f.key == c.key) {
                EXPECT_EQ(f.level, Finding::Level::Warning);
                // The table's page line defaults to 0, which is the value of a finding that does
                // not belong to a particular line of the page.
                EXPECT_EQ(f.pageLine, c.pageLine);
            }
        }
    }
}

// What the next-page patterns and the state pattern take is shown on their lines.
TEST(SectionCheckToday, ExtraPatternsShowWhatTheyTake) {
    test::TempDir dir;
    const SectionReport report =
        CheckSaved(dir,
                   "Encode=utf8\r\nre_page_next=<a rel=\"next\" href=\"([^\"]+)\">\r\n"
                   "re_Page_json=^<script>S=(.+);</script>$\r\nre_imgDl_page_next=(\r\n",
                   "<p>\n<script>S={\"a\":1};</script>\n<a rel=\"next\" href=\"?p=2\">\n");
    // The state pattern changes lines before the next-page patterns are applied, so the two kinds
    // refer to different lines: re_Page_json to those of the page, re_page_next to those made from
    // it. They agree here because the state has a single value.
    const PatternCheck& next = PatternOf(report, "re_page_next");
    ASSERT_EQ(next.lines.size(), 1u);
    // The JSON state took line 2's place with one line of its own: the link is on line 3.
    EXPECT_EQ(next.lines[0].line, 3u);
    EXPECT_EQ(TextsOf(next.lines[0].picks), std::vector<std::string>{"?p=2"});
    const PatternCheck& state = PatternOf(report, "re_Page_json");
    ASSERT_EQ(state.lines.size(), 1u);
    EXPECT_EQ(state.lines[0].line, 2u);
    EXPECT_EQ(TextsOf(state.lines[0].picks), std::vector<std::string>{"{\"a\":1}"});
    // The newer patterns are compiled and reported like the others: a single open parenthesis is
    // an error, even on a page where the key would not have been needed.
    EXPECT_FALSE(PatternOf(report, "re_imgDl_page_next").compiles);
    EXPECT_TRUE(Has(FindingsOf(report, "re_imgDl_page_next"), "does not compile"));
    EXPECT_TRUE(report.HasErrors());
}

// The DemoToday section against the demo's today site: its saved API page lists the albums of
// the page, and a fetch takes the section's redirect and login cookie and says so, the value
// masked.
TEST_F(SectionCheckDemo, TheTodaySectionReadsTheTodaySite) {
    // A folder of its own is used because the cookies file must lie beside the plugin file and is
    // removed later. Working in the suite's shared folder would leave changes for the other tests.
    test::TempDir dir;
    const fs::path ini = dir / "plugin.ini";
    WriteFile(ini, ReadFileBytes(IniPath()).value_or(""));
    WriteFile(dir / "demo-cookies.txt", demo::TodayCookiesFile());
    const std::string base = Site().BaseUrl();
    const std::string account = demo::kTodayAccount;
    const std::vector<demo::TodayAlbum>& albums = demo::TodayAlbums();
    ASSERT_GE(albums.size(), 3u);

    SectionCheckInput input;
    input.pluginIni = ini;
    input.section = "DemoToday";
    input.account = account;
    // The list comes from the site's API address and arrives without a redirect, in contrast to
    // the album page below.
    const FetchedPage api = FetchSectionPage(input, SectionPage::List, WebContext{});
    EXPECT_TRUE(api.redirects.empty());
    const fs::path saved = dir / "albums.json";
    WriteFile(saved, api.bytes);
    // The page is read back from the saved file, so the check works on what a user would have
    // saved.
    input.pageBytes = ReadFileBytes(saved).value_or("");
    input.pageSource = saved.string();
    const SectionReport list = CheckSection(input);
    EXPECT_TRUE(list.linesShaped);
    EXPECT_TRUE(list.unknownKeys.empty());
    EXPECT_FALSE(list.HasErrors()) << RenderSectionReportText(list);
    // One page of the API holds fewer albums than the site may have in all, so the expected number
    // is the page size. The rows are then compared with the first albums of the demo's table, in
    // order.
    ASSERT_EQ(list.list.rows.size(), static_cast<std::size_t>(demo::kTodayAlbumsPerPage));
    for (std::size_t i = 0; i < list.list.rows.size(); ++i) {
        EXPECT_EQ(list.list.rows[i].number, albums[i].slug);
        EXPECT_EQ(list.list.rows[i].title, Big5(albums[i].titleUtf8));
        EXPECT_EQ(list.list.rows[i].pics, std::to_string(albums[i].pictures));
    }
    const PatternCheck& next = PatternOf(list, "re_page_next");
    // The next address is taken from a line made of the JSON. It is a path without a host and is
    // shown as it stands on the page.
    ASSERT_EQ(next.lines.size(), 1u);
    EXPECT_EQ(TextsOf(next.lines[0].picks),
              std::vector<std::string>{"/today/api/" + account + "/albums?cursor=c2"});
    EXPECT_EQ(FindingsOf(list, "re_page_next"), "");

    // The album page: a redirect, then the page behind the login.
    const std::string slug = albums[0].slug;
    const ToolRun run = RunTool(
        dir.path(), {ini.string(), "DemoToday", account, "--album", slug, "--fetch", "album"});
    // Success means that both the redirect was followed and the login cookie was accepted, since
    // the site refuses the album page without the cookie, as the end of this test shows.
    ASSERT_EQ(run.exitCode, 0) << run.err << run.out;
    EXPECT_TRUE(Has(run.out, "  redirect 1: " + base + "/today/" + account + "/album/" + slug +
                                 " -> " + base + "/today/" + account + "/a/" + slug + "/\n"))
        << run.out;
    EXPECT_TRUE(Has(run.out, "  cookies sent from the cookies file: today_login=***\n")) << run.out;
    // The login value must not appear in the output at all, not even outside the line that lists
    // the cookies.
    EXPECT_FALSE(Has(run.out, demo::kTodayLoginValue));
    // The title goes to Big5 and back because the tool's title has taken the same way. A character
    // that Big5 lacks would change in both alike.
    EXPECT_TRUE(Has(run.out, "title \"" + Big5ToUtf8(Big5(albums[0].titleUtf8)) + "\"")) << run.out;
    const ToolRun json = RunTool(dir.path(), {ini.string(), "DemoToday", account, "--album", slug,
                                              "--fetch", "album", "--json"});
    // The JSON report has the cookies and the redirects as well, and masks the cookie value in the
    // same way.
    EXPECT_TRUE(Has(json.out, "\"cookiesSent\":[\"today_login=***\"]")) << json.out;
    EXPECT_TRUE(Has(json.out, "\"redirects\":[\"redirect 1: ")) << json.out;

    // Without the cookies file the site refuses the page, and the check says the file is missing.
    fs::remove(dir / "demo-cookies.txt");
    const ToolRun refused = RunTool(
        dir.path(), {ini.string(), "DemoToday", account, "--album", slug, "--fetch", "album"});
    // The answer 401 leaves no page to check, so this is a refusal with status 2 and not a report
    // with findings.
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_TRUE(Has(refused.err, "401")) << refused.err;
    // Any page will do here, because the finding is about the missing file. The cookies file is
    // looked for anew in each check, so the input from above can be used again.
    input.pageBytes = "<p>\n";
    EXPECT_TRUE(Has(FindingsOf(CheckSection(input), "Cookies_file"), "is missing"));
}

// ---- what the check says of the page as a whole ---------------------------------------------

// The findings about a page that the readers read nothing useful from, each on one fixture page:
// the line of the finding in the file (the key's, 0 when it is not written) and in the page.
TEST(SectionCheckPage, PagesTheReadersTakeNothingFromAreExplained) {
    const std::string markers = "Left_str_imgDl=src=\r\nRight_str_imgDl=>\r\n";
    const std::string shell =
        "<html><head>\n<script src=\"/app.js\"></script>\n"
        "<script>window.__STATE__ = {\"albums\":[{\"id\":1}]};</script>\n"
        "</head><body><div id=\"app\">Loading</div></body></html>\n";
    // fileLine is 0 when the key is not written in the section, and pageLine is 0 when no line of
    // the page is to blame. Cases with said set to false name a text that must not appear.
    struct Case {
        const char* what;
        std::string keys;  // after Encode (line 4)
        std::string page;
        std::function<void(SectionCheckInput&)> input;  // what else is known of the page
        std::string key;
        std::string finding;  // a part of the key's findings
        bool said = true;     // false: the finding is not there
        std::size_t fileLine = 0;
        std::size_t pageLine = 0;
    };
    // Both helpers return a function that sets fields of the input. They capture by value, because
    // the functions are called later, in the loop, when the arguments given here are gone.
    const auto kind = [](SectionPage which) {
        return [which](SectionCheckInput& in) { in.pageKind = which; };
    };
    // Builds what a fetch leaves when a redirect is not followed: the status, the address named by
    // the answer and no page bytes.
    const auto redirect = [](int status, std::string location) {
        return [status, location](SectionCheckInput& in) {
            in.pageFetched = true;
            in.redirectStatus = status;
            in.redirectLocation = location;
            in.pageBytes.clear();
        };
    };
    const std::string noRows = "list page 1 gives no album row";
    const Case cases[] = {
        {"a saved first list page without albums", "re_book=<a book=(\\d+)>\r\n",
         "<p>none</p>\n<p>here</p>\n", nullptr, "re_book",
         noRows + ": re_book \"<a book=(\\\\d+)>\" takes nothing from its 2 lines, so the list "
                  "read shows no album",
         true, 5},
        {"a section without re_book", "", "<p>none</p>\n", kind(SectionPage::List), "re_book",
         noRows + ": re_book \"@null@\" takes nothing from its 1 line, so the list read shows "
                  "no album (re_book is not set)"},
        {"a list page with albums", "re_book=<a book=(\\d+)>\r\n", "<a book=1>\n", nullptr,
         "re_book", noRows, false},
        {"an album page", "re_book=<a book=(\\d+)>\r\n", "<p>none</p>\n",
         kind(SectionPage::Album), "re_book", noRows, false},
        {"the Url page that is not the list page",
         "Url=http://h/acc/\r\nUrl_strPage=http://h/acc/?p=%page%\r\n", "<p>none</p>\n",
         kind(SectionPage::First), "re_book", noRows, false},
        {"a pager on several lines", "re_page=page=(\\d+)\r\n",
         "<a href=?page=1>\n<p>\n<a href=?page=2>\n<a href=?page=3>\n", nullptr, "re_page",
         "matches on 3 lines: the page count is taken from the first, line 1 \"1\", the others "
         "are passed over (line 3 \"2\", line 4 \"3\"); Page_count=max takes the largest",
         true, 5, 1},
        {"a pager on one line", "re_page=page=(\\d+)\r\n", "<a href=?page=1>\n<p>\n", nullptr,
         "re_page", "matches on", false},
        {"a pager read for its largest count", "re_page=page=(\\d+)\r\nPage_count=max\r\n",
         "<a href=?page=1>\n<a href=?page=2>\n", nullptr, "re_page", "matches on", false},
        {"pictures behind an empty filter", markers,
         "<p>\n<img src=a.jpg><img src=b.jpg>\n<img src=c.jpg>\n", nullptr, "Image_Url_filter",
         "Image_Url_filter is empty, so every picture address is skipped (2 addresses): an "
         "address is used only when it holds the value of Image_Url_filter, which is then cut "
         "out of it, and an empty value is in no address; %null% lets every address through",
         true, 0, 2},
        {"pictures let through", markers + "Image_Url_filter=%null%\r\n", "<img src=a.jpg>\n",
         nullptr, "Image_Url_filter", "every picture address is skipped", false},
        {"a redirect to a login", "", "", redirect(302, "http://h/login?next=/acc/"),
         "Follow_redirects",
         "the page answered 302 (Location \"http://h/login?next=/acc/\") and the section's "
         "requests do not follow redirects (Follow_redirects is not \"true\"): the readers get "
         "no page; it leads to a login: the site wants its login cookie (Cookies_file"},
        {"a page that moved", "", "", redirect(301, "/acc/new/"), "Follow_redirects",
         "the page answered 301 (Location \"/acc/new/\") and the section's requests do not "
         "follow redirects (Follow_redirects is not \"true\"): the readers get no page; the page "
         "has moved: write the address it names into the section, or set Follow_redirects=true"},
        {"a script shell", "", shell, nullptr, "re_Page_json",
         "the page looks like a script shell: 7 bytes of text, 2 scripts, and a JSON state "
         "(\"window.__STATE__ =\") on line 3: its albums and pictures come from that state or "
         "from an address its scripts read; re_Page_json turns the state into lines",
         true, 0, 3},
        {"a JSON script", "",
         "<script src=a.js></script>\n<script type=\"application/json\" id=s>{}</script>\n",
         nullptr, "re_Page_json",
         "2 scripts, and a JSON state (\"<script type=\\\"application/json\\\"\") on line 2", true,
         0, 2},
        {"a page of text beside its scripts", "", shell + "<p>" + std::string(300, 'w') + "</p>\n",
         nullptr, "re_Page_json", "script shell", false},
        {"a shell the section reads", "re_Page_json=window\\.__STATE__ = (\\{.*\\});\r\n", shell,
         nullptr, "re_Page_json", "script shell", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        // The plugin file is written here and not through CheckSaved, because the input has to be
        // adjusted between filling it and running the check. No album number is set either.
        WriteFile(dir / "plugin.ini", "[MAIN]\r\nTYPE=S\r\n[S]\r\nEncode=big5\r\n" + c.keys);
        SectionCheckInput input;
        input.pluginIni = dir / "plugin.ini";
        input.section = "S";
        input.account = "acc";
        input.pageBytes = c.page;
        input.pageSource = "page.html";
        // Cases given nullptr hold an empty function, which must not be called. They check the
        // page as a saved one of which nothing else is known.
        if (c.input)
            c.input(input);
        const SectionReport report = CheckSection(input);
        const std::string findings = FindingsOf(report, c.key);
        EXPECT_EQ(Has(findings, c.finding), c.said) << findings;
        if (!c.said)
            continue;
        // Other findings may exist for the same key, so level and lines are compared only for the
        // finding that holds the expected text.
        for (const Finding& f : report.findings) {
            if (f.key == c.key && Has(f.text, c.finding)) {
                EXPECT_EQ(f.level, Finding::Level::Warning);
                EXPECT_EQ(f.fileLine, c.fileLine);
                EXPECT_EQ(f.pageLine, c.pageLine);
            }
        }
        EXPECT_TRUE(Has(RenderSectionReportText(report), Big5ToUtf8(c.finding)));
    }
}

// A fetch answered with a redirect that the section does not follow gives an empty page with the
// answer's status and Location, and the report names them; the tool reports instead of failing.
// With a fetched page its first picture addresses are fetched, and one that gives no picture is
// a finding.
TEST(SectionCheckPage, FetchedRedirectsAndPicturesAreChecked) {
    // The server has a redirect and a page with four pictures: one whole, one that is really HTML,
    // one that is not set up and answers 404, and one cut in half.
    test::TestServer server;
    server.Set("/acc/", test::TestServer::Page{"", 302, {{"Location", "/login?to=acc"}}});
    server.Set("/pics/", "<img src=/p/ok.png>\n<img src=/p/page.jpg>\n<img src=/p/gone.jpg>\n"
                         "<img src=/p/cut.png>\n");
    const std::string png = test::PngSample(4, 3);
    server.Set("/p/ok.png", png);
    server.Set("/p/page.jpg", "<html>not found</html>");
    server.Set("/p/cut.png", png.substr(0, png.size() / 2));
    test::TempDir dir;
    // The left marker includes the slash, so p/ok.png is taken from the line, and Url_imgDl_home
    // puts the server's address with its slash in front. The filter and the replacement are
    // switched off so that the addresses stay as composed.
    WriteFile(dir / "plugin.ini",
              "[MAIN]\r\nTYPE=S\r\n[S]\r\nEncode=big5\r\nUrl=" + server.Url("/%id%/") +
                  "\r\nUrl_imgDl_page_0=" + server.Url("/pics/") + "\r\nUrl_imgDl_home=" +
                  server.Url("/") + "\r\nLeft_str_imgDl=src=/\r\nRight_str_imgDl=>\r\n"
                  "Image_Url_filter=%null%\r\nImage_Url_replace_old=%null%\r\n"
                  "Referer_imgDl=http://h/ref\r\n");
    SectionCheckInput input;
    input.pluginIni = dir / "plugin.ini";
    input.section = "S";
    input.account = "acc";

    FetchedPage first = FetchSectionPage(input, SectionPage::First, WebContext{});
    // Status and Location are checked before the next step, because Into moves the fetched page
    // into the input and leaves this object used up.
    EXPECT_EQ(first.redirectStatus, 302);
    EXPECT_EQ(first.redirectLocation, "/login?to=acc");
    std::move(first).Into(input);
    EXPECT_EQ(input.pageKind, SectionPage::First);
    const SectionReport moved = CheckSection(input);
    EXPECT_TRUE(Has(FindingsOf(moved, "Follow_redirects"), "it leads to a login")) << FindingsOf(moved, "Follow_redirects");
    EXPECT_TRUE(Has(RenderSectionReportText(moved),
                    "  answered 302, Location \"/login?to=acc\" (not followed)\n"));
    const ToolRun run = RunTool(dir.path(), {input.pluginIni.string(), "S", "acc", "--fetch", "first"});
    // A redirect that is not followed is a warning in a report, so the tool ends with 0. The same
    // request must not be treated like one that failed.
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(Has(run.out, "warning Follow_redirects: the page answered 302")) << run.out;

    // The pictures page replaces the redirect answer in the same input, so the next check is about
    // the new page alone.
    FetchSectionPage(input, SectionPage::Pictures, WebContext{}).Into(input);
    SectionReport report = CheckSection(input);
    ASSERT_EQ(report.pictures.pictures.size(), 4u);
    // The limit of 3 is less than the four addresses on the page. The results are in the order of
    // the report's pictures, which lets them be assigned by index.
    const std::vector<PictureFetch> fetches = FetchPictures(report, input, WebContext{}, 3);
    ASSERT_EQ(fetches.size(), 3u);  // the fourth address is left
    EXPECT_TRUE(fetches[0].picture);
    EXPECT_EQ(fetches[0].what, "PNG 4 x 3");
    // The answer came with success but holds HTML. Its 22 bytes are too few to be cut, so they are
    // quoted whole, which shows that the site sent an error page under a picture's name.
    EXPECT_EQ(fetches[1].what, "22 bytes that are no picture (they begin \"<html>not found</html>\")");
    EXPECT_TRUE(Has(fetches[2].what, "the request failed: ")) << fetches[2].what;
    EXPECT_TRUE(Has(fetches[2].what, "404")) << fetches[2].what;
    // Requests for pictures are told apart by their path. The pictures page itself begins with
    // /pics/, which does not begin with /p/, so it is left out and only picture requests must
    // carry the value of Referer_imgDl.
    for (const auto& seen : server.Requests()) {
        if (seen.target.rfind("/p/", 0) == 0) {
            EXPECT_EQ(seen.referer, "http://h/ref");
        }
    }
    // The results of the fetches become part of the report only through this call. Up to here it
    // holds just what could be read from the page.
    AddPictureFetches(report, fetches);
    const std::string findings = FindingsOf(report, "Left_str_imgDl");
    EXPECT_TRUE(Has(findings, "picture 1 on line 2 gives no picture when fetched (\"" +
                                  server.Url("/p/page.jpg") + "\"): 22 bytes that are no picture"))
        << findings;
    EXPECT_TRUE(Has(findings, "picture 2 on line 3 gives no picture when fetched")) << findings;
    // The blank after the number makes the search exact, and it shows that the picture which
    // arrived whole is not complained about.
    EXPECT_FALSE(Has(findings, "picture 0 ")) << findings;
    EXPECT_TRUE(Has(RenderSectionReportText(report), "     fetched: PNG 4 x 3\n"));
    // A picture beyond the limit has no result, which is different from one whose fetch failed.
    EXPECT_EQ(report.pictures.pictures[3].fetched, "");
    // A picture cut short is named as such.
    const std::vector<PictureFetch> cut =
        FetchPictures(CheckSection(input), input, WebContext{}, 4);
    ASSERT_EQ(cut.size(), 4u);
    // The file begins like a PNG but stops halfway, so looking at its first bytes would not be
    // enough to notice this.
    EXPECT_TRUE(Has(cut[3].what, "a PNG cut short or damaged")) << cut[3].what;

    // The tool does the same with --fetch.
    const ToolRun pictures =
        RunTool(dir.path(), {input.pluginIni.string(), "S", "acc", "--fetch", "pictures"});
    // The executable fetches and adds the results by itself when it gets the pictures page with
    // --fetch, without another option.
    EXPECT_TRUE(Has(pictures.out, "picture 1 on line 2 gives no picture when fetched")) << pictures.out;
}

}  // namespace
}  // namespace tarvo
