// Editing a site section in memory and writing it back: values written so that the reader gives
// them back, edits that change only their own lines, and the workbench that checks the edited
// section without writing and saves it over the file on disk.

#include "sitecheck/SectionEdit.h"

#include "base/FileIO.h"
#include "base/TextDecoding.h"
#include "plugin/ProfileFile.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace tarvo {
namespace {

namespace fs = std::filesystem;

void WriteFile(const fs::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary);
    out << bytes;
}

// ---- values ---------------------------------------------------------------------------------

TEST(ProfileValueText, TheReaderGivesBackEveryValue) {
    struct Case {
        const char* value;
        const char* written;
    };
    const Case cases[] = {
        {"http://a.example/%id%", "http://a.example/%id%"},
        {"", ""},
        {" src=", "\" src=\""},            // a blank in front would be trimmed
        {"jpg\t", "\"jpg\t\""},            // and one behind
        {"\"quoted\"", "\"\"quoted\"\""},  // matching quotes would be dropped
        {"'single'", "\"'single'\""},
        {"\"", "\""},  // one quote encloses nothing
        {"\"mixed'", "\"mixed'"},
        {"a \"b\" c", "a \"b\" c"},
        {"\xA4\xA4\xA4\xE5", "\xA4\xA4\xA4\xE5"},  // Big5 stays as it is
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const std::string written = ProfileValueText(c.value);
        EXPECT_EQ(written, c.written);
        const ProfileFile ini = ProfileFile::Parse("[s]\r\nkey=" + written + "\r\n");
        EXPECT_EQ(ini.ReadValue("s", "key"), std::string(c.value));
    }
}

TEST(ProfileValueText, RefusesValuesTheReaderCannotGiveBack) {
    for (const std::string& value :
         {std::string("a\r\nb"), std::string("a\nb"), std::string("a\rb"),
          std::string(ProfileFile::kMaxValueLength + 1, 'x')}) {
        EXPECT_THROW(ProfileValueText(value), SectionEditError) << value.size();
    }
    EXPECT_NO_THROW(ProfileValueText(std::string(ProfileFile::kMaxValueLength, 'x')));
}

// ---- edits over the bytes -------------------------------------------------------------------

// A file of every kind of line: comments, blank lines, three line ends, a section spelled in
// other letters, the same key in another section, a key written twice, and a last line without a
// line end.
const std::string kFile =
    "; sites\r\n"
    "[MAIN]\r\n"
    "TYPE=demo\r\n"
    "\r\n"
    "[other]\r\n"
    "Url=http://other.example/\r\n"
    "[Demo]\n"
    "url = http://demo.example/%id%\n"
    "; the list\r"
    "re_book=book=(\\d+)\r\n"
    "re_book=second\r\n"
    "\r\n"
    "\r\n"
    "[last]\r\n"
    "Url=http://last.example/";

