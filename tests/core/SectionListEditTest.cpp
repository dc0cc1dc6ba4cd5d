// Adding, renaming and deleting a site section of plugin.ini with every other byte of the file
// kept, the names refused, and the address templates a new section gets from one address.

#include "base/TextDecoding.h"
#include "plugin/ProfileFile.h"
#include "sitecheck/SectionEdit.h"
#include "sitecheck/SectionTemplate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarvo {
namespace {

// The same file with CR LF and with LF line ends: comments above sections, a comment right
// above the next header, blank lines, and a last line without a line end.
std::string Ini(const std::string& end) {
    return "; my sites" + end + "[MAIN]" + end + "TYPE=demo" + end + end +
           "; the demo site, written by hand" + end + "[demo]" + end + "Url=http://demo/%id%" +
           end + "re_book=b(\\d+)" + end + end + "; the next one" + end + "[other]" + end +
           "Url=http://other/%id%" + end + end + "[last]" + end + "Url=http://last/";
}

class SectionListEdit : public ::testing::TestWithParam<std::string> {
  protected:
    std::string end() const { return GetParam(); }
    std::string ini() const { return Ini(GetParam()); }
};

TEST_P(SectionListEdit, AddingAppendsTheSectionAfterABlankLineInTheFilesLineEnds) {
    const std::string added =
        AddSection(ini(), "new", {{"Url", "http://new/%id%"}, {"Referer", " x "}});
    EXPECT_EQ(added, ini() + end() + end() + "[new]" + end() + "Url=http://new/%id%" + end() +
                         "Referer=\" x \"" + end());
    const ProfileFile read = ProfileFile::Parse(added);
    EXPECT_EQ(read.ReadString("new", "Referer", ""), " x ");
    EXPECT_EQ(read.ReadString("last", "Url", ""), "http://last/");
    // A file that ends in a blank line gets no second one.
    const std::string blankEnded = ini() + end() + end();
    EXPECT_EQ(AddSection(blankEnded, "n", {}), blankEnded + "[n]" + end());
}

TEST_P(SectionListEdit, RenamingChangesTheHeaderAndTheTypeThatNamesIt) {
    std::string expected = ini();
    expected.replace(expected.find("[other]"), 7, "[renamed]");
    EXPECT_EQ(RenameSection(ini(), "OTHER", "renamed"), expected);

    // TYPE follows the section it names; the header keeps its blanks.
    std::string spaced = ini();
    spaced.replace(spaced.find("[demo]"), 6, " [ demo ] ");
    std::string renamed = spaced;
    renamed.replace(renamed.find(" [ demo ] "), 10, " [ site ] ");
    renamed.replace(renamed.find("TYPE=demo"), 9, "TYPE=site");
    EXPECT_EQ(RenameSection(spaced, "demo", "site"), renamed);
    // Its own name in other letters is no name taken.
    EXPECT_NE(RenameSection(ini(), "demo", "Demo").find("[Demo]"), std::string::npos);
    EXPECT_THROW(RenameSection(ini(), "gone", "x"), SectionEditError);
    EXPECT_THROW(RenameSection(ini(), "MAIN", "x"), SectionEditError);
    EXPECT_THROW(RenameSection(ini(), "demo", "last"), SectionEditError);
}

TEST_P(SectionListEdit, DeletingTakesTheSectionAndLeavesTheCommentsAroundIt) {
    const std::string e = end();
    struct Case {
        const char* name;
        const char* typeNext;
        std::string expected;
    };
    const Case cases[] = {
        // The comment above it stays; the one right above the next header is that one's.
        {"demo", "other",
         "; my sites" + e + "[MAIN]" + e + "TYPE=other" + e + e +
             "; the demo site, written by hand" + e + "; the next one" + e + "[other]" + e +
             "Url=http://other/%id%" + e + e + "[last]" + e + "Url=http://last/"},
        {"Other", "",
         "; my sites" + e + "[MAIN]" + e + "TYPE=demo" + e + e +
             "; the demo site, written by hand" + e + "[demo]" + e + "Url=http://demo/%id%" + e +
             "re_book=b(\\d+)" + e + e + "; the next one" + e + "[last]" + e + "Url=http://last/"},
        // The last section: the file ends where the one before it ended.
        {"last", "",
         "; my sites" + e + "[MAIN]" + e + "TYPE=demo" + e + e +
             "; the demo site, written by hand" + e + "[demo]" + e + "Url=http://demo/%id%" + e +
             "re_book=b(\\d+)" + e + e + "; the next one" + e + "[other]" + e +
             "Url=http://other/%id%" + e + e},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DeleteSection(ini(), c.name, c.typeNext), c.expected);
    }
    EXPECT_THROW(DeleteSection(ini(), "gone", ""), SectionEditError);
    EXPECT_THROW(DeleteSection(ini(), "main", ""), SectionEditError);
    const std::string one = "[MAIN]" + e + "TYPE=a" + e + "[a]" + e + "Url=x" + e;
    EXPECT_THROW(DeleteSection(one, "a", ""), SectionEditError);
}

