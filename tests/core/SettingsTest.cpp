/*
 * Checks how settings and style values travel between INI text and their structs: what each reader
 * yields for present, absent, malformed and misplaced keys, and what the settings writer puts
 * back. Text is parsed into a ProfileFile, ReadAppSettings or ReadStyle turns that into a struct,
 * and WriteAppSettings merges a struct into a ProfileFile, which is then inspected or read again.
 * The rule behind many of the write tests is that optional keys reach a file only if they were
 * read from one. Separate tests cover which folder the settings file is read from and written to.
 * Each test builds its own profiles and temporary folders, so the tests share no state and can run
 * in any order.
 */
#include "app/Settings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/FileIO.h"
#include "download/Naming.h"
#include "support/TempDir.h"

namespace tarvo {
namespace {

// Compares field by field with EXPECT, so one run reports every mismatch rather than stopping at
// the first. The optional settings (update and board addresses, limits, retries, window size) are
// not compared here; they have tests of their own. A new field in AppSettings goes unnoticed by
// the callers until it is added to this list.
void ExpectSameSettings(const AppSettings& a, const AppSettings& b) {
    EXPECT_EQ(a.top, b.top);
    EXPECT_EQ(a.Left, b.Left);
    EXPECT_EQ(a.useSaveImg, b.useSaveImg);
    EXPECT_EQ(a.file_save_to, b.file_save_to);
    EXPECT_EQ(a.UseGetWretchOrgPic, b.UseGetWretchOrgPic);
    EXPECT_EQ(a.FileNameFormat, b.FileNameFormat);
    EXPECT_EQ(a.show_OK_Message, b.show_OK_Message);
    EXPECT_EQ(a.ThumbSessionSaver, b.ThumbSessionSaver);
    EXPECT_EQ(a.ThumbListAutoStart, b.ThumbListAutoStart);
    EXPECT_EQ(a.ThumbSaveImgOnClose, b.ThumbSaveImgOnClose);
    EXPECT_EQ(a.SessionRemoveOnCloseAll, b.SessionRemoveOnCloseAll);
    EXPECT_EQ(a.TellMeOnClossAllTab, b.TellMeOnClossAllTab);
    EXPECT_EQ(a.ThumbCacheAutoSave, b.ThumbCacheAutoSave);
    EXPECT_EQ(a.CreateDirWithWCSTR, b.CreateDirWithWCSTR);
    EXPECT_EQ(a.MultiLine, b.MultiLine);
    EXPECT_EQ(a.minimize_to_tray, b.minimize_to_tray);
    EXPECT_EQ(a.UseFlatThumbTab, b.UseFlatThumbTab);
}

// Pins the default of every field that ExpectSameSettings compares, so s can then serve as the
// reference for the second read below. Changing a default means changing it here and in the cases
// further down that rely on fallback values.
TEST(AppSettingsRead, EmptyFileGivesDefaults) {
    AppSettings s = ReadAppSettings(ProfileFile::Parse(""));
    EXPECT_EQ(s.top, 143);
    EXPECT_EQ(s.Left, 221);
    EXPECT_TRUE(s.useSaveImg);
    EXPECT_EQ(s.file_save_to, "");
    EXPECT_FALSE(s.UseGetWretchOrgPic);
    EXPECT_EQ(s.FileNameFormat, 0);
    EXPECT_FALSE(s.show_OK_Message);
    EXPECT_TRUE(s.ThumbSessionSaver);
    EXPECT_FALSE(s.ThumbListAutoStart);
    EXPECT_FALSE(s.ThumbSaveImgOnClose);
    EXPECT_TRUE(s.SessionRemoveOnCloseAll);
    EXPECT_TRUE(s.TellMeOnClossAllTab);
    EXPECT_FALSE(s.ThumbCacheAutoSave);
    EXPECT_FALSE(s.CreateDirWithWCSTR);
    EXPECT_FALSE(s.MultiLine);
    EXPECT_TRUE(s.minimize_to_tray);
    EXPECT_FALSE(s.UseFlatThumbTab);

    // A file holding only other sections reads the same.
    ExpectSameSettings(ReadAppSettings(ProfileFile::Parse("[Other]\ntop=1\nMultiLine=1\n")), s);
}

// Section and key names match whatever their case, and a 0x prefix is read as hexadecimal, so
// LEFT=0x10 gives 16. Empty or non-numeric text falls back to the field's own default: Left=abc
// gives 221 and an empty Top gives 143. FileNameFormat=9 comes through unchanged, because the
// reader does no range check; the writer deals with that value.
TEST(AppSettingsRead, IntegerKeys) {
    struct Case {
        const char* text;
        // A pointer to member lets each row name the field it checks, so one loop serves both top
        // and Left as well as FileNameFormat.
        std::int32_t AppSettings::*field;
        std::int32_t expected;
    };
    const std::vector<Case> cases = {
        {"[MAIN]\nleft=300\n", &AppSettings::Left, 300},
        {"[main]\nLEFT=0x10\n", &AppSettings::Left, 16},
        {"[MAIN]\nLeft=abc\n", &AppSettings::Left, 221},
        {"[MAIN]\ntop=-20\n", &AppSettings::top, -20},
        {"[MAIN]\nTop=\n", &AppSettings::top, 143},
        {"[MAIN]\nFileNameFormat=6\n", &AppSettings::FileNameFormat, 6},
        {"[MAIN]\nFileNameFormat=9\n", &AppSettings::FileNameFormat, 9},
        {"[MAIN]\nFileNameFormat=two\n", &AppSettings::FileNameFormat, 0},
    };
    for (const auto& c : cases) {
        AppSettings s = ReadAppSettings(ProfileFile::Parse(c.text));
        // The INI text is streamed into the failure message because the loop would otherwise not
        // show which row failed.
        EXPECT_EQ(s.*c.field, c.expected) << c.text;
    }
}

// Any non-zero number is true, including 2 and -1, while 0 and 0x0 are false. Words are not
// understood and leave the default in place: "yes" gives true for useSaveImg, whose default is
// true, but "yes" and "true" both give false for show_OK_Message, whose default is false.
TEST(AppSettingsRead, BooleanKeys) {
    struct Case {
        const char* text;
        bool AppSettings::*field;
        bool expected;
    };
    // The last rows pin where a key must stand. MultiLine counts in [FAVMGR] and is ignored in
    // [MAIN], and UseFlatThumbTab in [MAIN] has no effect on AppSettings; the style reader takes
    // that key from [Style].
    const std::vector<Case> cases = {
        {"[MAIN]\nuseSaveImg=0x1\n", &AppSettings::useSaveImg, true},
        {"[MAIN]\nuseSaveImg=yes\n", &AppSettings::useSaveImg, true},
        {"[MAIN]\nuseSaveImg=0\n", &AppSettings::useSaveImg, false},
        {"[MAIN]\nuseSaveImg=0x0\n", &AppSettings::useSaveImg, false},
        {"[MAIN]\nshow_OK_Message=yes\n", &AppSettings::show_OK_Message, false},
        {"[MAIN]\nshow_OK_Message=true\n", &AppSettings::show_OK_Message, false},
        {"[MAIN]\nshow_OK_Message=2\n", &AppSettings::show_OK_Message, true},
        {"[MAIN]\nshow_ok_message=-1\n", &AppSettings::show_OK_Message, true},
        {"[MAIN]\nminimize_to_tray=0\n", &AppSettings::minimize_to_tray, false},
        {"[MAIN]\nUseGetWretchOrgPic=1\n", &AppSettings::UseGetWretchOrgPic, true},
        {"[MAIN]\nThumbSessionSaver=0\n", &AppSettings::ThumbSessionSaver, false},
        {"[MAIN]\nThumbListAutoStart=1\n", &AppSettings::ThumbListAutoStart, true},
        {"[MAIN]\nThumbSaveImgOnClose=1\n", &AppSettings::ThumbSaveImgOnClose, true},
        {"[MAIN]\nSessionRemoveOnCloseAll=0\n", &AppSettings::SessionRemoveOnCloseAll, false},
        {"[MAIN]\nTellMeOnClossAllTab=0\n", &AppSettings::TellMeOnClossAllTab, false},
        {"[MAIN]\nThumbCacheAutoSave=1\n", &AppSettings::ThumbCacheAutoSave, true},
        {"[MAIN]\nCreateDirWithWCSTR=1\n", &AppSettings::CreateDirWithWCSTR, true},
        {"[FAVMGR]\nMultiLine=1\n", &AppSettings::MultiLine, true},
        {"[MAIN]\nMultiLine=1\n", &AppSettings::MultiLine, false},
        {"[MAIN]\nUseFlatThumbTab=1\n", &AppSettings::UseFlatThumbTab, false},
    };
    for (const auto& c : cases) {
        AppSettings s = ReadAppSettings(ProfileFile::Parse(c.text));
        EXPECT_EQ(s.*c.field, c.expected) << c.text;
    }
}

// The spaces around the equals sign and the enclosing quotes are dropped, while the bytes above
// 0x7F come through unconverted. Decoding them as UTF-8 on the way in would damage a folder name
// stored in Big5.
TEST(AppSettingsRead, SaveFolderKeepsBig5Bytes) {
    AppSettings s = ReadAppSettings(
        ProfileFile::Parse("[MAIN]\r\nfile_save_to = \"/home/u/\xb9\xcf\xa4\xf9\"\r\n"));
    EXPECT_EQ(s.file_save_to, "/home/u/\xb9\xcf\xa4\xf9");
}

// The exact text fixes the key order, the CRLF line ends and the 0/1 form of booleans. It also
// shows what a default-built AppSettings leaves out: minimize_to_tray, UseFlatThumbTab and the
// optional keys do not appear.
TEST(AppSettingsWrite, NewFileGetsKeysInFileOrder) {
    AppSettings s;
    s.file_save_to = "/pics";
    s.FileNameFormat = 3;
    s.show_OK_Message = true;
    ProfileFile ini;
    // Position and tab rows are passed separately: 50 becomes top, -8 becomes left and true
    // becomes MultiLine=1, whatever s holds for them.
    WriteAppSettings(ini, s, 50, -8, true);
    EXPECT_EQ(ini.Text(),
              "[MAIN]\r\n"
              "top=50\r\n"
              "left=-8\r\n"
              "useSaveImg=1\r\n"
              "file_save_to=/pics\r\n"
              "UseGetWretchOrgPic=0\r\n"
              "FileNameFormat=3\r\n"
              "show_OK_Message=1\r\n"
              "ThumbSessionSaver=1\r\n"
              "ThumbListAutoStart=0\r\n"
              "ThumbSaveImgOnClose=0\r\n"
              "SessionRemoveOnCloseAll=1\r\n"
              "TellMeOnClossAllTab=1\r\n"
              "ThumbCacheAutoSave=0\r\n"
              "CreateDirWithWCSTR=0\r\n"
              "[FAVMGR]\r\n"
              "MultiLine=1\r\n");
}

// The struct is given values that differ from the arguments, so a writer that took top, Left or
// MultiLine from the struct would fail here. Callers must pass the current position and tab state,
// even when they have just read the same settings.
TEST(AppSettingsWrite, PositionAndTabRowsComeFromArguments) {
    AppSettings s;
    s.top = 1;
    s.Left = 2;
    s.MultiLine = false;
    ProfileFile ini;
    WriteAppSettings(ini, s, 400, 500, true);
    AppSettings back = ReadAppSettings(ini);
    EXPECT_EQ(back.top, 400);
    EXPECT_EQ(back.Left, 500);
    EXPECT_TRUE(back.MultiLine);
}

// A format that IsValidFileNameFormat rejects is skipped on writing, so the line in the file stays
// as it was.
TEST(AppSettingsWrite, InvalidFileNameFormatKeepsStoredValue) {
    ProfileFile ini = ProfileFile::Parse("[MAIN]\r\nFileNameFormat=9\r\n");
    AppSettings s = ReadAppSettings(ini);
    EXPECT_EQ(s.FileNameFormat, 9);
    EXPECT_FALSE(IsValidFileNameFormat(s.FileNameFormat));
    WriteAppSettings(ini, s, 0, 0, false);
    EXPECT_EQ(ini.ReadValue("MAIN", "FileNameFormat"), "9");

    // The 9 above would look the same whether it was skipped or written again. An empty profile
    // settles it: with -1 the key must not appear at all.
    ProfileFile fresh;
    s.FileNameFormat = -1;
    WriteAppSettings(fresh, s, 0, 0, false);
    EXPECT_FALSE(fresh.ReadValue("MAIN", "FileNameFormat").has_value());
}

// Writing merges into the existing lines instead of rebuilding the file. Comments, unknown keys,
// other sections and blank lines keep their places.
TEST(AppSettingsWrite, ExistingFileKeepsItsLinesAndOrder) {
    ProfileFile ini = ProfileFile::Parse(
        "; my settings\r\n"
        "[MAIN]\r\n"
        "minimize_to_tray=0\r\n"
        "Left=10\r\n"
        "custom=keep\r\n"
        "TOP=20\r\n"
        "\r\n"
        "[FAVMGR]\r\n"
        "MultiLine=1\r\n"
        "[Extra]\r\n"
        "x=y\r\n");
    AppSettings s = ReadAppSettings(ini);
    EXPECT_FALSE(s.minimize_to_tray);
    s.minimize_to_tray = true;  // never written
    WriteAppSettings(ini, s, 30, 40, false);

    const std::vector<std::string>& lines = ini.Lines();
    // Known keys are changed where they stand and keep their spelling, so "TOP=20" becomes
    // "TOP=30" and "Left=10" becomes "Left=40", still in the file's order. Missing keys follow the
    // section's last entry, starting with useSaveImg.
    const std::vector<std::string> expectedStart = {
        "; my settings", "[MAIN]", "minimize_to_tray=0", "Left=40",
        "custom=keep",   "TOP=30", "useSaveImg=1"};
    // This must stop the test on failure, since the iterator arithmetic below would run outside
    // the vector if it were shorter. The check for 7 lines also covers the 6 taken from the end.
    ASSERT_GE(lines.size(), expectedStart.size());
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + expectedStart.size()),
              expectedStart);
    // The added keys go in before the blank line that closes [MAIN], so the gap ahead of [FAVMGR]
    // survives.
    const std::vector<std::string> expectedEnd = {"CreateDirWithWCSTR=0", "",        "[FAVMGR]",
                                                  "MultiLine=0",          "[Extra]", "x=y"};
    EXPECT_EQ(std::vector<std::string>(lines.end() - expectedEnd.size(), lines.end()), expectedEnd);
    // The change to true in memory left no trace, so the file's 0 is read again.
    EXPECT_FALSE(ReadAppSettings(ini).minimize_to_tray);
}