TEST(ApplySectionEdits, ChangesOnlyTheEditedLines) {
    struct Case {
        const char* what;
        std::string section;
        std::vector<KeyEdit> edits;
        std::string before;  // the part of kFile that changes
        std::string after;
    };
    const Case cases[] = {
        {"a written key keeps its spelling, spacing and line end",
         "demo",
         {{"Url", "http://new.example/%id%"}},
         "url = http://demo.example/%id%\n",
         "url = http://new.example/%id%\n"},
        {"the first of a key written twice is the one read",
         "DEMO",
         {{"re_book", "b=(\\w+)"}},
         "re_book=book=(\\d+)\r\n",
         "re_book=b=(\\w+)\r\n"},
        {"an added key goes after the last line that holds anything, before the blank lines",
         "demo",
         {{"re_title", " title="}},
         "re_book=second\r\n\r\n",
         "re_book=second\r\nre_title=\" title=\"\r\n\r\n"},
        {"a removed key loses every line of its name",
         "demo",
         {{"re_book", std::nullopt}},
         "; the list\rre_book=book=(\\d+)\r\nre_book=second\r\n",
         "; the list\r"},
        {"a key added to the last section ends the file as it did",
         "last",
         {{"Referer", "http://last.example/"}},
         "Url=http://last.example/",
         "Url=http://last.example/\r\nReferer=http://last.example/"},
        {"a value equal to the one read leaves the line",
         "other",
         {{"url", "http://other.example/"}},
         "",
         ""},
        {"removing a key that is not written changes nothing",
         "other",
         {{"re_page", std::nullopt}},
         "",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string expected = kFile;
        if (!c.before.empty()) {
            const std::size_t at = expected.find(c.before);
            ASSERT_NE(at, std::string::npos);
            expected.replace(at, c.before.size(), c.after);
        }
        const std::string edited = ApplySectionEdits(kFile, c.section, c.edits);
        EXPECT_EQ(edited, expected);
        // What the reader now reads is what was asked for.
        const ProfileFile ini = ProfileFile::Parse(edited);
        for (const KeyEdit& edit : c.edits)
            EXPECT_EQ(ini.ReadValue(c.section, edit.key), edit.value) << edit.key;
    }
}

TEST(ApplySectionEdits, AKeyAddedToAnEmptySectionFollowsItsHeader) {
    const std::string file = "[a]\nUrl=x\n[empty]\n[b]\nUrl=y\n";
    EXPECT_EQ(ApplySectionEdits(file, "empty", {{"Url", "z"}}),
              "[a]\nUrl=x\n[empty]\nUrl=z\n[b]\nUrl=y\n");
}

TEST(ApplySectionEdits, RefusesWithoutChangingAnything) {
    EXPECT_THROW(ApplySectionEdits(kFile, "missing", {{"Url", "x"}}), SectionEditError);
    // A bad value among good ones: nothing is made of the good ones either.
    EXPECT_THROW(ApplySectionEdits(kFile, "demo", {{"Url", "x"}, {"re_book", "a\nb"}}),
                 SectionEditError);
}

TEST(SectionWorkbenchFile, ValuesAreTheProfileReadersValues) {
    test::TempDir dir;
    WriteFile(dir.path() / "plugin.ini", kFile);
    const ProfileFile ini = ProfileFile::Parse(kFile);
    for (const char* section : {"other", "demo", "last"}) {
        const SectionWorkbench bench(dir.path() / "plugin.ini", section);
        for (const ProfileFile::KeyLine& key : ini.SectionKeys(section)) {
            EXPECT_EQ(bench.FileValue(key.name), ini.ReadValue(section, key.name))
                << section << " " << key.name;
        }
    }
    EXPECT_EQ(SectionWorkbench(dir.path() / "plugin.ini", "demo").FileValue("Referer"),
              std::nullopt);
}

// ---- the workbench --------------------------------------------------------------------------

class SectionWorkbenchTest : public ::testing::Test {
  protected:
    static constexpr const char* kIni =
        "[MAIN]\r\nTYPE=Demo\r\n"
        "; written by hand\r\n"
        "[Demo]\r\n"
        "Url=http://demo.example/%id%\r\n"
        "Encode=big5\r\n"
        "re_book=book=(\\d+)\r\n"
        "re_title=title=(\\w+)\r\n"
        "\r\n"
        "[Other]\n"
        "Url=http://other.example/\n";
    static constexpr const char* kPage =
        "<a book=11 title=first>\r\n"
        "<a book=22 title=second>\r\n"
        "<a page=33 title=third>\r\n";

    void SetUp() override { WriteFile(Ini(), kIni); }
    fs::path Ini() const { return dir.path() / "plugin.ini"; }

    SectionCheckInput Input() const {
        SectionCheckInput input;
        input.account = "me";
        input.pageBytes = kPage;
        input.pageSource = "list.html";
        return input;
    }
    static std::vector<std::string> Numbers(const SectionReport& report) {
        std::vector<std::string> numbers;
        for (const AlbumEntry& row : report.list.rows)
            numbers.push_back(row.number);
        return numbers;
    }

    test::TempDir dir;
};

TEST_F(SectionWorkbenchTest, TheReportFollowsAnEditWithoutWritingTheFile) {
    SectionWorkbench bench(Ini(), "ini");
    EXPECT_EQ(bench.Section(), "Demo");
    EXPECT_EQ(Numbers(bench.Check(Input())), (std::vector<std::string>{"11", "22"}));

    bench.Edit("re_book", "(?:book|page)=(\\d+)");
    const SectionReport edited = bench.Check(Input());
    EXPECT_EQ(Numbers(edited), (std::vector<std::string>{"11", "22", "33"}));
    EXPECT_EQ(edited.pluginIni, Ini().string());
    EXPECT_EQ(ReadFileBytes(Ini()), std::string(kIni));

    // A key the section does not write, added, with its line after the section's last one.
    bench.Edit("re_pics", "book=(\\d)");
    const SectionReport added = bench.Check(Input());
    bool found = false;
    for (const KeyCheck& key : added.keys) {
        if (key.name == "re_pics") {
            found = true;
            EXPECT_FALSE(key.isDefault);
            EXPECT_EQ(key.line, 9u);
            EXPECT_EQ(key.asRead, "book=(\\d)");
        }
    }
    EXPECT_TRUE(found);

    // The edited bytes are checked as held: the file is not read again, nor is a copy written.
    fs::remove(Ini());
    const SectionReport held = bench.Check(Input());
    EXPECT_EQ(Numbers(held), (std::vector<std::string>{"11", "22", "33"}));
    EXPECT_EQ(held.pluginIni, Ini().string());
    WriteFile(Ini(), kIni);

    bench.Revert("re_book");
    bench.Revert("re_pics");
    EXPECT_FALSE(bench.HasEdits());
    EXPECT_EQ(Numbers(bench.Check(Input())), (std::vector<std::string>{"11", "22"}));
}

TEST_F(SectionWorkbenchTest, AnEditBackToTheFilesValueIsNoEdit) {
    SectionWorkbench bench(Ini(), "Demo");
    bench.Edit("re_book", "x=(\\d+)");
    EXPECT_TRUE(bench.IsEdited("RE_BOOK"));
    bench.Edit("re_book", "book=(\\d+)");
    EXPECT_FALSE(bench.HasEdits());
    bench.Edit("Referer", std::nullopt);  // not written: removing it is no edit
    EXPECT_FALSE(bench.HasEdits());
    EXPECT_EQ(bench.EditedBytes(), kIni);
}

TEST_F(SectionWorkbenchTest, ABadValueIsRefusedAndNotKept) {
    SectionWorkbench bench(Ini(), "Demo");
    bench.Edit("Url", "http://kept.example/");
    EXPECT_THROW(bench.Edit("Url", "a\nb"), SectionEditError);
    EXPECT_EQ(bench.Value("Url"), "http://kept.example/");
}

// Edited values are Big5: a file saved as UTF-8 takes no Chinese one, which would leave it half
// in each encoding; plain ASCII values are the same bytes in both and go in.
TEST_F(SectionWorkbenchTest, AFileSavedAsUtf8TakesOnlyAsciiEdits) {
    std::string ini = kIni;
    ini.replace(ini.find("; written by hand"), 17, "; \xe6\x89\x8b\xe5\xaf\xab");  // UTF-8
    WriteFile(Ini(), ini);
    SectionWorkbench bench(Ini(), "Demo");
    EXPECT_THROW(bench.Edit("re_title", Utf8ToBig5("標題=(\\w+)")), SectionEditError);
    EXPECT_FALSE(bench.HasEdits());
    bench.Edit("re_title", "name=(\\w+)");
    bench.Save();
    EXPECT_TRUE(IsUtf8ProfileText(*ReadFileBytes(Ini())));

    // In a file of Big5 (or plain ASCII) the same Chinese value is written as it is.
    WriteFile(Ini(), kIni);
    SectionWorkbench big5(Ini(), "Demo");
    big5.Edit("re_title", Utf8ToBig5("標題=(\\w+)"));
    EXPECT_TRUE(big5.HasEdits());
}

TEST_F(SectionWorkbenchTest, SavingWritesTheEditedLinesOnly) {
    SectionWorkbench bench(Ini(), "Demo");
    bench.Edit("re_book", "id=(\\d+)");
    bench.Edit("Referer", "http://demo.example/");
    bench.Edit("Encode", std::nullopt);

    // Meanwhile another program changes the file outside the edited lines.
    std::string onDisk = kIni;
    onDisk += "[Added]\nUrl=http://added.example/\n";
    WriteFile(Ini(), onDisk);

    bench.Save();
    std::string expected = onDisk;
    expected.replace(expected.find("Encode=big5\r\n"), 13, "");
    expected.replace(expected.find("re_book=book=(\\d+)"), 18, "re_book=id=(\\d+)");
    expected.replace(expected.find("re_title=title=(\\w+)\r\n"), 22,
                     "re_title=title=(\\w+)\r\nReferer=http://demo.example/\r\n");
    EXPECT_EQ(ReadFileBytes(Ini()), expected);
    EXPECT_FALSE(bench.HasEdits());
    EXPECT_EQ(bench.FileBytes(), expected);
    EXPECT_EQ(bench.FileValue("re_book"), "id=(\\d+)");
}

TEST_F(SectionWorkbenchTest, ASaveThatCannotBeMadeWritesNothing) {
    SectionWorkbench bench(Ini(), "Demo");
    bench.Edit("Url", "http://new.example/");
    const std::string without = "[MAIN]\r\nTYPE=Demo\r\n[Other]\r\nUrl=x\r\n";
    WriteFile(Ini(), without);
    EXPECT_THROW(bench.Save(), SectionEditError);
    EXPECT_EQ(ReadFileBytes(Ini()), without);
    EXPECT_TRUE(bench.IsEdited("Url"));  // the edit is still there to be saved elsewhere
}

TEST_F(SectionWorkbenchTest, RefusesWhatIsNoSiteSection) {
    for (const char* section : {"MAIN", "main", "Missing"})
        EXPECT_THROW(SectionWorkbench(Ini(), section), SectionCheckError) << section;
    EXPECT_THROW(SectionWorkbench(dir.path() / "none.ini", "Demo"), SectionCheckError);
    // A section is found in any letter case, as the reader finds it.
    EXPECT_NO_THROW(SectionWorkbench(Ini(), "other"));
}

TEST_F(SectionWorkbenchTest, AReloadKeepsTheEditsTheFileDoesNotHoldYet) {
    SectionWorkbench bench(Ini(), "Demo");
    bench.Edit("Url", "http://one.example/");
    bench.Edit("re_book", "two=(\\d+)");
    std::string onDisk = kIni;
    onDisk.replace(onDisk.find("book=(\\d+)"), 10, "two=(\\d+)");
    WriteFile(Ini(), onDisk);
    bench.Reload();
    EXPECT_TRUE(bench.IsEdited("Url"));
    EXPECT_FALSE(bench.IsEdited("re_book"));
}

// ---- where the report's parts stand -------------------------------------------------------

TEST(SectionTextLines, TheHeaderAndTheBodyWithTheirFileLines) {
    const std::vector<NumberedLine> lines = SectionTextLines(kFile, "DEMO");
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines.front().line, 7u);
    EXPECT_EQ(lines.front().text, "[Demo]");
    EXPECT_EQ(lines[2].text, "; the list");
    EXPECT_EQ(lines.back().line, 13u);
    EXPECT_TRUE(SectionTextLines(kFile, "missing").empty());
}

