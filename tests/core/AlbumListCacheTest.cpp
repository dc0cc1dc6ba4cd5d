/*
 * Tests the cache of album lists, which holds one text line per account, such as [u];t1,3,11;[/u],
 * and one file per site section. The cases start with the file name and the line format, go on to
 * Store replacing lines and Find parsing them in memory, and end with Save and Load on disk.
 * SetLines plants old or damaged text for Find, while Lines shows byte for byte what Store or Load
 * left. No state passes between tests: each builds its own cache, and those that touch the disk
 * work in a TempDir of their own.
 */
#include "web/AlbumListCache.h"

#include "base/FileIO.h"
#include "base/TextDecoding.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace tarvo {
namespace {

using test::TempDir;

// Leaves password and icon at the defaults of AlbumEntry; a test that needs them sets them
// afterwards.
AlbumEntry Row(std::string title, std::string pics, std::string number) {
    AlbumEntry e;
    e.title = std::move(title);
    e.pics = std::move(pics);
    e.number = std::move(number);
    return e;
}

std::string ReadAll(const std::filesystem::path& file) {
    // Binary mode keeps "\r\n" as it is on every platform, so a test can compare the exact line
    // ends.
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Each expected row must hold three strings in the order title, pics, number, since they are
// indexed without a check.
void ExpectRows(const std::optional<std::vector<AlbumEntry>>& rows,
                const std::vector<std::vector<std::string>>& expected) {
    // The two ASSERTs guard the dereference and the indexing below. A failing one returns from
    // this helper only; the calling test goes on.
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ((*rows)[i].title, expected[i][0]) << i;
        EXPECT_EQ((*rows)[i].pics, expected[i][1]) << i;
        EXPECT_EQ((*rows)[i].number, expected[i][2]) << i;
        // The line format has no place for password and icon, so a row that was read back must
        // have them empty and 0.
        EXPECT_EQ((*rows)[i].password, "") << i;
        EXPECT_EQ((*rows)[i].icon, 0) << i;
    }
}

TEST(AlbumListCacheFormat, FileNameAndLine) {
    EXPECT_EQ(AlbumListCache::FileName("site"), "site.kx");
    EXPECT_EQ(AlbumListCache::FileName(""), ".kx");
    // A section name out of a shared plugin.ini reaches no other folder.
    EXPECT_EQ(AlbumListCache::FileName("../../.config/x"), ".._.._.config_x.kx");

    // The second row has both extra fields set, yet its part of the line is just "t2,4,12": the
    // password never gets into the cache text.
    AlbumEntry withExtras = Row("t2", "4", "12");
    withExtras.password = "secret";
    withExtras.icon = 1;
    EXPECT_EQ(AlbumListCache::MakeLine("u", {Row("t1", "3", "11"), withExtras}),
              "[u];t1,3,11;t2,4,12;[/u]");
    EXPECT_EQ(AlbumListCache::MakeLine("u", {}), "[u];[/u]");
    // Nothing is escaped.
    EXPECT_EQ(AlbumListCache::MakeLine("a;b", {Row("x,y", "?", "7")}), "[a;b];x,y,?,7;[/a;b]");
}

TEST(AlbumListCacheStore, ReplacesTheAccountsLineAtTheEnd) {
    AlbumListCache cache;
    cache.Store("alice", {Row("a1", "3", "1")});
    cache.Store("bob", {Row("b1", "5", "2")});
    // A second Store for the same account drops the old line and appends the new one, so alice
    // moves behind bob instead of keeping the first place.
    cache.Store("alice", {Row("a2", "9", "8"), Row("a3", "1", "9")});
    EXPECT_EQ(cache.Lines(),
              (std::vector<std::string>{"[bob];b1,5,2;[/bob]", "[alice];a2,9,8;a3,1,9;[/alice]"}));
}

TEST(AlbumListCacheStore, NoRowsLeavesTheOldLine) {
    AlbumListCache cache;
    cache.Store("alice", {Row("a1", "3", "1")});
    // An empty list neither erases what is known of alice nor adds a bare "[carol];[/carol]" line
    // for an account not yet cached.
    cache.Store("alice", {});
    cache.Store("carol", {});
    EXPECT_EQ(cache.Lines(), std::vector<std::string>{"[alice];a1,3,1;[/alice]"});
}

TEST(AlbumListCacheStore, RemovesEveryLineWithTheAccountKey) {
    AlbumListCache cache;
    // The key is the whole "[al]" at the start of a line. "[alice]" only shares its first letters
    // and "junk [al]" has the key further in, so both must survive the Store.
    cache.SetLines({"[al];x,1,1;[/al]", "[al];y,2,2;[/al]", "[alice];z,3,3;[/alice]", "junk [al]"});
    cache.Store("al", {Row("n", "4", "4")});
    EXPECT_EQ(cache.Lines(), (std::vector<std::string>{"[alice];z,3,3;[/alice]", "junk [al]",
                                                       "[al];n,4,4;[/al]"}));
}

TEST(AlbumListCacheFind, RowsOfTheFirstMatchingLine) {
    AlbumListCache cache;
    EXPECT_FALSE(cache.Find("nobody"));
    // Two lines carry the key "[u]" to show that the first one wins. The second title has the
    // bytes 0x5C and 0x7C as trail bytes, which must pass through unchanged.
    cache.SetLines(
        {"[other];o,1,1;[/other]", "[u];t1,3,11;\xA5\x5C\xA4\x7C,4,12;[/u]", "[u];late,9,99;[/u]"});
    ExpectRows(cache.Find("u"), {{"t1", "3", "11"}, {"\xA5\x5C\xA4\x7C", "4", "12"}});
    // Part of an account name does not match: "oth" must not find "[other]".
    EXPECT_FALSE(cache.Find("oth"));
    EXPECT_FALSE(cache.Find(""));
}

TEST(AlbumListCacheFind, LineWithoutRowsGivesAnEmptyList) {
    AlbumListCache cache;
    cache.SetLines({"[u];[/u]"});
    // An account with a line but no rows gives an empty list, which differs from the empty
    // optional given for an account without a line.
    ExpectRows(cache.Find("u"), {});
}

// Rows written by Store and shown again by Find. Titles without "," or ";" are written as they
// always were; a title keeps its commas, and its ";" is written as the full-width "\uFF1B".
TEST(AlbumListCacheFind, StoredRowsReadBackWhole) {
    const std::string kyoto = Big5("旅行, 日本京都");
    const std::string fullWidthSemicolon = Big5("；");
    ASSERT_EQ(fullWidthSemicolon, "\xA1\x46");
    struct Case {
        const char* name;
        std::vector<AlbumEntry> rows;
        std::string line;
        std::vector<std::vector<std::string>> read;
    };
    // Fields are taken from the right, so commas can stay in a title: ",a,,,3,11" gives number
    // "11", then count "3", and the remaining ",a,," is the title.
    const Case cases[] = {
        {"ordinary rows",
         {Row("Summer 2010", "120", "42"), Row("x", "?", "a_b7")},
         "[u];Summer 2010,120,42;x,?,a_b7;[/u]",
         {{"Summer 2010", "120", "42"}, {"x", "?", "a_b7"}}},
        {"Big5 title with a comma",
         {Row(kyoto, "6", "5103"), Row("c", "4", "12")},
         "[u];" + kyoto + ",6,5103;c,4,12;[/u]",
         {{kyoto, "6", "5103"}, {"c", "4", "12"}}},
        {"title of commas", {Row(",a,,", "3", "11")}, "[u];,a,,,3,11;[/u]", {{",a,,", "3", "11"}}},
        {"semicolon in a title",
         {Row("a;b", "3", "11"), Row(";", "4", "12")},
         "[u];a" + fullWidthSemicolon + "b,3,11;" + fullWidthSemicolon + ",4,12;[/u]",
         {{"a" + fullWidthSemicolon + "b", "3", "11"}, {fullWidthSemicolon, "4", "12"}}},
        {"empty title and unknown count",
         {Row("", "?", "11"), Row("t", "2", "12")},
         "[u];,?,11;t,2,12;[/u]",
         {{"", "?", "11"}, {"t", "2", "12"}}},
        {"album number is the whole last field",
         {Row("t", "1", "a-1.b")},
         "[u];t,1,a-1.b;[/u]",
         {{"t", "1", "a-1.b"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AlbumListCache cache;
        cache.Store("u", c.rows);
        // Checking the written text as well as the rows read back catches a writer and a reader
        // that are wrong in the same way.
        EXPECT_EQ(cache.Lines(), std::vector<std::string>{c.line});
        ExpectRows(cache.Find("u"), c.read);
    }
}

// Lines of cache files written before titles were guarded.
TEST(AlbumListCacheFind, OldLinesStillRead) {
    const std::string kyoto = Big5("旅行, 日本京都");
    struct Case {
        const char* name;
        std::string account;
        std::string line;
        std::vector<std::vector<std::string>> read;
    };
    // A piece with too few commas is joined to the next one: "a" and "b,3,11" become "a;b,3,11",
    // so the title is "a;b". In the line cut short, "s,3" never gets its second comma and gives no
    // row, while the complete row before it is kept.
    const Case cases[] = {
        {"Big5 titles",
         "u",
         "[u];t1,3,11;\xA5\x5C\xA4\x7C,4,12;[/u]",
         {{"t1", "3", "11"}, {"\xA5\x5C\xA4\x7C", "4", "12"}}},
        {"comma in a title",
         "u",
         "[u];" + kyoto + ",6,5103;c,4,12;[/u]",
         {{kyoto, "6", "5103"}, {"c", "4", "12"}}},
        {"semicolon in a title",
         "u",
         "[u];a;b,3,11;c;d;e,4,12;[/u]",
         {{"a;b", "3", "11"}, {"c;d;e", "4", "12"}}},
        {"semicolon in the account", "a;b", "[a;b];x,y,?,7;[/a;b]", {{"x,y", "?", "7"}}},
        {"line cut short", "u", "[u];t,1,2;s,3", {{"t", "1", "2"}}},
        {"row without enough fields", "u", "[u];junk;[/u]", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AlbumListCache cache;
        cache.SetLines({c.line});
        ExpectRows(cache.Find(c.account), c.read);
    }
}

// A damaged line of a million semicolons: each cut piece used to be searched again for its
// commas with every later piece joined to it, which took minutes.
TEST(AlbumListCacheFind, LongDamagedLinesReadWhole) {
    const std::string semicolons(1'000'000, ';');
    AlbumListCache cache;
    // The three lines cover pieces that never become a row, pieces that do so only at the very
    // end, and one huge piece made of commas alone.
    cache.SetLines({"[u];" + semicolons + "[/u]", "[v];" + semicolons + "t,1,2;[/v]",
                    "[w];" + std::string(1'000'000, ',') + ";[/w]"});
    ExpectRows(cache.Find("u"), {});
    ExpectRows(cache.Find("v"), {{semicolons + "t", "1", "2"}});
    // The last two of the million commas set off an empty count and an empty number, which leaves
    // 999,998 for the title.
    ExpectRows(cache.Find("w"), {{std::string(999'998, ','), "", ""}});
}

// The row reader splits on the bytes "," and ";" without walking Big5 characters. That is sound
// only while neither byte can be the second byte of a Big5 character: check every character code
// page 950 has, and that a "," after a lone lead byte still reads as a comma.
TEST(AlbumListCacheFind, NoBig5CharacterEndsInACommaOrSemicolon) {
    int twoByte = 0;
    // The counter is wider than 16 bits so that it can pass 0xFFFF and end the loop.
    for (char32_t cp = 0x80; cp <= 0xFFFF; ++cp) {
        // Surrogate halves are not characters on their own, so they are not converted.
        if (cp >= 0xD800 && cp <= 0xDFFF)
            continue;
        std::string bytes = WideToBig5(std::u16string(1, static_cast<char16_t>(cp)));
        if (bytes.size() != 2)
            continue;
        ++twoByte;
        EXPECT_NE(bytes[1], ',') << std::hex << static_cast<unsigned>(cp);
        EXPECT_NE(bytes[1], ';') << std::hex << static_cast<unsigned>(cp);
    }
    // Without this floor the test would pass with nothing checked if the conversion stopped giving
    // two-byte results.
    EXPECT_GT(twoByte, 13000);
    for (int lead = 0x81; lead <= 0xFE; ++lead) {
        for (char separator : {',', ';'}) {
            std::u16string wide = Big5ToWide(std::string{static_cast<char>(lead), separator});
            // Calling back() on an empty string is undefined, so this has to stop the test first.
            ASSERT_FALSE(wide.empty());
            EXPECT_EQ(wide.back(), static_cast<char16_t>(separator)) << std::hex << lead;
        }
    }
}

TEST(AlbumListCacheFile, LoadCreatesAMissingFileAndFolder) {
    TempDir dir;
    auto folder = dir.path() / "data" / "albumList";
    AlbumListCache cache;
    // Load must replace what the cache held even when there is no file to read, or one section's
    // lines would turn up under another.
    cache.SetLines({"stale"});
    cache.Load(folder, "site");
    EXPECT_TRUE(cache.Lines().empty());
    EXPECT_TRUE(std::filesystem::is_regular_file(folder / "site.kx"));
    EXPECT_EQ(std::filesystem::file_size(folder / "site.kx"), 0u);
}

TEST(AlbumListCacheFile, SaveThenLoad) {
    TempDir dir;
    AlbumListCache cache;
    cache.Store("u", {Row("t", "1", "2")});
    cache.Store("v", {Row("s", "3", "4")});
    cache.Save(dir.path(), "site");
    EXPECT_EQ(ReadAll(dir / "site.kx"), "[u];t,1,2;[/u]\r\n[v];s,3,4;[/v]\r\n");

    AlbumListCache loaded;
    loaded.Load(dir.path(), "site");
    EXPECT_EQ(loaded.Lines(), cache.Lines());
    ExpectRows(loaded.Find("v"), {{"s", "3", "4"}});

    // Another section has its own file.
    loaded.Load(dir.path(), "other");
    // The lines of "site" must be gone here, although "other" had no file before this Load.
    EXPECT_TRUE(loaded.Lines().empty());
}

TEST(AlbumListCacheFile, Big5SectionNameAndEmptyName) {
    TempDir dir;
    const std::string section = "\xA5\x5C\xAF\xE0";  // Big5, second byte of the first is '\'
    AlbumListCache cache;
    cache.Store("u", {Row("t", "1", "2")});
    cache.Save(dir.path(), section);
    // The name on disk is the converted section name. The '\' byte inside it must not be taken for
    // a folder separator.
    EXPECT_TRUE(std::filesystem::exists(dir.path() / PathFromBig5(section + ".kx")));

    cache.Save(dir.path(), "");
    EXPECT_TRUE(std::filesystem::exists(dir / ".kx"));

    AlbumListCache loaded;
    loaded.Load(dir.path(), section);
    EXPECT_EQ(loaded.Lines(), cache.Lines());
}

TEST(AlbumListCacheFile, LoadReadsAnyLineEnds) {
    TempDir dir;
    {
        // The inner block closes the stream, so the bytes are in the file before Load reads it.
        std::ofstream out(dir / "s.kx", std::ios::binary);
        out << "[a];t,1,2;[/a]\n[b];u,3,4;[/b]\r\n";
    }
    AlbumListCache cache;
    cache.Load(dir.path(), "s");
    // No "\r" may stay on the second line, though the first ends in "\n" alone.
    EXPECT_EQ(cache.Lines(), (std::vector<std::string>{"[a];t,1,2;[/a]", "[b];u,3,4;[/b]"}));
}

}  // namespace
}  // namespace tarvo