// Three samples pass through a real file: plain defaults, every written boolean flipped from its
// default, and the extreme integers. minimize_to_tray and UseFlatThumbTab stay at their defaults
// in all three, because the writer leaves them out and a changed value would not come back.
TEST(AppSettingsWrite, RoundTripThroughFile) {
    test::TempDir dir;
    std::vector<AppSettings> samples(3);
    samples[1].useSaveImg = false;
    samples[1].file_save_to = "D:\\\xb9\xcf";
    samples[1].UseGetWretchOrgPic = true;
    samples[1].FileNameFormat = 6;
    samples[1].show_OK_Message = true;
    samples[1].ThumbSessionSaver = false;
    samples[1].ThumbListAutoStart = true;
    samples[1].ThumbSaveImgOnClose = true;
    samples[1].SessionRemoveOnCloseAll = false;
    samples[1].TellMeOnClossAllTab = false;
    samples[1].ThumbCacheAutoSave = true;
    samples[1].CreateDirWithWCSTR = true;
    samples[1].MultiLine = true;
    // The smallest 32-bit integer is spelled as a subtraction because 2147483648 does not fit in a
    // 32-bit int, so negating that literal would not be an int expression.
    samples[2].top = -2147483647 - 1;
    samples[2].Left = 2147483647;
    samples[2].FileNameFormat = 1;

    for (std::size_t i = 0; i < samples.size(); ++i) {
        const auto file = dir / ("Tarvo" + std::to_string(i) + ".ini");
        // The file name differs for each sample, so nothing is on disk yet at this point. Loading
        // a missing file has to give a profile that can be filled and saved, as on a first start.
        ProfileFile ini = ProfileFile::Load(file);
        WriteAppSettings(ini, samples[i], samples[i].top, samples[i].Left, samples[i].MultiLine);
        ini.Save(file);
        ExpectSameSettings(ReadAppSettings(ProfileFile::Load(file)), samples[i]);
    }
}

