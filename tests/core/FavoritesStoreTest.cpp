// The favorites manager's files: thumbnail sets, favorites folders, covers and the tab session.

#include "favorites/FavoritesStore.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/FileIO.h"
#include "image/Jpeg.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace tarvo {
namespace {

// Big5 texts: 中文, 旅行相簿, demo02 的相簿.
const std::string kChinese = "\xa4\xa4\xa4\xe5";
// Names go to the store as Big5, while folders on disk have UTF-8 names. The tests therefore use
// these constants for tabs and the readable literals for paths.
const std::string kTrip = "\xae\xc8\xa6\xe6\xac\xdb\xc3\xaf";
const std::string kDemo02Album = "demo02 \xaa\xba\xac\xdb\xc3\xaf";

struct Rgb {
    int r, g, b;
};

// Builds a picture of one colour, three bytes per pixel. The source size equals the size, as for a
// picture decoded without scaling.
DecodedImage Solid(int width, int height, Rgb c) {
    DecodedImage image;
    image.width = image.sourceWidth = width;
    image.height = image.sourceHeight = height;
    for (int i = 0; i < width * height; ++i)
        image.pixels.insert(image.pixels.end(),
                            {std::uint8_t(c.r), std::uint8_t(c.g), std::uint8_t(c.b)});
    return image;
}

// Neighbouring shades differ by 20 in red and green, twice the tolerance of Near, so a picture in
// the wrong place is noticed. Indexes from 0 to 10 keep the values within a byte.
Rgb Shade(int i) {
    return {20 * i + 10, 200 - 20 * i, 90};
}

// The optional result is dereferenced unchecked, so the size must be one the encoder takes.
// Quality 95 keeps a plain colour well inside the tolerance of Near.
std::string Jpeg(int width, int height, Rgb c) {
    return *EncodeJpeg(Solid(width, height, c), 95);
}

// Pixel (x, y) is within a JPEG's error of c.
::testing::AssertionResult Near(const DecodedImage& image, int x, int y, Rgb c) {
    // The size is checked before the pixel is addressed. It also makes each use of Near a check
    // that the picture has the side of a tab's pictures.
    if (image.width != kThumbPictureSide || image.height != kThumbPictureSide ||
        image.pixels.size() != std::size_t(image.width) * image.height * 3)
        return ::testing::AssertionFailure() << "picture is " << image.width << "x" << image.height;
    const std::uint8_t* p = &image.pixels[(std::size_t(y) * image.width + x) * 3];
    if (std::abs(p[0] - c.r) > 10 || std::abs(p[1] - c.g) > 10 || std::abs(p[2] - c.b) > 10)
        return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is " << int(p[0])
                                             << "," << int(p[1]) << "," << int(p[2]);
    return ::testing::AssertionSuccess();
}
::testing::AssertionResult Near(const ThumbPicture& picture, int x, int y, Rgb c) {
    // Decoding happens here, so for a picture read on demand this call is the moment it is first
    // shown.
    return Near(picture.Decode(), x, y, c);
}

// The JPEG with the size in its frame header changed (its data stays as it was).
std::string WithDeclaredSize(std::string jpeg, int width, int height) {
    // FF C0 marks the frame header of a baseline JPEG. Two bytes of marker, two of length and one
    // of precision come first, so the height is at offset 5 and the width at 7, high byte first:
    // 5000 is written as 0x13 0x88.
    const auto sof = jpeg.find("\xFF\xC0");
    EXPECT_NE(sof, std::string::npos);
    jpeg[sof + 5] = char(height >> 8);
    jpeg[sof + 6] = char(height & 255);
    jpeg[sof + 7] = char(width >> 8);
    jpeg[sof + 8] = char(width & 255);
    return jpeg;
}

std::string ReadAll(const fs::path& file) {
    return ReadFileBytes(file).value_or("<missing>");
}

// A set, because a directory is listed in no fixed order. Subfolders are included, and a missing
// folder throws, so an empty result means that the folder exists.
std::set<std::string> Names(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// Picture i has Shade(i) and caption prefix plus i, so that order and origin can be told after a
// round trip. Entries of account tabs have no account of their own.
ThumbTabContent AccountTab(const std::string& name, int pictures, const std::string& prefix = "t") {
    ThumbTabContent tab;
    tab.name = name;
    for (int i = 0; i < pictures; ++i) {
        tab.entries.push_back({prefix + std::to_string(i), "", i});
        tab.pictures.push_back(Solid(kThumbPictureSide, kThumbPictureSide, Shade(i)));
    }
    return tab;
}

// The pictures are black, a colour none of the stored covers has, so a cover that was really read
// can be told from the one given here.
ThumbTabContent FavoritesTab(const std::string& name,
                             const std::vector<std::pair<std::string, std::string>>& entries = {}) {
    ThumbTabContent tab;
    tab.kind = ThumbTabKind::Favorites;
    tab.name = name;
    for (const auto& [caption, account] : entries) {
        // The index is taken before the picture is added, which makes it the position of the
        // picture added next.
        tab.entries.push_back({caption, account, static_cast<int>(tab.pictures.size())});
        tab.pictures.push_back(Solid(kThumbPictureSide, kThumbPictureSide, {0, 0, 0}));
    }
    return tab;
}

constexpr Rgb kRed{220, 20, 20};
constexpr Rgb kWhite{255, 255, 255};

class FavoritesStoreTest : public ::testing::Test {
  protected:
    // The members are built before this body runs, so the store is given paths to folders and a
    // placeholder that do not exist yet; they are there before the first call of a test.
    FavoritesStoreTest() {
        fs::create_directories(data() / "thumbCache");
        fs::create_directories(data() / "favorites");
        fs::create_directories(dir_ / "res");
        WriteFileAtomic(dir_ / "res" / "favorites_empty.jpg", Jpeg(40, 30, kRed));
        // Collects what the store logs, so that tests can also check that a case stays silent.
        store_.SetLogSink([this](const std::string& line) { log_.push_back(line); });
    }
    fs::path data() const { return dir_.path() / "data"; }
    // Takes a UTF-8 name, as found on disk, or returns the cache folder itself when the name is
    // empty.
    fs::path cache(const std::string& utf8Name = "") const {
        return utf8Name.empty() ? data() / "thumbCache" : data() / "thumbCache" / utf8Name;
    }
    fs::path favorites(const std::string& utf8Name = "") const {
        return utf8Name.empty() ? data() / "favorites" : data() / "favorites" / utf8Name;
    }
    // Writes a file without the store, for states the store would not write itself, and creates
    // the folder when needed.
    void Put(const fs::path& file, const std::string& bytes) {
        fs::create_directories(file.parent_path());
        WriteFileAtomic(file, bytes);
    }

    test::TempDir dir_;
    // Declared after dir_ because its initializer uses the path, and members are initialized in
    // the order of declaration.
    FavoritesStore store_{dir_.path() / "data", dir_.path() / "res" / "favorites_empty.jpg"};
    std::vector<std::string> log_;
};

// ---- thumbnail sets ------------------------------------------------------------------------

TEST_F(FavoritesStoreTest, ThumbnailSetFilesAndRoundTrip) {
    // The name is in Big5 and one caption holds a line break, the two things that have to be
    // converted on the way to disk.
    ThumbTabContent tab = AccountTab(kChinese, 3);
    tab.entries[1].caption = kTrip;
    tab.entries[2].caption = "a\r\nb";  // a decoded title may hold a line break
    ASSERT_EQ(store_.SaveThumbCache(tab, false), StoreSave::Written);

    const fs::path folder = cache("中文");  // the Big5 account as a UTF-8 folder name
    EXPECT_EQ(Names(folder), (std::set<std::string>{"info.dat", "0.jpg", "1.jpg", "2.jpg"}));
    // The count comes first, then one caption per line. CR and LF each become a blank, as a line
    // break kept in the caption would shift the captions after it by one line.
    EXPECT_EQ(ReadAll(folder / "info.dat"), "3\r\nt0\r\n" + kTrip + "\r\na  b\r\n");
    for (int i = 0; i < 3; ++i) {
        const auto picture = DecodeJpegFull(ReadAll(folder / (std::to_string(i) + ".jpg")));
        ASSERT_TRUE(picture) << i;
        EXPECT_TRUE(Near(*picture, 60, 60, Shade(i))) << i;
    }

    // The tab starts with an old entry and a white picture, so the checks also show that loading
    // replaces the contents and does not add to them.
    ThumbTabContent loaded;
    loaded.name = kChinese;
    loaded.entries.push_back({"old", "", 0});
    loaded.pictures.push_back(Solid(120, 120, kWhite));
    EXPECT_EQ(store_.LoadThumbCache(loaded).outcome, StoreLoad::Loaded);
    ASSERT_EQ(loaded.entries.size(), 3u);
    ASSERT_EQ(loaded.pictures.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(loaded.entries[i], (ThumbEntry{i == 1 ? kTrip : i == 2 ? "a  b" : "t0", "", i}));
        // A point close to the lower left corner shows that the picture fills the whole area.
        EXPECT_TRUE(Near(loaded.pictures[i], 5, 115, Shade(i))) << i;
    }
}

// What decides is the number of pictures, not of captions. Even with overwrite nothing is written,
// so a tab whose pictures were not loaded cannot replace a cached set, and no folder is created
// either.
TEST_F(FavoritesStoreTest, SaveWithoutPicturesWritesNothing) {
    ThumbTabContent tab = AccountTab("demo", 0);
    tab.entries.push_back({"caption only", "", -1});
    EXPECT_EQ(store_.SaveThumbCache(tab, true), StoreSave::Skipped);
    EXPECT_TRUE(Names(cache()).empty());
}

// Without overwrite the save looks for the picture with the highest number it would write: "2.jpg"
// for three pictures, "3.jpg" for four. If that file is there the set counts as cached, whatever
// its captions are.
TEST_F(FavoritesStoreTest, SaveWithoutOverwriteKeepsASetWhoseLastPictureExists) {
    ASSERT_EQ(store_.SaveThumbCache(AccountTab("demo", 3, "old"), false), StoreSave::Written);
    // Kept to compare the bytes after the skipped saves; the return value alone would not show a
    // file that was rewritten anyway.
    const std::string info = ReadAll(cache("demo") / "info.dat");

    // Same count, new captions: kept as it was.
    EXPECT_EQ(store_.SaveThumbCache(AccountTab("demo", 3, "new"), false), StoreSave::Skipped);
    EXPECT_EQ(ReadAll(cache("demo") / "info.dat"), info);
    // Fewer pictures: the last one ("1.jpg") exists, so kept as well.
    EXPECT_EQ(store_.SaveThumbCache(AccountTab("demo", 2, "new"), false), StoreSave::Skipped);
    EXPECT_EQ(ReadAll(cache("demo") / "info.dat"), info);
    // With overwrite everything is rewritten.
    EXPECT_EQ(store_.SaveThumbCache(AccountTab("demo", 3, "new"), true), StoreSave::Written);
    EXPECT_EQ(ReadAll(cache("demo") / "info.dat"), "3\r\nnew0\r\nnew1\r\nnew2\r\n");
    // More pictures than the set: "3.jpg" is missing, so the save goes ahead.
    EXPECT_EQ(store_.SaveThumbCache(AccountTab("demo", 4, "more"), false), StoreSave::Written);
    EXPECT_EQ(ReadAll(cache("demo") / "info.dat"), "4\r\nmore0\r\nmore1\r\nmore2\r\nmore3\r\n");
}

TEST_F(FavoritesStoreTest, SaveWithoutOverwriteCompletesASetThatLostItsInfoFile) {
    // A save stopped between the pictures and "info.dat" (the program killed) leaves a set the
    // loader cannot read; the next save must not take it for a cached one.
    ASSERT_EQ(store_.SaveThumbCache(AccountTab("demo", 3, "old"), false), StoreSave::Written);
    fs::remove(cache("demo") / "info.dat");
    // The last picture "2.jpg" is still there, so the picture test alone would skip this save. A
    // set counts as cached only with both its last picture and "info.dat".
    EXPECT_EQ(store_.SaveThumbCache(AccountTab("demo", 3, "new"), false), StoreSave::Written);
    EXPECT_EQ(ReadAll(cache("demo") / "info.dat"), "3\r\nnew0\r\nnew1\r\nnew2\r\n");
    ThumbTabContent loaded = AccountTab("demo", 0);
    // The outcome is not looked at; the three pictures checked next are enough to show that the
    // set can be read again.
    store_.LoadThumbCache(loaded);
    EXPECT_EQ(loaded.pictures.size(), 3u);
}

TEST_F(FavoritesStoreTest, SmallerOverwriteLeavesLaterPicturesAndTheCustomCover) {
    ASSERT_EQ(store_.SaveThumbCache(AccountTab("demo", 8), false), StoreSave::Written);
    Put(cache("demo") / "user.jpg", "cover bytes");
    const std::string seventh = ReadAll(cache("demo") / "7.jpg");

    // The overwrite replaces 0.jpg to 4.jpg and "info.dat" and deletes nothing, so 5.jpg to 7.jpg
    // stay on disk.
    ASSERT_EQ(store_.SaveThumbCache(AccountTab("demo", 5, "n"), true), StoreSave::Written);
    EXPECT_EQ(ReadAll(cache("demo") / "info.dat"), "5\r\nn0\r\nn1\r\nn2\r\nn3\r\nn4\r\n");
    EXPECT_EQ(Names(cache("demo")).size(), 10u);  // info.dat, 0.jpg..7.jpg, user.jpg
    EXPECT_EQ(ReadAll(cache("demo") / "7.jpg"), seventh);
    EXPECT_EQ(ReadAll(cache("demo") / "user.jpg"), "cover bytes");

    ThumbTabContent loaded = AccountTab("demo", 0);
    // The count in "info.dat" bounds the load. The pictures left over from the larger set are not
    // looked for, and the outcome is Loaded and not Damaged.
    EXPECT_EQ(store_.LoadThumbCache(loaded).outcome, StoreLoad::Loaded);
    EXPECT_EQ(loaded.entries.size(), 5u);
}

TEST_F(FavoritesStoreTest, DamagedThumbnailSetsLoadWhatPrecedesTheDamage) {
    const std::string ok = Jpeg(120, 120, Shade(1));
    // A picture whose frame header claims 5000 x 5000: refused before anything is decoded.
    const std::string huge = WithDeclaredSize(Jpeg(16, 16, kRed), 5000, 5000);
    struct Case {
        const char* what;
        std::string info;
        // From picture number to file contents; a number that is left out is a missing file.
        std::map<std::string, std::string> pictures;
        StoreLoad outcome;
        std::size_t entries;
    };
    // Loading goes in order and stops at the first caption or picture it cannot get, so a missing
    // "1.jpg" leaves one entry though "2.jpg" is there. A count that is not plain digits gives
    // none. One too large for 64 bits still counts as a number: the one caption present is loaded,
    // and then the set is reported as damaged.
    const std::vector<Case> cases = {
        {"LF line ends", "2\na\nb\n", {{"0", ok}, {"1", ok}}, StoreLoad::Loaded, 2},
        {"CR line ends, no last one", "2\ra\rb", {{"0", ok}, {"1", ok}}, StoreLoad::Loaded, 2},
        {"count 0", "0\r\n", {}, StoreLoad::Loaded, 0},
        {"empty file", "", {}, StoreLoad::Damaged, 0},
        {"count not a number", "two\r\na\r\n", {{"0", ok}}, StoreLoad::Damaged, 0},
        {"signed count", "+1\r\na\r\n", {{"0", ok}}, StoreLoad::Damaged, 0},
        {"blank before count", " 1\r\na\r\n", {{"0", ok}}, StoreLoad::Damaged, 0},
        {"count beyond the captions",
         "3\r\na\r\nb\r\n",
         {{"0", ok}, {"1", ok}, {"2", ok}},
         StoreLoad::Damaged,
         2},
        {"huge count", "99999999999999999999999999\r\na\r\n", {{"0", ok}}, StoreLoad::Damaged, 1},
        {"missing picture", "3\r\na\r\nb\r\nc\r\n", {{"0", ok}, {"2", ok}}, StoreLoad::Damaged, 1},
        {"picture not a JPEG",
         "2\r\na\r\nb\r\n",
         {{"0", ok}, {"1", "GIF89a"}},
         StoreLoad::Damaged,
         1},
        {"picture of a huge declared size", "1\r\na\r\n", {{"0", huge}}, StoreLoad::Damaged, 0},
        {"pictures of other sizes",
         "2\r\na\r\nb\r\n",
         {{"0", Jpeg(200, 50, kRed)}, {"1", Jpeg(10, 10, kRed)}},
         StoreLoad::Loaded,
         2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this the pictures of the row before would stay and fill the gaps that this row
        // needs.
        fs::remove_all(cache("acc"));
        Put(cache("acc") / "info.dat", c.info);
        for (const auto& [number, bytes] : c.pictures)
            Put(cache("acc") / (number + ".jpg"), bytes);
        // The old entry must be gone even when the set is damaged, which the expected count of 0
        // in several rows shows.
        ThumbTabContent tab = AccountTab("acc", 1, "old");
        const StoreLoadResult result = store_.LoadThumbCache(tab);
        EXPECT_EQ(result.outcome, c.outcome);
        // A message is given exactly when the outcome is Damaged; the other outcomes leave it
        // empty.
        EXPECT_EQ(result.message.empty(), c.outcome != StoreLoad::Damaged) << result.message;
        ASSERT_EQ(tab.entries.size(), c.entries);
        ASSERT_EQ(tab.pictures.size(), c.entries);
        for (std::size_t i = 0; i < c.entries; ++i) {
            EXPECT_EQ(tab.entries[i].picture, int(i));
            const DecodedImage shown = tab.pictures[i].Decode();
            EXPECT_EQ(shown.width, kThumbPictureSide);
            EXPECT_EQ(shown.height, kThumbPictureSide);
        }
    }
    // A picture of another size is placed at the top left, unscaled, on white.
    ThumbTabContent tab = AccountTab("acc", 0);
    // Reads the files left by the last row of the table, so the row with pictures of other sizes
    // has to stay the last one.
    store_.LoadThumbCache(tab);
    // The first picture is 200 x 50: the point at height 25 lies on it and the one at height 80
    // below it. The second is 10 x 10, so 5 is inside and 15 outside. Scaled pictures would fail
    // one of these checks.
    EXPECT_TRUE(Near(tab.pictures[0], 100, 25, kRed));
    EXPECT_TRUE(Near(tab.pictures[0], 100, 80, kWhite));
    EXPECT_TRUE(Near(tab.pictures[1], 5, 5, kRed));
    EXPECT_TRUE(Near(tab.pictures[1], 15, 5, kWhite));
}

// Missing differs from Damaged in what happens to the tab: here its entries and captions stay,
// whereas a damaged set replaces them with what could be read.
TEST_F(FavoritesStoreTest, MissingSetLeavesTheTabAsItIs) {
    // A folder without "info.dat" counts as missing too, not as damaged.
    fs::create_directories(cache("folderOnly"));
    for (const char* name : {"nobody", "folderOnly"}) {
        ThumbTabContent tab = AccountTab(name, 2, "kept");
        EXPECT_EQ(store_.LoadThumbCache(tab).outcome, StoreLoad::Missing) << name;
        EXPECT_EQ(tab.entries.size(), 2u) << name;
        EXPECT_EQ(tab.entries[1].caption, "kept1") << name;
    }
}

// ---- favorites folders ---------------------------------------------------------------------

TEST_F(FavoritesStoreTest, FavoritesFolderFileAndRoundTrip) {
    ThumbTabContent tab = FavoritesTab(kTrip, {{kTrip, "demo01"}, {kDemo02Album, "demo02"}});
    ASSERT_EQ(store_.SaveFavoritesFolder(tab, true), StoreSave::Written);
    // The favorites folder holds only the list. Covers are not stored in it but looked up from the
    // accounts when the folder is loaded.
    EXPECT_EQ(Names(favorites("旅行相簿")), std::set<std::string>{"info.dat"});
    EXPECT_EQ(ReadAll(favorites("旅行相簿") / "info.dat"),
              "2\r\n" + kTrip + "<>demo01\r\n" + kDemo02Album + "<>demo02\r\n");

    // Lines are split at the first "<>"; a line without one names the account alone.
    Put(favorites("mixed") / "info.dat", "3\na<>b<>c\nsolo\n<>x\n");
    ThumbTabContent loaded = FavoritesTab("mixed", {{"old", "old"}});
    EXPECT_EQ(store_.LoadFavoritesFolder(loaded).outcome, StoreLoad::Loaded);
    // The first "<>" decides, so "a<>b<>c" has the account "b<>c". A line that starts with it
    // gives an empty caption, which is kept as an entry and not skipped.
    EXPECT_EQ(loaded.entries,
              (std::vector<ThumbEntry>{{"a", "b<>c", 0}, {"solo", "solo", 1}, {"", "x", 2}}));
    // Each entry gets a picture even when its account has no cache, which keeps the picture
    // indexes and the entries in step.
    EXPECT_EQ(loaded.pictures.size(), 3u);

    ThumbTabContent back = FavoritesTab(kTrip);
    EXPECT_EQ(store_.LoadFavoritesFolder(back).outcome, StoreLoad::Loaded);
    EXPECT_EQ(back.entries,
              (std::vector<ThumbEntry>{{kTrip, "demo01", 0}, {kDemo02Album, "demo02", 1}}));
}

// Protects a stored folder from a tab that was never filled: unless forced, a save must hold more
// entries than the file says it has. Equal is not enough.
TEST_F(FavoritesStoreTest, UnforcedSaveWritesOnlyWhenTheTabHoldsMore) {
    struct Case {
        const char* what;
        std::optional<std::string> info;  // nullopt: no folder
        std::size_t entries;
        bool force;
        bool written;
    };
    // When the count cannot be read, the lines after it are counted instead: "junk" with two lines
    // keeps its file against 2 entries and is replaced by 3. A count too large for 64 bits still
    // counts as larger than 3, so that file stays. A forced save replaces 5 with 1.
    const std::vector<Case> cases = {
        {"new folder, no entries", std::nullopt, 0, false, true},
        {"same count", "2\r\na<>a\r\nb<>b\r\n", 2, false, false},
        {"fewer entries", "2\r\na<>a\r\nb<>b\r\n", 0, false, false},
        {"more entries", "2\r\na<>a\r\nb<>b\r\n", 3, false, true},
        {"fewer entries, forced", "5\r\n", 1, true, true},
        {"count unreadable, as many lines", "junk\r\na<>a\r\nb<>b\r\n", 2, false, false},
        {"count unreadable, more entries", "junk\r\na<>a\r\nb<>b\r\n", 3, false, true},
        {"huge count", "99999999999999999999999999\r\n", 3, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Needed for the row without a folder, which would otherwise find the file of an earlier
        // run of the loop.
        fs::remove_all(favorites("f"));
        if (c.info)
            Put(favorites("f") / "info.dat", *c.info);
        std::vector<std::pair<std::string, std::string>> entries;
        for (std::size_t i = 0; i < c.entries; ++i)
            entries.emplace_back("n" + std::to_string(i), "u" + std::to_string(i));
        const ThumbTabContent tab = FavoritesTab("f", entries);
        EXPECT_EQ(store_.SaveFavoritesFolder(tab, c.force),
                  c.written ? StoreSave::Written : StoreSave::Skipped);
        std::string expected = std::to_string(c.entries) + "\r\n";
        for (const auto& [name, account] : entries)
            expected += name + "<>" + account + "\r\n";
        // The stored text is dereferenced only for rows that are not written. The single row
        // without one is written, so the empty optional is not touched.
        EXPECT_EQ(ReadAll(favorites("f") / "info.dat"), c.written ? expected : *c.info);
    }
}

TEST_F(FavoritesStoreTest, DamagedFavoritesFoldersLoadWhatPrecedesTheDamage) {
    struct Case {
        std::string info;
        StoreLoad outcome;
        std::size_t entries;
    };
    // 18446744073709551616 is 2 to the power of 64, one more than 64 bits can hold; the line that
    // is there loads before the damage is reported. With a count of 1 and two lines the second
    // line is ignored and the folder still counts as loaded.
    const std::vector<Case> cases = {
        {"", StoreLoad::Damaged, 0},
        {"x\r\na<>a\r\n", StoreLoad::Damaged, 0},
        {"3\r\na<>a\r\nb<>b\r\n", StoreLoad::Damaged, 2},
        {"18446744073709551616\r\na<>a\r\n", StoreLoad::Damaged, 1},
        {"1\r\na<>a\r\nb<>b\r\n", StoreLoad::Loaded, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.info));
        Put(favorites("f") / "info.dat", c.info);
        // The old entry shows that a damaged file clears the tab, while the absent folder at the
        // end leaves its entry in place.
        ThumbTabContent tab = FavoritesTab("f", {{"old", "old"}});
        EXPECT_EQ(store_.LoadFavoritesFolder(tab).outcome, c.outcome);
        EXPECT_EQ(tab.entries.size(), c.entries);
        EXPECT_EQ(tab.pictures.size(), c.entries);
    }
    ThumbTabContent tab = FavoritesTab("absent", {{"old", "old"}});
    EXPECT_EQ(store_.LoadFavoritesFolder(tab).outcome, StoreLoad::Missing);
    EXPECT_EQ(tab.entries.size(), 1u);
}

// ---- covers --------------------------------------------------------------------------------

TEST_F(FavoritesStoreTest, CoversComeFromUserJpgThenFirstPictureThenThePlaceholder) {
    ASSERT_EQ(store_.SaveThumbCache(AccountTab("withUser", 2), false), StoreSave::Written);
    Put(cache("withUser") / "user.jpg", Jpeg(120, 120, Shade(4)));
    ASSERT_EQ(store_.SaveThumbCache(AccountTab("plain", 2), false), StoreSave::Written);
    // This account has no "info.dat". Covers are looked up by file name alone, and a "user.jpg"
    // that cannot be decoded is passed over in favour of "0.jpg".
    Put(cache("badUser") / "user.jpg", "not a picture");
    Put(cache("badUser") / "0.jpg", Jpeg(120, 120, Shade(3)));

    ThumbTabContent tab = FavoritesTab("f");
    // The last two find no cover for different reasons: "nobody" has no folder, and "a/b" cannot
    // be a folder name at all. Both get their entry and the placeholder, and the account text is
    // kept unchanged.
    for (const char* account : {"withUser", "plain", "badUser", "nobody", "a/b"})
        store_.AddFavoriteEntry(tab, std::string("shown ") + account, account);
    ASSERT_EQ(tab.pictures.size(), 5u);
    EXPECT_EQ(tab.entries[4], (ThumbEntry{"shown a/b", "a/b", 4}));
    EXPECT_TRUE(Near(tab.pictures[0], 60, 60, Shade(4)));
    EXPECT_TRUE(Near(tab.pictures[1], 60, 60, Shade(0)));
    EXPECT_TRUE(Near(tab.pictures[2], 60, 60, Shade(3)));
    // The placeholder (40 x 30) at (20, 20) on white.
    for (int i : {3, 4}) {
        // The placeholder covers 20 to 59 across and 20 to 49 down. The points lie just outside
        // its top left corner, just inside two opposite corners, and then to the right of it and
        // below it.
        EXPECT_TRUE(Near(tab.pictures[i], 19, 19, kWhite)) << i;
        EXPECT_TRUE(Near(tab.pictures[i], 21, 21, kRed)) << i;
        EXPECT_TRUE(Near(tab.pictures[i], 58, 48, kRed)) << i;
        EXPECT_TRUE(Near(tab.pictures[i], 62, 25, kWhite)) << i;
        EXPECT_TRUE(Near(tab.pictures[i], 25, 52, kWhite)) << i;
    }
    EXPECT_TRUE(Names(cache()).count("nobody") == 0);  // nothing is written

    // Without the placeholder file the cover is blank.
    FavoritesStore bare(data(), dir_ / "res" / "missing.jpg");
    ThumbTabContent blank = FavoritesTab("f");
    // This store has no placeholder to fall back on. The entry is still added with a picture,
    // plain white, so the tab stays usable.
    bare.AddFavoriteEntry(blank, "x", "nobody");
    EXPECT_TRUE(Near(blank.pictures[0], 30, 30, kWhite));
}

TEST_F(FavoritesStoreTest, ClearingKeepsCustomCoversAndLaterPictures) {
    ASSERT_EQ(store_.SaveThumbCache(AccountTab("withUser", 3), false), StoreSave::Written);
    Put(cache("withUser") / "user.jpg", Jpeg(120, 120, Shade(4)));
    // The set has three pictures, 0 to 2, so this number lies past its count and is kept. "01.jpg"
    // is kept because the name has to be the number as the store writes it.
    Put(cache("withUser") / "3.jpg", "left from a larger set");
    Put(cache("withUser") / "01.jpg", "not a numbered picture");
    ASSERT_EQ(store_.SaveThumbCache(AccountTab("plain", 2), false), StoreSave::Written);
    // With an unreadable count there is no bound to go by, and the numbered pictures are removed
    // whatever their number; that is why "5000.jpg" goes as well.
    Put(cache("damaged") / "info.dat", "junk\r\n");
    Put(cache("damaged") / "0.jpg", "x");
    Put(cache("damaged") / "5000.jpg", "x");
    Put(cache("noInfo") / "0.jpg", "x");

    // Clearing goes by the accounts of the entries, not by the name of the folder. The last
    // account leads back to an existing cache by a path and must be ignored, as it is no folder
    // name.
    ThumbTabContent tab = FavoritesTab("f", {{"a", "withUser"},
                                             {"b", "plain"},
                                             {"c", "damaged"},
                                             {"d", "noInfo"},
                                             {"e", "../thumbCache/plain"}});
    // Written before the clearing so that the same entries can be loaded afterwards, when their
    // covers have to come from what is left on disk.
    ASSERT_EQ(store_.SaveFavoritesFolder(tab, true), StoreSave::Written);
    store_.ClearFolderThumbCache(tab);
    EXPECT_EQ(Names(cache("withUser")), (std::set<std::string>{"user.jpg", "3.jpg", "01.jpg"}));
    // The folder itself stays, only emptied: Names would throw if it were gone.
    EXPECT_TRUE(Names(cache("plain")).empty());
    EXPECT_TRUE(Names(cache("damaged")).empty());
    // Without "info.dat" the folder is not taken for a thumbnail set, and its picture is left
    // alone.
    EXPECT_EQ(Names(cache("noInfo")), std::set<std::string>{"0.jpg"});
    EXPECT_EQ(tab.pictures.size(), 5u);  // the tab is not changed

    ThumbTabContent reloaded = FavoritesTab("f");
    ASSERT_EQ(store_.LoadFavoritesFolder(reloaded).outcome, StoreLoad::Loaded);
    // The custom cover survived the clearing and is found again. The second account lost its
    // "0.jpg" and falls through to the placeholder, which covers the point (30, 30).
    EXPECT_TRUE(Near(reloaded.pictures[0], 60, 60, Shade(4)));
    EXPECT_TRUE(Near(reloaded.pictures[1], 30, 30, kRed));  // the placeholder
}

// Covers are read when first shown: a tab loaded before the clearing still shows the covers of
// its accounts afterwards, whether it had shown them or not; a tab loaded after shows what is
// left.
TEST_F(FavoritesStoreTest, ClearingLeavesTheCoversOfTheClearedTabAsTheyWere) {
    ASSERT_EQ(store_.SaveThumbCache(AccountTab("shown", 2), false), StoreSave::Written);
    ASSERT_EQ(store_.SaveThumbCache(AccountTab("unseen", 4), true), StoreSave::Written);
    ThumbTabContent tab = FavoritesTab("f", {{"a", "shown"}, {"b", "unseen"}});
    ASSERT_EQ(store_.SaveFavoritesFolder(tab, true), StoreSave::Written);
    ThumbTabContent loaded = FavoritesTab("f");
    ASSERT_EQ(store_.LoadFavoritesFolder(loaded).outcome, StoreLoad::Loaded);
    // This check decodes the cover and so makes it the one already shown. The cover of "unseen" is
    // deliberately not touched until its file has been deleted.
    EXPECT_TRUE(Near(loaded.pictures[0], 60, 60, Shade(0)));  // shown before the clearing

    store_.ClearFolderThumbCache(loaded);
    // Confirms that the file is really gone; otherwise the checks below would pass simply by
    // reading it from disk.
    ASSERT_FALSE(fs::exists(cache("unseen") / "0.jpg"));
    EXPECT_TRUE(Near(loaded.pictures[0], 60, 60, Shade(0)));
    // The clearing has to get hold of covers not yet read before it deletes their files. Without
    // that step this picture would change to the placeholder.
    EXPECT_TRUE(Near(loaded.pictures[1], 60, 60, Shade(0)));  // first shown after it
    ThumbTabContent later = FavoritesTab("f");
    ASSERT_EQ(store_.LoadFavoritesFolder(later).outcome, StoreLoad::Loaded);
    EXPECT_TRUE(Near(later.pictures[1], 30, 30, kRed));  // the placeholder
}

// A set read from the cache is written again byte for byte: no second round of JPEG loss on
// every save. Pictures of another size are written at the tab's side.
TEST_F(FavoritesStoreTest, ALoadedSetIsSavedAsItWasRead) {
    Put(cache("src") / "info.dat", "2\r\na\r\nb\r\n");
    Put(cache("src") / "0.jpg", Jpeg(120, 120, Shade(1)));
    // Smaller than a tab's picture, so this one cannot be copied byte for byte and has to be
    // encoded again at the full side.
    Put(cache("src") / "1.jpg", Jpeg(60, 40, Shade(2)));
    ThumbTabContent tab = AccountTab("src", 0);
    ASSERT_EQ(store_.LoadThumbCache(tab).outcome, StoreLoad::Loaded);
    // A new name sends the save to a folder of its own, so that the source files stay as they were
    // for the comparison.
    tab.name = "copy";
    ASSERT_EQ(store_.SaveThumbCache(tab, false), StoreSave::Written);
    // Compares the file bytes, not pixels: a second encoding could look the same within the
    // tolerance and still lose a little on each save.
    EXPECT_EQ(ReadAll(cache("copy") / "0.jpg"), ReadAll(cache("src") / "0.jpg"));
    const auto resized = DecodeJpegFull(ReadAll(cache("copy") / "1.jpg"));
    ASSERT_TRUE(resized);
    // The small picture keeps its size in the top left corner, 60 x 40, so (30, 20) lies on it and
    // (100, 100) on the white around it.
    EXPECT_TRUE(Near(*resized, 30, 20, Shade(2)));
    EXPECT_TRUE(Near(*resized, 100, 100, kWhite));
}

// The result says whether the account has a cache folder, not whether the copy worked. A caller
// that needs to know about the copy has to look at the log.
TEST_F(FavoritesStoreTest, CustomCoverCopiesTheNumberedPicture) {
    ASSERT_EQ(store_.SaveThumbCache(AccountTab(kChinese, 3), false), StoreSave::Written);
    EXPECT_TRUE(store_.SetCustomCover(kChinese, 2));
    EXPECT_EQ(ReadAll(cache("中文") / "user.jpg"), ReadAll(cache("中文") / "2.jpg"));
    EXPECT_TRUE(log_.empty());

    for (int number : {7, -1}) {
        // Neither "7.jpg" nor "-1.jpg" exists. The failed copy must leave the cover set before in
        // place and not empty or delete it.
        EXPECT_TRUE(store_.SetCustomCover(kChinese, number)) << number;
        EXPECT_EQ(ReadAll(cache("中文") / "user.jpg"), ReadAll(cache("中文") / "2.jpg"));
    }
    EXPECT_EQ(log_, (std::vector<std::string>{"Could not copy file.", "Could not copy file."}));

    log_.clear();
    // No folder gives false without a log line. ".." does exist as a directory above the cache,
    // but it is refused as a name before any file is looked for.
    EXPECT_FALSE(store_.SetCustomCover("nobody", 0));
    EXPECT_FALSE(store_.SetCustomCover("..", 0));
    EXPECT_TRUE(log_.empty());
}

// ---- folders, names ------------------------------------------------------------------------

TEST_F(FavoritesStoreTest, RemoveAndRenameFavoritesFolders) {
    ASSERT_EQ(store_.SaveFavoritesFolder(FavoritesTab("gone"), true), StoreSave::Written);
    EXPECT_TRUE(store_.RemoveFavoritesFolder("gone"));
    EXPECT_FALSE(fs::exists(favorites("gone")));

    // A folder holding more than "info.dat" loses only that.
    ASSERT_EQ(store_.SaveFavoritesFolder(FavoritesTab("busy"), true), StoreSave::Written);
    Put(favorites("busy") / "note.txt", "mine");
    // False means that the folder is still there, not that nothing happened: the list is deleted
    // first, and then the folder cannot be removed because the note is in it.
    EXPECT_FALSE(store_.RemoveFavoritesFolder("busy"));
    EXPECT_EQ(Names(favorites("busy")), std::set<std::string>{"note.txt"});

    ASSERT_EQ(store_.SaveFavoritesFolder(FavoritesTab("old", {{"a", "b"}}), true),
              StoreSave::Written);
    EXPECT_TRUE(store_.RenameFavoritesFolder("old", kTrip));
    // Only the folder name changes; the list inside moves along with it unread and unchanged.
    EXPECT_EQ(ReadAll(favorites("旅行相簿") / "info.dat"), "1\r\na<>b\r\n");
    EXPECT_FALSE(fs::exists(favorites("old")));
    // Onto an existing folder, or from a missing one: nothing changes.
    EXPECT_FALSE(store_.RenameFavoritesFolder(kTrip, "busy"));
    // The target must not exist and the source must. The set compared next shows that neither of
    // the two failed calls created, merged or moved anything.
    EXPECT_FALSE(store_.RenameFavoritesFolder("absent", "new"));
    EXPECT_EQ(Names(favorites()), (std::set<std::string>{"busy", "旅行相簿"}));
}

TEST_F(FavoritesStoreTest, NamesThatAreNoFolderNamesTouchNothing) {
    // Outside the two folders: a folder whose "info.dat" hostile names must not reach.
    Put(data() / "victim" / "info.dat", "1\r\nkeep<>me\r\n");
    Put(cache("plain") / "info.dat", "1\r\nx\r\n");
    Put(favorites("real") / "info.dat", "0\r\n");
    // The links have plain names, so a check of the characters alone would accept them. Reading or
    // writing through them would reach "victim", outside the store's folders, so the store must
    // not take a link for a folder.
    fs::create_directory_symlink(data() / "victim", favorites("link"));
    fs::create_directory_symlink(data() / "victim", cache("link"));
    std::string longBig5;
    // The length has to be judged after the conversion: 200 bytes of Big5 would fit into a file
    // name of 255 bytes, the 300 bytes of UTF-8 do not.
    for (int i = 0; i < 100; ++i)
        longBig5 += kChinese.substr(0, 2);  // 200 bytes of Big5, 300 of UTF-8

    // The empty name would stand for the parent folder itself. The backslash and the colon are
    // refused on this platform too, although they are ordinary characters in its file names.
    const std::vector<std::string> names = {
        "",     ".",         "..",    "../victim", "a/b",   "a\\b", "a:b",    "a*b",
        "a?b",  "a\"b",      "a|b",   "a<b",       "x\r\n", "\x01", longBig5, std::string(256, 'a'),
        "link", "/tmp/evil", "..\\.."};
    for (const auto& name : names) {
        SCOPED_TRACE(::testing::PrintToString(name));
        ThumbTabContent account = AccountTab(name, 2);
        // The entry names a real account, so that a refusal can only come from the name of the
        // folder.
        ThumbTabContent folder = FavoritesTab(name, {{"a", "plain"}});
        EXPECT_EQ(store_.SaveThumbCache(account, true), StoreSave::NoFolder);
        EXPECT_EQ(store_.SaveFavoritesFolder(folder, true), StoreSave::NoFolder);
        EXPECT_EQ(store_.LoadThumbCache(account).outcome, StoreLoad::Missing);
        EXPECT_EQ(store_.LoadFavoritesFolder(folder).outcome, StoreLoad::Missing);
        EXPECT_FALSE(store_.RemoveFavoritesFolder(name));
        // Both directions are tried, because a hostile name could come in as the target of a
        // rename as well as its source.
        EXPECT_FALSE(store_.RenameFavoritesFolder("real", name));
        EXPECT_FALSE(store_.RenameFavoritesFolder(name, "renamed"));
        EXPECT_FALSE(store_.SetCustomCover(name, 0));
        // Names also reach the store through the accounts of a favorites tab; clearing must ignore
        // those that are no folder names.
        store_.ClearFolderThumbCache(FavoritesTab("f", {{"x", name}}));
    }
    // The loop checks only return values. These comparisons show that nothing was created, renamed
    // or deleted, in the two folders, beside them or behind the links.
    EXPECT_EQ(Names(data()), (std::set<std::string>{"thumbCache", "favorites", "victim"}));
    EXPECT_EQ(Names(data() / "victim"), std::set<std::string>{"info.dat"});
    EXPECT_EQ(ReadAll(data() / "victim" / "info.dat"), "1\r\nkeep<>me\r\n");
    EXPECT_EQ(Names(cache()), (std::set<std::string>{"plain", "link"}));
    EXPECT_EQ(Names(favorites()), (std::set<std::string>{"real", "link"}));
    EXPECT_EQ(ReadAll(favorites("real") / "info.dat"), "0\r\n");
}

// ---- tab session ---------------------------------------------------------------------------

TEST_F(FavoritesStoreTest, SessionFileAndRoundTrip) {
    // The last name holds a line break and would be read back as two tabs, so it is left out of
    // the file while the others are written.
    const std::vector<SessionTab> tabs = {{ThumbTabKind::Account, "demo"},
                                          {ThumbTabKind::Favorites, kTrip},
                                          {ThumbTabKind::Account, kChinese},
                                          {ThumbTabKind::Account, "broken\nname"}};
    store_.SaveTabSession(tabs);
    // One tab per line in the order of the tabs, with "[f]" in front of favorites. The names stay
    // in Big5 and are not converted, unlike folder names.
    EXPECT_EQ(ReadAll(cache() / "TabSession.dat"),
              "demo\r\n[f]" + kTrip + "\r\n" + kChinese + "\r\n");
    EXPECT_EQ(store_.RestoreTabSession(), (std::vector<SessionTab>{tabs[0], tabs[1], tabs[2]}));

    // No tabs: the file stays as it was.
    store_.SaveTabSession({});
    // An empty list does not clear the session. To drop a session RetireTabSession is needed.
    EXPECT_EQ(store_.RestoreTabSession().size(), 3u);
}

TEST_F(FavoritesStoreTest, SessionLinesGiveTabs) {
    using K = ThumbTabKind;
    // Mixes LF, CR and CRLF and leaves the last line open. The first "[f]" anywhere in a line
    // makes it a favorites tab named by what follows, so "abc[f]xyz" gives "xyz" and "a[f]b[f]c"
    // gives "b[f]c". Lines with an empty name give no tab, and "[F]" in capitals is part of an
    // account name.
    Put(cache() / "TabSession.dat",
        "acc\n[f]\r\nabc[f]xyz\ra[f]b[f]c\r\n\r\n[F]upper\n[f]" + kTrip + "\r\nlast");
    EXPECT_EQ(store_.RestoreTabSession(), (std::vector<SessionTab>{{K::Account, "acc"},
                                                                   {K::Favorites, "xyz"},
                                                                   {K::Favorites, "b[f]c"},
                                                                   {K::Account, "[F]upper"},
                                                                   {K::Favorites, kTrip},
                                                                   {K::Account, "last"}}));
    fs::remove(cache() / "TabSession.dat");
    EXPECT_TRUE(store_.RestoreTabSession().empty());
}

// Retiring renames the session file, so the next start restores no tabs while the last session can
// still be found in the ".bak" file.
TEST_F(FavoritesStoreTest, RetiringKeepsOneGeneration) {
    store_.SaveTabSession({{ThumbTabKind::Account, "first"}});
    store_.RetireTabSession();
    store_.RetireTabSession();  // the second "close all" finds no session
    // The second call had no session to move and must not have deleted the backup made by the
    // first.
    EXPECT_EQ(Names(cache()), std::set<std::string>{"TabSession.dat.bak"});
    EXPECT_EQ(ReadAll(cache() / "TabSession.dat.bak"), "first\r\n");
    EXPECT_TRUE(store_.RestoreTabSession().empty());

    store_.SaveTabSession({{ThumbTabKind::Account, "second"}});
    store_.RetireTabSession();
    EXPECT_EQ(Names(cache()), std::set<std::string>{"TabSession.dat.bak"});
    // A new session replaces the older backup; the rename has to work although the target exists.
    EXPECT_EQ(ReadAll(cache() / "TabSession.dat.bak"), "second\r\n");
}

// ---- first use and exit --------------------------------------------------------------------

TEST_F(FavoritesStoreTest, ExitWithoutFirstUseKeepsFavoritesAndWritesTheSession) {
    // The folder, the cached set and the session form the state left by an earlier run; the checks
    // at the end show which of them an exit with unfilled tabs may change.
    Put(favorites("kept") / "info.dat", "2\r\na<>a\r\nb<>b\r\n");
    ASSERT_EQ(store_.SaveThumbCache(AccountTab("acc", 2, "cached"), false), StoreSave::Written);
    store_.SaveTabSession({{ThumbTabKind::Account, "acc"}, {ThumbTabKind::Favorites, "kept"}});

    // Start: the restored tabs are empty. Then a favorites tab is created and never filled.
    std::vector<ThumbTabContent> tabs;
    for (const auto& restored : store_.RestoreTabSession())
        tabs.push_back({restored.kind, restored.name, {}, {}});
    tabs.push_back(FavoritesTab("new"));
    // The pointers are collected in a second loop, once the vector is complete: adding a tab may
    // move the elements and would leave earlier pointers dangling.
    std::vector<const ThumbTabContent*> all;
    for (const auto& tab : tabs)
        all.push_back(&tab);
    EXPECT_TRUE(store_.SaveAtExit(all, true).empty());

    // The restored tab has 0 entries against 2 in the file, so the unforced save keeps the file.
    // The new tab has no file yet and gets one with the count 0, and the account tab without
    // pictures leaves its set alone.
    EXPECT_EQ(ReadAll(favorites("kept") / "info.dat"), "2\r\na<>a\r\nb<>b\r\n");
    EXPECT_EQ(ReadAll(favorites("new") / "info.dat"), "0\r\n");
    EXPECT_EQ(ReadAll(cache("acc") / "info.dat"), "2\r\ncached0\r\ncached1\r\n");
    EXPECT_EQ(ReadAll(cache() / "TabSession.dat"), "acc\r\n[f]kept\r\n[f]new\r\n");
}

TEST_F(FavoritesStoreTest, FirstUseFillsFavoritesAndAccountsOnlyWhenAsked) {
    ASSERT_EQ(store_.SaveThumbCache(AccountTab("acc", 2), false), StoreSave::Written);
    Put(favorites("fav") / "info.dat", "1\r\nshown<>acc\r\n");
    // A list with an unreadable count, the one tab here that should give a message.
    Put(favorites("bad") / "info.dat", "x\r\n");

    for (bool loadThumbs : {false, true}) {
        SCOPED_TRACE(loadThumbs);
        // Fresh, empty tabs in both rounds, so that nothing loaded in the first round can pass for
        // a result of the second.
        ThumbTabContent acc = AccountTab("acc", 0), fav = FavoritesTab("fav"),
                        bad = FavoritesTab("bad");
        std::vector<int> steps;
        const auto messages = store_.LoadAtFirstUse({&acc, &fav, &bad}, loadThumbs,
                                                    [&](int i) { steps.push_back(i); });
        // The message comes from "bad" in both rounds, and the other tabs are filled in spite of
        // it. Favorites are loaded whether or not thumbnails are asked for.
        EXPECT_EQ(messages.size(), 1u);
        EXPECT_EQ(acc.entries.size(), loadThumbs ? 2u : 0u);
        EXPECT_EQ(fav.entries, (std::vector<ThumbEntry>{{"shown", "acc", 0}}));
        // The callback gets the index of the tab. Each pass goes over all three tabs, whatever
        // their kind, and asking for thumbnails adds a second pass, so a progress display must
        // expect the index to start again at 0.
        EXPECT_EQ(steps,
                  loadThumbs ? (std::vector<int>{0, 1, 2, 0, 1, 2}) : (std::vector<int>{0, 1, 2}));
    }
}

// The session is written after the folders it names: one that could not be written leaves the
// session of the run before, so that no restart finds a session naming a folder never written.
TEST_F(FavoritesStoreTest, ExitWritesTheSessionOnlyAfterEveryFolderItNames) {
    Put(cache() / "TabSession.dat", "[f]old\r\n");
    ThumbTabContent written = FavoritesTab("written", {{"a", "b"}});
    ThumbTabContent blocked = FavoritesTab("blocked", {{"c", "d"}});
    ThumbTabContent unnamable = FavoritesTab("a/b");  // can be no folder: never blocks the session
    // Creating the folder fails because a file already has its name, which stands for a folder
    // that cannot be written for the moment.
    Put(favorites() / "blocked", "a file where the folder would go");

    // The list of messages is empty although one folder was not written; the unchanged session is
    // the only trace checked here. The folder before it in the list was still saved.
    EXPECT_TRUE(store_.SaveAtExit({&written, &blocked, &unnamable}, false).empty());
    EXPECT_EQ(ReadAll(favorites("written") / "info.dat"), "1\r\na<>b\r\n");
    EXPECT_EQ(ReadAll(cache() / "TabSession.dat"), "[f]old\r\n");

    // Once the folder can be written, the session follows it.
    fs::remove(favorites() / "blocked");
    EXPECT_TRUE(store_.SaveAtExit({&written, &blocked, &unnamable}, false).empty());
    EXPECT_EQ(ReadAll(favorites("blocked") / "info.dat"), "1\r\nc<>d\r\n");
    // The name "a/b" is in the session although it has no folder. If it held the session back, a
    // single such tab would stop the session from being saved at each exit.
    EXPECT_EQ(ReadAll(cache() / "TabSession.dat"), "[f]written\r\n[f]blocked\r\n[f]a/b\r\n");
}

// A session naming a folder that is not there (a run killed before it was written) opens the tab
// empty, without a message; the next exit gives the tab its folder.
TEST_F(FavoritesStoreTest, SessionNamingAMissingFolderOpensItEmpty) {
    Put(favorites("here") / "info.dat", "1\r\nshown<>acc\r\n");
    Put(cache() / "TabSession.dat", "[f]here\r\n[f]gone\r\n");
    // Built as at a start: the session gives kind and name, and the contents are empty until the
    // first use.
    std::vector<ThumbTabContent> tabs;
    for (const auto& restored : store_.RestoreTabSession())
        tabs.push_back({restored.kind, restored.name, {}, {}});
    ASSERT_EQ(tabs.size(), 2u);
    // A missing folder is an ordinary state and not an error, so neither the messages nor the log
    // mention it, unlike a damaged list.
    EXPECT_TRUE(store_.LoadAtFirstUse({&tabs[0], &tabs[1]}, true).empty());
    EXPECT_EQ(tabs[0].entries.size(), 1u);
    EXPECT_TRUE(tabs[1].entries.empty());
    EXPECT_TRUE(log_.empty());

    EXPECT_TRUE(store_.SaveAtExit({&tabs[0], &tabs[1]}, false).empty());
    // The exit writes an empty list for the tab that had none, so the session and the folders
    // agree again at the next start.
    EXPECT_EQ(ReadAll(favorites("gone") / "info.dat"), "0\r\n");
    EXPECT_EQ(ReadAll(cache() / "TabSession.dat"), "[f]here\r\n[f]gone\r\n");
}

TEST_F(FavoritesStoreTest, ExitReportsAFailedStepAndGoesOn) {
    // Removes the cache folder itself, so the failure concerns both the thumbnail set and the
    // session file, while the favorites folder next to it can still be written.
    fs::remove_all(cache());  // the session and the cache cannot be written
    ThumbTabContent acc = AccountTab("acc", 1);
    ThumbTabContent fav = FavoritesTab("fav", {{"a", "b"}});
    const auto errors = store_.SaveAtExit({&acc, &fav}, true);
    EXPECT_EQ(errors.size(), 1u);  // the session; the account folder cannot be created
    // The account comes before this tab in the list, so its failed save did not end the loop over
    // the tabs.
    EXPECT_EQ(ReadAll(favorites("fav") / "info.dat"), "1\r\na<>b\r\n");
}

}  // namespace
}  // namespace tarvo