INSTANTIATE_TEST_SUITE_P(LineEnds, SectionListEdit, ::testing::Values("\r\n", "\n"),
                         [](const auto& info) { return info.param == "\n" ? "LF" : "CRLF"; });

TEST(SectionNames, RefusedNamesSayWhy) {
    const std::string ini = Ini("\r\n");
    struct Case {
        std::string name;
        SectionNameFault fault;
    };
    const Case cases[] = {
        {"new", SectionNameFault::None},
        {Utf8ToBig5("新站台"), SectionNameFault::None},
        // Second bytes that are "\\", "|" and "]" in ASCII: parts of their characters.
        {Utf8ToBig5("許功蓋"), SectionNameFault::None},
        {Utf8ToBig5("吜也"), SectionNameFault::None},
        {Utf8ToBig5("許") + "/", SectionNameFault::FileNameChar},
        {"\xA4\x1B[2J", SectionNameFault::FileNameChar},  // a first byte before a control
        {"", SectionNameFault::Empty},
        {"   ", SectionNameFault::Empty},
        {" new", SectionNameFault::EdgeBlanks},
        {"MAIN", SectionNameFault::Main},
        {"main", SectionNameFault::Main},
        {"a]b", SectionNameFault::Bracket},
        {"a\nb", SectionNameFault::LineEnd},
        {"a\r", SectionNameFault::LineEnd},
        {"../up", SectionNameFault::FileNameChar},
        {"a\\b", SectionNameFault::FileNameChar},
        {"a:b", SectionNameFault::FileNameChar},
        {std::string("a\tb"), SectionNameFault::FileNameChar},
        {"DEMO", SectionNameFault::Taken},
        {"Last", SectionNameFault::Taken},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CheckSectionName(ini, c.name), c.fault);
    }
    EXPECT_EQ(CheckSectionName(ini, "DEMO", "demo"), SectionNameFault::None);
    // Such a name is written and read back whole.
    const std::string chinese = Utf8ToBig5("許也");
    EXPECT_EQ(ProfileFile::Parse(AddSection(ini, chinese, {})).SectionNames().back(), chinese);
    EXPECT_EQ(CheckSectionName("[a]\r\nUrl=\xE6\x96\xB0\r\n", Utf8ToBig5("新")),
              SectionNameFault::Utf8File);
    EXPECT_THROW(AddSection(ini, "demo", {}), SectionEditError);
    EXPECT_THROW(AddSection(ini, "x", {{"Url", "a\nb"}}), SectionEditError);
}

// ---- templates from an address ------------------------------------------------------------