// Each address has three states: absent gives no value, a key with nothing after the equals sign
// gives an empty string, and anything else gives the text. The empty one must be written back as
// an empty key, not dropped, or the difference would be lost on the next read.
TEST(AppSettingsUpdateAddresses, NoneByDefaultAndWrittenBackOnlyWhenRead) {
    EXPECT_FALSE(ReadAppSettings(ProfileFile::Parse("")).UpdateVersionUrl.has_value());
    ProfileFile ini = ProfileFile::Parse(
        "[MAIN]\r\nupdateversionurl=http://127.0.0.1:1/ver.txt\r\nUpdateArchiveUrl=\r\n"
        "mine=kept\r\n");
    AppSettings s = ReadAppSettings(ini);
    EXPECT_EQ(s.UpdateVersionUrl, "http://127.0.0.1:1/ver.txt");
    EXPECT_EQ(s.UpdateArchiveUrl, "");
    EXPECT_FALSE(s.UpdateInfoUrl.has_value());
    EXPECT_FALSE(s.UpdateBackupUrl.has_value());
    WriteAppSettings(ini, s, 1, 2, false);
    const std::string text = ini.Text();
    // Searching for the lower-case spelling shows that the existing line was kept, not joined by a
    // second one in another case.
    EXPECT_NE(text.find("updateversionurl=http://127.0.0.1:1/ver.txt\r\n"), std::string::npos);
    EXPECT_NE(text.find("UpdateArchiveUrl=\r\n"), std::string::npos);
    EXPECT_NE(text.find("mine=kept\r\n"), std::string::npos);
    EXPECT_EQ(text.find("UpdateInfoUrl"), std::string::npos);
    EXPECT_EQ(text.find("UpdateBackupUrl"), std::string::npos);
}

