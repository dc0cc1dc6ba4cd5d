/*
 * Checks the text format that keeps a download queue between runs, and how the saved state is
 * turned back into a list of albums. A saved queue is written as a version line, an optional
 * running line, one line per row and an end line with a count. Reading is all or nothing: a text
 * that breaks the format yields no rows, and the file reader reports it as damaged.
 */
#include "queue/QueueFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/FileIO.h"
#include "base/TextDecoding.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace tarvo {
namespace {

// Fields with every byte the format has to carry: Big5 text whose trail bytes are '\' and '|'
// ("許", "功"), tabs and line ends inside a title, '%' and a password of one blank.
SavedQueue Awkward() {
    SavedQueue saved;
    // The title holds "%41%" because it looks like an escape. Unless '%' is itself escaped on
    // writing, it would come back changed.
    saved.running = QueueRow{"5302", "demo", Big5("許功蓋") + "\t%41%", "pw"};
    saved.rows = {
        {"5302", "demo", Big5("許功蓋") + "\t%41%", "pw"},
        {"7", "abc", "line\r\nbreak\n", " "},
        {"0", "x", "", ""},
    };
    return saved;
}

TEST(QueueFile, RoundTripKeepsEveryField) {
    for (const SavedQueue& saved : {Awkward(), SavedQueue{}, SavedQueue{Awkward().running, {}}}) {
        const std::string text = FormatQueueFile(saved);
        // One line per row, so a cut file never reads as a shorter queue.
        EXPECT_EQ(SplitLines(text).size(), saved.rows.size() + (saved.running ? 3u : 2u));
        EXPECT_EQ(ParseQueueFile(text), saved);
    }
    test::TempDir dir;
    const fs::path file = dir.path() / kQueueFile;
    WriteQueueFile(file, Awkward());
    const SavedQueueRead read = ReadQueueFile(file);
    EXPECT_FALSE(read.damaged);
    EXPECT_EQ(read.saved, Awkward());

    // A missing file is an empty queue, not a damaged one.
    const SavedQueueRead missing = ReadQueueFile(dir.path() / "none.kx");
    EXPECT_FALSE(missing.damaged);
    EXPECT_EQ(missing.saved, SavedQueue{});
}

TEST(QueueFile, DamagedTextsAreRefused) {
    const std::string good = FormatQueueFile(Awkward());
    struct Case {
        const char* name;
        std::string text;
    };
    // A valid row is "row" and four tab-separated fields, of which the last two may be empty: one
    // tab fewer or more is refused. Escapes need two hex digits in upper case, and the running
    // line must come before the rows.
    const Case cases[] = {
        {"empty", ""},
        {"another file", "$abc\r\n,7,\r\n"},
        {"cut before the end line", good.substr(0, good.rfind("end\t"))},
        {"cut inside the end line", good.substr(0, good.size() - 3)},
        {"cut inside a row", good.substr(0, good.find("abc") + 2)},
        {"end count differs", "TarvoQueue 1\r\nrow\t1\ta\t\t\r\nend\t2\r\n"},
        {"unknown line kind", "TarvoQueue 1\r\nrows\t1\ta\t\t\r\nend\t1\r\n"},
        {"a field too few", "TarvoQueue 1\r\nrow\t1\ta\t\r\nend\t1\r\n"},
        {"a field too many", "TarvoQueue 1\r\nrow\t1\ta\t\t\t\r\nend\t1\r\n"},
        {"bad escape", "TarvoQueue 1\r\nrow\t1\ta%4\t\t\r\nend\t1\r\n"},
        {"lower-case escape", "TarvoQueue 1\r\nrow\t1\ta%0a\t\t\r\nend\t1\r\n"},
        {"raw control byte", std::string("TarvoQueue 1\r\nrow\t1\ta\x01\t\t\r\nend\t1\r\n")},
        {"running after a row", "TarvoQueue 1\r\nrow\t1\ta\t\t\r\nrunning\t2\ta\t\t\r\nend\t1\r\n"},
        {"text after the end", good + "row\t1\ta\t\t\r\n"},
        {"newer version", "TarvoQueue 2\r\nend\t0\r\n"},
    };
    test::TempDir dir;
    for (const Case& c : cases) {
        EXPECT_EQ(ParseQueueFile(c.text), std::nullopt) << c.name;
        const fs::path file = dir.path() / kQueueFile;
        WriteFileAtomic(file, c.text);
        const SavedQueueRead read = ReadQueueFile(file);
        // The queue comes back empty here just as for a missing file, so only the damaged flag
        // tells the two apart.
        EXPECT_TRUE(read.damaged) << c.name;
        EXPECT_EQ(read.saved, SavedQueue{}) << c.name;
    }
}

TEST(QueueFile, AlbumsToGoOnPutTheRunningAlbumFirstOnce) {
    const QueueRow a{"1", "acc", "A", ""};
    const QueueRow b{"2", "acc", "B", ""};
    const QueueRow single{"9", "other", "S", "pw"};
    struct Case {
        const char* name;
        SavedQueue saved;
        std::vector<QueueRow> albums;
    };
    // A running album that is also the first row must appear once: a with {a, b} gives a, b. If
    // its row has gone, it is put back in front, so a with {b} gives the same list.
    const Case cases[] = {
        {"nothing", {}, {}},
        {"queued, none running", {std::nullopt, {a, b}}, {a, b}},
        {"the batch's head running", {a, {a, b}}, {a, b}},
        {"a single album running", {single, {}}, {single}},
        {"a single album running before rows queued meanwhile", {single, {a, b}}, {single, a, b}},
        {"the head deleted while it ran", {a, {b}}, {a, b}},
    };
    for (const Case& c : cases) {
        const std::vector<QueueRow> albums = AlbumsToGoOn(c.saved);
        // This has to stop the test on a mismatch, because the loop below indexes both lists by
        // the same position.
        ASSERT_EQ(albums.size(), c.albums.size()) << c.name;
        for (std::size_t i = 0; i < albums.size(); ++i) {
            EXPECT_EQ(albums[i].number, c.albums[i].number) << c.name;
            EXPECT_EQ(albums[i].account, c.albums[i].account) << c.name;
            EXPECT_EQ(albums[i].password, c.albums[i].password) << c.name;
        }
    }
}

}  // namespace
}  // namespace tarvo
