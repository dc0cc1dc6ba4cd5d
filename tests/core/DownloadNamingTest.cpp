// Picture file names, the name rule, target folders, saving with the fallback name and the
// full-size address.

#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "base/FileIO.h"
#include "base/TemporaryJournal.h"
#include "base/TextDecoding.h"
#include "download/Naming.h"
#include "image/Picture.h"
#include "support/TempDir.h"

using namespace tarvo;
namespace fs = std::filesystem;
using tarvo::test::WriteFileBytes;

namespace {

// Building the path from char8_t text makes the standard library read the bytes as UTF-8 whatever
// the native narrow encoding is; a path made straight from the std::string would depend on that
// encoding.
fs::path U8(const std::string& utf8) {
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

}  // namespace

// Thread number 1 gives the letter a and 2 gives b, followed by k, so thread 2 with k 7 under
// scheme 1 ends in "b_7". An empty title drops the whole " (title)" part, including its leading
// space.
TEST(DownloadNaming, SchemeTable) {
    struct Case {
        int scheme;
        int threadNo;
        int k;
        const char* title;  // UTF-8
        const char* address;
        const char* name;  // UTF-8
    };
    // The upper-case ending shows where a name comes from: schemes 2 and 3 keep "IMG_01.JPG" from
    // the address, while the names put together from letter, number or title end in a lower-case
    // ".jpg".
    const char* pic = "http://site/photos/IMG_01.JPG";
    // Scheme 2 puts the title before the last dot, so "a.b.c.jpg" with "t" becomes "a.b.c
    // (t).jpg"; with no dot in "photo" the title lands in front. Scheme 6 uses the title alone
    // and, without one, gives the name scheme 5 would. An address ending in a slash has an empty
    // last segment and so an empty name under scheme 3.
    const Case cases[] = {
        {0, 1, 3, "海邊", pic, "abc-12-img-a3 (海邊).jpg"},
        {0, 1, 3, "", pic, "abc-12-img-a3.jpg"},
        {0, 2, 3, "海邊", pic, "abc-12-img-b3 (海邊).jpg"},
        {0, 2, 0, "", pic, "abc-12-img-b0.jpg"},
        {1, 1, 3, "海邊", pic, "abc-12-img-a_3.jpg"},
        {1, 1, 3, "", pic, "abc-12-img-a_3.jpg"},
        {1, 2, 7, "海邊", pic, "abc-12-img-b_7.jpg"},
        {2, 1, 0, "海邊", pic, "IMG_01 (海邊).JPG"},
        {2, 1, 0, "", pic, "IMG_01.JPG"},
        {2, 2, 4, "海邊", pic, "IMG_01 (海邊).JPG"},
        {2, 1, 0, "t", "http://site/a.b.c.jpg", "a.b.c (t).jpg"},
        {2, 1, 0, "t", "http://site/photo", " (t)photo"},
        {2, 1, 0, "t", "nosl.ash", "nosl (t).ash"},
        {3, 1, 0, "海邊", pic, "IMG_01.JPG"},
        {3, 2, 5, "", "http://site/show.php?id=5", "show.php?id=5"},
        {3, 1, 0, "", "plain.jpg", "plain.jpg"},
        {3, 1, 0, "", "http://site/dir/", ""},
        {4, 1, 3, "海邊", pic, "a_3 (海邊).jpg"},
        {4, 1, 3, "", pic, "a_3.jpg"},
        {4, 2, 3, "海邊", pic, "b_3 (海邊).jpg"},
        {4, 2, 3, "", pic, "b_3.jpg"},
        {5, 1, 3, "海邊", pic, "a_3.jpg"},
        {5, 2, 3, "", pic, "b_3.jpg"},
        {6, 1, 3, "海邊", pic, "海邊.jpg"},
        {6, 1, 3, "", pic, "a_3.jpg"},
        {6, 2, 3, "海邊", pic, "海邊.jpg"},
        {6, 2, 3, "", pic, "b_3.jpg"},
        {7, 1, 0, "海邊", pic, "http://site/photos/IMG_01.JPG"},
        {-1, 2, 0, "", "x.jpg", "x.jpg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.scheme) + " " + c.name);
        // The title goes in as Big5 and the name comes back as Big5, so it is decoded before the
        // comparison. The call takes k before the thread number, the reverse of the table's
        // columns; both are int, so a swap would still compile.
        EXPECT_EQ(Big5ToUtf8(PictureFileName(c.scheme, "abc", "12", c.k, c.threadNo, Big5(c.title),
                                             c.address)),
                  c.name);
    }
}

// A picture of another format than JPEG ends the names the schemes make themselves with its own
// extension; the schemes of the address's own name and the fallback name keep theirs and ".jpg".
TEST(DownloadNaming, OtherFormatsTakeTheirOwnExtension) {
    // Number and thread are fixed at 3 and 1 in the call below, which is why the made names
    // contain "a3" or "a_3".
    struct Case {
        int scheme;
        const char* title;  // UTF-8
        const char* name;   // UTF-8, the picture a PNG
    };
    const char* pic = "http://site/photos/IMG_01.JPG";
    const Case cases[] = {
        {0, "海邊", "abc-12-img-a3 (海邊).png"},
        {1, "", "abc-12-img-a_3.png"},
        {2, "海邊", "IMG_01 (海邊).JPG"},
        {3, "", "IMG_01.JPG"},
        {4, "海邊", "a_3 (海邊).png"},
        {5, "海邊", "a_3.png"},
        {6, "海邊", "海邊.png"},
        {6, "", "a_3.png"},
        {7, "", "http://site/photos/IMG_01.JPG"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.scheme) + " " + c.name);
        // The last argument is the extension for made names. SchemeTable leaves it out and gets
        // ".jpg"; here the same inputs must differ in the ending only.
        EXPECT_EQ(Big5ToUtf8(PictureFileName(c.scheme, "abc", "12", 3, 1, Big5(c.title), pic,
                                             PictureExtension(PictureFormat::Png))),
                  c.name);
        // The answer must agree with the table: true for 0, 1, 4, 5 and 6, whose names end in
        // ".png" above, and false for 2, 3 and 7, which keep the address's ending.
        EXPECT_EQ(SchemeNamesTheExtension(c.scheme),
                  c.scheme != 2 && c.scheme != 3 && c.scheme != 7);
    }
    // The number comes before the thread here too: 3 and 2 give "b3".
    EXPECT_EQ(FallbackFileName("abc", "12", 3, 2, ".webp"), "abc-12-img-b3.webp");
    EXPECT_EQ(FallbackFileName("abc", "12", 3, 2), "abc-12-img-b3.jpg");
    // Comparing vectors checks the order as well as the content, so a new format has to be added
    // here in its place.
    EXPECT_EQ(PictureExtensions(),
              (std::vector<std::string_view>{".jpg", ".png", ".gif", ".webp", ".avif", ".bmp"}));
}

// The fallback name equals the scheme 0 name without a title. The number is written without
// padding, so 14 on thread 2 gives "b14".
TEST(DownloadNaming, FallbackName) {
    EXPECT_EQ(FallbackFileName("abc", "12", 0, 1), "abc-12-img-a0.jpg");
    EXPECT_EQ(FallbackFileName("abc", "12", 14, 2), "abc-12-img-b14.jpg");
}

// The length limit counts bytes, not characters: 255 pass and 256 do not. Control characters such
// as the tab and 0x1F are refused along with the listed punctuation, and so are the two directory
// names "." and "..", while another leading dot is allowed.
TEST(DownloadNaming, NameRuleTable) {
    struct Case {
        // This has to be a std::string because the last row contains a NUL byte. As a C string it
        // would end after "a", which is a valid name, and the row would test nothing.
        std::string name;
        bool valid;
    };
    const Case cases[] = {
        {"a.jpg", true},
        {"海邊.jpg", true},
        {"許願 1.jpg", true},
        {".hidden", true},
        {"a b (c).jpg", true},
        {std::string(255, 'x'), true},
        {std::string(256, 'x'), false},
        {"", false},
        {".", false},
        {"..", false},
        {"a/b", false},
        {"a\\b", false},
        {"a:b", false},
        {"a*b", false},
        {"a?b", false},
        {"a\"b", false},
        {"a<b", false},
        {"a>b", false},
        {"a|b", false},
        {"a\tb", false},
        {"a\x1f", false},
        {std::string("a\0b", 3), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsValidName(c.name), c.valid) << c.name;
}

// The "o" goes in front of the last segment, directly after the last slash: "123.jpg" becomes
// "o123.jpg". Without a slash it goes to the very front, and an empty segment or address leaves
// just the "o".
TEST(DownloadNaming, FullSizeAddressTable) {
    const std::pair<const char*, const char*> cases[] = {
        {"http://site/pic/123.jpg", "http://site/pic/o123.jpg"},
        {"123.jpg", "o123.jpg"},
        {"http://site/", "http://site/o"},
        {"", "o"},
    };
    for (const auto& [address, full] : cases)
        EXPECT_EQ(FullSizeAddress(address), full);
    EXPECT_EQ(LastSegment("http://a/b/c.jpg"), "c.jpg");
    // With no slash the whole text is the last segment.
    EXPECT_EQ(LastSegment("c.jpg"), "c.jpg");
}

TEST(DownloadNaming, WideToUtf8) {
    EXPECT_EQ(WideToUtf8(u"ab"), "ab");
    EXPECT_EQ(WideToUtf8(u"海邊"), "海邊");
    // This character takes two UTF-16 units, which must be joined into one four-byte UTF-8
    // sequence and not encoded one by one.
    EXPECT_EQ(WideToUtf8(u"\U0001F600"), "\U0001F600");
    EXPECT_EQ(WideToUtf8(std::u16string(1, char16_t(0xD800))), "\uFFFD");
}

// Schemes 0 and 1 save straight into the save folder, while the rows for 2 to 6 go to account and
// album folders below it. A level whose name is not valid is left out and the rest of the path is
// kept. The rows share one tree and run in order, so the second "春夏秋" row meets a folder that
// already exists.
TEST(DownloadNaming, TargetFolderTable) {
    test::TempDir dir;
    const fs::path save = dir / "save";
    const fs::path start = dir / "start";
    fs::create_directories(save);
    fs::create_directories(start);
    struct Case {
        const char* what;
        fs::path saveFolder;
        int scheme;
        const char* account;
        const char* title;    // UTF-8
        // With useWide set, this title decides the album and the Big5 one is ignored: the row with
        // the Big5 title "?" ends in a folder that still has the character Big5 lacks.
        std::u16string wide;  // used when useWide
        bool useWide;
        std::optional<fs::path> folder;
    };
    // Slashes, colons and similar characters are dropped from the title, so "春/夏:秋" becomes "春夏秋".
    // A double quote instead costs the album level altogether. The account "a:b" is not cleaned up
    // either: its level disappears and the album sits directly in the save folder.
    const Case cases[] = {
        {"scheme 0: the save folder", save, 0, "abc", "春天", u"", false, save},
        {"scheme 1: the save folder", save, 1, "abc", "春天", u"", false, save},
        {"scheme 4: account and album", save, 4, "abc", "春/夏:秋", u"", false,
         save / "abc" / U8("春夏秋")},
        {"scheme 2, the same folder again", save, 2, "abc", "春/夏:秋", u"", false,
         save / "abc" / U8("春夏秋")},
        {"scheme 6, every bad character", save, 6, "abc", "a\\b/c:d*e?f<g>h|i", u"", false,
         save / "abc" / "abcdefghi"},
        {"double quote: the account folder", save, 5, "abc", "say \"hi\"", u"", false,
         save / "abc"},
        {"empty title: the account folder", save, 3, "abc", "", u"", false, save / "abc"},
        {"title '.': the account folder", save, 3, "abc", ".", u"", false, save / "abc"},
        {"wide title keeps what Big5 lacks", save, 4, "abc", "?", u"春/夏\U0001F600", true,
         save / "abc" / U8("春夏\U0001F600")},
        {"account not valid: the save folder", save, 4, "a:b", "春天", u"", false,
         save / U8("春天")},
        {"empty save folder: the start folder", fs::path(), 1, "abc", "春天", u"", false, start},
        {"missing save folder: the start folder", dir / "gone", 4, "abc", "春天", u"", false,
         start / "abc" / U8("春天")},
        {"scheme 7: nothing touched", save, 7, "abc", "春天", u"", false, std::nullopt},
        {"scheme -1: nothing touched", save, -1, "abc", "春天", u"", false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto folder = PrepareTargetFolder(c.saveFolder, start, c.scheme, c.account,
                                                Big5(c.title), c.wide, c.useWide);
        EXPECT_EQ(folder, c.folder);
        // A returned folder must already exist on disk, since a picture save does not create one.
        if (folder) {
            EXPECT_TRUE(fs::is_directory(*folder));
        }
    }
    // Falling back to the start folder must not create the missing save folder as a side effect.
    EXPECT_FALSE(fs::exists(dir / "gone"));
    EXPECT_FALSE(fs::exists(save / "abc" / "say \"hi\""));
    // For a scheme outside the table, 9, a job still gets a folder to write to: the save folder,
    // or the start folder when the save folder is empty.
    EXPECT_EQ(TargetFolderForJob(save, start, 9, "abc", "t", u"", false), save);
    EXPECT_EQ(TargetFolderForJob(fs::path(), start, 9, "abc", "t", u"", false), start);
    EXPECT_EQ(TargetFolderForJob(save, start, 5, "abc", Big5("春天"), u"", false),
              save / "abc" / U8("春天"));
}

// The outcome tells the caller which of the two names was used. Each row has names of its own
// because all the rows write into one folder.
TEST(DownloadNaming, SaveTable) {
    test::TempDir dir;
    struct Case {
        const char* what;
        // The name goes in as Big5 but the file on disk is looked up by its UTF-8 name, so each
        // row also checks the conversion. The first character of "許願" has 0x5C, the code of a
        // backslash, as its second byte; applying the name rule to the raw bytes would refuse a
        // good name.
        std::string name;  // Big5
        std::string fallback;
        SaveOutcome outcome;
        const char* fileOnDisk;  // UTF-8, nullptr: none
    };
    const Case cases[] = {
        {"a plain name", "abc-12-img-a0.jpg", "fb0.jpg", SaveOutcome::Saved, "abc-12-img-a0.jpg"},
        {"Big5 with a 0x5C second byte", Big5("許願 1.jpg"), "fb1.jpg", SaveOutcome::Saved,
         "許願 1.jpg"},
        {"a slash in the title", Big5("abc-12-img-a2 (春/夏).jpg"), "abc-12-img-a2.jpg",
         SaveOutcome::SavedAsFallback, "abc-12-img-a2.jpg"},
        {"a query in the name", "show.php?id=5", "abc-12-img-a3.jpg", SaveOutcome::SavedAsFallback,
         "abc-12-img-a3.jpg"},
        {"too long", std::string(300, 'x') + ".jpg", "abc-12-img-a4.jpg",
         SaveOutcome::SavedAsFallback, "abc-12-img-a4.jpg"},
        {"both names refused", "a|b.jpg", "c|d.jpg", SaveOutcome::NotSaved, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(
            SavePicture(dir.path(), c.name, c.fallback, "bytes", PictureTransfer::Whole).outcome,
            c.outcome);
        // ReadFileBytes gives an optional, so comparing it with a filled one fails for a missing
        // file as well as for wrong content.
        if (c.fileOnDisk) {
            EXPECT_EQ(ReadFileBytes(dir.path() / U8(c.fileOnDisk)),
                      std::optional<std::string>("bytes"));
        }
    }
    // A second picture of the same name replaces the first; no bytes make an empty file.
    const auto whole = PictureTransfer::Whole;
    EXPECT_EQ(SavePicture(dir.path(), "same.jpg", "f.jpg", "first picture", whole).outcome,
              SaveOutcome::Saved);
    EXPECT_EQ(SavePicture(dir.path(), "same.jpg", "f.jpg", "second", whole).outcome,
              SaveOutcome::Saved);
    EXPECT_EQ(ReadFileBytes(dir / "same.jpg"), std::optional<std::string>("second"));
    EXPECT_EQ(SavePicture(dir.path(), "empty.jpg", "f.jpg", "", whole).outcome, SaveOutcome::Saved);
    EXPECT_EQ(ReadFileBytes(dir / "empty.jpg"), std::optional<std::string>(""));
    // A folder that is not there.
    EXPECT_EQ(SavePicture(dir / "missing", "a.jpg", "b.jpg", "x", whole).outcome,
              SaveOutcome::NotSaved);
    // "f.jpg" was the fallback of the three saves above, so its absence shows that none of them
    // wrote a second copy.
    EXPECT_FALSE(fs::exists(dir / "f.jpg"));
}

// Saved does not promise that the new bytes are on disk: an incomplete transfer reports Saved and
// keeps the file that was already there. Its bytes are written only where the name is still free.
// The same rule then holds for the fallback name.
TEST(DownloadNaming, OnlyAWholeTransferReplacesAFile) {
    test::TempDir dir;
    // A folder already holding the name blocks it for whole and cut transfers alike, which sends
    // the picture to the fallback name.
    fs::create_directory(dir / "folder.jpg");
    // 246 letters and the four of ".jpg" make 250 bytes, and 251 make 255, the longest valid name.
    // Adding a suffix to such a name for the temporary file would exceed the limit, so the
    // temporary's name must not grow with the picture's.
    const std::string long250 = std::string(246, 'n') + ".jpg";
    const std::string long255 = std::string(251, 'm') + ".jpg";
    const std::optional<std::string> none;
    struct Case {
        const char* what;
        std::string name;
        std::string fallback;
        std::optional<std::string> before;          // the file of the name before the save
        std::optional<std::string> fallbackBefore;  // the fallback file before the save
        PictureTransfer transfer;
        SaveOutcome outcome;
        std::optional<std::string> after;  // nullopt: no such file
        std::optional<std::string> fallbackAfter;
    };
    const auto whole = PictureTransfer::Whole;
    const auto cut = PictureTransfer::Incomplete;
    // The last row changes the first letter of the 255-byte name, because the row before it has
    // already put a file under the unchanged one. The length stays 255 and the name is free again.
    const Case cases[] = {
        {"whole over a picture", "p1.jpg", "f1.jpg", "good", none, whole, SaveOutcome::Saved,
         "new bytes", none},
        {"cut over a picture", "p2.jpg", "f2.jpg", "good", none, cut, SaveOutcome::Saved, "good",
         none},
        {"nothing over a picture", "p3.jpg", "f3.jpg", "good", none, cut, SaveOutcome::Saved,
         "good", none},
        {"cut, a new name", "p4.jpg", "f4.jpg", none, none, cut, SaveOutcome::Saved, "new bytes",
         none},
        {"cut, bad name, the fallback kept", "p|5.jpg", "f5.jpg", none, "good", cut,
         SaveOutcome::SavedAsFallback, none, "good"},
        {"cut, bad name, a new fallback", "p|6.jpg", "f6.jpg", none, none, cut,
         SaveOutcome::SavedAsFallback, none, "new bytes"},
        {"whole, bad name, the fallback replaced", "p|7.jpg", "f7.jpg", none, "good", whole,
         SaveOutcome::SavedAsFallback, none, "new bytes"},
        {"cut, a folder of the name", "folder.jpg", "f8.jpg", none, none, cut,
         SaveOutcome::SavedAsFallback, none, "new bytes"},
        {"whole, a folder of the name", "folder.jpg", "f9.jpg", none, none, whole,
         SaveOutcome::SavedAsFallback, none, "new bytes"},
        {"250 bytes, whole over a picture", long250, "f10.jpg", "good", none, whole,
         SaveOutcome::Saved, "new bytes", none},
        {"255 bytes, whole over a picture", long255, "f11.jpg", "good", none, whole,
         SaveOutcome::Saved, "new bytes", none},
        {"255 bytes, cut, a new name", "x" + long255.substr(1), "f12.jpg", none, none, cut,
         SaveOutcome::Saved, "new bytes", none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.before) {
            ASSERT_TRUE(WriteFileBytes(dir / c.name, *c.before));
        }
        if (c.fallbackBefore) {
            ASSERT_TRUE(WriteFileBytes(dir / c.fallback, *c.fallbackBefore));
        }
        // The row's label selects the data: the one starting with "nothing" saves zero bytes, and
        // even then the earlier picture must survive.
        const std::string bytes = std::string(c.what).starts_with("nothing") ? "" : "new bytes";
        EXPECT_EQ(SavePicture(dir.path(), c.name, c.fallback, bytes, c.transfer).outcome,
                  c.outcome);
        // The names are plain ASCII, so they need no decoding to find the file. For "folder.jpg"
        // the expected nullopt means that a folder reads as no file.
        EXPECT_EQ(ReadFileBytes(dir / c.name), c.after);
        EXPECT_EQ(ReadFileBytes(dir / c.fallback), c.fallbackAfter);
    }
    EXPECT_TRUE(fs::is_directory(dir / "folder.jpg"));
    // No temporary file stays behind.
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        const std::string name = entry.path().filename().string();
        EXPECT_FALSE(IsTemporaryFileName(name)) << name;
        // This check is wider than the one above: rfind from position 0 tests only the start of
        // the name, so a leftover with the prefix but a different ending is caught too.
        EXPECT_EQ(name.rfind(".tarvo-", 0), std::string::npos) << name;
    }
}

// A job leaves the temporary files of its folder alone (another program may be writing them);
// those a killed run left are named in its journal, and only the files of the journal with a
// name of ours that are regular files go at the next start.
TEST(DownloadNaming, JournalClearsLeftTemporariesAndJobsLeaveOthersAlone) {
    const std::string made = NewTemporaryFileName();
    EXPECT_TRUE(IsTemporaryFileName(made)) << made;
    // The pattern below, ".tarvo-", twelve digits and ".tmp", comes to 7 + 12 + 4 = 23 bytes.
    EXPECT_LE(made.size(), 24u);
    EXPECT_NE(NewTemporaryFileName(), made);

    test::TempDir dir;
    const fs::path save = dir / "save";
    const fs::path album = save / "abc" / U8("春天");
    fs::create_directories(album);
    const std::string ours[] = {".tarvo-0123456789ab.tmp", ".tarvo-ffffffffffff.tmp", made};
    // Nearly all of these miss the pattern in a single point: upper-case digits, 11 or 13 digits
    // instead of 12, no leading dot, another ending, or text that is not hexadecimal. They are
    // entered in the journal as well, so being named there must not be enough for removal.
    const std::string users[] = {
        ".tarvo-0123456789AB.tmp",  ".tarvo-0123456789a.tmp",
        ".tarvo-0123456789abc.tmp", "tarvo-0123456789ab.tmp",
        ".tarvo-0123456789ab.jpg",  ".tarvo-0123456789ab.tmp.jpg",
        ".tarvo-notes.tmp",         "a_0.jpg",
    };
    const fs::path journalFile = dir / "temporaries.kx";
    std::set<std::string> albumNames;
    {
        TemporaryJournal journal(journalFile);
        for (const fs::path& folder : {save, album}) {
            for (const auto& name : ours) {
                // The name is entered before the file is written. In the other order, a run killed
                // between the two steps would leave a file that no journal names.
                ASSERT_TRUE(journal.Add(folder / name));
                ASSERT_TRUE(WriteFileBytes(folder / name, "half a picture"));
            }
            for (const auto& name : users) {
                ASSERT_TRUE(journal.Add(folder / name));
                ASSERT_TRUE(WriteFileBytes(folder / name, "mine"));
            }
            // Not files: a folder and a link of the program's pattern stay.
            fs::create_directory(folder / ".tarvo-000000000000.tmp");
            // The link's target is relative, so it leads to the "a_0.jpg" written just above in
            // the same folder. Following the link during removal would cost that file.
            fs::create_symlink("a_0.jpg", folder / ".tarvo-111111111111.tmp");
            journal.Add(folder / ".tarvo-000000000000.tmp");
            journal.Add(folder / ".tarvo-111111111111.tmp");
        }
        // One whose picture was renamed into place is no longer named.
        journal.Remove(album / ours[0]);
        for (const auto& entry : fs::directory_iterator(album))
            albumNames.insert(entry.path().filename().string());
        // The journal goes without a word, as in a killed run.
    }
    // Sets are used because a directory iterator promises no order. Only the direct entries are
    // listed, so the album folder shows up in the save folder as the single name "abc".
    const auto names = [](const fs::path& folder) {
        std::set<std::string> found;
        for (const auto& entry : fs::directory_iterator(folder))
            found.insert(entry.path().filename().string());
        return found;
    };

    // A job of scheme 4 writes into the album folder and touches nothing there.
    const fs::path start = dir / "start";
    fs::create_directory(start);
    EXPECT_EQ(TargetFolderForJob(save, start, 4, "abc", Big5("春天"), u"", false), album);
    EXPECT_EQ(TargetFolderForJob(save, start, 0, "abc", "t", u"", false), save);
    EXPECT_EQ(names(album), albumNames);

    // The next start.
    TemporaryJournal next(journalFile);
    // Three names in each of two folders make six, less the one taken out of the journal: five.
    // Only the save folder is given as a root, so the album is reached as a folder below it.
    EXPECT_EQ(next.RemoveLeftovers({save}), 2 * std::size(ours) - 1);
    std::set<std::string> kept(std::begin(users), std::end(users));
    kept.insert({".tarvo-000000000000.tmp", ".tarvo-111111111111.tmp"});
    std::set<std::string> keptInAlbum = kept;
    keptInAlbum.insert(ours[0]);
    EXPECT_EQ(names(album), keptInAlbum);
    kept.insert("abc");
    EXPECT_EQ(names(save), kept);
    EXPECT_EQ(ReadFileBytes(save / "a_0.jpg"), std::optional<std::string>("mine"));
    // The journal names nothing any more.
    EXPECT_EQ(ReadFileBytes(journalFile), std::optional<std::string>(""));
    EXPECT_EQ(next.RemoveLeftovers({save}), 0u);
}

// The journal is a file anyone able to write "data" could have edited: only a file of ours in a
// folder pictures go to (the roots, and the folders below them entered without a link) goes; a
// name through "..", ".", an empty component or a link below a root, or outside the roots, stays.
// A root itself may be written through a link, as the settings name it.
TEST(DownloadNaming, JournalRemovesOnlyLeftoversInThePictureFolders) {
    test::TempDir dir;
    const fs::path save = dir / "save";
    const fs::path start = dir / "start";
    const fs::path outside = dir / "outside";
    // "save2" begins with the same letters as the root "save". Its file must stay, so paths have
    // to be compared component by component and not as text prefixes.
    for (const fs::path& folder : {save / "abc", start, outside, dir / "save2"})
        fs::create_directories(folder);
    fs::create_directory_symlink(outside, save / "link");
    // This link is later passed as a root itself, unlike "link", which lies below a root and may
    // not be passed through.
    fs::create_directory_symlink(save, dir / "savelink");
    const std::string& s = save.native();
    struct Case {
        std::string named;  // as the journal names it
        fs::path file;      // the file it reaches
        bool goes;
    };
    // Every file name here fits the pattern, so only the path decides. The "/./" and "//" rows do
    // reach a file inside the save folder, yet their spelling alone keeps them from being removed.
    const Case cases[] = {
        {s + "/abc/.tarvo-000000000001.tmp", save / "abc" / ".tarvo-000000000001.tmp", true},
        {start.native() + "/.tarvo-000000000002.tmp", start / ".tarvo-000000000002.tmp", true},
        {(dir / "savelink").native() + "/abc/.tarvo-000000000003.tmp",
         save / "abc" / ".tarvo-000000000003.tmp", true},
        {outside.native() + "/.tarvo-000000000004.tmp", outside / ".tarvo-000000000004.tmp", false},
        {s + "/abc/../../outside/.tarvo-000000000005.tmp", outside / ".tarvo-000000000005.tmp",
         false},
        {s + "/../outside/.tarvo-000000000006.tmp", outside / ".tarvo-000000000006.tmp", false},
        {s + "/./abc/.tarvo-000000000007.tmp", save / "abc" / ".tarvo-000000000007.tmp", false},
        {s + "//abc/.tarvo-000000000008.tmp", save / "abc" / ".tarvo-000000000008.tmp", false},
        {s + "/link/.tarvo-000000000009.tmp", outside / ".tarvo-000000000009.tmp", false},
        {(dir / "save2").native() + "/.tarvo-00000000000a.tmp",
         dir / "save2" / ".tarvo-00000000000a.tmp", false},
    };
    std::string journal;
    for (const Case& c : cases) {
        ASSERT_TRUE(WriteFileBytes(c.file, "half a picture"));
        // The lines are written by hand in the journal's format, a "+", the path and a newline, so
        // that each odd spelling reaches RemoveLeftovers unchanged.
        journal += "+" + c.named + "\n";
    }
    // The settings may name the save folder with a trailing "/".
    const fs::path journalFile = dir / "temporaries.kx";
    ASSERT_TRUE(WriteFileBytes(journalFile, journal));
    // The three are the first three rows. A path with a trailing slash ends in an empty component,
    // which must not stop the root from matching.
    EXPECT_EQ(TemporaryJournal(journalFile).RemoveLeftovers({s + "/", start, dir / "savelink"}),
              3u);
    // Each file is checked at its real location, not through the spelling in the journal.
    for (const Case& c : cases)
        EXPECT_EQ(fs::exists(c.file), !c.goes) << c.named;
    EXPECT_TRUE(fs::is_symlink(save / "link"));
    EXPECT_EQ(ReadFileBytes(journalFile), std::optional<std::string>(""));

    // Without roots nothing goes.
    const fs::path left = save / "abc" / ".tarvo-00000000000b.tmp";
    ASSERT_TRUE(WriteFileBytes(left, "half"));
    ASSERT_TRUE(WriteFileBytes(journalFile, "+" + left.native() + "\n"));
    EXPECT_EQ(TemporaryJournal(journalFile).RemoveLeftovers({}), 0u);
    EXPECT_TRUE(fs::exists(left));
}

// A temporary of a save folder named relative to the start folder (the current folder) is named
// by its absolute path, so that the next start finds it under the roots.
TEST(DownloadNaming, JournalNamesARelativeTemporaryByItsAbsolutePath) {
    test::TempDir dir;
    TemporaryJournal journal(dir / "temporaries.kx");
    const fs::path relative = fs::path("pictures") / ".tarvo-0123456789ab.tmp";
    // Nothing here creates the "pictures" folder or the file: adding a name does not need either
    // to exist.
    ASSERT_TRUE(journal.Add(relative));
    // The journal object is still open while its file is read, so the entry has to be on disk by
    // the time Add returns; a killed run could not write it later.
    EXPECT_EQ(ReadFileBytes(dir / "temporaries.kx"),
              std::optional<std::string>("+" + (fs::current_path() / relative).native() + "\n"));
}

// A picture's temporary is named while it is written and no longer once the picture is in place
// or the write failed.
TEST(DownloadNaming, PictureSavesLeaveTheJournalNamingNothing) {
    test::TempDir dir;
    TemporaryJournal journal(dir / "temporaries.kx");
    // The journal is passed as an optional last argument, and the other tests save without one.
    EXPECT_EQ(SavePicture(dir.path(), "a.jpg", "b.jpg", "bytes", PictureTransfer::Whole, &journal)
                  .outcome,
              SaveOutcome::Saved);
    EXPECT_EQ(ReadFileBytes(dir / "temporaries.kx"), std::optional<std::string>(""));
    EXPECT_EQ(
        SavePicture(dir.path(), "a.jpg", "b.jpg", "part", PictureTransfer::Incomplete, &journal)
            .outcome,
        SaveOutcome::Saved);  // the whole one stays
    // This save fails because the folder is missing. The failure path has to clear its entry too,
    // or the empty file expected below would still hold a name.
    EXPECT_EQ(SavePicture(dir / "missing", "a.jpg", "b.jpg", "x", PictureTransfer::Whole, &journal)
                  .outcome,
              SaveOutcome::NotSaved);
    EXPECT_EQ(ReadFileBytes(dir / "temporaries.kx"), std::optional<std::string>(""));

    // One named and never removed (a run killed while writing it) goes at the next start.
    const fs::path inFlight = dir / NewTemporaryFileName();
    ASSERT_TRUE(journal.Add(inFlight));
    ASSERT_TRUE(WriteFileBytes(inFlight, "half"));
    // A second journal object reads the same file, as the next start would. The first one is still
    // alive but is not used again.
    EXPECT_EQ(TemporaryJournal(dir / "temporaries.kx").RemoveLeftovers({dir.path()}), 1u);
    EXPECT_FALSE(fs::exists(inFlight));
    // The content is still that of the first save, so neither the cut transfer nor the cleanup
    // touched the finished picture.
    EXPECT_EQ(ReadFileBytes(dir / "a.jpg"), std::optional<std::string>("bytes"));
}