// UseDrawColumn defaults to true, and that is why the four optional column colours are filled in
// here as well.
TEST(StyleRead, EmptyStyleGivesDefaultsWithColumnColours) {
    StyleSettings s = ReadStyle(ProfileFile::Parse("[Style]\n"));
    EXPECT_EQ(s.LogWindow_BK_color, 12639424);
    EXPECT_EQ(s.LogWindow_TX_color, 0);
    EXPECT_EQ(s.UrlBar_BK_color, 12632256);
    EXPECT_EQ(s.UrlBar_TX_color, 0);
    EXPECT_EQ(s.PlugSw_BK_color, 8421504);
    EXPECT_EQ(s.PlugSw_TX_color, 16777215);
    EXPECT_TRUE(s.UseDrawColumn);
    EXPECT_EQ(s.ColumnName_BK_color, 8421504);
    EXPECT_EQ(s.ColumnName_TX_color, 16777215);
    EXPECT_EQ(s.ColumnPics_BK_color, 8388608);
    EXPECT_EQ(s.ColumnPics_TX_color, 16777215);
    EXPECT_EQ(s.ImageViewShape_Color, 12632256);
    EXPECT_EQ(s.ImageViewShape_Style, 6);
    EXPECT_FALSE(s.UseFlatThumbTab);
}

