/*
 * Checks the download history in its two forms: a flat list in which a "$account" line is followed
 * by an album line such as ",7,12,", and a menu of sections that each hold an ordered list of
 * accounts. The list tests give lines to a HistoryList, record downloads or look accounts up, and
 * compare the resulting text. The menu tests call Build first, because it sets up the sections
 * that AddAccount and RemoveAccount address by index, and then compare Sections() or the bytes
 * that Save left on disk. Account and section names are Big5 bytes in memory and in file contents,
 * while names on disk are UTF-8.
 */
#include "app/History.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "base/FileIO.h"
#include "web/AlbumList.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace tarvo {
namespace {

using Lines = std::vector<std::string>;

// The downloads of a case go into one list in their given order, and the whole vector of lines is
// compared, so a stray, missing or misplaced line fails as well as a wrong album number.
TEST(HistoryListRecord, Cases) {
    struct Case {
        const char* name;
        Lines before;
        std::vector<std::pair<std::string, std::string>> downloads;  // account, album
        Lines after;
    };
    // With ",17," stored, album 7 counts as new because the 7 in it has no comma before it; 1
    // lacks the comma after it, so the line grows to ",17,7,1,". An account line without an album
    // line gets one inserted directly below it: "$a", "$b", ",9," becomes "$a", ",2,", "$b",
    // ",9,".
    const std::vector<Case> cases = {
        {"first download into empty history", {}, {{"abc", "7"}}, {"$abc", ",7,"}},
        {"second album appends", {}, {{"abc", "7"}, {"abc", "12"}}, {"$abc", ",7,12,"}},
        {"same album again changes nothing",
         {},
         {{"abc", "7"}, {"abc", "12"}, {"abc", "7"}},
         {"$abc", ",7,12,"}},
        {"album number that is a part of a stored one is new",
         {"$abc", ",17,"},
         {{"abc", "7"}, {"abc", "1"}},
         {"$abc", ",17,7,1,"}},
        {"prefix account gets its own pair",
         {"$abcd", ",1,"},
         {{"abc", "5"}},
         {"$abcd", ",1,", "$abc", ",5,"}},
        {"longer account does not use the shorter one's pair",
         {"$abc", ",1,"},
         {{"abcd", "5"}},
         {"$abc", ",1,", "$abcd", ",5,"}},
        {"accounts compare with case",
         {"$Abc", ",1,"},
         {{"abc", "1"}},
         {"$Abc", ",1,", "$abc", ",1,"}},
        {"later pair is found",
         {"$a", ",1,", "$b", ",2,"},
         {{"b", "3"}, {"a", "4"}},
         {"$a", ",1,4,", "$b", ",2,3,"}},
        {"account line at the end gets its album line",
         {"$a", ",1,", "$b"},
         {{"b", "2"}, {"b", "3"}},
         {"$a", ",1,", "$b", ",2,3,"}},
        {"account line followed by another account line",
         {"$a", "$b", ",9,"},
         {{"a", "2"}},
         {"$a", ",2,", "$b", ",9,"}},
        {"empty album line is repaired", {"$a", ""}, {{"a", "2"}}, {"$a", ",2,"}},
        {"album line without final comma is repaired", {"$a", ",1"}, {{"a", "2"}}, {"$a", ",1,2,"}},
        {"Big5 account",
         {},
         {{"\xa4\xa4\xa4\xe5", "3"}, {"\xa4\xa4\xa4\xe5", "4"}},
         {"$\xa4\xa4\xa4\xe5", ",3,4,"}},
    };
    for (const auto& c : cases) {
        HistoryList history(c.before);
        for (const auto& [account, album] : c.downloads)
            history.RecordDownload(account, album);
        EXPECT_EQ(history.Lines(), c.after) << c.name;
    }
}

TEST(HistoryListLookup, AlbumLineOfExactAccountOnly) {
    // "abc" lies between the stored "ab" and "abcd", so a prefix match in either direction would
    // show. "$tail" has no line after it and reads as empty, just like an unknown account.
    HistoryList history(Lines{"$abcd", ",1,", "$ab", ",2,3,", "$tail"});
    EXPECT_EQ(history.AlbumLine("abcd"), ",1,");
    EXPECT_EQ(history.AlbumLine("ab"), ",2,3,");
    EXPECT_EQ(history.AlbumLine("abc"), "");
    EXPECT_EQ(history.AlbumLine("a"), "");
    EXPECT_EQ(history.AlbumLine("tail"), "");
    EXPECT_EQ(history.AlbumLine(""), "");
    EXPECT_EQ(HistoryList().AlbumLine("abc"), "");
}

TEST(HistoryListLookup, AlbumLineIsNeverTakenForAnAccount) {
    // The album line of "x" is ",1,"; a lookup of ",1," must not treat it as an account line.
    HistoryList history(Lines{"$x", "$y", ",5,"});
    // The line below "$x" starts another pair, so the result is empty rather than "$y".
    EXPECT_EQ(history.AlbumLine("x"), "");
    EXPECT_EQ(history.AlbumLine("y"), ",5,");
}

TEST(HistoryListLookup, LineHasAlbumNeedsBothCommas) {
    struct Case {
        const char* line;
        const char* album;
        bool has;
    };
    // The match is on the text between two commas, not on a parsed number: "7,12" is found in
    // ",7,12,", while ",7" and "7," each lack one comma. Letters compare with case.
    const std::vector<Case> cases = {
        {",7,12,", "7", true},  {",7,12,", "12", true}, {",7,12,", "1", false},
        {",7,12,", "2", false}, {",17,", "7", false},   {",7,12,", "7,12", true},
        {"", "7", false},       {",7", "7", false},     {"7,", "7", false},
        {",a,", "A", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AlbumLineHasAlbum(c.line, c.album), c.has)
            << "line " << c.line << " album " << c.album;
    }
}

TEST(HistoryListFile, RoundTripThroughHistoryFile) {
    test::TempDir dir;
    const auto file = dir / kHistoryFile;
    // No file exists on this first load, so value_or starts the history from an empty list.
    HistoryList history(LoadLines(file).value_or(Lines{}));
    history.RecordDownload("abc", "7");
    history.RecordDownload("abc", "12");
    SaveLines(file, history.Lines());
    // The last line ends in CRLF too.
    EXPECT_EQ(ReadFileBytes(file), "$abc\r\n,7,12,\r\n");

    HistoryList reread(LoadLines(file).value_or(Lines{}));
    EXPECT_TRUE(AlbumLineHasAlbum(reread.AlbumLine("abc"), "12"));
}

TEST(HistoryMenuTest, FileNameOfSection) {
    EXPECT_EQ(HistoryMenu::FileName("wretch"), "menu_history_wretch.kx");
    // The name keeps its Big5 bytes here; the change to UTF-8 shows only in the files that Build
    // makes.
    EXPECT_EQ(HistoryMenu::FileName("\xb5\x4c\xa6\x57"), "menu_history_\xb5\x4c\xa6\x57.kx");
    // A folder sign of the name stays in the file's name; a Big5 "\\" second byte (許) too.
    EXPECT_EQ(HistoryMenu::FileName("a/../../b"), "menu_history_a_.._.._b.kx");
    EXPECT_EQ(HistoryMenu::FileName("\xb3\x5c"), "menu_history_\xb3\x5c.kx");
}

TEST(HistoryMenuTest, BuildReadsFilesAndCreatesMissingOnes) {
    test::TempDir dir;
    const auto ui = dir / "data" / "UI";
    fs::create_directories(ui);
    // The ampersands are dropped on reading, and "carol" counts although no line break ends it.
    WriteFileAtomic(ui / "menu_history_pix.kx", "al&ice\r\n&&bob\r\ncarol");

    HistoryMenu menu;
    menu.Build({"pix", "xuite", "\xb5\x4c\xa6\x57"}, ui);
    ASSERT_EQ(menu.Sections().size(), 3u);
    EXPECT_EQ(menu.Sections()[0].name, "pix");
    EXPECT_EQ(menu.Sections()[0].accounts, (Lines{"alice", "bob", "carol"}));
    EXPECT_EQ(menu.Sections()[1].name, "xuite");
    EXPECT_TRUE(menu.Sections()[1].accounts.empty());
    EXPECT_TRUE(menu.Sections()[2].accounts.empty());

    // A missing file would give an optional without a value, which is unequal to "", so this also
    // proves that the file was created.
    EXPECT_EQ(ReadFileBytes(ui / "menu_history_xuite.kx"), "");
    // The Big5 section name becomes a UTF-8 file name ("無名").
    EXPECT_EQ(ReadFileBytes(ui / "menu_history_\xe7\x84\xa1\xe5\x90\x8d.kx"), "");
    // The existing file is left as it was.
    EXPECT_EQ(ReadFileBytes(ui / "menu_history_pix.kx"), "al&ice\r\n&&bob\r\ncarol");
}

TEST(HistoryMenuTest, BuildCreatesFolderAndReplacesEarlierState) {
    test::TempDir dir;
    const auto ui = dir / "data" / "UI";
    HistoryMenu menu;
    menu.Build({"a", "b"}, ui);
    EXPECT_TRUE(fs::is_regular_file(ui / "menu_history_a.kx"));
    EXPECT_TRUE(fs::is_regular_file(ui / "menu_history_b.kx"));
    // The account is added in memory only, at index 0. After the next Build that index belongs to
    // "b", so an account carried over would show up there.
    ASSERT_TRUE(menu.AddAccount(0, "x"));

    menu.Build({"b"}, ui);
    ASSERT_EQ(menu.Sections().size(), 1u);
    EXPECT_EQ(menu.Sections()[0].name, "b");
    EXPECT_TRUE(menu.Sections()[0].accounts.empty());
}

TEST(HistoryMenuTest, BuildToleratesUnusableFolder) {
    test::TempDir dir;
    // A regular file where the parent folder should be makes the folder impossible to create,
    // whatever rights the test runs with.
    WriteFileAtomic(dir / "data", "not a folder");
    HistoryMenu menu;
    menu.Build({"a"}, dir / "data" / "UI");
    ASSERT_EQ(menu.Sections().size(), 1u);
    EXPECT_TRUE(menu.Sections()[0].accounts.empty());
    // Build keeps the section with no accounts and does not throw, whereas Save reports the same
    // unusable folder with a FileError.
    EXPECT_THROW(menu.Save(dir / "data" / "UI"), FileError);
}

TEST(HistoryMenuTest, AddAndRemoveAccounts) {
    test::TempDir dir;
    HistoryMenu menu;
    menu.Build({"a", "b"}, dir.path());

    EXPECT_TRUE(menu.AddAccount(0, "abc"));
    EXPECT_FALSE(menu.AddAccount(0, "abc"));  // reading the same account twice adds it once
    EXPECT_TRUE(menu.AddAccount(0, "abcd"));
    EXPECT_TRUE(menu.AddAccount(0, "ABC"));
    EXPECT_TRUE(menu.AddAccount(1, "abc"));
    EXPECT_EQ(menu.Sections()[0].accounts, (Lines{"abc", "abcd", "ABC"}));
    EXPECT_EQ(menu.Sections()[1].accounts, (Lines{"abc"}));

    // Two sections make 0 and 1 the valid indexes; one step outside on either side returns false
    // and changes nothing.
    EXPECT_FALSE(menu.AddAccount(-1, "x"));
    EXPECT_FALSE(menu.AddAccount(2, "x"));
    EXPECT_FALSE(menu.RemoveAccount(-1, "abc"));
    EXPECT_FALSE(menu.RemoveAccount(2, "abc"));

    // "ab" is only the start of stored accounts, so nothing is removed. Removing "abc" later
    // leaves the order of the others and the same account in section 1 alone.
    EXPECT_FALSE(menu.RemoveAccount(0, "ab"));
    EXPECT_TRUE(menu.RemoveAccount(0, "abc"));
    EXPECT_FALSE(menu.RemoveAccount(0, "abc"));
    EXPECT_EQ(menu.Sections()[0].accounts, (Lines{"abcd", "ABC"}));
    EXPECT_EQ(menu.Sections()[1].accounts, (Lines{"abc"}));
}

// AddAccount refuses a second equal account, so duplicates come in through the file here, and
// Build keeps them. One removal turns x, y, x into y, x.
TEST(HistoryMenuTest, RemoveTakesFirstOfDuplicatesFromFile) {
    test::TempDir dir;
    WriteFileAtomic(dir / "menu_history_s.kx", "x\r\ny\r\nx\r\n");
    HistoryMenu menu;
    menu.Build({"s"}, dir.path());
    EXPECT_TRUE(menu.RemoveAccount(0, "x"));
    EXPECT_EQ(menu.Sections()[0].accounts, (Lines{"y", "x"}));
}

TEST(HistoryMenuTest, SaveWritesEverySectionWithCrlf) {
    test::TempDir dir;
    const auto ui = dir / "data" / "UI";
    HistoryMenu menu;
    menu.Build({"a", "b", "c"}, ui);
    menu.AddAccount(0, "one");
    menu.AddAccount(0, "t&wo");
    menu.AddAccount(2, "\xa4\xa4");
    menu.Save(ui);

    EXPECT_EQ(ReadFileBytes(ui / "menu_history_a.kx"), "one\r\ntwo\r\n");
    // A section without accounts is saved as a file of zero bytes, with no lone line break.
    EXPECT_EQ(ReadFileBytes(ui / "menu_history_b.kx"), "");
    EXPECT_EQ(ReadFileBytes(ui / "menu_history_c.kx"), "\xa4\xa4\r\n");

    HistoryMenu again;
    again.Build({"a", "b", "c"}, ui);
    EXPECT_EQ(again.Sections()[0].accounts, (Lines{"one", "two"}));
    EXPECT_EQ(again.Sections()[2].accounts, (Lines{"\xa4\xa4"}));

    // The folder must hold the three menu files and nothing else, such as a leftover temporary
    // file. The names are sorted because directory_iterator gives them in no fixed order.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(ui)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (Lines{"menu_history_a.kx", "menu_history_b.kx", "menu_history_c.kx"}));
}

}  // namespace
}  // namespace tarvo
