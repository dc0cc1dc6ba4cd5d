/*
 * Runs the file helpers on real files: splitting and joining lines, reading whole files, atomic
 * replacement, folder creation, and Big5 names. Files are mostly written with WriteFileAtomic and
 * read back with ReadFileBytes, so a break in either one fails many tests. FolderEntries then
 * lists the folder to show that no temporary file stayed behind. A test that touches the disk
 * makes its own TempDir, so the tests share no state.
 */
#include "base/FileIO.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace tarvo {
namespace {

// Iteration order is unspecified and the names are not sorted, so callers here expect at most one
// entry.
std::vector<std::string> FolderEntries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

TEST(FileIOTest, SplitLinesFollowsStringListRules) {
    struct Case {
        std::string text;
        std::vector<std::string> lines;
    };
    // A line end closes a line instead of separating two: "a\r\n" is one line, and empty text is
    // none. The row with a NUL passes its length, 5, because a bare literal would stop at the NUL.
    const std::vector<Case> cases = {
        {"", {}},
        {"a", {"a"}},
        {"a\r\n", {"a"}},
        {"a\r\nb", {"a", "b"}},
        {"a\nb\rc\r\nd", {"a", "b", "c", "d"}},
        {"\r\n", {""}},
        {"\r\n\r\n", {"", ""}},
        {"a\r\n\r\nb\r\n", {"a", "", "b"}},
        {"a\n\r", {"a", ""}},  // LF then CR: two line ends, not one
        {"a\r\r\n", {"a", ""}},
        {std::string("x\0y\r\n", 5), {std::string("x\0y", 3)}},
        {"\xa4\xa4\xa4\xe5\r\n\xb4\xfa", {"\xa4\xa4\xa4\xe5", "\xb4\xfa"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SplitLines(c.text), c.lines) << "text: " << ::testing::PrintToString(c.text);
    }
}

// The rule in its plainest form: one byte at a time, CR LF as one line end.
std::vector<std::string> PlainSplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    // True while the text is inside a line: after "a\r\n" it is false and no empty last line is
    // added, after "a\r\nb" it is true and "b" is pushed.
    bool open = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            lines.push_back(line);
            line.clear();
            open = false;
            // The bound is tested first because a CR can be the last byte. In "a\r\r\n" the first
            // CR ends "a" alone and the second takes the LF with it, giving "a" and "".
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            line += c;
            open = true;
        }
    }
    if (open)
        lines.push_back(line);
    return lines;
}

TEST(FileIOTest, SplitLinesAgreesWithTheByteWiseRuleOnMixedLineEnds) {
    // The fixed seed and plain modulo give the same texts on each platform, so a failure can be
    // repeated.
    std::mt19937 random(12345);
    // An array of characters, not a string literal: sizeof is then exactly 5, with the NUL as a
    // wanted member.
    const char alphabet[] = {'a', '\r', '\n', '\xa4', '\0'};
    for (int round = 0; round < 2000; ++round) {
        std::string text(random() % 40, 'a');
        for (char& c : text)
            c = alphabet[random() % sizeof alphabet];
        EXPECT_EQ(SplitLines(text), PlainSplitLines(text))
            << "text: " << ::testing::PrintToString(text);
    }
}

TEST(FileIOTest, JoinLinesEndsEveryLineWithCrlf) {
    EXPECT_EQ(JoinLinesCrlf({}), "");
    EXPECT_EQ(JoinLinesCrlf({""}), "\r\n");
    EXPECT_EQ(JoinLinesCrlf({"$abc", ",7,12,"}), "$abc\r\n,7,12,\r\n");
    const std::vector<std::string> lines = {"a", "", "b"};
    EXPECT_EQ(SplitLines(JoinLinesCrlf(lines)), lines);
}