TEST(StyleRead, ColourValues) {
    struct Case {
        const char* value;
        std::int32_t expected;
    };
    const std::vector<Case> cases = {
        {"255.9", 255}, {"red", 12639424}, {"", 12639424}, {"0xFF", 12639424}, {"65280", 65280},
    };
    for (const auto& c : cases) {
        StyleSettings s =
            ReadStyle(ProfileFile::Parse(std::string("[style]\nlogwindow_bk_color=") + c.value));
        EXPECT_EQ(s.LogWindow_BK_color, c.expected) << c.value;
    }
}

// With UseDrawColumn=0 the column colours stay without a value even though the file sets all four,
// so code using them must check for a value first.
TEST(StyleRead, ColumnColoursReadOnlyWhenDrawingColumns) {
    const std::string columns =
        "ColumnName_BK_color=1\nColumnName_TX_color=2\nColumnPics_BK_color=3\n"
        "ColumnPics_TX_color=4\n";
    StyleSettings off = ReadStyle(ProfileFile::Parse("[Style]\nUseDrawColumn=0\n" + columns));
    EXPECT_FALSE(off.UseDrawColumn);
    EXPECT_FALSE(off.ColumnName_BK_color.has_value());
    EXPECT_FALSE(off.ColumnName_TX_color.has_value());
    EXPECT_FALSE(off.ColumnPics_BK_color.has_value());
    EXPECT_FALSE(off.ColumnPics_TX_color.has_value());

    StyleSettings on = ReadStyle(ProfileFile::Parse("[Style]\nUseDrawColumn=1\n" + columns));
    EXPECT_TRUE(on.UseDrawColumn);
    EXPECT_EQ(on.ColumnName_BK_color, 1);
    EXPECT_EQ(on.ColumnName_TX_color, 2);
    EXPECT_EQ(on.ColumnPics_BK_color, 3);
    EXPECT_EQ(on.ColumnPics_TX_color, 4);
}

// ImageViewShape_Style is read as an integer, so 0x2 is 2, while the colours are cut towards zero:
// 1.5 gives 1 and -3.7 gives -3, where rounding down would give -4. A colour key outside [Style]
// is ignored.
TEST(StyleRead, OtherKeys) {
    StyleSettings s = ReadStyle(ProfileFile::Parse(
        "[Style]\nImageViewShape_Style=0x2\nImageViewShape_Color=1.5\nUseFlatThumbTab=1\n"
        "PlugSw_TX_color=-3.7\n[Other]\nUrlBar_BK_color=5\n"));
    EXPECT_EQ(s.ImageViewShape_Style, 2);
    EXPECT_EQ(s.ImageViewShape_Color, 1);
    EXPECT_TRUE(s.UseFlatThumbTab);
    EXPECT_EQ(s.PlugSw_TX_color, -3);
    EXPECT_EQ(s.UrlBar_BK_color, 12632256);
}

