// The favorites exports (text, HTML, data) and the import of "favlist.data".

#include "favorites/FavoritesExport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/FileIO.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using namespace std::string_literals;

namespace tarvo {
namespace {

// Big5 texts: " 的相簿", 【, 】, 也 (its second byte is "]"), 設.
const std::string kAlbum = " \xaa\xba\xac\xdb\xc3\xaf";
const std::string kOpen = "\xa1\x69";
const std::string kClose = "\xa1\x6a";
const std::string kYe = "\xa4\x5d";
// This character ends in the byte 0x5D as well, so kYe + kShe holds two bytes that a bytewise
// search would take for a closing bracket.
const std::string kShe = "\xb3\x5d";

// A favorites tab whose captions are the account followed by kAlbum. The picture index -1 stands
// for no picture; the exports need just captions and accounts.
ThumbTabContent Favorites(const std::string& name, std::vector<std::string> accounts) {
    ThumbTabContent tab;
    tab.kind = ThumbTabKind::Favorites;
    tab.name = name;
    for (const auto& a : accounts)
        tab.entries.push_back({a + kAlbum, a, -1});
    return tab;
}

// The kind stays at its default, which the exports pass over. The entry is there so that a tab
// wrongly exported would show up in the file.
ThumbTabContent Account(const std::string& name) {
    ThumbTabContent tab;
    tab.name = name;
    tab.entries.push_back({"album", "", 0});
    return tab;
}

// A missing file gives a marker text, so that it cannot be mistaken for the empty file which some
// exports are expected to write.
std::string Read(const fs::path& file) {
    return ReadFileBytes(file).value_or("<missing>");
}

// ---- data export and import ------------------------------------------------------------------

TEST(FavlistData, ExportWritesAFolderLineAndOneLinePerEntryOfEveryFavoritesTab) {
    test::TempDir dir;
    // Account tabs stand before and between the favorites tabs, to show that they are skipped
    // where they are and do not end the export. Folder B has no entries and still gets its line.
    const std::vector<ThumbTabContent> tabs = {Account("acc"), Favorites("A", {"x", "y"}),
                                               Account("acc2"), Favorites("B", {})};
    ASSERT_TRUE(ExportFavlistData(dir.path(), tabs));
    EXPECT_EQ(Read(dir / kFavlistData),
              "[A]\r\n/x;;x" + kAlbum + "\r\n/y;;y" + kAlbum + "\r\n[B]\r\n");
}

// An export returns false and creates no file when there is no tab at all. With tabs of which none
// is a favorites tab it returns true and writes an empty file.
TEST(FavlistData, NoTabWritesNoFileAndOnlyAccountTabsWriteEmptyFiles) {
    test::TempDir dir;
    FavlistTextColumn column;
    EXPECT_FALSE(ExportFavlistData(dir.path(), {}));
    EXPECT_FALSE(ExportFavlistText(dir.path(), {}, "http://s/%id%", column));
    // The template does not exist, yet nothing is thrown: without tabs the export returns before
    // it would read it. With a tab the same call throws, as AMissingTemplateWritesNothing shows.
    EXPECT_FALSE(ExportFavlistHtml(dir.path(), dir / "none.html", {}, "http://s/%id%", "d"));
    EXPECT_TRUE(fs::is_empty(dir.path()));

    const std::vector<ThumbTabContent> accounts = {Account("acc")};
    ASSERT_TRUE(ExportFavlistData(dir.path(), accounts));
    ASSERT_TRUE(ExportFavlistText(dir.path(), accounts, "http://s/%id%", column));
    EXPECT_EQ(Read(dir / kFavlistData), "");
    EXPECT_EQ(Read(dir / kFavlistText), "");
    // No entry was written, so nothing has set the column yet and a later export can still choose
    // it.
    EXPECT_FALSE(column.Reference());
}

TEST(FavlistData, ImportRules) {
    const std::string fourLines = "[A]\r\n/x;;x" + kAlbum + "\r\n/y;;y" + kAlbum + "\r\n[B]\r\n";
    struct Case {
        const char* what;
        std::string file;
        // The folder names already open as tabs. A folder with one of these names is dropped
        // together with the entries under it.
        std::vector<std::string> taken;
        std::vector<ImportedFolder> expected;
    };
    const std::vector<Case> cases = {
        {"an open tab's folder is skipped with its entries", fourLines, {"A"}, {{"B", {}}}},
        {"nothing taken",
         fourLines,
         {},
         {{"A", {{"x", "x" + kAlbum}, {"y", "y" + kAlbum}}}, {"B", {}}}},
        {"names compare exactly", "[a]\n/x;;1\n", {"A", "a "}, {{"a", {{"x", "1"}}}}},
        {"the same new folder twice gives two",
         "[N]\n/x;;1\n[N]\n/y;;2\n",
         {},
         {{"N", {{"x", "1"}}}, {"N", {{"y", "2"}}}}},
        {"display name after the first ;;",
         "[F]\r\n/demo;;a;;b\r\n",
         {},
         {{"F", {{"demo", "a;;b"}}}}},
        {"account between the first / and ;;",
         "[F]\nhttp://s/u;;c/d\n",
         {},
         {{"F", {{"/s/u", "c/d"}}}}},
        {"entries before the first folder are ignored",
         "/x;;1\n[F]\n/y;;2\n",
         {},
         {{"F", {{"y", "2"}}}}},
        {"a line both folder and entry",
         "[F]/a;;b\n/c;;d\n",
         {},
         {{"F", {{"a", "b"}, {"c", "d"}}}}},
        {"a skipped folder ends at the next folder line",
         "[A]\n/x;;1\n[C]\n/y;;2\n",
         {"A"},
         {{"C", {{"y", "2"}}}}},
        {"an empty name opens no folder", "[F]\n/x;;1\n[]\n/y;;2\n", {}, {{"F", {{"x", "1"}}}}},
        {"not folder lines", " [F]\nx[F]\n[F\n/y;;2\n", {}, {}},
        {"not entry lines", "[F]\na;;b/c\n/x;\n/;;\nxy\n\n", {}, {{"F", {{"", ""}}}}},
        {"name up to the first ]", "[a]b]\n", {}, {{"a", {}}}},
        {"a ] as second byte of a Big5 character stays in the name",
         "[" + kYe + kShe + "]\n/u;;" + kYe + "\n",
         {},
         {{kYe + kShe, {{"u", kYe}}}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseFavlistData(c.file, c.taken), c.expected) << c.what;
}

TEST(FavlistData, ExportReadsBackTheSameFolders) {
    test::TempDir dir;
    // The name "[x]" is written as "[[x]]" and read back as "[x", because a name ends at its first
    // "]". Folder names holding that character do not survive the round trip, whereas kYe + kShe
    // does.
    std::vector<ThumbTabContent> tabs = {Favorites(kYe + kShe, {"a", "b"}), Favorites("[x]", {})};
    // The ";;" in the caption comes after the one that ends the account, so it stays part of the
    // caption.
    tabs[0].entries[1].caption = "c;;d]";
    ASSERT_TRUE(ExportFavlistData(dir.path(), tabs));
    std::vector<ImportedFolder> folders;
    ASSERT_EQ(ReadFavlistData(dir.path(), {}, folders), FavlistRead::Read);
    const std::vector<ImportedFolder> expected = {
        {kYe + kShe, {{"a", "a" + kAlbum}, {"b", "c;;d]"}}}, {"[x", {}}};
    EXPECT_EQ(folders, expected);
}

TEST(FavlistData, HostileFilesGiveOnlyTheFoldersTheyName) {
    // Binary bytes without "[" (NULs, control bytes, Big5 lead bytes at line ends), a line far
    // beyond any profile value, and two folder lines among them.
    std::string junk;
    // The multiplier is odd, so each run of 256 steps produces all byte values, line breaks and
    // slashes included. "[" is replaced, so that the junk cannot open a folder of its own.
    for (int i = 0; i < 70000; ++i) {
        const char c = static_cast<char>((i * 7919 + 13) % 256);
        junk += c == '[' ? '\0' : c;
    }
    const std::string longName(200000, 'n');
    // The s suffix keeps the last literal at its full length; as a plain C string it would end at
    // its first NUL. There "[z]" follows a NUL and is not at the start of its line, so it opens no
    // folder, while the "[k]" line opens one and gives an entry too.
    const std::string file = junk + "\r\n[" + longName + "]\n/" + std::string(100000, 'a') + ";;" +
                             junk + "\n\0[z]\n[k]\0/x;;\xa4\n\xa4"s;
    const auto folders = ParseFavlistData(std::string_view(file.data(), file.size()), {});
    ASSERT_EQ(folders.size(), 2u);
    EXPECT_EQ(folders[0].name, longName);
    // A lower bound, as the count of entries is not what this test pins down; the check guards the
    // index on the next line.
    ASSERT_GE(folders[0].entries.size(), 1u);
    EXPECT_EQ(folders[0].entries[0].account, std::string(100000, 'a'));
    // The parentheses keep the commas inside the braces from splitting the macro's arguments. The
    // display name is a lone lead byte and must be kept without reading past the line for its
    // second half.
    EXPECT_EQ(folders[1], (ImportedFolder{"k", {{"x", "\xa4"}}}));

    // A folder named "favlist.data" is no file; a file beyond the size limit is refused.
    test::TempDir dir;
    std::vector<ImportedFolder> read;
    EXPECT_EQ(ReadFavlistData(dir.path(), {}, read), FavlistRead::Missing);
    fs::create_directory(dir / kFavlistData);
    EXPECT_EQ(ReadFavlistData(dir.path(), {}, read), FavlistRead::Missing);
    fs::remove(dir / kFavlistData);
    // Five bytes of folder line on top of the limit make the file too large. The directory of the
    // same name has to be gone before a file can take its place.
    WriteFileAtomic(dir / kFavlistData, "[F]\r\n" + std::string(kMaxFavlistDataBytes, 'x'));
    EXPECT_THROW(ReadFavlistData(dir.path(), {}, read), FileError);
    // A refused file must leave the caller's list as it was, with no folders read halfway.
    EXPECT_TRUE(read.empty());
}

// ---- text export ---------------------------------------------------------------------------

TEST(FavlistText, CaptionsAlignOnTheReferenceAccount) {
    test::TempDir dir;
    FavlistTextColumn column;
    // The reference is the first entry written: the first favorites tab with entries.
    const std::vector<ThumbTabContent> tabs = {
        Account("acc"), Favorites("E", {}),
        Favorites("F", {"abcd", "ab", "abcdefgh", "abcdefghijklmn", "abcdefghijklmnop"})};
    ASSERT_TRUE(ExportFavlistText(dir.path(), tabs, "http://s/%id%", column));
    // The caption column lies ten places past the length of the reference account: "abcd" has 4,
    // so the column is 14. "ab" gets 12 blanks and eight letters get 6; an account of 14 letters
    // or more gets none, and its caption follows at once. Two blank lines end each folder.
    const std::vector<std::string> expected = {
        kOpen + "E" + kClose,
        "",
        "",
        "",
        kOpen + "F" + kClose,
        "",
        "http://s/abcd" + std::string(10, ' ') + "abcd" + kAlbum,
        "http://s/ab" + std::string(12, ' ') + "ab" + kAlbum,
        "http://s/abcdefgh" + std::string(6, ' ') + "abcdefgh" + kAlbum,
        "http://s/abcdefghijklmn" + std::string("abcdefghijklmn") + kAlbum,
        "http://s/abcdefghijklmnop" + std::string("abcdefghijklmnop") + kAlbum,
        "",
        ""};
    EXPECT_EQ(Read(dir / kFavlistText), JoinLinesCrlf(expected));
    EXPECT_EQ(column.Reference(), 4u);
}

TEST(FavlistText, ALaterExportKeepsTheFirstReference) {
    FavlistTextColumn column;
    std::vector<ThumbTabContent> tabs = {Favorites("F", {"abcd", "ab"})};
    // Called for its effect on the column alone: it fixes the reference at the 4 letters of
    // "abcd".
    FavlistTextLines(tabs, "%id%", column);
    // Now "ab" is the first entry. A column chosen anew would be 12 and give 10 blanks; the 12
    // blanks expected below prove that the old one is used.
    tabs[0].entries.erase(tabs[0].entries.begin());
    const auto lines = FavlistTextLines(tabs, "%id%", column);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[2], "ab" + std::string(12, ' ') + "ab" + kAlbum);
    EXPECT_EQ(column.Reference(), 4u);
}

// ---- HTML export ---------------------------------------------------------------------------

TEST(FavlistHtml, TemplateThenTabHeadEntriesTableEndAndClosingLines) {
    test::TempDir dir;
    WriteFileAtomic(dir / "t.html", "<html>\r\n<body>\r\n<div>\r\n");
    const std::vector<ThumbTabContent> tabs = {Account("acc"), Favorites("F", {"u1", "u2"})};
    ASSERT_TRUE(ExportFavlistHtml(dir.path(), dir / "t.html", tabs, "http://s/%id%", "2024/5/1"));
    const std::vector<std::string> lines = SplitLines(Read(dir / kFavlistHtml));
    // Three template lines, nine of table head, four for each of the two entries, four of table
    // end and six closing lines. The indexes below follow from this: entries start at 12 and 16,
    // the table end at 20 and the closing lines at 24.
    ASSERT_EQ(lines.size(), 3u + 9 + 8 + 4 + 6);
    EXPECT_EQ(lines[2], "<div>");
    EXPECT_EQ(lines[3], "<h2 class=\"a6\"><span style=\"color: rgb(0, 0, 0);\">F</span></h2>");
    EXPECT_EQ(lines[12], "        <big>u1" + kAlbum + " &nbsp;</big>");
    EXPECT_EQ(lines[13], "\t<br />");
    EXPECT_EQ(lines[14], "\t<a target=\"_blank\" href=\"http://s/u1\">http://s/u1</a>");
    EXPECT_EQ(lines[20], "     </td>");
    EXPECT_EQ(lines[23], "</table>");
    EXPECT_EQ(lines[25],
              "<div style=\"text-align: right;\"><span style=\"font-weight: bold; font-style: "
              "italic;\">2024/5/1</span></div>");
    EXPECT_EQ(lines.back(), "</html>");
    // Checked on the raw bytes, because splitting into lines hides which line ends were written.
    EXPECT_EQ(Read(dir / kFavlistHtml).substr(0, 8), "<html>\r\n");
}

TEST(FavlistHtml, NamesCaptionsAndAddressesAreEscaped) {
    std::vector<ThumbTabContent> tabs = {Favorites("<b>&", {"a\"><script>"})};
    tabs[0].entries[0].caption = "x<y & \"z\"";
    // Without template lines the folder head starts at index 0 and its entry at 9. The account
    // goes into the address before the escaping, so the "&" of the pattern and the quote of the
    // account are both escaped.
    const auto lines = FavlistHtmlLines({}, tabs, "http://s/?u=%id%&p=1", "d");
    EXPECT_EQ(lines[0],
              "<h2 class=\"a6\"><span style=\"color: rgb(0, 0, 0);\">&lt;b&gt;&amp;</span></h2>");
    EXPECT_EQ(lines[9], "        <big>x&lt;y &amp; &quot;z&quot; &nbsp;</big>");
    const std::string address = "http://s/?u=a&quot;&gt;&lt;script&gt;&amp;p=1";
    EXPECT_EQ(lines[11], "\t<a target=\"_blank\" href=\"" + address + "\">" + address + "</a>");
}

// The error has to come before the output file is created, so that a failed export leaves no file
// with half a page.
TEST(FavlistHtml, AMissingTemplateWritesNothing) {
    test::TempDir dir;
    EXPECT_THROW(
        ExportFavlistHtml(dir.path(), dir / "missing.html", {Favorites("F", {"a"})}, "%id%", "d"),
        FileError);
    EXPECT_FALSE(fs::exists(dir / kFavlistHtml));
}

// ---- every export ----------------------------------------------------------------------------

TEST(FavlistFiles, AnExportReplacesTheFileAndNotWhatItIsLinkedTo) {
    // Written in place, the old file's other name would change with it.
    test::TempDir dir;
    WriteFileAtomic(dir / "t.html", "<html>\r\n");
    const std::vector<ThumbTabContent> tabs = {Favorites("F", {"a"})};
    FavlistTextColumn column;
    for (const char* name : {kFavlistData, kFavlistText, kFavlistHtml}) {
        const fs::path other = dir / (std::string(name) + ".other");
        WriteFileAtomic(other, "old");
        // Gives the same file contents two names. An export that opened the file and wrote into it
        // would change both; one that puts a new file in its place leaves ".other" with the old
        // contents.
        fs::create_hard_link(other, dir / name);
    }
    ExportFavlistData(dir.path(), tabs);
    ExportFavlistText(dir.path(), tabs, "%id%", column);
    ExportFavlistHtml(dir.path(), dir / "t.html", tabs, "%id%", "d");
    for (const char* name : {kFavlistData, kFavlistText, kFavlistHtml}) {
        EXPECT_EQ(Read(dir / (std::string(name) + ".other")), "old") << name;
        EXPECT_NE(Read(dir / name), "old") << name;
    }
}

// The export does not create missing parent folders and reports the failure as an exception, not
// through its return value.
TEST(FavlistFiles, AnUnwritableFolderThrows) {
    test::TempDir dir;
    EXPECT_THROW(ExportFavlistData(dir / "no" / "such", {Favorites("F", {})}), FileError);
}

}  // namespace
}  // namespace tarvo