TEST(FileIOTest, ReadFileBytesMissingOrFolderGivesNothing) {
    test::TempDir dir;
    EXPECT_FALSE(ReadFileBytes(dir / "missing.txt").has_value());
    // A folder can be opened for reading on Linux and only the read fails, so this takes another
    // path than a missing file.
    EXPECT_FALSE(ReadFileBytes(dir.path()).has_value());
    // A named pipe is no file to read, and asking does not wait for a writer.
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    EXPECT_FALSE(ReadFileBytes(dir / "pipe").has_value());
    EXPECT_FALSE(LoadLines(dir / "missing.txt").has_value());
}

TEST(FileIOTest, ReadFileBytesReadsLargeFilesWhole) {
    test::TempDir dir;
    // Every byte value, over a few read blocks and a part of one.
    std::string bytes;
    // The i / 256 term makes neighbouring 256-byte runs differ (byte 0 is 0, byte 256 is 1), so
    // bytes shifted by one run would show.
    for (std::size_t i = 0; i < 3 * 65536 + 4099; ++i)
        bytes += static_cast<char>((i * 7 + i / 256) % 256);
    for (const std::size_t size : {std::size_t(65536), bytes.size()}) {
        WriteFileAtomic(dir / "big.kx", std::string_view(bytes).substr(0, size));
        const auto read = ReadFileBytes(dir / "big.kx");
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(read->size(), size);
        // A plain comparison keeps up to 200707 bytes out of the failure message.
        EXPECT_TRUE(*read == std::string_view(bytes).substr(0, size));
    }
}

TEST(FileIOTest, AtomicWriteCreatesAndReplacesContentByteForByte) {
    test::TempDir dir;
    const fs::path file = dir / "list.kx";
    // CR LF would show a text-mode translation and the NUL a cut at the string's end; the length,
    // 6, carries the bytes past it.
    const std::string first("\xa4\xa4\r\n\0\xff", 6);
    WriteFileAtomic(file, first);
    EXPECT_EQ(ReadFileBytes(file), first);

    // Shorter than the first content, so leftover bytes would show.
    WriteFileAtomic(file, "short");
    EXPECT_EQ(ReadFileBytes(file), "short");
    EXPECT_EQ(FolderEntries(dir.path()), std::vector<std::string>{"list.kx"});

    WriteFileAtomic(file, "");
    // An empty file gives a present but empty string, unlike a missing file, which gives nothing.
    EXPECT_EQ(ReadFileBytes(file), "");
    EXPECT_EQ(FolderEntries(dir.path()), std::vector<std::string>{"list.kx"});
}

TEST(FileIOTest, AtomicWriteKeepsPermissionsOfReplacedFile) {
    test::TempDir dir;
    const fs::path file = dir / "Tarvo.ini";
    WriteFileAtomic(file, "a");
    // The new content arrives in another file that is renamed over this one, so the old mode
    // survives only if it is carried over.
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    WriteFileAtomic(file, "b");
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST(FileIOTest, AtomicWriteFailureNamesFileAndLeavesNoTemporary) {
    test::TempDir dir;
    // Missing folder.
    const fs::path inMissing = dir / "nofolder" / "x.kx";
    try {
        WriteFileAtomic(inMissing, "data");
        FAIL() << "expected FileError";
    } catch (const FileError& e) {
        EXPECT_NE(std::string(e.what()).find(inMissing.string()), std::string::npos) << e.what();
    }

    // The target is a folder: the rename fails after the temporary file was written.
    fs::create_directory(dir / "target");
    EXPECT_THROW(WriteFileAtomic(dir / "target", "data"), FileError);
    EXPECT_EQ(FolderEntries(dir.path()), std::vector<std::string>{"target"});
    EXPECT_TRUE(fs::is_directory(dir / "target"));
}

TEST(FileIOTest, AtomicWriteIntoReadOnlyFolderThrowsAndKeepsOldContent) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "permissions do not apply to root";
    test::TempDir dir;
    const fs::path folder = dir / "ro";
    fs::create_directory(folder);
    WriteFileAtomic(folder / "history.kx", "old");
    // Without write permission on the folder no entry can be created or renamed in it, although
    // the file's own mode is unchanged.
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_FALSE(IsFolderWritable(folder));
    EXPECT_THROW(WriteFileAtomic(folder / "history.kx", "new"), FileError);
    // Deleting the file later needs write permission here. The checks above are EXPECTs, so this
    // line is reached even when they fail.
    fs::permissions(folder, fs::perms::owner_all);
    EXPECT_EQ(ReadFileBytes(folder / "history.kx"), "old");
    EXPECT_EQ(FolderEntries(folder), std::vector<std::string>{"history.kx"});
}

