// The record of picture files written whole or left partial: what it says of a file that stands
// as recorded, of one changed since, and of what a cut write or another folder's file leaves.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "base/FileIO.h"
#include "download/PictureRecord.h"
#include "support/TempDir.h"

using namespace tarvo;
using tarvo::test::WriteFileBytes;
namespace fs = std::filesystem;

namespace {

using Mark = PictureRecord::Mark;

// Takes a record read just for the look-up too.
template <class Record>
Mark MarkOf(Record&& record, const fs::path& folder, const std::string& name) {
    struct stat st {};
    if (::stat((folder / name).c_str(), &st) != 0)
        return Mark::Unknown;
    return record.Lookup(folder, name, st);
}

}  // namespace

TEST(PictureRecordTest, AFileIsWhatItWasRecordedAsUntilItChanges) {
    test::TempDir dir;
    const fs::path album = dir / "album";
    fs::create_directory(album);
    ASSERT_TRUE(WriteFileBytes(album / "a_0.jpg", "whole picture"));
    ASSERT_TRUE(WriteFileBytes(album / "a_1.jpg", "cut"));
    ASSERT_TRUE(WriteFileBytes(album / "a_2.jpg", "never recorded"));
    {
        PictureRecord record(dir / "pictures");
        ASSERT_TRUE(record.Record(album, "a_0.jpg", Mark::Whole));
        ASSERT_TRUE(record.Record(album, "a_1.jpg", Mark::Partial));
        EXPECT_FALSE(record.Record(album, "missing.jpg", Mark::Whole));
        EXPECT_EQ(MarkOf(record, album, "a_0.jpg"), Mark::Whole);
    }
    // Read back by the next program, through another spelling of the folder.
    PictureRecord record(dir / "pictures");
    const fs::path sameFolder = album / ".." / "album" / "";
    EXPECT_EQ(MarkOf(record, sameFolder, "a_0.jpg"), Mark::Whole);
    EXPECT_EQ(MarkOf(record, album, "a_1.jpg"), Mark::Partial);
    EXPECT_EQ(MarkOf(record, album, "a_2.jpg"), Mark::Unknown);
    // Another folder's file of the same name is not known.
    fs::create_directory(dir / "other");
    ASSERT_TRUE(WriteFileBytes(dir / "other" / "a_0.jpg", "whole picture"));
    EXPECT_EQ(MarkOf(record, dir / "other", "a_0.jpg"), Mark::Unknown);
    // Changed since (another size): judged anew.
    ASSERT_TRUE(WriteFileBytes(album / "a_0.jpg", "another picture"));
    EXPECT_EQ(MarkOf(record, album, "a_0.jpg"), Mark::Unknown);
    // The later line of a name wins.
    ASSERT_TRUE(record.Record(album, "a_1.jpg", Mark::Whole));
    EXPECT_EQ(MarkOf(PictureRecord(dir / "pictures"), album, "a_1.jpg"), Mark::Whole);
}

// A line cut short by a kill is dropped and the next line still starts one of its own; a file
// whose header names another folder (two paths of one hash) is neither read nor written; a file
// grown long with lines that later ones replaced is written anew, reading the same.
TEST(PictureRecordTest, CutLinesForeignFilesAndLongFiles) {
    test::TempDir dir;
    const fs::path album = dir / "album";
    fs::create_directory(album);
    ASSERT_TRUE(WriteFileBytes(album / "a_0.jpg", "picture"));
    ASSERT_TRUE(WriteFileBytes(album / "a_1.jpg", "picture"));
    const fs::path file = PictureRecord(dir / "pictures").FileFor(album);
    {
        PictureRecord record(dir / "pictures");
        ASSERT_TRUE(record.Record(album, "a_0.jpg", Mark::Whole));
    }
    std::string bytes = *ReadFileBytes(file);
    ASSERT_TRUE(WriteFileBytes(file, bytes + "whole\ta_1.jpg\t7"));
    {
        PictureRecord record(dir / "pictures");
        EXPECT_EQ(MarkOf(record, album, "a_1.jpg"), Mark::Unknown);
        ASSERT_TRUE(record.Record(album, "a_1.jpg", Mark::Partial));
    }
    PictureRecord reread(dir / "pictures");
    EXPECT_EQ(MarkOf(reread, album, "a_0.jpg"), Mark::Whole);
    EXPECT_EQ(MarkOf(reread, album, "a_1.jpg"), Mark::Partial);

    // Another folder's header.
    bytes = *ReadFileBytes(file);
    const std::string foreign =
        "TarvoPictures 1\t/somewhere/else" + bytes.substr(bytes.find("\r\n"));
    ASSERT_TRUE(WriteFileBytes(file, foreign));
    {
        PictureRecord record(dir / "pictures");
        EXPECT_EQ(MarkOf(record, album, "a_0.jpg"), Mark::Unknown);
        EXPECT_FALSE(record.Record(album, "a_0.jpg", Mark::Whole));
    }
    EXPECT_EQ(ReadFileBytes(file), std::optional<std::string>(foreign));

    // Many lines of two names.
    fs::remove(file);
    {
        PictureRecord record(dir / "pictures");
        for (int i = 0; i < 200; ++i)
            ASSERT_TRUE(record.Record(album, i % 2 ? "a_0.jpg" : "a_1.jpg",
                                      i < 198 ? Mark::Partial : Mark::Whole));
    }
    const std::size_t longSize = ReadFileBytes(file)->size();
    PictureRecord compacted(dir / "pictures");
    EXPECT_EQ(MarkOf(compacted, album, "a_0.jpg"), Mark::Whole);
    EXPECT_EQ(MarkOf(compacted, album, "a_1.jpg"), Mark::Whole);
    EXPECT_LT(ReadFileBytes(file)->size(), longSize / 10);
    EXPECT_EQ(MarkOf(PictureRecord(dir / "pictures"), album, "a_1.jpg"), Mark::Whole);
}