TEST(SectionTemplates, TheGuessAndTheTemplatesOfAddresses) {
    struct Case {
        const char* address;
        const char* guessed;  // the address as the guess marks it
        const char* url;
        const char* urlStrPage;
        const char* urlSub;
    };
    const Case cases[] = {
        {"http://site.example/alice", "http://site.example/%id%", "http://site.example/%id%", "",
         ""},
        {"http://site.example/alice/album/123", "http://site.example/%id%/album/%book%",
         "http://site.example/%id%", "", "http://site.example/%id%/album/%book%"},
        {"https://site.example/user/alice/albums?page=2",
         "https://site.example/user/%id%/albums?page=%page%",
         "https://site.example/user/%id%/albums?page=2",
         "https://site.example/user/%id%/albums?page=%page%", ""},
        {"http://b.example/show?u=alice&b=55&x=1", "http://b.example/show?u=%id%&b=55&x=%book%",
         "http://b.example/show?u=%id%", "", "http://b.example/show?u=%id%&b=55&x=%book%"},
        {"http://site.example/alice/album123.html", "http://site.example/%id%/album%book%.html",
         "http://site.example/%id%", "", "http://site.example/%id%/album%book%.html"},
        {"http://site.example/alice/page/3", "http://site.example/%id%/page/%page%",
         "http://site.example/%id%/page/3", "http://site.example/%id%/page/%page%", ""},
        // Pages in Big5 under a folder of their own: the folder is no account.
        {"http://site.example/big5/alice/", "http://site.example/big5/%id%/",
         "http://site.example/big5/%id%/", "", ""},
        // An album address in "/": the account's page is a folder too.
        {"http://site.example/big5/alice/album/5302/", "http://site.example/big5/%id%/album/%book%/",
         "http://site.example/big5/%id%/", "", "http://site.example/big5/%id%/album/%book%/"},
        {"http://site.example/u/alice/5302/?sort=new", "http://site.example/u/%id%/%book%/?sort=new",
         "http://site.example/u/%id%/", "", "http://site.example/u/%id%/%book%/?sort=new"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        const TemplateChoice guess = GuessTemplateChoice(c.address);
        EXPECT_EQ(MarkedAddress(c.address, guess), c.guessed);
        const std::optional<TemplateChoice> read = ReadMarkedAddress(c.address, c.guessed);
        ASSERT_TRUE(read);
        EXPECT_EQ(*read, guess);
        const std::optional<SectionTemplates> made = MakeSectionTemplates(c.address, guess);
        ASSERT_TRUE(made);
        EXPECT_EQ(made->url, c.url);
        EXPECT_EQ(made->urlStrPage, c.urlStrPage);
        EXPECT_EQ(made->urlSub, c.urlSub);
    }
}

TEST(SectionTemplates, TheUserMarksWhatTheGuessMissed) {
    // A slug album, a numeric account and the second number the album.
    const std::string slug = "http://site.example/people/alice/summer-trip-2020?sort=new#top";
    std::optional<TemplateChoice> read =
        ReadMarkedAddress(slug, "http://site.example/people/%id%/%book%?sort=new#top");
    ASSERT_TRUE(read);
    std::optional<SectionTemplates> made = MakeSectionTemplates(slug, *read);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->urlSub, "http://site.example/people/%id%/%book%?sort=new#top");
    EXPECT_EQ(made->url, "http://site.example/people/%id%");
    EXPECT_EQ(made->referer, "http://site.example/people/%id%");
    EXPECT_EQ(made->account, "alice");
    EXPECT_EQ(made->album, "summer-trip-2020");

    const std::string numbers = "http://n.example/12345/678";
    read = ReadMarkedAddress(numbers, "http://n.example/%id%/%book%");
    ASSERT_TRUE(read);
    made = MakeSectionTemplates(numbers, *read);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->url, "http://n.example/%id%");
    EXPECT_EQ(made->account, "12345");

    // What is no writing of the address: another text, a placeholder twice, a part of a piece,
    // and no account.
    EXPECT_FALSE(ReadMarkedAddress(numbers, "http://m.example/%id%/678"));
    EXPECT_FALSE(ReadMarkedAddress(numbers, "http://n.example/%id%/%id%"));
    EXPECT_FALSE(ReadMarkedAddress(numbers, "http://n.example/1%id%5/678"));
    read = ReadMarkedAddress(numbers, "http://n.example/12345/%book%");
    ASSERT_TRUE(read);
    EXPECT_FALSE(MakeSectionTemplates(numbers, *read));
}

