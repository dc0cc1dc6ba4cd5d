/*
 * Checks how INI text is parsed, read, edited and saved, with names and values kept as raw bytes
 * that may be Big5. Most tests pass a small text to ProfileFile::Parse and then compare typed
 * reads, section names or the resulting lines. The rules for numbers, for equal names and for
 * telling UTF-8 apart are also tested directly through free functions. The last two tests go
 * through real files in a temporary folder, where loading, saving and a failed save are observed.
 */
#include "plugin/ProfileFile.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "base/FileIO.h"
#include "base/TextDecoding.h"
#include "support/TempDir.h"

namespace tarvo {
namespace {

// Reading rules for one value written in section [S] as "<line>", and whether the key line says
// that enclosing quotes were dropped.
TEST(ProfileFileRead, ValueRules) {
    // In the value field, nullopt means the key is not found, while an empty string means it is
    // present with nothing after the '='. ReadValue has to keep the two apart.
    struct Case {
        std::string line;
        std::optional<std::string> value;
        bool quotesDropped = false;
    };
    // Outer blanks go first, then at most one pair of equal quotes. So "a"b" loses only its outer
    // pair and gives a"b, blanks inside the quotes survive, and a lone quote stays because it
    // cannot both open and close the value.
    const std::vector<Case> cases = {
        {"key=value", "value"},
        {"  key  =   value with blanks \t", "value with blanks"},
        {"KEY=upper", "upper"},
        {"Key=\"quoted\"", "quoted", true},
        {"key='single'", "single", true},
        {"key=\"  inner blanks kept  \"", "  inner blanks kept  ", true},
        {"key=\"mismatched'", "\"mismatched'"},
        {"key=\"", "\""},
        {"key=\"\"", "", true},
        {"key=\"a\"b\"", "a\"b", true},
        {"key=\" src=\"", " src=", true},
        {"key=a\"", "a\""},
        {"key=", ""},
        {"key=   ", ""},
        {"key=a=b", "a=b"},
        {";key=commented", std::nullopt},
        {"  ;key=commented", std::nullopt},
        {"key", std::nullopt},
        {"other=1", std::nullopt},
    };
    for (const auto& c : cases) {
        ProfileFile ini = ProfileFile::Parse("[S]\r\n" + c.line + "\r\n");
        EXPECT_EQ(ini.ReadValue("S", "key"), c.value) << "line: " << c.line;
        // Listing a section and reading a key by name must give the same value. Where the section
        // lists no key the loop body does not run, and the ReadValue check above decides alone.
        for (const ProfileFile::KeyLine& key : ini.SectionKeys("S")) {
            EXPECT_EQ(key.value, ini.ReadString("S", key.name, "")) << "line: " << c.line;
            EXPECT_EQ(key.quotesDropped, c.quotesDropped) << "line: " << c.line;
        }
    }
}

// True needs a byte order mark or at least one well-formed multi-byte sequence, with nothing
// malformed. Plain ASCII and empty text give false, since nothing in them points to UTF-8.
TEST(ProfileFileText, Utf8IsToldFromCodePage950) {
    struct Case {
        const char* what;
        std::string bytes;
        bool utf8;
    };
    // The malformed rows each break a different rule: E7 announces three bytes but only two are
    // there, C0 AF is a two-byte spelling of '/', ED A0 80 would be U+D800, and F4 90 80 80 would
    // be U+110000.
    const Case cases[] = {
        {"ASCII only", "[S]\r\nre_title=<b>(.+?)</b>\r\n", false},
        {"UTF-8 Chinese", "[S]\r\nnote=相簿\r\n", true},
        {"the same in Big5", "[S]\r\nnote=" + Big5("相簿") + "\r\n", false},
        {"Big5 with trail bytes that are '\\'", "[S]\r\nnote=" + Big5("許功蓋") + "\r\n", false},
        {"a byte order mark", "\xEF\xBB\xBF[S]\r\n", true},
        {"four-byte UTF-8", "x=\xF0\x9F\x98\x80", true},
        {"cut short at the end", "x=\xE7\x9B", false},
        {"overlong form", "x=\xC0\xAF", false},
        {"UTF-16 surrogate", "x=\xED\xA0\x80", false},
        {"past U+10FFFF", "x=\xF4\x90\x80\x80", false},
        {"empty", "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsUtf8ProfileText(c.bytes), c.utf8) << c.what;
}

// Blanks inside the brackets are not part of the name, so "[ plugin ]" answers to PLUGIN. Names
// must match in full: "MAI" does not find Main.
TEST(ProfileFileRead, SectionAndKeyNamesIgnoreAsciiCase) {
    ProfileFile ini = ProfileFile::Parse("[Main]\nLeft=300\n[ plugin ]\nx=1\n");
    EXPECT_EQ(ini.ReadValue("MAIN", "left"), "300");
    EXPECT_EQ(ini.ReadValue("main", "LEFT"), "300");
    EXPECT_EQ(ini.ReadValue("PLUGIN", "X"), "1");
    EXPECT_TRUE(ini.HasSection("mAiN"));
    EXPECT_FALSE(ini.HasSection("MAI"));
    EXPECT_FALSE(ini.ReadValue("Other", "left").has_value());
}

TEST(ProfileFileRead, Big5TrailBytesAreNotCaseFolded) {
    // "\xa5\x41" and "\xa5\x61" are two different Big5 characters whose second bytes are 'A'
    // and 'a'.
    ProfileFile ini = ProfileFile::Parse("[\xa5\x41]\nk=1\n[\xa5\x61]\nk=2\n");
    EXPECT_EQ(ini.ReadValue("\xa5\x41", "k"), "1");
    // Folding case byte by byte would make both headers one name. The first section would then
    // hide the second, and this read would give "1".
    EXPECT_EQ(ini.ReadValue("\xa5\x61", "k"), "2");
}

// Sections of the same name are not merged: once [A] is found, the later [a] is out of reach, even
// for a key that only it holds.
TEST(ProfileFileRead, FirstSectionAndFirstKeyWin) {
    ProfileFile ini = ProfileFile::Parse("[A]\nk=first\nk=second\n[a]\nk=third\nonly=here\n");
    EXPECT_EQ(ini.ReadValue("A", "k"), "first");
    EXPECT_FALSE(ini.ReadValue("A", "only").has_value());
}

// A key before the first header belongs to no section, and a search in A ends at the next header
// instead of running on into B.
TEST(ProfileFileRead, KeysOutsideTheirSectionAreNotFound) {
    ProfileFile ini = ProfileFile::Parse("k=before\n[A]\n[B]\nk=b\n");
    EXPECT_FALSE(ini.ReadValue("A", "k").has_value());
    EXPECT_EQ(ini.ReadValue("B", "k"), "b");
}

TEST(ProfileFileRead, LongValueIsCutAt2047Characters) {
    const std::string longValue(3000, 'x');
    ProfileFile ini = ProfileFile::Parse("[S]\nk=" + longValue + "\nq=\"" + longValue + "\"\n");
    EXPECT_EQ(ini.ReadValue("S", "k"), std::string(2047, 'x'));
    // The quotes are dropped before the cut. Cutting first would lose the closing quote and leave
    // the opening one as part of the value.
    EXPECT_EQ(ini.ReadValue("S", "q"), std::string(2047, 'x'));
}

TEST(ProfileFileRead, TypedReadsWithDefaults) {
    ProfileFile ini = ProfileFile::Parse(
        "[S]\n"
        "dec=42\nneg=-7\nhex=0x1F\nhexUpper=0XfF\nbig=0xFFFFFFFF\nword=yes\nempty=\nfloat=255.9\n"
        "quoted=\"12\"\nblank=  5  \n");
    EXPECT_EQ(ini.ReadInteger("S", "dec", -1), 42);
    EXPECT_EQ(ini.ReadInteger("S", "neg", -1), -7);
    EXPECT_EQ(ini.ReadInteger("S", "hex", -1), 31);
    EXPECT_EQ(ini.ReadInteger("S", "hexUpper", -1), 255);
    // All 32 bits set is read as a signed 32-bit pattern, hence -1. The default is 0 here so that
    // a fallback could not pass for the result.
    EXPECT_EQ(ini.ReadInteger("S", "big", 0), -1);
    EXPECT_EQ(ini.ReadInteger("S", "word", 9), 9);
    EXPECT_EQ(ini.ReadInteger("S", "empty", 9), 9);
    // Text that is not wholly an integer gives the default, not its leading digits: 255.9 yields 9
    // rather than 255.
    EXPECT_EQ(ini.ReadInteger("S", "float", 9), 9);
    EXPECT_EQ(ini.ReadInteger("S", "quoted", 9), 12);
    EXPECT_EQ(ini.ReadInteger("S", "blank", 9), 5);
    EXPECT_EQ(ini.ReadInteger("S", "missing", 9), 9);

    // An empty value counts as present for a string, so the default is not used, although
    // ReadInteger falls back for the same key.
    EXPECT_EQ(ini.ReadString("S", "empty", "default"), "");
    EXPECT_EQ(ini.ReadString("S", "missing", "default"), "default");

    // Any non-zero integer is true, including -7. A word such as "yes" is not a number, so it
    // gives whichever default was passed.
    EXPECT_TRUE(ini.ReadBool("S", "hex", false));
    EXPECT_TRUE(ini.ReadBool("S", "neg", false));
    EXPECT_TRUE(ini.ReadBool("S", "word", true));
    EXPECT_FALSE(ini.ReadBool("S", "word", false));
    EXPECT_FALSE(ini.ReadBool("S", "missing", false));

    // Colours follow other rules than integers: a fraction is accepted and cut off, while hex text
    // is refused and gives the default.
    EXPECT_EQ(ini.ReadColour("S", "float", 1), 255);
    EXPECT_EQ(ini.ReadColour("S", "hex", 1), 1);
    EXPECT_EQ(ini.ReadColour("S", "word", 1), 1);
}

TEST(ProfileFileNumbers, IntegerText) {
    struct Case {
        const char* text;
        std::optional<std::int32_t> value;
    };
    // Decimal text must fit a signed 32-bit integer, but hex may use all 32 bits, so 0x80000000
    // becomes the lowest negative value and 0x100000000 is refused. Blanks are refused here too;
    // "blank=  5  " can still be read as 5 because the value is trimmed before it is parsed.
    const std::vector<Case> cases = {
        {"0", 0},
        {"123", 123},
        {"+5", 5},
        {"-5", -5},
        {"007", 7},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"2147483648", std::nullopt},
        {"-2147483649", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"0x1", 1},
        {"0X10", 16},
        {"0xC0DCC0", 0xC0DCC0},
        {"0x7FFFFFFF", 0x7FFFFFFF},
        {"0x80000000", -2147483647 - 1},
        {"0x100000000", std::nullopt},
        {"0x", std::nullopt},
        {"0xG", std::nullopt},
        {"", std::nullopt},
        {"-", std::nullopt},
        {"1.5", std::nullopt},
        {"12abc", std::nullopt},
        {" 12", std::nullopt},
        {"true", std::nullopt},
        {"yes", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParseProfileInteger(c.text), c.value) << "text: \"" << c.text << "\"";
    }
}

TEST(ProfileFileNumbers, ColourText) {
    struct Case {
        const char* text;
        std::optional<std::int32_t> value;
    };
    // The whole text must be a decimal number with a digit beside the point and after an exponent.
    // Fractions are cut toward zero, so -255.9 gives -255. Values up to 4294967295 wrap to 32
    // bits, which makes that one -1, and 1e400 is refused as too large.
    const std::vector<Case> cases = {
        {"255", 255},
        {"255.9", 255},
        {"-255.9", -255},
        {"+3", 3},
        {".5", 0},
        {"7.", 7},
        {"1e3", 1000},
        {"1.5E+2", 150},
        {"12639424", 12639424},
        {"4294967295", -1},
        {"red", std::nullopt},
        {"", std::nullopt},
        {".", std::nullopt},
        {"1e", std::nullopt},
        {"0x10", std::nullopt},
        {"inf", std::nullopt},
        {"nan", std::nullopt},
        {"1e400", std::nullopt},
        {"12 34", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParseProfileColour(c.text), c.value) << "text: \"" << c.text << "\"";
    }
}

TEST(ProfileFileWrite, UpdatingAKeyKeepsEveryOtherLine) {
    const std::string original =
        "; settings\r\n"
        "[MAIN]\r\n"
        "Left = 10\r\n"
        "; keep me\r\n"
        "top=5\r\n"
        "\r\n"
        "[Other]\r\n"
        "left=77\r\n";
    ProfileFile ini = ProfileFile::Parse(original);
    // The line is found without regard to case, yet keeps the key's spelling from the file: "Left
    // = 10" becomes "Left=300", losing the blanks around '='.
    ini.WriteInteger("main", "LEFT", 300);
    EXPECT_EQ(ini.Text(),
              "; settings\r\n"
              "[MAIN]\r\n"
              "Left=300\r\n"
              "; keep me\r\n"
              "top=5\r\n"
              "\r\n"
              "[Other]\r\n"
              "left=77\r\n");
    EXPECT_EQ(ini.ReadInteger("MAIN", "left", 0), 300);
    EXPECT_EQ(ini.ReadInteger("Other", "left", 0), 77);
}

TEST(ProfileFileWrite, NewKeyGoesAfterLastNonBlankLineOfItsSection) {
    ProfileFile ini = ProfileFile::Parse("[A]\nx=1\n; note\n\n\n[B]\ny=2\n");
    // A comment counts as a non-blank line, so z lands below "; note" and the two blank lines
    // still separate the sections.
    ini.WriteString("a", "z", "new");
    ini.WriteBool("B", "flag", true);
    EXPECT_EQ(ini.Lines(), (std::vector<std::string>{"[A]", "x=1", "; note", "z=new", "", "", "[B]",
                                                     "y=2", "flag=1"}));
}

// With only blank lines below it, the header itself is the last non-blank line, so the key goes
// directly under it.
TEST(ProfileFileWrite, NewKeyInEmptySectionFollowsHeader) {
    ProfileFile ini = ProfileFile::Parse("[A]\n\n[B]\n");
    ini.WriteString("A", "k", "v");
    EXPECT_EQ(ini.Lines(), (std::vector<std::string>{"[A]", "k=v", "", "[B]"}));
}

TEST(ProfileFileWrite, NewSectionGoesAtTheEnd) {
    ProfileFile ini;
    ini.WriteInteger("MAIN", "top", 143);
    ini.WriteInteger("MAIN", "left", -4);
    ini.WriteBool("FAVMGR", "MultiLine", false);
    // MAIN is no longer the last section by now, so the key has to be inserted ahead of [FAVMGR].
    // An empty string is written as "file_save_to=" and does not remove the key.
    ini.WriteString("MAIN", "file_save_to", "");
    EXPECT_EQ(ini.Text(),
              "[MAIN]\r\ntop=143\r\nleft=-4\r\nfile_save_to=\r\n[FAVMGR]\r\nMultiLine=0\r\n");
    EXPECT_EQ(ini.SectionNames(), (std::vector<std::string>{"MAIN", "FAVMGR"}));
}

TEST(ProfileFileWrite, CommentedKeyIsNotUpdated) {
    ProfileFile ini = ProfileFile::Parse("[S]\n;k=old\n");
    ini.WriteString("S", "k", "new");
    EXPECT_EQ(ini.Lines(), (std::vector<std::string>{"[S]", ";k=old", "k=new"}));
}

// Headers may be indented or followed by blanks. A commented header and a line without brackets
// open no section.
TEST(ProfileFileSections, NamesInFileOrderTrimmed) {
    ProfileFile ini = ProfileFile::Parse(
        "[MAIN]\nTYPE=site\n;[hidden]\n[ site one ]\n  [\xb5\x4c\xa6\x57]  \nnot a section\n");
    EXPECT_EQ(ini.SectionNames(),
              (std::vector<std::string>{"MAIN", "site one", "\xb5\x4c\xa6\x57"}));
    EXPECT_TRUE(ProfileFile::Parse("").SectionNames().empty());
    // Only the first header of a name opens a section that is read.
    EXPECT_EQ(ProfileFile::Parse("[a]\nk=1\n[b]\n[A]\nk=2\n[ a ]\n").SectionNames(),
              (std::vector<std::string>{"a", "b"}));
}

TEST(ProfileFileSections, ASecondHeaderIsOneExactlyWhenTheNamesAreTheSame) {
    // Letter case counts only outside Big5 characters: a trail byte is compared as written.
    EXPECT_EQ(ProfileFile::Parse("[\xb5L]\n[\xb5l]\n[X\xb5L]\n[x\xb5L]\n").SectionNames(),
              (std::vector<std::string>{"\xb5L", "\xb5l", "X\xb5L"}));
    // The fixed seed repeats the same names on each run, so a failing pair can be reproduced.
    std::mt19937 random(2024);
    // Letters in both cases are mixed with bytes above 0x7F, so that a letter turns up both on its
    // own and as a trail byte.
    const char alphabet[] = {'a', 'A', 'L', 'l', '\xb5', '\x81', '\xfe', '1'};
    auto name = [&] {
        std::string n(1 + random() % 4, 'a');
        for (char& c : n)
            c = alphabet[random() % sizeof alphabet];
        return n;
    };
    for (int round = 0; round < 3000; ++round) {
        const std::string a = name();
        // Two random names seldom agree, so every third round repeats the first name to exercise
        // the equal side as well.
        const std::string b = round % 3 == 0 ? a : name();
        const auto names = ProfileFile::Parse("[" + a + "]\n[" + b + "]\n").SectionNames();
        // Parsing and SameProfileName must agree in both directions. Equal names that produced no
        // section at all would fail too, so a header whose name ends in a lone high byte still has
        // to be recognised.
        EXPECT_EQ(names.size() == 1, SameProfileName(a, b))
            << ::testing::PrintToString(a) << " " << ::testing::PrintToString(b);
    }
}

TEST(ProfileFileFiles, LoadAndSaveByteForByte) {
    test::TempDir dir;
    const auto file = dir / "Tarvo.ini";
    // Loading a file that does not exist gives an empty profile instead of throwing.
    EXPECT_TRUE(ProfileFile::Load(file).Lines().empty());

    const std::string text = "[MAIN]\r\nfile_save_to=D:\\\xb9\xcf\xa4\xf9\r\n;c\r\n";
    WriteFileAtomic(file, text);
    ProfileFile ini = ProfileFile::Load(file);
    EXPECT_EQ(ini.ReadValue("MAIN", "file_save_to"), "D:\\\xb9\xcf\xa4\xf9");
    ini.Save(file);
    EXPECT_EQ(ReadFileBytes(file), text);

    // LF-only input comes back with CR LF line ends.
    WriteFileAtomic(file, "[A]\nk=1");
    // The original line ends are not remembered, and the last line gains one even if it had none.
    ProfileFile::Load(file).Save(file);
    EXPECT_EQ(ReadFileBytes(file), "[A]\r\nk=1\r\n");
}

// Save does not create the folder. The failure reaches the caller as a FileError.
TEST(ProfileFileFiles, SaveIntoMissingFolderThrows) {
    test::TempDir dir;
    ProfileFile ini;
    ini.WriteString("A", "k", "v");
    EXPECT_THROW(ini.Save(dir / "missing" / "x.ini"), FileError);
}

}  // namespace
}  // namespace tarvo