// No file and an empty file are different results: the first gives no value, the second a full set
// of defaults.
TEST(StyleRead, FileMissingGivesNothing) {
    test::TempDir dir;
    EXPECT_FALSE(ReadStyleFile(dir / kStyleFileName).has_value());

    WriteFileAtomic(dir / kStyleFileName, "");
    auto empty = ReadStyleFile(dir / kStyleFileName);
    // ASSERT rather than EXPECT, because the next line dereferences the optional.
    ASSERT_TRUE(empty.has_value());
    EXPECT_EQ(empty->LogWindow_BK_color, 12639424);

    WriteFileAtomic(dir / kStyleFileName, "[Style]\r\nUrlBar_TX_color=255\r\n");
    auto styled = ReadStyleFile(dir / kStyleFileName);
    ASSERT_TRUE(styled.has_value());
    EXPECT_EQ(styled->UrlBar_TX_color, 255);
}

// Writability is passed in as a flag, so the read-only case can be tested without changing folder
// permissions.
TEST(SettingsLocation, ChoosesFolderByWritability) {
    test::TempDir dir;
    const auto program = dir / "program";
    const auto user = dir / "config";
    std::filesystem::create_directories(program);
    std::filesystem::create_directories(user);

    // No settings file exists in either folder yet. With a writable program folder both paths
    // point there all the same, so callers must cope with a readFrom path that has no file behind
    // it.
    auto writable = ChooseSettingsFile(program, user, true);
    EXPECT_EQ(writable.readFrom, program / "Tarvo.ini");
    EXPECT_EQ(writable.writeTo, program / "Tarvo.ini");

    // Read-only program folder, nothing saved per user yet: the installed defaults are read.
    auto firstRun = ChooseSettingsFile(program, user, false);
    EXPECT_EQ(firstRun.readFrom, program / "Tarvo.ini");
    EXPECT_EQ(firstRun.writeTo, user / "Tarvo.ini");

    // Once a user file exists, reading moves to it as well. If readFrom stayed with the program
    // folder, the values saved on an earlier run would be ignored.
    WriteFileAtomic(user / "Tarvo.ini", "[MAIN]\r\n");
    auto later = ChooseSettingsFile(program, user, false);
    EXPECT_EQ(later.readFrom, user / "Tarvo.ini");
    EXPECT_EQ(later.writeTo, user / "Tarvo.ini");

    // Once the program folder is writable again, its own file is used.
    EXPECT_EQ(ChooseSettingsFile(program, user, true).readFrom, program / "Tarvo.ini");
}

}  // namespace
}  // namespace tarvo