// The Encode of a new section's page: the answer's charset first, then the page's own <meta>,
// then what its bytes are.
TEST(SectionTemplates, TheEncodeIsThePagesCharset) {
    const std::string big5Text = Big5("相簿");
    const std::string utf8Text = "\xe7\x9b\xb8\xe7\xb0\xbf";
    struct Case {
        const char* what;
        std::string contentType;
        std::string bytes;
        const char* encode;
    };
    const Case cases[] = {
        {"the answer's charset", "text/html; charset=UTF-8", "<p>" + big5Text, "utf8"},
        {"a quoted Big5 charset", "text/html; charset=\"big5\"", "<p>" + utf8Text, "big5"},
        {"CP950 in the answer", "text/html;charset=cp950", "<p>", "big5"},
        {"a <meta charset>", "text/html", "<html><head><meta charset=\"big5\">" + utf8Text, "big5"},
        {"a <meta http-equiv>", "",
         "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">" + big5Text,
         "utf8"},
        {"an unknown charset, UTF-8 bytes", "text/html; charset=latin1", "<p>" + utf8Text, "utf8"},
        {"nothing named, Big5 bytes", "", "<p>" + big5Text, "big5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(EncodeOfPage(c.contentType, c.bytes), c.encode);
    }
}

// A new section's keys: its templates, the Referer its list pages are asked for with, the Encode
// read, and the filter that lets every picture address through (without it every picture would
// be skipped).
TEST(SectionTemplates, ANewSectionGetsWhatNoSelectionGives) {
    const std::string list = "http://site.example/u/alice/?page=2";
    const std::optional<TemplateChoice> read =
        ReadMarkedAddress(list, "http://site.example/u/%id%/?page=%page%");
    ASSERT_TRUE(read);
    const std::optional<SectionTemplates> made = MakeSectionTemplates(list, *read);
    ASSERT_TRUE(made);
    const auto written = [](const std::vector<KeyEdit>& keys) {
        std::string text;
        for (const KeyEdit& k : keys)
            text += k.key + "=" + k.value.value_or("(none)") + "\n";
        return text;
    };
    EXPECT_EQ(written(NewSectionKeys(*made, "big5")),
              "Url=http://site.example/u/%id%/?page=2\n"
              "Referer=http://site.example/u/%id%/?page=2\n"
              "Encode=big5\n"
              "Url_strPage=http://site.example/u/%id%/?page=%page%\n"
              "Image_Url_filter=%null%\n");
    EXPECT_EQ(written(NewSectionKeys(*made, std::nullopt)),
              "Url=http://site.example/u/%id%/?page=2\n"
              "Referer=http://site.example/u/%id%/?page=2\n"
              "Url_strPage=http://site.example/u/%id%/?page=%page%\n"
              "Image_Url_filter=%null%\n");
}

TEST(SectionTemplates, AUserNameAndPasswordStayOutOfTheTemplates) {
    const std::pair<const char*, const char*> cases[] = {
        {"http://me:secret@site.example/alice/", "http://site.example/alice/"},
        {"https://me@site.example:8443/u/alice?x=1", "https://site.example:8443/u/alice?x=1"},
        // An "@" after the host is the address's own.
        {"http://site.example/u/@alice/", "http://site.example/u/@alice/"},
        {"http://site.example/show?u=a@b", "http://site.example/show?u=a@b"},
        {"site.example/alice", "site.example/alice"},
    };
    for (const auto& [address, kept] : cases) {
        SCOPED_TRACE(address);
        EXPECT_EQ(WithoutUserInfo(address), kept);
    }
    const std::string address = WithoutUserInfo("http://me:secret@site.example/alice/album/7/");
    const std::optional<SectionTemplates> made =
        MakeSectionTemplates(address, GuessTemplateChoice(address));
    ASSERT_TRUE(made);
    EXPECT_EQ(made->urlSub, "http://site.example/%id%/album/%book%/");
}

}  // namespace
}  // namespace tarvo