TEST(FileIOTest, AtomicWritesUseShortTemporaryNamesOfTheProgramsOwn) {
    test::TempDir dir;
    // The temporary's name does not grow with the file's: a name of the longest length works.
    const fs::path longest = dir / std::string(255, 'n');
    // 255 bytes is the usual Linux limit for one name, so a temporary named after the file plus a
    // suffix could not be created.
    WriteFileAtomic(longest, "long");
    EXPECT_EQ(ReadFileBytes(longest), "long");
    EXPECT_EQ(FolderEntries(dir.path()), std::vector<std::string>{std::string(255, 'n')});

    const std::string made = NewTemporaryFileName();
    EXPECT_TRUE(IsTemporaryFileName(made)) << made;
    EXPECT_LE(made.size(), 24u);
}

TEST(FileIOTest, SaveLinesAndLoadLinesRoundTrip) {
    test::TempDir dir;
    const fs::path file = dir / "urllist.kx";
    SaveLines(file, {"http://a/1", "", "http://b/2"});
    EXPECT_EQ(ReadFileBytes(file), "http://a/1\r\n\r\nhttp://b/2\r\n");
    EXPECT_EQ(LoadLines(file), (std::vector<std::string>{"http://a/1", "", "http://b/2"}));
    SaveLines(file, {});
    EXPECT_EQ(ReadFileBytes(file), "");
    EXPECT_EQ(LoadLines(file), std::vector<std::string>{});
}

TEST(FileIOTest, EnsureFolderCreatesNestedFoldersAndReportsFailure) {
    test::TempDir dir;
    EXPECT_TRUE(EnsureFolder(dir / "data" / "UI"));
    EXPECT_TRUE(fs::is_directory(dir / "data" / "UI"));
    // An existing folder counts as success, though std::filesystem::create_directories returns
    // false for it.
    EXPECT_TRUE(EnsureFolder(dir / "data" / "UI"));

    WriteFileAtomic(dir / "plain", "x");
    EXPECT_FALSE(EnsureFolder(dir / "plain"));
    EXPECT_FALSE(EnsureFolder(dir / "plain" / "below"));
}

TEST(FileIOTest, IsFolderWritableLeavesNothingBehind) {
    test::TempDir dir;
    EXPECT_TRUE(IsFolderWritable(dir.path()));
    EXPECT_TRUE(FolderEntries(dir.path()).empty());
    EXPECT_FALSE(IsFolderWritable(dir / "missing"));
}

TEST(FileIOTest, PathFromBig5GivesUtf8Names) {
    EXPECT_EQ(PathFromBig5("menu_history_abc.kx").string(), "menu_history_abc.kx");
    // "中文" in Big5 and in UTF-8.
    EXPECT_EQ(PathFromBig5("\xa4\xa4\xa4\xe5.kx").string(), "\xe4\xb8\xad\xe6\x96\x87.kx");

    test::TempDir dir;
    WriteFileAtomic(dir.path() / PathFromBig5("\xa4\xa4\xa4\xe5.kx"), "x");
    // The listing shows the stored name: four Big5 bytes became six UTF-8 bytes.
    EXPECT_EQ(FolderEntries(dir.path()), std::vector<std::string>{"\xe4\xb8\xad\xe6\x96\x87.kx"});
}

}  // namespace
}  // namespace tarvo