class ReportPlaces : public SectionWorkbenchTest {};

TEST_F(ReportPlaces, TakenTextStandsWhereEachPatternTookIt) {
    SectionWorkbench bench(Ini(), "Demo");
    bench.Edit("Left_str_imgDl", "src=");
    bench.Edit("Right_str_imgDl", ">");
    bench.Edit("Line_str_imgDl_delete_while", "true");
    SectionCheckInput input = Input();
    input.pageBytes =
        "<a book=11 title=first><a book=12 title=again>\r\n"
        "<img src=a.jpg><img src=b.jpg>\r\n";
    const SectionReport report = bench.Check(input);
    const std::vector<std::string> lines = PatternLinesOfPage(report, input.pageBytes);
    ASSERT_EQ(lines.size(), 2u);

    std::vector<std::string> taken;
    for (const TakenText& t : TakenTexts(report, lines)) {
        taken.push_back(std::to_string(t.line) + ":" + t.key + "=" +
                        lines[t.line - 1].substr(t.begin, t.length));
    }
    EXPECT_EQ(taken, (std::vector<std::string>{"1:re_book=11", "1:re_title=first", "1:re_book=12",
                                               "1:re_title=again", "2:Left_str_imgDl=a.jpg",
                                               "2:Left_str_imgDl=b.jpg"}));
}