namespace tarvo {
namespace {

// The default addresses are in effect without being stored, so a file that doesn't mention them
// stays without them. In the second half one key is given and one is not, which shows that the two
// are handled independently.
TEST(BoardSettings, DefaultsAndWrittenBackOnlyWhenRead) {
    const AppSettings defaults = ReadAppSettings(ProfileFile::Parse(""));
    EXPECT_EQ(defaults.BoardBaseAddress, "http://www.ptt.cc");
    EXPECT_EQ(defaults.BoardAlbumSiteAddress, "http://www.wretch.cc");
    ProfileFile fresh;
    WriteAppSettings(fresh, defaults, 0, 0, false);
    EXPECT_FALSE(fresh.ReadValue("MAIN", "BoardBaseAddress"));
    EXPECT_FALSE(fresh.ReadValue("MAIN", "BoardAlbumSiteAddress"));

    ProfileFile ini = ProfileFile::Parse("[MAIN]\r\nboardbaseaddress=http://127.0.0.1:1\r\n");
    const AppSettings read = ReadAppSettings(ini);
    EXPECT_EQ(read.BoardBaseAddress, "http://127.0.0.1:1");
    EXPECT_EQ(read.BoardAlbumSiteAddress, "http://www.wretch.cc");
    WriteAppSettings(ini, read, 0, 0, false);
    EXPECT_EQ(ini.ReadValue("MAIN", "BoardBaseAddress"), "http://127.0.0.1:1");
    EXPECT_FALSE(ini.ReadValue("MAIN", "BoardAlbumSiteAddress"));
}

// The keys hold mebibytes and the accessors return bytes: MaxPageMB=3 gives 3 << 20 = 3145728. The
// int64_t operands keep the shift in 64 bits.
TEST(BodyLimitSettings, DefaultsBadValuesAndWrittenBackOnlyWhenRead) {
    const AppSettings defaults = ReadAppSettings(ProfileFile::Parse(""));
    EXPECT_EQ(defaults.PageBodyLimit(), std::int64_t{64} << 20);
    EXPECT_EQ(defaults.PictureBodyLimit(), std::int64_t{256} << 20);
    ProfileFile fresh;
    WriteAppSettings(fresh, defaults, 0, 0, false);
    EXPECT_FALSE(fresh.ReadValue("MAIN", "MaxPageMB"));
    EXPECT_FALSE(fresh.ReadValue("MAIN", "MaxPictureMB"));

    ProfileFile ini = ProfileFile::Parse("[MAIN]\r\nMaxPageMB=3\r\nMaxPictureMB=0\r\n");
    const AppSettings read = ReadAppSettings(ini);
    EXPECT_EQ(read.PageBodyLimit(), std::int64_t{3} << 20);
    EXPECT_EQ(read.PictureBodyLimit(), std::int64_t{256} << 20);  // below 1: the default
    WriteAppSettings(ini, read, 0, 0, false);
    EXPECT_EQ(ini.ReadValue("MAIN", "MaxPageMB"), "3");
    // The accessor replaces the 0 with its default, but the file keeps what the user typed. The
    // fallback is applied when the limit is asked for and doesn't rewrite the key.
    EXPECT_EQ(ini.ReadValue("MAIN", "MaxPictureMB"), "0");
}

// The key is in seconds and the accessor returns milliseconds, so 45 gives 45000. Zero, negative
// and non-numeric values all give the default of 300000, so 0 can't be used to switch the deadline
// off.
TEST(RequestDeadlineSetting, DefaultsBadValuesAndWrittenBackOnlyWhenRead) {
    const AppSettings defaults = ReadAppSettings(ProfileFile::Parse(""));
    EXPECT_EQ(defaults.RequestDeadlineMs(), 300000);
    ProfileFile fresh;
    WriteAppSettings(fresh, defaults, 0, 0, false);
    EXPECT_FALSE(fresh.ReadValue("MAIN", "RequestDeadlineSeconds"));

    struct Case {
        const char* value;
        long ms;
    };
    for (const Case& c :
         {Case{"45", 45000}, Case{"0", 300000}, Case{"-5", 300000}, Case{"abc", 300000}}) {
        SCOPED_TRACE(c.value);
        ProfileFile ini =
            ProfileFile::Parse(std::string("[MAIN]\r\nRequestDeadlineSeconds=") + c.value + "\r\n");
        const AppSettings read = ReadAppSettings(ini);
        EXPECT_EQ(read.RequestDeadlineMs(), c.ms);
        WriteAppSettings(ini, read, 0, 0, false);
        // Only the presence of the key is checked, also for the values that fell back to the
        // default.
        EXPECT_TRUE(ini.ReadValue("MAIN", "RequestDeadlineSeconds"));
    }
}

// Zero is a valid count and means no retries. Negative or non-numeric text gives the default 3,
// and anything above the upper bound is cut to it, so 99 gives 10.
TEST(RetrySettings, DefaultsBoundsAndWrittenBackOnlyWhenRead) {
    const AppSettings defaults = ReadAppSettings(ProfileFile::Parse(""));
    EXPECT_EQ(defaults.Retries(), 3);
    EXPECT_FALSE(defaults.SkipsSavedPictures());
    ProfileFile fresh;
    WriteAppSettings(fresh, defaults, 0, 0, false);
    EXPECT_FALSE(fresh.ReadValue("MAIN", "RetryCount"));
    EXPECT_FALSE(fresh.ReadValue("MAIN", "SkipSavedPictures"));

    struct Case {
        const char* text;
        int retries;
        bool skip;
    };
    for (const Case& c :
         {Case{"RetryCount=0\r\nSkipSavedPictures=1", 0, true},
          Case{"RetryCount=5\r\nSkipSavedPictures=0", 5, false}, Case{"RetryCount=-1", 3, false},
          Case{"RetryCount=99", 10, false}, Case{"RetryCount=abc", 3, false}}) {
        SCOPED_TRACE(c.text);
        ProfileFile ini = ProfileFile::Parse(std::string("[MAIN]\r\n") + c.text + "\r\n");
        const AppSettings read = ReadAppSettings(ini);
        EXPECT_EQ(read.Retries(), c.retries);
        EXPECT_EQ(read.SkipsSavedPictures(), c.skip);
        // Writing into an empty profile proves that the key comes from the settings struct; in the
        // profile it was read from, the old line would be there anyway.
        ProfileFile written;
        WriteAppSettings(written, read, 0, 0, false);
        EXPECT_TRUE(written.ReadValue("MAIN", "RetryCount"));
        // The key is expected exactly when the case text mentions it, so SkipSavedPictures=0 is
        // written although it equals the default.
        EXPECT_EQ(written.ReadValue("MAIN", "SkipSavedPictures").has_value(),
                  std::string(c.text).find("SkipSavedPictures") != std::string::npos);
    }
}

// The size and column fields are optional, and no value means that the file did not set them.
TEST(WindowSizeSettings, ReadAndWrittenBackOnlyWhenRead) {
    const AppSettings defaults = ReadAppSettings(ProfileFile::Parse(""));
    ProfileFile fresh;
    WriteAppSettings(fresh, defaults, 0, 0, false);
    for (const char* key : {"Width", "Height", "AlbumColumns"})
        EXPECT_FALSE(fresh.ReadValue("MAIN", key)) << key;

    struct Case {
        const char* text;
        std::optional<std::int32_t> width;
        std::optional<std::int32_t> height;
        std::optional<std::string> columns;
    };
    // Width=abc reads as 0, not as absent, unlike Left=abc, which gives its default. Code using
    // the width has to handle 0 itself. AlbumColumns is kept as raw text, so even "x" passes
    // through unchecked.
    for (const Case& c : {Case{"Width=900\r\nHeight=700", 900, 700, std::nullopt},
                          Case{"Width=abc", 0, std::nullopt, std::nullopt},
                          Case{"AlbumColumns=200,40,50", std::nullopt, std::nullopt, "200,40,50"},
                          Case{"AlbumColumns=x", std::nullopt, std::nullopt, "x"}}) {
        SCOPED_TRACE(c.text);
        const AppSettings read =
            ReadAppSettings(ProfileFile::Parse(std::string("[MAIN]\r\n") + c.text + "\r\n"));
        EXPECT_EQ(read.Width, c.width);
        EXPECT_EQ(read.Height, c.height);
        EXPECT_EQ(read.AlbumColumns, c.columns);
        ProfileFile written;
        WriteAppSettings(written, read, 0, 0, false);
        // The second read must match the first for both present and absent keys; a writer that
        // stored a placeholder for an absent one would turn no value into a value here.
        EXPECT_EQ(ReadAppSettings(written).Width, c.width);
        EXPECT_EQ(ReadAppSettings(written).Height, c.height);
        EXPECT_EQ(ReadAppSettings(written).AlbumColumns, c.columns);
    }
}

}  // namespace
// The style.ini that is installed beside the program spells out the look Tarvo has without one.
TEST(StyleFile, ShippedStyleFileHoldsTheDefaults) {
    // The path leads into the source tree, so the test checks the file as it is kept there. A
    // changed default in StyleSettings has to be made in style.ini too, or this fails.
    const auto read = ReadStyleFile(std::filesystem::path(TARVO_SOURCE_DIR) / "style.ini");
    ASSERT_TRUE(read.has_value());
    const StyleSettings defaults;
    EXPECT_EQ(read->LogWindow_BK_color, defaults.LogWindow_BK_color);
    EXPECT_EQ(read->LogWindow_TX_color, defaults.LogWindow_TX_color);
    EXPECT_EQ(read->UrlBar_BK_color, defaults.UrlBar_BK_color);
    EXPECT_EQ(read->UrlBar_TX_color, defaults.UrlBar_TX_color);
    EXPECT_EQ(read->PlugSw_BK_color, defaults.PlugSw_BK_color);
    EXPECT_EQ(read->PlugSw_TX_color, defaults.PlugSw_TX_color);
    EXPECT_EQ(read->UseDrawColumn, defaults.UseDrawColumn);
    // The column colours are compared with the numbers ReadStyle fills in when columns are drawn,
    // the same ones as in EmptyStyleGivesDefaultsWithColumnColours, and not with the default-built
    // struct.
    EXPECT_EQ(read->ColumnName_BK_color, 8421504);
    EXPECT_EQ(read->ColumnName_TX_color, 16777215);
    EXPECT_EQ(read->ColumnPics_BK_color, 8388608);
    EXPECT_EQ(read->ColumnPics_TX_color, 16777215);
    EXPECT_EQ(read->ImageViewShape_Color, defaults.ImageViewShape_Color);
    EXPECT_EQ(read->ImageViewShape_Style, defaults.ImageViewShape_Style);
    EXPECT_EQ(read->UseFlatThumbTab, defaults.UseFlatThumbTab);
}

}  // namespace tarvo
