#include "plugin/Plugin.h"

#include "base/FileIO.h"
#include "plugin/ProfileFile.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tarvo {
namespace {

using test::TempDir;

// Binary mode keeps the line ends exactly as given, which matters to the tests that mix "\r\n",
// "\n" and a lone "\r". An existing file is overwritten, and the stream closes on return, so a
// registry can read the new text straight away.
void WriteFile(const std::filesystem::path& file, const std::string& text) {
    std::ofstream out(file, std::ios::binary);
    out << text;
}

// The text keys of a site section and their members, in key order.
struct TextKey {
    const char* key;
    // In p.*k.member the dot binds tighter than ".*", so the expression reads the member of p that
    // this row points to.
    std::string plugin::*member;
    // An absent key gives an empty text, or "@null@" for the pattern keys. The latter is itself a
    // pattern, one that finds nothing unless the text holds those very characters.
    const char* defaultValue;
};

const std::vector<TextKey> kTextKeys = {
    {"Url", &plugin::Url, ""},
    {"Referer", &plugin::Referer, ""},
    {"Encode", &plugin::Encode, ""},
    {"re_page", &plugin::re_page, "@null@"},
    {"Url_strPage_0", &plugin::Url_strPage_0, ""},
    {"Url_strPage", &plugin::Url_strPage, ""},
    {"re_book", &plugin::re_book, "@null@"},
    {"re_title", &plugin::re_title, "@null@"},
    {"re_pics", &plugin::re_pics, "@null@"},
    {"Url_sub", &plugin::Url_sub, ""},
    {"re_title_sub", &plugin::re_title_sub, "@null@"},
    {"re_page_sub", &plugin::re_page_sub, "@null@"},
    {"Url_imgDl_home", &plugin::Url_imgDl_home, ""},
    {"Referer_imgDl", &plugin::Referer_imgDl, ""},
    {"Url_imgDl_page_0", &plugin::Url_imgDl_page_0, ""},
    {"Url_imgDl_page_N", &plugin::Url_imgDl_page_N, ""},
    {"Left_str_imgDl", &plugin::Left_str_imgDl, ""},
    {"Right_str_imgDl", &plugin::Right_str_imgDl, ""},
    {"Line_str_imgDl_delete_while", &plugin::Line_str_imgDl_delete_while, ""},
    {"re_imgDl_title", &plugin::re_imgDl_title, "@null@"},
    {"Line_str_imgDl_filter", &plugin::Line_str_imgDl_filter, ""},
    {"Image_Url_filter", &plugin::Image_Url_filter, ""},
    {"Image_Url_replace_old", &plugin::Image_Url_replace_old, ""},
    {"Image_Url_replace_new", &plugin::Image_Url_replace_new, ""},
    {"Image_Url_replace_old_2", &plugin::Image_Url_replace_old_2, ""},
    {"Image_Url_replace_new_2", &plugin::Image_Url_replace_new_2, ""},
    {"re_Url_imgDl_home", &plugin::re_Url_imgDl_home, "@null@"},
    {"re_Url_imgDl_comb", &plugin::re_Url_imgDl_comb, "@null@"},
    {"re_Url_imgDl_home_str_home", &plugin::re_Url_imgDl_home_str_home, "@null@"},
    {"re_Url_imgDl_home_str_end", &plugin::re_Url_imgDl_home_str_end, "@null@"},
    {"re_Thumb_Url_imgDl", &plugin::re_Thumb_Url_imgDl, "@null@"},
    {"Referer_Thumb_imgDl", &plugin::Referer_Thumb_imgDl, ""},
    {"Pwd_Url_post", &plugin::Pwd_Url_post, ""},
    {"Pwd_Referer_post", &plugin::Pwd_Referer_post, ""},
    {"Pwd_Header_str", &plugin::Pwd_Header_str, ""},
};

// ---- reading a section --------------------------------------------------------

TEST(ReadProfileSection, AbsentKeysGiveDefaults) {
    ProfileFile ini = ProfileFile::Parse("[site]\r\nother=1\r\n");
    for (const char* section : {"site", "nosuch"}) {
        plugin p = ReadProfileSection(ini, section);
        for (const auto& k : kTextKeys)
            EXPECT_EQ(p.*k.member, k.defaultValue) << k.key;
        EXPECT_EQ(p.Cookie_method, 0);
        EXPECT_FALSE(p.Pwd_Store_post);
        // None of the keys of today's sites: the patterns never match, the rest is empty.
        EXPECT_EQ(p.extras, SectionExtras{});
        EXPECT_EQ(p.extras.re_page_next, kNullPattern);
    }
}

TEST(ReadProfileSection, EveryKeyGoesToItsMember) {
    std::string text = "[Site]\r\n";
    for (const auto& k : kTextKeys)
        text += std::string(k.key) + "=v_" + k.key + "\r\n";
    text += "Cookie_method=1\r\nPwd_Store_post=1\r\n";
    for (const ExtraKey& k : kExtraKeys)
        text += std::string(k.name) + "=x_" + k.name + "\r\n";
    // Key and section names are found without regard to case.
    plugin p = ReadProfileSection(ProfileFile::Parse(text), "site");
    for (const auto& k : kTextKeys)
        EXPECT_EQ(p.*k.member, std::string("v_") + k.key) << k.key;
    for (const ExtraKey& k : kExtraKeys)
        EXPECT_EQ(p.extras.*k.member, std::string("x_") + k.name) << k.name;
    EXPECT_EQ(p.Cookie_method, 1);
    EXPECT_TRUE(p.Pwd_Store_post);
}

// The two strings are the raw ini texts, and the last two fields are what they must be read as.
struct TypedCase {
    const char* name;
    std::string cookie;
    std::string store;
    int cookieMethod;
    bool storePost;
};

class ReadProfileTyped : public testing::TestWithParam<TypedCase> {};

TEST_P(ReadProfileTyped, IntegerAndBoolean) {
    const auto& c = GetParam();
    plugin p = ReadProfileSection(
        ProfileFile::Parse("[s]\nCookie_method=" + c.cookie + "\nPwd_Store_post=" + c.store + "\n"),
        "s");
    EXPECT_EQ(p.Cookie_method, c.cookieMethod);
    EXPECT_EQ(p.Pwd_Store_post, c.storePost);
}

// Hexadecimal is accepted with either case of the "x": "0x1F" is 31, and "0X2" is 2, which counts
// as true because it is not zero. Text that is no number falls back to the default, so even the
// word "true" gives false.
INSTANTIATE_TEST_SUITE_P(Cases, ReadProfileTyped,
                         testing::Values(TypedCase{"Digits", "1", "1", 1, true},
                                         TypedCase{"Hex", "0x1F", "0X2", 31, true},
                                         TypedCase{"Zero", "0", "0", 0, false},
                                         TypedCase{"WordsGiveDefaults", "head", "true", 0, false},
                                         TypedCase{"Empty", "", "", 0, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RequiredPatterns, OnlyAnEmptyRequiredPatternCounts) {
    // A missing section passes because its patterns default to "@null@", which is not empty.
    EXPECT_FALSE(HasMissingRequiredPattern(ReadProfileSection(ProfileFile::Parse(""), "s")));
    // A key written with nothing after the "=" gives an empty text instead of the default, and for
    // these seven that alone makes the profile incomplete.
    for (const char* key : {"re_page", "re_book", "re_title", "re_pics", "re_title_sub",
                            "re_page_sub", "re_imgDl_title"}) {
        plugin p = ReadProfileSection(ProfileFile::Parse("[s]\n" + std::string(key) + "=\n"), "s");
        EXPECT_TRUE(HasMissingRequiredPattern(p)) << key;
    }
    // These may be left empty without the profile counting as incomplete.
    for (const char* key :
         {"re_Url_imgDl_home", "re_Url_imgDl_comb", "re_Thumb_Url_imgDl", "Url"}) {
        plugin p = ReadProfileSection(ProfileFile::Parse("[s]\n" + std::string(key) + "=\n"), "s");
        EXPECT_FALSE(HasMissingRequiredPattern(p)) << key;
    }
}

// ---- the registry -------------------------------------------------------------

class PluginFile : public testing::Test {
  protected:
    // The file name is fixed, so a further call within one test replaces the earlier text, and a
    // test can open the same file again through the directory.
    std::filesystem::path Ini(const std::string& text) {
        auto file = dir_ / "plugin.ini";
        WriteFile(file, text);
        return file;
    }
    TempDir dir_;
};

TEST_F(PluginFile, LoadSectionByNameAndThroughMain) {
    TPlugin reg(
        Ini("[MAIN]\r\nTYPE=beta\r\n[alpha]\r\nUrl=http://a/%id%\r\n"
            "[beta]\r\nUrl=http://b/%id%\r\nre_page=p(\\d+)\r\n"));
    // Before the first load the template is a default-constructed record, whose patterns are empty
    // and not yet "@null@".
    EXPECT_TRUE(reg.runtimeDataClosed());
    EXPECT_EQ(reg.TemplateCopy(), plugin{});

    // "ini" is an indirection: the name is taken from TYPE under MAIN, and the name of the section
    // actually loaded is returned.
    EXPECT_EQ(reg.LoadSection("ini"), "beta");
    EXPECT_EQ(reg.TemplateCopy().Url, "http://b/%id%");
    EXPECT_EQ(reg.TemplateCopy().re_page, "p(\\d+)");

    // A load replaces the whole template. The alpha section has no re_page, so the pattern from
    // beta must give way to the default.
    EXPECT_EQ(reg.LoadSection("alpha"), "alpha");
    EXPECT_EQ(reg.TemplateCopy().Url, "http://a/%id%");
    EXPECT_EQ(reg.TemplateCopy().re_page, "@null@");

    // Only "ini" in small letters means the MAIN entry.
    EXPECT_EQ(reg.LoadSection("INI"), "INI");
    // The file has no section called "INI", so the lookup by plain name ends in defaults.
    EXPECT_EQ(reg.TemplateCopy().Url, "");
}

TEST_F(PluginFile, MainWithoutTypeLoadsTheEmptyName) {
    TPlugin reg(Ini("[MAIN]\r\n[a]\r\nUrl=x\r\n"));
    EXPECT_EQ(reg.LoadSection("ini"), "");
    // No header here has an empty name, so loading "" must equal a section read from an empty
    // profile.
    plugin expected = ReadProfileSection(ProfileFile(), "");
    EXPECT_EQ(reg.TemplateCopy(), expected);
    EXPECT_EQ(reg.TemplateCopy().re_book, "@null@");
}

TEST_F(PluginFile, MissingFileGivesDefaults) {
    TPlugin reg(dir_ / "absent.ini");
    // Loading from an absent file is no error, unlike listing, which throws. The requested name
    // still comes back, and the defaults count as a complete profile.
    EXPECT_EQ(reg.LoadSection("ini"), "");
    EXPECT_EQ(reg.LoadSection("site"), "site");
    EXPECT_EQ(reg.TemplateCopy().re_title, "@null@");
    EXPECT_FALSE(reg.MissingRequiredPattern());
}

TEST_F(PluginFile, SpcBecomesABlankExceptInTheLiterals) {
    // The replacement happens during the load, so the template already holds blanks while "%id%"
    // waits for the expansion. It also allows a blank at the very edge of a value, as in
    // Left_str_imgDl.
    TPlugin reg(
        Ini("[s]\nUrl=http://x/?q=%spc%%id%%spc%\nLeft_str_imgDl=%spc%src=\"\n"
            "Encode=utf8%spc%\nLine_str_imgDl_delete_while=true%spc%\n"
            "re_title=a%spc%b\nPwd_Header_str=%SPC%\n"));
    reg.LoadSection("s");
    plugin p = reg.TemplateCopy();
    EXPECT_EQ(p.Url, "http://x/?q= %id% ");
    EXPECT_EQ(p.Left_str_imgDl, " src=\"");
    EXPECT_EQ(p.re_title, "a b");
    EXPECT_EQ(p.Encode, "utf8%spc%");
    EXPECT_EQ(p.Line_str_imgDl_delete_while, "true%spc%");
    EXPECT_EQ(p.Pwd_Header_str, "%SPC%");
}

TEST_F(PluginFile, MissingRequiredPatternFollowsTheLoadedSection) {
    TPlugin reg(Ini("[good]\nre_book=(\\d+)\n[bad]\nre_page=\n"));
    EXPECT_TRUE(reg.MissingRequiredPattern());  // empty profile before the first load
    // One empty required pattern is enough for true, and loading a section without one must clear
    // the result again.
    reg.LoadSection("bad");
    EXPECT_TRUE(reg.MissingRequiredPattern());
    reg.LoadSection("good");
    EXPECT_FALSE(reg.MissingRequiredPattern());
}

// The names are what ListSections returns; the entries are the same names with their position in
// front, as sectionList keeps them.
struct ListCase {
    const char* name;
    std::string file;
    std::vector<std::string> names;
    std::vector<std::string> entries;
};

class ListSectionsCases : public testing::TestWithParam<ListCase> {};

TEST_P(ListSectionsCases, List) {
    const auto& c = GetParam();
    TempDir dir;
    WriteFile(dir / "plugin.ini", c.file);
    TPlugin reg(dir / "plugin.ini");
    EXPECT_EQ(reg.ListSections(), c.names);
    EXPECT_EQ(reg.sectionList(), c.entries);
    EXPECT_EQ(reg.SectionCount(), static_cast<int>(c.entries.size()));
}

// Positions count from 0 over the listed sites, so a skipped MAIN takes no number. A name runs to
// the last closing bracket of its line, which makes "[a]b]" the site "a]b", and text after that
// bracket is ignored. Duplicates are compared after trimming and without regard to case, and the
// spelling of the first header is the one listed.
INSTANTIATE_TEST_SUITE_P(
    Cases, ListSectionsCases,
    testing::Values(
        ListCase{"MainSkipped",
                 "[MAIN]\r\nTYPE=b\r\n[a]\r\nUrl=1\r\n[b]\r\n",
                 {"a", "b"},
                 {"[0]a", "[1]b"}},
        // The reader finds MAIN in any letter case, so no spelling of it is a site.
        ListCase{"MainInAnyCaseSkipped", "[main]\n[MAIN]\n[ Main ]\n[x]\n", {"x"}, {"[0]x"}},
        ListCase{"EmptyBrackets", "[]\n[x]\n", {"", "x"}, {"[0]", "[1]x"}},
        ListCase{"LastClosingBracket", "[a]b]\n[c] ; note\n", {"a]b", "c"}, {"[0]a]b", "[1]c"}},
        ListCase{"HeaderLinesAsTheReaderSeesThem",
                 " [indented]\n;[comment]\n[open\nk=[v]\n[ok]\n",
                 {"indented", "ok"},
                 {"[0]indented", "[1]ok"}},
        ListCase{"NamesTrimmed",
                 "[ spaced ]\n[\t\xA4\xA4\xA4\xE5\t]\n",
                 {"spaced", "\xA4\xA4\xA4\xE5"},
                 {"[0]spaced", "[1]\xA4\xA4\xA4\xE5"}},
        // Only the first header of a name is ever read.
        ListCase{"DuplicatesListedOnce",
                 "[Site]\n[other]\n[site]\n[ SITE ]\n",
                 {"Site", "other"},
                 {"[0]Site", "[1]other"}},
        ListCase{"Empty", "", {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Whatever the switch box lists must load: each listed name gives the keys written under its
// own header, whatever blanks, letter case or line ends the header has.
TEST_F(PluginFile, EveryListedSectionLoadsItsOwnKeys) {
    // Looking for the first ']' would find one inside this name; taking the last one on the line
    // keeps it whole.
    const std::string big5Name = "\xA4\x5B\xA4\x5D";  // second bytes are '[' and ']'
    // Line ends are mixed on purpose, down to a lone "\r" in the last section. Each header has its
    // own Url value, so a load that picked the wrong header is visible.
    TPlugin reg(
        Ini("[MAIN]\r\nTYPE= spaced \r\n"
            "[plain]\r\nUrl=plain\r\n"
            "[ spaced ]\nUrl=spaced\n"
            "[tab\t]\r\nUrl=tab\r\n"
            "  [ indented ]  \nUrl=indented\n"
            "[main]\nUrl=small main\n"
            "[Dup]\r\nUrl=dup\r\n"
            "[dup]\nUrl=second dup\n"
            "[ DUP ]\nUrl=third dup\n"
            "[" +
            big5Name + "]\r\nUrl=big5\r\n" +
            "[a]b]\nUrl=bracket\n"
            "[]\rUrl=empty\r"));
    // Twelve headers leave eight sites, in file order: the two spellings of MAIN and the two later
    // spellings of "Dup" drop out.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"plain", "plain"}, {"spaced", "spaced"}, {"tab", "tab"},     {"indented", "indented"},
        {"Dup", "dup"},     {big5Name, "big5"},   {"a]b", "bracket"}, {"", "empty"},
    };
    std::vector<std::string> expectedNames;
    for (const auto& entry : expected)
        expectedNames.push_back(entry.first);
    EXPECT_EQ(reg.ListSections(), expectedNames);
    for (const auto& [name, url] : expected) {
        SCOPED_TRACE(name);
        EXPECT_EQ(reg.LoadSection(name), name);
        EXPECT_EQ(reg.TemplateCopy().Url, url);
        // A listed name must also be found by the exact comparison of the list lookup, not just by
        // the more tolerant section reader.
        EXPECT_GE(reg.IndexOfActiveSection(name), 0);
    }
    // TYPE names the spaced section by its trimmed name.
    EXPECT_EQ(reg.LoadSection("ini"), "spaced");
    EXPECT_EQ(reg.TemplateCopy().Url, "spaced");
}

TEST_F(PluginFile, ListSectionsReplacesThePreviousList) {
    auto file = Ini("[a]\n[b]\n");
    TPlugin reg(file);
    reg.ListSections();
    // The file changes under a living registry. The next listing must read it afresh and number
    // from 0 again, not append to the old entries.
    WriteFile(file, "[c]\n");
    reg.ListSections();
    EXPECT_EQ(reg.sectionList(), std::vector<std::string>{"[0]c"});
}

TEST_F(PluginFile, ListSectionsWithoutFileThrowsNamingIt) {
    TPlugin reg(dir_ / "plugin.ini");
    try {
        reg.ListSections();
        FAIL() << "no exception";
    } catch (const FileError& e) {
        // The message has to name the file, so that whoever sees it knows which one could not be
        // read.
        EXPECT_NE(std::string(e.what()).find("plugin.ini"), std::string::npos) << e.what();
    }
    EXPECT_EQ(reg.SectionCount(), 0);
}

TEST_F(PluginFile, IndexOfActiveSection) {
    // MAIN takes no position, so the sites get 0 to 3 and the header with empty brackets is a
    // valid entry at 2. The lookup neither trims nor ignores case, which is why " last " and
    // "site" give -1.
    TPlugin reg(Ini("[MAIN]\nTYPE=site\n[first]\n[Site]\n[]\n[ last ]\n"));
    EXPECT_EQ(reg.IndexOfActiveSection("first"), -1);  // not listed yet
    reg.ListSections();
    EXPECT_EQ(reg.IndexOfActiveSection("first"), 0);
    EXPECT_EQ(reg.IndexOfActiveSection("Site"), 1);
    EXPECT_EQ(reg.IndexOfActiveSection(""), 2);
    EXPECT_EQ(reg.IndexOfActiveSection("last"), 3);
    EXPECT_EQ(reg.IndexOfActiveSection(" last "), -1);
    EXPECT_EQ(reg.IndexOfActiveSection("site"), -1);
    EXPECT_EQ(reg.IndexOfActiveSection("MAIN"), -1);
}

TEST_F(PluginFile, TypeInOtherCaseLoadsButIsNotFoundInTheList) {
    // TYPE comes back as it was written. The reader finds "[site]" for it regardless of case, but
    // the list holds "site" and is compared exactly.
    TPlugin reg(Ini("[MAIN]\nTYPE=SITE\n[site]\nUrl=u\n"));
    EXPECT_EQ(reg.LoadSection("ini"), "SITE");
    EXPECT_EQ(reg.TemplateCopy().Url, "u");
    reg.ListSections();
    EXPECT_EQ(reg.IndexOfActiveSection("SITE"), -1);
}

// ---- expansion ------------------------------------------------------------------

class Expansion : public PluginFile {
  protected:
    // The template puts placeholders into ordinary members, into the two that are never
    // substituted, and into an upper-case form that must stay, so one section serves all the
    // expansion tests.
    void SetUp() override {
        reg_ = std::make_unique<TPlugin>(
            Ini("[s]\nUrl=http://x/%id%/%book%/p%page%\nre_book=id=%id%&(\\d+)\n"
                "Url_sub=/%ID%/%id%\nEncode=%id%\nLine_str_imgDl_delete_while=%book%\n"
                "Pwd_Header_str=pwd=%pwd%\nUrl_imgDl_page_N=/%book%/@page@\nCookie_method=1\n"));
        // The load has to come before any expansion, because expanding starts from the loaded
        // template.
        reg_->LoadSection("s");
        // Expansions may run on several threads, so the sink takes the lock before it appends.
        reg_->SetLogSink([this](const std::string& line) {
            std::lock_guard lock(logMutex_);
            log_.push_back(line);
        });
    }
    // Returns a copy made under the lock, so the assertions can look at it without holding the
    // mutex.
    std::vector<std::string> Log() {
        std::lock_guard lock(logMutex_);
        return log_;
    }

    std::unique_ptr<TPlugin> reg_;
    std::mutex logMutex_;
    std::vector<std::string> log_;
};

TEST_F(Expansion, SubstitutesIntoAPrivateCopy) {
    // No list page has been set yet, so "%page%" becomes 0. "%ID%" is not a placeholder and stays
    // beside the replaced "%id%".
    RuntimeData rd = reg_->ExpandRuntimeData("bob", "12");
    EXPECT_EQ(rd.Profile().Url, "http://x/bob/12/p0");  // list page 0 before any read
    EXPECT_EQ(rd.Profile().re_book, "id=bob&(\\d+)");
    EXPECT_EQ(rd.Profile().Url_sub, "/%ID%/bob");
    EXPECT_EQ(rd.Profile().Encode, "%id%");
    EXPECT_EQ(rd.Profile().Line_str_imgDl_delete_while, "%book%");
    EXPECT_EQ(rd.Profile().Cookie_method, 1);
    // The template copy keeps its placeholders.
    EXPECT_EQ(reg_->TemplateCopy().Url, "http://x/%id%/%book%/p%page%");
}

TEST_F(Expansion, ReplacementsRunOneAfterTheOther) {
    // The page number is kept in the registry and applies to the expansions that follow.
    reg_->SetListPage(3);
    {
        // The account brings in "%book%" and "%page%": both are replaced afterwards.
        RuntimeData rd = reg_->ExpandRuntimeData("a%book%%page%", "9");
        // The order is account, album, page. The account part first reads "a%book%%page%", then
        // "a9%page%", and at last "a93".
        EXPECT_EQ(rd.Profile().Url, "http://x/a93/9/p3");
    }
    {
        // "%id%" inside the account is inserted once and stays.
        RuntimeData rd = reg_->ExpandRuntimeData("x%id%", "1");
        EXPECT_EQ(rd.Profile().Url, "http://x/x%id%/1/p3");
    }
    {
        // Values go in unescaped, also into patterns.
        RuntimeData rd = reg_->ExpandRuntimeData("a.b", "");
        // The dot of the account keeps its meaning as a pattern character here, so this pattern
        // would also accept "id=aXb&1".
        EXPECT_EQ(rd.Profile().re_book, "id=a.b&(\\d+)");
        // An empty album is inserted as nothing, which leaves two slashes in a row.
        EXPECT_EQ(rd.Profile().Url, "http://x/a.b//p3");
    }
}

TEST_F(Expansion, MemberReplacementsOnTheOpenCopy) {
    RuntimeData rd = reg_->ExpandRuntimeData("u", "5");
    rd.ReplaceInMember(&plugin::Pwd_Header_str, "%pwd%", "secret");
    // The expansion has already turned "%book%" into 5, so this works on "/5/@page@" and yields
    // "/5/2".
    rd.ReplaceInMember(&plugin::Url_imgDl_page_N, "@page@", "2");
    EXPECT_EQ(rd.Profile().Pwd_Header_str, "pwd=secret");
    EXPECT_EQ(rd.Profile().Url_imgDl_page_N, "/5/2");
    // "bob" occurs nowhere in this Url, so the address must come out unchanged.
    rd.ReplaceInProfile("bob", "x");
    EXPECT_EQ(rd.Profile().Url, "http://x/u/5/p0");
    rd.Close();
    RuntimeData next = reg_->ExpandRuntimeData("u", "5");
    // Changes to one copy never reach the template, so the next expansion has its "%pwd%" back.
    EXPECT_EQ(next.Profile().Pwd_Header_str, "pwd=%pwd%");
}

TEST_F(Expansion, OpenCountFollowsCloseDestroyAndMove) {
    EXPECT_TRUE(reg_->runtimeDataClosed());
    {
        RuntimeData a = reg_->ExpandRuntimeData("a", "1");
        EXPECT_FALSE(reg_->runtimeDataClosed());
        EXPECT_TRUE(a.IsOpen());
        a.Close();
        // The count belongs to the registry and is shared by all copies, so closing twice must
        // lower it once.
        a.Close();  // a second close does not close someone else's sequence
        EXPECT_FALSE(a.IsOpen());
        EXPECT_TRUE(reg_->runtimeDataClosed());
    }
    {
        // Two sequences are open from here on. The move hands over b's share without changing the
        // count, the end of the inner block brings it to one, and closing c brings it to zero.
        RuntimeData b = reg_->ExpandRuntimeData("b", "2");
        RuntimeData c = reg_->ExpandRuntimeData("c", "3");
        {
            RuntimeData moved(std::move(b));
            // The moved-from object must report itself closed, or its destructor would lower the
            // count a second time.
            EXPECT_FALSE(b.IsOpen());
            EXPECT_TRUE(moved.IsOpen());
        }  // closes b's sequence once
        EXPECT_FALSE(reg_->runtimeDataClosed());
        reg_->CloseRuntimeData(c);
        EXPECT_TRUE(reg_->runtimeDataClosed());
    }  // the moved-from b and the closed c change nothing
    EXPECT_TRUE(reg_->runtimeDataClosed());
}

TEST_F(Expansion, SecondOpenSequenceLogsDebugAndStaysSeparate) {
    RuntimeData first = reg_->ExpandRuntimeData("first", "1");
    EXPECT_TRUE(Log().empty());
    // Opening a second sequence while the first is open is allowed; it is reported, and each copy
    // keeps its own values.
    RuntimeData second = reg_->ExpandRuntimeData("second", "2");
    EXPECT_EQ(Log(), std::vector<std::string>{"DEBUG:!Is_runtime_data_close"});
    EXPECT_EQ(first.Profile().Url, "http://x/first/1/p0");
    EXPECT_EQ(second.Profile().Url, "http://x/second/2/p0");
    first.Close();
    second.Close();
    RuntimeData third = reg_->ExpandRuntimeData("third", "3");
    EXPECT_EQ(Log().size(), 1u);  // nothing open before this one
}

TEST_F(Expansion, NoDebugLineWhileATwoThreadJobRuns) {
    int threads = 2;
    // The source is asked during each expansion, and the lambda refers to the local variable, so
    // changing that variable later changes the outcome.
    reg_->SetThreadsStartedSource([&] { return threads; });
    RuntimeData a = reg_->ExpandRuntimeData("a", "1");
    RuntimeData b = reg_->ExpandRuntimeData("b", "1");
    EXPECT_TRUE(Log().empty());
    threads = 1;
    // Both a and b are still open and just one thread is reported now, so this overlap is logged.
    RuntimeData c = reg_->ExpandRuntimeData("c", "1");
    EXPECT_EQ(Log().size(), 1u);
}

TEST_F(Expansion, WithoutSinkNothingHappens) {
    // A second registry on the file that SetUp wrote, with neither a sink nor a thread source set.
    TPlugin reg(dir_ / "plugin.ini");
    reg.LoadSection("s");
    RuntimeData a = reg.ExpandRuntimeData("a", "1");
    RuntimeData b = reg.ExpandRuntimeData("b", "1");  // default sink: no output, no crash
    EXPECT_FALSE(reg.runtimeDataClosed());
}

TEST_F(Expansion, ThreadsExpandAtTheSameTime) {
    // Overlapping sequences are expected here, so the registry is told that two threads are
    // running.
    reg_->SetThreadsStartedSource([] { return 2; });
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            std::string account = "user" + std::to_string(t);
            for (int i = 0; i < 200; ++i) {
                // Each copy closes at the end of its round, so the four threads open and close 800
                // sequences on one shared count.
                RuntimeData rd = reg_->ExpandRuntimeData(account, std::to_string(i));
                if (rd.Profile().Url != "http://x/" + account + "/" + std::to_string(i) + "/p0")
                    ++wrong;
                // Reads the shared template while other threads copy it. The section has no empty
                // required pattern, so the answer must stay false throughout.
                if (reg_->MissingRequiredPattern())
                    ++wrong;
            }
        });
    }
    // The threads use the counter and the registry by reference, so all of them must have ended
    // before the results are read.
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(wrong.load(), 0);
    // A lost update of the count under contention would leave it above zero and show here.
    EXPECT_TRUE(reg_->runtimeDataClosed());
}

}  // namespace
}  // namespace tarvo