TEST_F(ReportPlaces, AUtf8PageIsMarkedInItsBig5Lines) {
    std::string ini = kIni;
    ini.replace(ini.find("Encode=big5"), 11, "Encode=utf8");
    WriteFile(Ini(), ini);
    SectionWorkbench bench(Ini(), "Demo");
    bench.Edit("re_title", "title=(.+?)>");
    SectionCheckInput input = Input();
    input.pageBytes = "<a book=11 title=\xE6\x98\xA5\xE5\xA4\xA9>\r\n";  // 春天 in UTF-8
    const SectionReport report = bench.Check(input);
    const std::vector<std::string> lines = PatternLinesOfPage(report, input.pageBytes);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "<a book=11 title=" + Utf8ToBig5("春天") + ">");
    const std::vector<TakenText> taken = TakenTexts(report, lines);
    ASSERT_EQ(taken.size(), 2u);
    EXPECT_EQ(lines[0].substr(taken[1].begin, taken[1].length), Utf8ToBig5("春天"));
}

TEST_F(ReportPlaces, AFindingLeadsToThePageLineOrToTheFileLine) {
    std::string ini = kIni;
    ini.replace(ini.find("re_title="), 9, "re_tilte=");  // a misspelt key on line 8
    ini.replace(ini.find("\r\n\r\n[Other]"), 0, "\r\nre_pics=count=\\d+\r\nre_book=again");
    WriteFile(Ini(), ini);
    SectionWorkbench bench(Ini(), "Demo");
    bench.Edit("re_title", "title=(\\w+)");
    bench.Edit("Left_str_imgDl", "src=<");
    bench.Edit("Right_str_imgDl", ">");
    bench.Edit("Image_Url_filter", "%null%");
    bench.Edit("Image_Url_replace_old", "%null%");
    SectionCheckInput input = Input();
    input.pageBytes = "<a book=11>\r\n<a book=22 title=t count=3>\r\n<img src=<http://h/a b.jpg>\r\n";
    const SectionReport report = bench.Check(input);

    struct Case {
        const char* key;
        std::size_t pageLine;
        std::size_t fileLine;
    };
    const Case cases[] = {
        {"re_tilte", 0, 8},        // not a site key: its own line in the file
        {"re_pics", 2, 9},         // no sub-expression: where it matched, and its line
        {"re_book", 1, 10},        // written again: the line not read
        {"re_title", 2, 11},       // fewer titles than numbers: the added key's line
        {"Left_str_imgDl", 3, 12}, // a picture address with a blank: the picture's line
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        const Finding* finding = nullptr;
        for (const Finding& f : report.findings) {
            if (f.key == c.key && !finding)
                finding = &f;
        }
        ASSERT_NE(finding, nullptr);
        const FindingPlace place = PlaceOfFinding(report, *finding);
        EXPECT_EQ(place.pageLine, c.pageLine);
        EXPECT_EQ(place.fileLine, c.fileLine);
    }

    // Lines a finding names stand before those of its key.
    struct Named {
        const char* key;
        std::size_t namedFileLine;
        std::size_t namedPageLine;
        std::size_t pageLine;
        std::size_t fileLine;
    };
    const Named named[] = {
        {"re_book", 12, 0, 1, 12},
        {"re_book", 0, 2, 2, 7},
        {"plugin.ini", 0, 0, 0, 0},
    };
    for (const Named& n : named) {
        SCOPED_TRACE(std::to_string(n.namedFileLine) + "/" + std::to_string(n.namedPageLine));
        const FindingPlace place = PlaceOfFinding(
            report, Finding{Finding::Level::Warning, n.key, "", n.namedFileLine, n.namedPageLine});
        EXPECT_EQ(place.pageLine, n.pageLine);
        EXPECT_EQ(place.fileLine, n.fileLine);
        EXPECT_EQ(place.namesFileLine, n.namedFileLine != 0);
    }
}

}  // namespace
}  // namespace tarvo
