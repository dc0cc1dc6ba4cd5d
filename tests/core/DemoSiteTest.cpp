// The demo album site against the shipped plugin.ini sections: the sections' patterns must pick
// exactly what the site's catalogue says from the pages the site serves.

#include "tools/demo-site/DemoSite.h"
#include "tools/demo-site/TodaySite.h"

#include "app/Settings.h"
#include "base/FileIO.h"
#include "base/TextDecoding.h"
#include "image/Jpeg.h"
#include "image/Picture.h"
#include "plugin/Pattern.h"
#include "plugin/Placeholders.h"
#include "plugin/Plugin.h"
#include "plugin/ProfileFile.h"
#include "web/RequestSetup.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace tarvo::demo {
namespace {

// ---- helpers -----------------------------------------------------------------------------------

struct JpegSize {
    // Both keep their zeros when DecodeJpeg returns false, because it writes them only after a
    // successful decode.
    int width = 0;
    int height = 0;
};

// Decodes the whole picture with the program's own decoder; false when it rejects the bytes.
bool DecodeJpeg(const std::string& bytes, JpegSize* size) {
    // The qualified name is needed: inside this namespace a bare DecodeJpeg finds the helper
    // itself, which hides the decoder of the same name in the outer namespace.
    const auto image = tarvo::DecodeJpeg(bytes);
    if (!image)
        return false;
    size->width = image->sourceWidth;
    size->height = image->sourceHeight;
    return true;
}

// Sub-expression 1 of every match of every line.
std::vector<std::string> AllOf(const std::string& pattern, const std::vector<std::string>& lines) {
    // The pattern is built once and run on one line at a time, so a match cannot reach over a line
    // break and the results keep page order: those of the first line, then those of the second.
    const Pattern p(pattern);
    std::vector<std::string> found;
    for (const std::string& line : lines) {
        for (std::string& g : p.AllGroup1(line))
            found.push_back(std::move(g));
    }
    return found;
}

// Sub-expression 1 of the first line that matches.
std::optional<std::string> FirstOf(const std::string& pattern,
                                   const std::vector<std::string>& lines) {
    const Pattern p(pattern);
    for (const std::string& line : lines) {
        // A match that has no sub-expression 1 does not end the search: the next line is tried,
        // and nullopt comes back when no line gives a capture.
        if (const auto m = p.MatchOnce(line); m && m->count >= 1)
            return m->Group(1);
    }
    return std::nullopt;
}

// Every picture address of a line between the two markers, taking the next pair after deleting
// the first occurrence of each marker.
std::vector<std::string> Delimited(std::string line, const plugin& p) {
    // The line is taken by value because pairs are used up by erasing their markers. With the
    // markers [ and ] the line "[a][b]" gives "a", becomes "a[b]", gives "b", becomes "ab" and
    // ends the loop.
    std::vector<std::string> found;
    const auto& left = p.Left_str_imgDl;
    const auto& right = p.Right_str_imgDl;
    for (;;) {
        const auto l = line.find(left);
        const auto r = line.find(right);
        if (l == std::string::npos || r == std::string::npos)
            break;
        const auto from = l + left.size();
        // If the first right marker stands before the end of the first left one, an empty address
        // is stored instead of the pair being skipped. For "]a[" the left marker ends at 3 and the
        // right one is at 0, so the entry is empty.
        found.push_back(r > from ? line.substr(from, r - from) : std::string());
        if (p.Line_str_imgDl_delete_while != "true")
            break;
        // The markers are searched again because erasing the left one moves whatever followed it,
        // and the position in r no longer fits. As long as the markers are not empty each round
        // shortens the line, so the loop comes to an end.
        line.erase(line.find(left), left.size());
        line.erase(line.find(right), right.size());
    }
    return found;
}

std::string HeaderText(const httplib::Response& res) {
    // The headers are turned back into "Name: value" text, one to a line, since the cookie
    // patterns are written against that form. A name can occur several times in the container, so
    // three Set-Cookie headers make three lines.
    std::string text;
    for (const auto& [name, value] : res.headers)
        text += name + ": " + value + "\n";
    return text;
}

// The cookie line made from every "Set-Cookie" header the pattern captures.
std::string CookieLine(const httplib::Response& res, const std::string& pattern) {
    // Each value gets a leading semicolon and the first one is cut off at the end: a=1 and b=2
    // make ";a=1;b=2" and then "Cookie: a=1;b=2". The empty case is kept apart because substr(1)
    // throws on an empty string.
    std::string joined;
    for (const std::string& value : Pattern(pattern).AllGroup1(HeaderText(res)))
        joined += ";" + value;
    return "Cookie: " + (joined.empty() ? joined : joined.substr(1));
}

// ---- fixture -----------------------------------------------------------------------------------

class DemoSiteTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // One site is shared by the tests of this suite, so its request log carries over from one
        // test to the next.
        site_ = new DemoSite();
        // Port 0 leaves the choice of a free port to the system, so the site has to be running
        // before its base address is used for the ini text below.
        ASSERT_TRUE(site_->Start(0));
        std::ifstream in(std::filesystem::path(TARVO_SOURCE_DIR) / "plugin.ini", std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        iniText_ = new std::string(text.str());
        // The parsed sections come from the text made for this run's base address, while iniText_
        // keeps the file's own bytes for the tests that judge the shipped text.
        ini_ = new ProfileFile(ProfileFile::Parse(DemoPluginIni(
            std::filesystem::path(TARVO_SOURCE_DIR) / "plugin.ini", site_->BaseUrl())));
    }
    static void TearDownTestSuite() {
        site_->Stop();
        delete site_;
        // A set-up that ended at a failed start leaves these two null, which delete accepts.
        delete ini_;
        delete iniText_;
    }

    static DemoSite& Site() { return *site_; }
    static const ProfileFile& Ini() { return *ini_; }
    static const std::string& IniText() { return *iniText_; }

    // The section with account, album and list page filled in.
    static plugin Section(const std::string& name, const std::string& account,
                          const std::string& book = "", int page = 1) {
        // The section is read afresh on each call, so filling it in leaves the placeholders in the
        // shared ini for the next caller. %pwd% and @page@ are not touched here; the callers that
        // need them replace them.
        plugin p = ReadProfileSection(Ini(), name);
        ReplaceInProfile(p, "%spc%", " ");
        ReplaceInProfile(p, "%id%", account);
        ReplaceInProfile(p, "%book%", book);
        ReplaceInProfile(p, "%page%", std::to_string(page));
        return p;
    }

    static std::string PathOf(const std::string& url) {
        const std::string base = Site().BaseUrl();
        // EXPECT is used because the fatal ASSERT form does not compile in a function that returns
        // a value. The base address has no slash at its end, so the base followed by /big5/demo/
        // leaves "/big5/demo/", a path the client can ask for.
        EXPECT_EQ(url.substr(0, base.size()), base);
        return url.substr(base.size());
    }

    static httplib::Client Client() {
        // Get and Post take a new client for each request. The time limits turn a site that hangs
        // into an empty result, which the tests report, instead of a blocked run.
        httplib::Client client("127.0.0.1", Site().Port());
        client.set_connection_timeout(5);
        client.set_read_timeout(5);
        return client;
    }

    static httplib::Result Get(const std::string& url, const httplib::Headers& headers = {}) {
        return Client().Get(PathOf(url).c_str(), headers);
    }

    static httplib::Result Post(const std::string& url, const std::string& body,
                                const httplib::Headers& headers = {}) {
        return Client().Post(PathOf(url).c_str(), headers, body,
                             "application/x-www-form-urlencoded");
    }

    // The page's lines as the readers see them: UTF-8 pages of an "utf8" section in Big5.
    static std::vector<std::string> Lines(const plugin& p, const std::string& body) {
        std::vector<std::string> lines = SplitLines(body);
        // The expected titles are converted with Utf8ToBig5 too, so captures from pages of either
        // encoding are compared in Big5.
        if (p.Encode == "utf8") {
            for (std::string& line : lines)
                line = Utf8ToBig5(line);
        }
        return lines;
    }

    // The address decides, not the section's name; the plugin.ini test checks that the two agree
    // for the four sections.
    static bool IsXuite(const plugin& p) { return p.Url.find("xuite") != std::string::npos; }
    // The download engine's own test: full-size pictures are tried for such sites.
    static bool IsWretch(const plugin& p) { return p.Url.find("wretch") != std::string::npos; }

    // The address of a picture on the section's picture pages.
    static std::string PictureUrl(const plugin& p, const DemoPicture& picture) {
        // The same picture has two paths, and the Wretch pages link to the one beside which the
        // full-size pictures are served.
        return Site().BaseUrl() + (IsWretch(p) ? picture.wretchPath : picture.path);
    }

    // A captured title as a reader shows it (Big5).
    static std::string Shown(const plugin& p, const std::string& captured) {
        // Xuite titles are converted here, after their entities are decoded, because Lines
        // converts only sections whose Encode is "utf8".
        const std::string decoded = DecodeHtmlEntities(captured);
        return IsXuite(p) ? Utf8ToBig5(decoded) : decoded;
    }

    // Every picture page of an album, fetched and joined (optionally with headers / by POST).
    static std::string PicturePages(const plugin& p, int pages, const httplib::Headers& headers,
                                    const std::string& postBody = "") {
        std::string joined;
        for (int page = 1; page <= pages; ++page) {
            // The first page has an address of its own; later ones share a template in which
            // @page@ becomes the page number. Pages are joined in rising order, so the pictures
            // extracted from the result keep the catalogue's order.
            std::string url = page == 1 ? p.Url_imgDl_page_0 : p.Url_imgDl_page_N;
            ReplaceAll(url, "@page@", std::to_string(page));
            // A body that is not empty switches every page request to POST. This is how the
            // password test opens pages without a cookie.
            const auto res = postBody.empty() ? Get(url, headers) : Post(url, postBody, headers);
            EXPECT_TRUE(res && res->status == 200) << url;
            // A failed request was only reported above and the loop goes on, so the result has to
            // be tested again before its body is read.
            if (res)
                joined += res->body;
        }
        return joined;
    }

    struct Extracted {
        // The three lists are filled by separate searches. Entry i of one belongs to entry i of
        // another only if each picture was found by each search, so callers compare the sizes
        // before they pair entries.
        std::vector<std::string> addresses;
        std::vector<std::string> titles;
        std::vector<std::string> photoIds;
    };

    static Extracted Extract(const plugin& p, const std::string& pages) {
        Extracted e;
        const Pattern title(p.re_imgDl_title);
        // Captures the field in front of the five closing zeros:
        // MY_PHOTOS.insert(1,'a','b',0,x,77,0,0,0,0,0) gives 77. The lazy parts keep several
        // inserts on one line from being taken as one match.
        const Pattern photo(R"(MY_PHOTOS\.insert\(\w+,'.*?','.*?',0,.*?,(\w+?),0,0,0,0,0\))");
        for (const std::string& line : Lines(p, pages)) {
            for (std::string address : Delimited(line, p)) {
                // "%null%" marks a setting that is not in use. Otherwise the filter text both
                // selects and is removed: with the filter "big/" the address "big/1.jpg" becomes
                // "1.jpg", and an address without that text is dropped.
                if (p.Image_Url_filter != "%null%") {
                    const auto at = address.find(p.Image_Url_filter);
                    if (at == std::string::npos)
                        continue;
                    address.erase(at, p.Image_Url_filter.size());
                }
                if (p.Image_Url_replace_old != "%null%")
                    ReplaceAll(address, p.Image_Url_replace_old, p.Image_Url_replace_new);
                // The prefix is added last, so neither the filter nor the replacement can change
                // anything in it.
                if (p.Url_imgDl_home != "%null%")
                    address = p.Url_imgDl_home + address;
                e.addresses.push_back(address);
            }
            // Delimited worked on a copy, so the line is still whole here. An address dropped by
            // the filter does not drop its title, which would show up as lists of different
            // length.
            for (const std::string& t : title.AllGroup1(line))
                e.titles.push_back(Shown(p, t));
            if (IsXuite(p)) {
                for (std::string& id : photo.AllGroup1(line))
                    e.photoIds.push_back(std::move(id));
            }
        }
        return e;
    }

    // Pointers, so that the site is made and started by the suite's set-up and not during static
    // initialization. The fixture owns all three and deletes them in the tear-down.
    static DemoSite* site_;
    static ProfileFile* ini_;
    static std::string* iniText_;
};

// Static members that are not inline need a definition outside the class; they stay null until the
// set-up fills them.
DemoSite* DemoSiteTest::site_ = nullptr;
ProfileFile* DemoSiteTest::ini_ = nullptr;
std::string* DemoSiteTest::iniText_ = nullptr;

// These names have to match section names in plugin.ini, and two of them are compared literally in
// the tests below.
const std::vector<std::string> kSections = {"DemoBig5", "DemoUtf8", "DemoXuite", "DemoWretch"};

struct AccountCase {
    std::string account;
    // List page that answers 500 and for which the catalogue gives no albums; the pages are
    // counted from 1, which leaves 0 free for "none".
    int failingListPage;  // 0: none
};

// The numbers in a name set its contents. gen-3-4 has 4 albums to a list page and 12 in all, so
// album 5 is on page 2; the 12 in gen-1-3-12 is the number of pictures in an album. size-3-25-5000
// is one album of 25 pictures of about 5000 bytes on 3 picture pages.
const std::vector<AccountCase> kAccounts = {
    {"demo", 0},    {"lineup", 0},     {"broken", 2},         {"gen-3-4", 0},
    {"gen-2-0", 0}, {"gen-1-3-12", 0}, {"size-3-25-5000", 0},
};

// ---- the catalogue -----------------------------------------------------------------------------

TEST_F(DemoSiteTest, CatalogueHoldsTheCasesTheReadersNeed) {
    EXPECT_EQ(DemoSite::ListPages("demo"), 3);
    const auto demo = DemoSite::Albums("demo");
    ASSERT_EQ(demo.size(), 8u);
    // Each flag needs just one album: the account as a whole has to offer an escaped title, one
    // with a comma and one that starts with a character outside ASCII.
    bool entity = false, comma = false, chinese = false;
    for (const DemoAlbum& a : demo) {
        entity = entity || a.titleOnPageUtf8.find("&amp;") != std::string::npos;
        comma = comma || a.titleUtf8.find(',') != std::string::npos;
        // The cast matters where char is signed: a UTF-8 lead byte would then be negative and
        // never reach 0x80.
        chinese = chinese || static_cast<unsigned char>(a.titleUtf8[0]) >= 0x80;
        // Titles have to survive the way to Big5 and back. Otherwise the later comparisons in Big5
        // would run on characters already lost in the conversion.
        EXPECT_EQ(Big5ToUtf8(Utf8ToBig5Unbounded(a.titleUtf8)), a.titleUtf8);
        // Division rounded up: with 10 pictures to a page, 21 pictures would give (21 + 9) / 10 =
        // 3 pages and 20 would give 2.
        EXPECT_EQ(a.pages, (a.pictures + kPicturesPerPage - 1) / kPicturesPerPage);
    }
    EXPECT_TRUE(entity && comma && chinese);
    EXPECT_EQ(DemoSite::Album("demo", kProtectedAlbum).password, kDemoPassword);
    EXPECT_EQ(DemoSite::Album("demo", "5302").pages, 5);
    EXPECT_EQ(DemoSite::Albums("demo", 2).size(), 3u);

    const auto lineup = DemoSite::Albums("lineup");
    ASSERT_EQ(lineup.size(), 12u);
    // One album of the twelve hides its picture count. The list test needs such a case, because
    // there the counts are fewer than the albums.
    EXPECT_EQ(
        std::count_if(lineup.begin(), lineup.end(), [](const auto& a) { return a.countShown; }),
        11);

    EXPECT_EQ(DemoSite::Albums("gen-3-4").size(), 12u);
    EXPECT_EQ(DemoSite::Album("gen-3-4", "5").titleUtf8, "Album 5");
    EXPECT_EQ(DemoSite::Album("gen-3-4", "5").listPage, 2);
    EXPECT_EQ(DemoSite::Pictures("gen-1-3-12", "2").size(), 12u);
    // Zero list pages is the answer for an account that does not exist. The names here are an
    // unknown one and forms with a zero, a missing number or a letter where a number belongs.
    for (const char* unknown : {"nobody", "gen-0-3", "gen-3", "gen-1-1-0", "gen-x-1"})
        EXPECT_EQ(DemoSite::ListPages(unknown), 0) << unknown;
    // An unknown album is not an error: it comes back as an entry whose number is empty.
    EXPECT_TRUE(DemoSite::Album("demo", "9999").number.empty());
}

// ---- plugin.ini --------------------------------------------------------------------------------

TEST_F(DemoSiteTest, PluginIniNamesTheBig5SectionAndEverySectionIsComplete) {
    // The loop variable is unsigned so that bytes from 0x80 up fail the comparison instead of
    // turning negative and passing it. ASSERT stops at the first such byte.
    for (unsigned char c : IniText())
        ASSERT_LT(c, 0x80) << "plugin.ini is read as Big5: keep it ASCII";
    EXPECT_EQ(Ini().ReadString("MAIN", "TYPE", ""), "DemoBig5");
    // The check below asks for the presence of a key and not for its content, so a key may be
    // there with an empty value, but leaving it out fails.
    const char* keys[] = {"Url",
                          "Referer",
                          "Encode",
                          "re_page",
                          "Url_strPage_0",
                          "Url_strPage",
                          "re_book",
                          "re_title",
                          "re_pics",
                          "Url_sub",
                          "re_title_sub",
                          "re_page_sub",
                          "Url_imgDl_home",
                          "Referer_imgDl",
                          "Url_imgDl_page_0",
                          "Url_imgDl_page_N",
                          "Left_str_imgDl",
                          "Right_str_imgDl",
                          "Line_str_imgDl_delete_while",
                          "re_imgDl_title",
                          "Image_Url_filter",
                          "Image_Url_replace_old",
                          "re_Thumb_Url_imgDl",
                          "Referer_Thumb_imgDl",
                          "Pwd_Store_post",
                          "Pwd_Url_post",
                          "Pwd_Referer_post",
                          "Pwd_Header_str"};
    for (const std::string& section : kSections) {
        for (const char* key : keys)
            EXPECT_TRUE(Ini().ReadValue(section, key).has_value()) << section << " " << key;
        const plugin p = ReadProfileSection(Ini(), section);
        EXPECT_FALSE(HasMissingRequiredPattern(p)) << section;
        // Without its placeholder a template would give the same address for each page, or send
        // the same form whatever the password.
        EXPECT_NE(p.Url_imgDl_page_N.find("@page@"), std::string::npos) << section;
        EXPECT_NE(p.Url_strPage.find("%page%"), std::string::npos) << section;
        EXPECT_NE(p.Pwd_Header_str.find("%pwd%"), std::string::npos) << section;
        EXPECT_EQ(IsXuite(p), section == "DemoXuite");
        EXPECT_EQ(IsWretch(p), section == "DemoWretch");
    }
    EXPECT_EQ(Ini().ReadString("DemoUtf8", "Encode", ""), "utf8");
    // The default passed in is the opposite of the expected value, so a key that is absent or
    // cannot be read fails the check instead of passing through its default.
    EXPECT_FALSE(Ini().ReadBool("DemoBig5", "Pwd_Store_post", true));
    EXPECT_TRUE(Ini().ReadBool("DemoUtf8", "Pwd_Store_post", false));
}

TEST_F(DemoSiteTest, EveryDemoAddressIsOnTheDemoSite) {
    // The shipped files as they are, with Tarvo.ini's default Xuite address: the run command
    // starts the demo site on this address and nothing may reach past it.
    const ProfileFile shipped = ProfileFile::Parse(IniText());
    const std::string demo = "http://127.0.0.1:8642/";
    WebContext settings;
    // A default-constructed settings object supplies the address that applies when the user has
    // changed nothing.
    settings.xuiteBaseAddress = AppSettings().XuiteBaseAddress;
    for (const std::string& section : kSections) {
        const plugin p = ReadProfileSection(shipped, section);
        // The list holds pointers to members, so each setting in it is visited without being named
        // here. Those without "://" are patterns or plain text and are passed over.
        for (const auto member : kSubstitutableMembers) {
            const std::string& value = p.*member;
            if (value.find("://") != std::string::npos) {
                // Url_imgDl_home is a prefix: the host alone.
                EXPECT_TRUE(value.rfind(demo, 0) == 0 || value + "/" == demo)
                    << section << ": " << value;
            }
        }
        if (IsXuite(p)) {
            EXPECT_EQ(XuiteBaseAddressOf(p, settings), demo + "xuite/") << section;
        }
    }
    // There the account's address answers with the site cookies.
    const auto account = Get(XuiteBaseAddressOf(Section("DemoXuite", "demo"), settings) + "demo");
    ASSERT_TRUE(account && account->status == 200);
    EXPECT_EQ(account->get_header_value_count("Set-Cookie"), 3u);
}

// ---- album list pages --------------------------------------------------------------------------

TEST_F(DemoSiteTest, ListPatternsPickEveryAlbumOfEveryPageInOrder) {
    for (const std::string& section : kSections) {
        for (const AccountCase& c : kAccounts) {
            SCOPED_TRACE(section + " " + c.account);
            const plugin home = Section(section, c.account);
            const auto first = Get(home.Url);
            ASSERT_TRUE(first && first->status == 200);
            // The page count is read from the page the way a reader would do it and must agree
            // with the catalogue before the catalogue's number drives the loop.
            const auto count = FirstOf(home.re_page, Lines(home, first->body));
            ASSERT_TRUE(count.has_value());
            ASSERT_EQ(std::stoi(*count), DemoSite::ListPages(c.account));

            for (int page = 1; page <= DemoSite::ListPages(c.account); ++page) {
                SCOPED_TRACE(page);
                const plugin p = Section(section, c.account, "", page);
                // Page 1 uses its own address if the section has one. An empty Url_strPage_0 means
                // that the general address, filled in with 1, serves the first page as well.
                const std::string url =
                    page == 1 && !p.Url_strPage_0.empty() ? p.Url_strPage_0 : p.Url_strPage;
                const auto res = Get(url);
                ASSERT_TRUE(res);
                const auto expected = DemoSite::Albums(c.account, page);
                // The failing page must not end the check: the list pages after it are still
                // fetched and compared.
                if (page == c.failingListPage) {
                    EXPECT_EQ(res->status, 500);
                    EXPECT_TRUE(expected.empty());
                    continue;
                }
                ASSERT_EQ(res->status, 200);
                const auto lines = Lines(p, res->body);
                const auto numbers = AllOf(p.re_book, lines);
                const auto titles = AllOf(p.re_title, lines);
                const auto counts = AllOf(p.re_pics, lines);
                std::vector<std::string> thumbs;
                // On Xuite pages a thumbnail address is put together from two captures of the same
                // line, the base and the file name, between a fixed start and end. A line without
                // a base adds nothing, even if the file pattern would match there.
                if (IsXuite(p)) {
                    const Pattern homePart(p.re_Url_imgDl_home), comb(p.re_Url_imgDl_comb);
                    for (const std::string& line : lines) {
                        const auto base = homePart.MatchOnce(line);
                        for (const std::string& file :
                             base ? comb.AllGroup1(line) : std::vector<std::string>{})
                            thumbs.push_back(p.re_Url_imgDl_home_str_home + base->Group(1) + file +
                                             p.re_Url_imgDl_home_str_end);
                    }
                } else {
                    thumbs = AllOf(p.re_Thumb_Url_imgDl, lines);
                }
                // Numbers, titles and thumbnails are separate searches that are paired by position
                // below, so their sizes have to agree before any index is used.
                ASSERT_EQ(numbers.size(), expected.size());
                ASSERT_EQ(titles.size(), expected.size());
                ASSERT_EQ(thumbs.size(), expected.size());
                std::vector<std::string> shownCounts;
                for (std::size_t i = 0; i < expected.size(); ++i) {
                    EXPECT_EQ(numbers[i], expected[i].number);
                    EXPECT_EQ(Shown(p, titles[i]), Utf8ToBig5(expected[i].titleUtf8));
                    EXPECT_EQ(thumbs[i], Site().BaseUrl() + expected[i].thumbPath);
                    // Counts cannot be compared by album index: an album that hides its count
                    // would shift those behind it. The expected list leaves such albums out, and
                    // the two lists are compared whole.
                    if (expected[i].countShown)
                        shownCounts.push_back(std::to_string(expected[i].pictures));
                }
                EXPECT_EQ(counts, shownCounts);
            }
        }
    }
}

TEST_F(DemoSiteTest, ListPageTwoOfTheDemoAccountHoldsItsAlbumsOnOneLine) {
    const plugin p = Section("DemoBig5", "demo", "", 2);
    const auto res = Get(p.Url_strPage);
    ASSERT_TRUE(res);
    // The largest number of matches on a single line is compared with the number of albums on the
    // page, so equality means that one line holds them all. The second check keeps the test
    // meaningful should the page ever shrink to one album.
    std::size_t most = 0;
    for (const std::string& line : Lines(p, res->body))
        most = std::max(most, Pattern(p.re_book).AllGroup1(line).size());
    EXPECT_EQ(most, DemoSite::Albums("demo", 2).size());
    EXPECT_GE(most, 2u);
}

// ---- album pages and picture pages -------------------------------------------------------------

TEST_F(DemoSiteTest, AlbumPagePatternsAndPicturePagesMatchTheCatalogue) {
    for (const std::string& section : kSections) {
        for (const char* account : {"demo", "broken", "gen-3-4", "size-3-25-5000"}) {
            for (const DemoAlbum& a : DemoSite::Albums(account)) {
                SCOPED_TRACE(section + " " + account + " " + a.number);
                const plugin p = Section(section, account, a.number);
                const auto res = Get(p.Url_sub);
                ASSERT_TRUE(res);
                // A failing album page has nothing to extract, so the status is the whole check.
                if (a.albumPageFails) {
                    EXPECT_EQ(res->status, 500);
                    continue;
                }
                ASSERT_EQ(res->status, 200);
                const auto lines = Lines(p, res->body);
                const auto title = FirstOf(p.re_title_sub, lines);
                const auto pages = FirstOf(p.re_page_sub, lines);
                // No cookie is sent here. A locked album still answers 200, so the sign of it is
                // that title, page count and picture addresses are all absent.
                if (!a.password.empty()) {
                    EXPECT_FALSE(title.has_value());
                    EXPECT_FALSE(pages.has_value());
                    EXPECT_TRUE(Extract(p, res->body).addresses.empty());
                    continue;
                }
                ASSERT_TRUE(title && pages);
                EXPECT_EQ(Shown(p, *title), Utf8ToBig5(a.titleUtf8));
                // This ties the page's own count to the catalogue's, which then decides how many
                // picture pages are fetched.
                EXPECT_EQ(std::stoi(*pages), a.pages);

                const Extracted e = Extract(p, PicturePages(p, a.pages, {}));
                const auto pictures = DemoSite::Pictures(account, a.number);
                ASSERT_EQ(e.addresses.size(), pictures.size());
                ASSERT_EQ(e.titles.size(), pictures.size());
                for (std::size_t i = 0; i < pictures.size(); ++i) {
                    EXPECT_EQ(e.addresses[i], PictureUrl(p, pictures[i]));
                    // Extract has already passed picture titles through Shown, so they are
                    // compared directly, unlike the album title above.
                    EXPECT_EQ(e.titles[i], Utf8ToBig5(pictures[i].titleUtf8));
                }
                if (IsXuite(p)) {
                    ASSERT_EQ(e.photoIds.size(), pictures.size());
                    for (std::size_t i = 0; i < pictures.size(); ++i)
                        EXPECT_EQ(e.photoIds[i], pictures[i].photoId);
                }
            }
        }
    }
}

// ---- pictures ----------------------------------------------------------------------------------

TEST_F(DemoSiteTest, PicturesAndThumbnailsAreRealJpegsOfTheirSizes) {
    // The largest possible value gives way to the first size seen. The two extremes then show that
    // the pictures stay within bounds and still differ by a factor of four or more.
    std::size_t smallest = SIZE_MAX, largest = 0;
    for (const char* book : {"5302", "5101"}) {
        for (const DemoPicture& pic : DemoSite::Pictures("demo", book)) {
            const auto res = Get(Site().BaseUrl() + pic.path);
            ASSERT_TRUE(res && res->status == 200) << pic.path;
            ASSERT_GE(res->body.size(), 2u);
            // A JPEG stream starts with the bytes FF D8, its start-of-image marker.
            EXPECT_EQ(res->body.substr(0, 2), "\xFF\xD8") << pic.path;
            JpegSize size;
            ASSERT_TRUE(DecodeJpeg(res->body, &size)) << pic.path;
            EXPECT_EQ(size.width, pic.width);
            EXPECT_EQ(size.height, pic.height);
            // The bytes served must equal those the catalogue gives for the same index, so later
            // tests can compare downloads without decoding them.
            EXPECT_EQ(res->body, DemoSite::PictureBytes("demo", book, pic.index));
            smallest = std::min(smallest, res->body.size());
            largest = std::max(largest, res->body.size());
        }
    }
    EXPECT_GE(smallest, 2000u);
    EXPECT_LE(largest, 150000u);
    EXPECT_GE(largest, 4 * smallest);

    for (const DemoAlbum& a : DemoSite::Albums("demo")) {
        const auto res = Get(Site().BaseUrl() + a.thumbPath);
        ASSERT_TRUE(res && res->status == 200);
        JpegSize size;
        ASSERT_TRUE(DecodeJpeg(res->body, &size)) << a.thumbPath;
        EXPECT_EQ(size.width, a.thumbWidth);
        EXPECT_EQ(size.height, a.thumbHeight);
    }

    // The broken account's first thumbnail is not a JPEG, its second is missing.
    const auto brokenAlbums = DemoSite::Albums("broken");
    const auto textThumb = Get(Site().BaseUrl() + brokenAlbums[0].thumbPath);
    // Status 200 with bytes that are no picture is a case of its own: only decoding reveals it,
    // whereas the missing thumbnail shows in the status.
    ASSERT_TRUE(textThumb && textThumb->status == 200);
    EXPECT_EQ(brokenAlbums[0].thumbKind, PictureKind::NotJpeg);
    EXPECT_FALSE(tarvo::DecodeJpegFull(textThumb->body));
    const auto noThumb = Get(Site().BaseUrl() + brokenAlbums[1].thumbPath);
    ASSERT_TRUE(noThumb);
    EXPECT_EQ(noThumb->status, 404);
    EXPECT_EQ(brokenAlbums[1].thumbKind, PictureKind::Missing);

    // The broken album's second picture is not a JPEG, its third is missing.
    const auto broken = DemoSite::Pictures("broken", "9101");
    ASSERT_EQ(broken.size(), 4u);
    const auto notJpeg = Get(Site().BaseUrl() + broken[1].path);
    ASSERT_TRUE(notJpeg && notJpeg->status == 200);
    EXPECT_NE(notJpeg->body.substr(0, 2), "\xFF\xD8");
    JpegSize ignored;
    EXPECT_FALSE(DecodeJpeg(notJpeg->body, &ignored));
    const auto missing = Get(Site().BaseUrl() + broken[2].path);
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 404);
    EXPECT_EQ(broken[1].kind, PictureKind::NotJpeg);
    EXPECT_EQ(broken[2].kind, PictureKind::Missing);
}

TEST_F(DemoSiteTest, SizeAccountsHoldOneAlbumOfPicturesOfAboutTheirSize) {
    const std::string account = "size-3-25-5000";
    EXPECT_EQ(DemoSite::ListPages(account), 1);
    const auto albums = DemoSite::Albums(account);
    ASSERT_EQ(albums.size(), 1u);
    EXPECT_EQ(albums[0].number, "1");
    EXPECT_EQ(albums[0].pictures, 25);
    EXPECT_EQ(albums[0].pages, 3);
    const auto pictures = DemoSite::Pictures(account, "1");
    ASSERT_EQ(pictures.size(), 25u);
    std::vector<int> perPage(3, 0);
    std::vector<std::size_t> sizes;
    for (const DemoPicture& pic : pictures) {
        SCOPED_TRACE(pic.path);
        // Integer division spreads the pictures over the pages: 8 * 3 / 25 is 0, so indexes 0 to 8
        // are on page 1; 9 * 3 / 25 is 1 and 17 * 3 / 25 is 2, which leaves 9 to 16 for page 2 and
        // 17 to 24 for page 3.
        EXPECT_EQ(pic.page, pic.index * 3 / 25 + 1);
        ASSERT_GE(pic.page, 1);
        ASSERT_LE(pic.page, 3);
        // The two assertions before this keep the index within the three counters.
        ++perPage[std::size_t(pic.page - 1)];
        EXPECT_EQ(pic.width, pictures[0].width);
        EXPECT_EQ(pic.height, pictures[0].height);
        const auto res = Get(Site().BaseUrl() + pic.path);
        ASSERT_TRUE(res && res->status == 200);
        EXPECT_EQ(res->body, DemoSite::PictureBytes(account, "1", pic.index));
        // The size may be off by 2 percent, here 100 bytes either way; the larger account below
        // gets the same share of 100000.
        EXPECT_GE(res->body.size(), 4900u);
        EXPECT_LE(res->body.size(), 5100u);
        JpegSize size;
        ASSERT_TRUE(DecodeJpeg(res->body, &size));
        EXPECT_EQ(size.width, pic.width);
        EXPECT_EQ(size.height, pic.height);
        sizes.push_back(res->body.size());
    }
    EXPECT_EQ(perPage, (std::vector<int>{9, 8, 8}));
    // Sorting comes first because unique drops only neighbours that are equal. The distance to its
    // result is the number of different sizes, so the pictures cannot all be one file repeated.
    std::sort(sizes.begin(), sizes.end());
    EXPECT_GT(std::unique(sizes.begin(), sizes.end()) - sizes.begin(), 10);

    // Larger pictures are drawn larger rather than padded more.
    const auto large = DemoSite::Pictures("size-1-2-100000", "1");
    ASSERT_EQ(large.size(), 2u);
    EXPECT_GT(large[0].width, 2 * pictures[0].width);
    // Index 1 is the second picture, so its width is compared with the second entry of the list.
    const std::string bytes = DemoSite::PictureBytes("size-1-2-100000", "1", 1);
    EXPECT_GE(bytes.size(), 98000u);
    EXPECT_LE(bytes.size(), 102000u);
    JpegSize size;
    ASSERT_TRUE(DecodeJpeg(bytes, &size));
    EXPECT_EQ(size.width, large[1].width);

    // Besides zeros and a missing or extra number, these ask for 6 pages for 5 pictures and for
    // numbers outside the accepted range.
    for (const char* unknown : {"size-0-5-2000", "size-6-5-2000", "size-1-5-1000", "size-1-5",
                                "size-1-5-2000-1", "size-1-0-2000", "size-1-5001-2000"})
        EXPECT_EQ(DemoSite::ListPages(unknown), 0) << unknown;
    EXPECT_TRUE(DemoSite::Album(account, "2").number.empty());
    // File names count from 1 while indexes count from 0, so 26.jpg is one past the last of the 25
    // pictures.
    const auto missing = Get(Site().BaseUrl() + "/pics/" + account + "/1/26.jpg");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 404);
}

// The engine's full-size address for a Wretch site: "o" right after the last "/".
std::string FullSizeUrl(std::string url) {
    // ".../5101/3.jpg" becomes ".../5101/o3.jpg". In an address without a slash npos + 1 is 0, so
    // the letter would go to the front.
    return url.insert(url.rfind('/') + 1, "o");
}

TEST_F(DemoSiteTest, WretchFullSizePicturesExistExactlyWhereTheCatalogueSays) {
    // Both counts must end above zero, so neither the branch for present nor the one for absent
    // full-size pictures can go untested.
    int withFullSize = 0, without = 0;
    for (const auto& [account, book] : std::vector<std::pair<std::string, std::string>>{
             {"demo", "5101"}, {"demo", "5203"}, {"broken", "9101"}, {"gen-1-3-12", "2"}}) {
        SCOPED_TRACE(account + " " + book);
        const DemoAlbum a = DemoSite::Album(account, book);
        const plugin p = Section("DemoWretch", account, book);
        const Extracted e = Extract(p, PicturePages(p, a.pages, {}));
        const auto pictures = DemoSite::Pictures(account, book);
        ASSERT_EQ(e.addresses.size(), pictures.size());
        for (const DemoPicture& pic : pictures) {
            SCOPED_TRACE(pic.index);
            // The index is the picture's position in the album and so also its position among the
            // extracted addresses; the size check above makes the access valid.
            const std::string address = e.addresses[std::size_t(pic.index)];
            const std::string fullAddress = FullSizeUrl(address);
            // Checked for pictures without a full size as well: the engine forms the address
            // without knowing whether anything is there.
            EXPECT_EQ(fullAddress, Site().BaseUrl() + pic.fullSizePath);
            EXPECT_EQ(DemoSite::HasFullSize(account, book, pic.index), pic.hasFullSize);

            const auto normal = Get(address);
            ASSERT_TRUE(normal);
            // A picture that is not a JPEG still answers 200; only the missing kind gives 404.
            EXPECT_EQ(normal->status, pic.kind == PictureKind::Missing ? 404 : 200);
            if (normal->status == 200) {
                EXPECT_EQ(normal->body, DemoSite::PictureBytes(account, book, pic.index));
            }

            const auto full = Get(fullAddress);
            ASSERT_TRUE(full);
            const std::string bytes = DemoSite::FullSizeBytes(account, book, pic.index);
            // Absence must look the same from both sides, as a 404 over HTTP and as empty bytes
            // from the catalogue. The rest of the loop needs a picture to decode, so it is
            // skipped.
            if (!pic.hasFullSize) {
                EXPECT_EQ(full->status, 404);
                EXPECT_TRUE(bytes.empty());
                ++without;
                continue;
            }
            ++withFullSize;
            ASSERT_EQ(full->status, 200);
            EXPECT_EQ(full->get_header_value("Content-Type"), "image/jpeg");
            EXPECT_EQ(full->body, bytes);
            JpegSize size;
            ASSERT_TRUE(DecodeJpeg(full->body, &size));
            EXPECT_EQ(size.width, 2 * pic.width);
            EXPECT_EQ(size.height, 2 * pic.height);
            EXPECT_EQ(size.width, pic.fullWidth);
            EXPECT_EQ(size.height, pic.fullHeight);
            EXPECT_GT(full->body.size(), normal->body.size());
        }
    }
    EXPECT_GT(withFullSize, 0);
    EXPECT_GT(without, 0);
    // Index 12 would be 13.jpg, which the test of unknown paths also expects to be absent from
    // this album.
    EXPECT_FALSE(DemoSite::HasFullSize("demo", "5101", 12));
    EXPECT_TRUE(DemoSite::FullSizeBytes("nobody", "5101", 0).empty());
}

// ---- password and cookies ----------------------------------------------------------------------

TEST_F(DemoSiteTest, ProtectedAlbumOpensOnlyWithTheRightPassword) {
    const DemoAlbum a = DemoSite::Album("demo", kProtectedAlbum);
    const auto pictures = DemoSite::Pictures("demo", kProtectedAlbum);
    // The value is made from account and album together, so the same string can be sent as a
    // request cookie and looked for in the answer.
    const std::string cookie =
        DemoSite::UnlockCookieName(a.number) + "=" + DemoSite::UnlockCookieValue("demo", a.number);
    for (const std::string& section : kSections) {
        SCOPED_TRACE(section);
        const plugin p = Section(section, "demo", a.number);
        // Both forms start from the section's own template, so they differ in the password alone.
        std::string right = p.Pwd_Header_str, wrong = p.Pwd_Header_str;
        ReplaceAll(right, "%pwd%", kDemoPassword);
        ReplaceAll(wrong, "%pwd%", "not-the-password");

        // The site cookie comes first on the Xuite pages; without it even the right password
        // opens nothing.
        httplib::Headers site;
        if (IsXuite(p)) {
            const auto denied = Post(p.Pwd_Url_post, right);
            ASSERT_TRUE(denied && denied->status == 200);
            EXPECT_FALSE(denied->has_header("Set-Cookie"));
            const auto account = Get(p.Url);
            ASSERT_TRUE(account);
            // CookieLine returns a whole header line, but the client writes the name itself: the 8
            // characters of "Cookie: " are cut off. For the other sections the headers stay empty.
            site.emplace("Cookie", CookieLine(*account, R"(Set-Cookie:\s(.*))").substr(8));
        }

        // Three ways to be refused: no cookie, a cookie named after the bare album number, and the
        // right name with a wrong value.
        for (const httplib::Headers& headers :
             {httplib::Headers{}, httplib::Headers{{"Cookie", a.number + "=nothing"}},
              httplib::Headers{{"Cookie", DemoSite::UnlockCookieName(a.number) + "=wrong"}}}) {
            EXPECT_TRUE(Extract(p, PicturePages(p, a.pages, headers)).addresses.empty());
        }
        // A wrong password is answered with 200 as well, so the missing cookie and the missing
        // title are what tell it apart.
        const auto rejected = Post(p.Pwd_Url_post, wrong, site);
        ASSERT_TRUE(rejected && rejected->status == 200);
        EXPECT_FALSE(rejected->has_header("Set-Cookie"));
        EXPECT_FALSE(FirstOf(p.re_title_sub, Lines(p, rejected->body)).has_value());

        const auto opened = Post(p.Pwd_Url_post, right, site);
        ASSERT_TRUE(opened && opened->status == 200);
        EXPECT_EQ(opened->get_header_value("Set-Cookie"), cookie + "; path=/");
        // The answer to the form is already the opened album page, so its title can be read
        // without another request.
        const auto answerTitle = FirstOf(p.re_title_sub, Lines(p, opened->body));
        ASSERT_TRUE(answerTitle.has_value());
        EXPECT_EQ(Shown(p, *answerTitle), Utf8ToBig5(a.titleUtf8));

        // With the cookie the album page shows title, page count and pictures.
        const auto page = Get(p.Url_sub, {{"Cookie", cookie}});
        ASSERT_TRUE(page);
        const auto lines = Lines(p, page->body);
        ASSERT_TRUE(FirstOf(p.re_title_sub, lines).has_value());
        // The optional is compared as a whole: a page count that was not found makes the check
        // fail instead of being dereferenced.
        EXPECT_EQ(FirstOf(p.re_page_sub, lines), std::to_string(a.pages));
        const Extracted withCookie = Extract(p, PicturePages(p, a.pages, {{"Cookie", cookie}}));
        ASSERT_EQ(withCookie.addresses.size(), pictures.size());
        EXPECT_EQ(withCookie.addresses[0], PictureUrl(p, pictures[0]));

        // Posting the form to the picture pages opens them too.
        EXPECT_EQ(Extract(p, PicturePages(p, a.pages, {}, right)).addresses.size(),
                  pictures.size());
        EXPECT_TRUE(Extract(p, PicturePages(p, a.pages, {}, wrong)).addresses.empty());
    }
}

TEST_F(DemoSiteTest, XuiteAddressesSetTheCookiesTheCaptureReads) {
    const plugin p = Section("DemoXuite", "demo");
    const auto account = Get(p.Url);
    ASSERT_TRUE(account && account->status == 200);
    EXPECT_EQ(account->get_header_value_count("Set-Cookie"), 3u);
    // The first pattern takes each header's value to its end, so "; path=/" stays in the joined
    // line. The order is that in which the site sets the cookies.
    EXPECT_EQ(CookieLine(*account, R"(Set-Cookie:\s(.*))"),
              "Cookie: " + DemoSite::XuiteSessionCookie("demo") +
                  "; path=/;xuite_lang=zh-tw; path=/;xuite_visit=1; path=/");

    // The photo address answers GET and HEAD with the photo's cookie.
    const auto pic = DemoSite::Pictures("demo", "5101")[2];
    const std::string photo = p.Url + "/5101/" + pic.photoId + ".jpg";
    const auto got = Get(photo);
    ASSERT_TRUE(got && got->status == 200);
    // The brackets are a set of single characters, not the word: the capture ends before a
    // semicolon whose preceding character is none of p, a, t, h, = and /. From "xuite_photo=77;
    // path=/" it takes "xuite_photo=77" and leaves the attribute out.
    EXPECT_EQ(CookieLine(*got, R"(Set-Cookie:\s(.*[^path=/]);)"),
              "Cookie: xuite_photo=" + pic.photoId);
    EXPECT_EQ(got->body, DemoSite::PictureBytes("demo", "5101", pic.index));
    // HEAD has to set the same cookie as GET, so a caller can collect it without loading the
    // picture.
    const auto head = Client().Head(PathOf(photo).c_str());
    ASSERT_TRUE(head && head->status == 200);
    EXPECT_EQ(head->get_header_value("Set-Cookie"), got->get_header_value("Set-Cookie"));
}

// ---- failures and bookkeeping ------------------------------------------------------------------

TEST_F(DemoSiteTest, UnknownPathsAnswer404AndTheErrorEndpoints500) {
    // Many of these are near misses: page 4 is one past the three list pages of demo, list/0 is
    // below the first, and oo1 and o01 are not exact names. The last but one shows that full-size
    // names do not work under /pics.
    const std::pair<const char*, int> cases[] = {
        {"/nothing/here", 404},
        {"/big5/nobody/", 404},
        {"/big5/demo/?page=4", 404},
        {"/utf8/demo/list/0", 404},
        {"/pics/demo/5101/13.jpg", 404},
        {"/thumbs/demo/1.jpg", 404},
        {"/status/500", 500},
        {"/big5/broken/?page=2", 500},
        {"/xuite/broken/list/2", 500},
        {"/big5/broken/album/9102/", 500},
        {"/utf8/demo/album/5101/page/3", 404},
        {"/wretch/demo/list/2", 404},
        {"/wretch/demo/album/5101/page/2", 404},
        {"/wretch-pics/demo/5101/o2.jpg", 404},
        {"/wretch-pics/demo/5101/o13.jpg", 404},
        {"/wretch-pics/demo/5101/oo1.jpg", 404},
        {"/wretch-pics/demo/5101/o01.jpg", 404},
        {"/pics/demo/5101/o1.jpg", 404},
        {"/wretch/broken/?page=2", 500},
    };
    for (const auto& [path, status] : cases) {
        const auto res = Client().Get(path);
        ASSERT_TRUE(res) << path;
        EXPECT_EQ(res->status, status) << path;
    }
}

TEST_F(DemoSiteTest, PagesAreTheSameEveryTimeAndRequestsAreRecorded) {
    const plugin p = Section("DemoBig5", "demo", "5101");
    // Earlier tests used the same site, so the log is emptied to make the first entry below the
    // request sent here.
    Site().ClearRequests();
    // The count is compared with a value read beforehand, so the check does not depend on whether
    // emptying the log resets it.
    const std::int64_t before = Site().RequestCount();
    const auto one = Get(p.Url_sub, {{"Referer", p.Referer}});
    const auto two = Get(p.Url_sub);
    ASSERT_TRUE(one && two);
    EXPECT_EQ(one->body, two->body);
    EXPECT_EQ(one->get_header_value("Content-Type"), "text/html; charset=big5");
    EXPECT_EQ(Site().RequestCount(), before + 2);
    const auto requests = Site().Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].path, PathOf(p.Url_sub));
    EXPECT_EQ(requests[0].referer, p.Referer);
    EXPECT_EQ(requests[0].status, 200);

    // A second site cannot take the port; a stopped site can start again.
    DemoSite other;
    // A failed start leaves the object usable: the same one starts on a free port next, and once
    // more after being stopped.
    EXPECT_FALSE(other.Start(Site().Port()));
    ASSERT_TRUE(other.Start(0));
    EXPECT_NE(other.Port(), Site().Port());
    other.Stop();
    EXPECT_TRUE(other.Start(0));
}

// The today site: the shell of one line, the JSON pages chained by "next", the redirect, the
// login cookie, and the pictures on the second host only for the site's own Referer.
TEST_F(DemoSiteTest, TheTodaySiteServesItsShellItsApiAndItsPicturesAsDescribed) {
    httplib::Client client = Client();
    const auto shell = client.Get("/today/wanderer/");
    ASSERT_TRUE(shell);
    EXPECT_EQ(shell->status, 200);
    EXPECT_EQ(shell->body.find('\n'), std::string::npos);
    EXPECT_NE(shell->body.find("window.__STATE__ = {\"account\":\"wanderer\""), std::string::npos);

    // The API's pages, followed by their "next" addresses, list every album once.
    std::string next = "/today/api/wanderer/albums";
    std::string all;
    int pages = 0;
    // The limit of ten ends the loop if a "next" address should ever lead back to an earlier page;
    // the expected count of two is checked afterwards.
    while (!next.empty() && pages < 10) {
        const auto page = client.Get(next);
        ASSERT_TRUE(page);
        ASSERT_EQ(page->status, 200) << next;
        all += page->body;
        ++pages;
        // The searched text is 8 characters long, so the address starts at + 8 and runs to the
        // next quote: for "next":"/p2" at position 0 the quote is at 11 and the length 11 - 0 - 8
        // = 3. A page without this text is the last.
        const std::size_t at = page->body.find("\"next\":\"");
        next = at == std::string::npos
                   ? std::string()
                   : page->body.substr(at + 8, page->body.find('"', at + 8) - at - 8);
    }
    EXPECT_EQ(pages, 2);
    for (const TodayAlbum& album : TodayAlbums())
        EXPECT_NE(all.find("\"id\":\"" + album.slug + "\""), std::string::npos) << album.slug;
    EXPECT_NE(all.find("\\u53f0\\u5317"), std::string::npos);

    const auto moved = client.Get("/today/wanderer/album/taipei.night");
    ASSERT_TRUE(moved);
    // The client does not follow redirects unless told to, so the 302 and its target can be seen
    // here.
    EXPECT_EQ(moved->status, 302);
    EXPECT_EQ(moved->get_header_value("Location"), "/today/wanderer/a/taipei.night/");
    const auto locked = client.Get("/today/wanderer/a/taipei.night/");
    ASSERT_TRUE(locked);
    EXPECT_EQ(locked->status, 401);
    // The login cookie is placed second, so the site has to find it among others in the header.
    const httplib::Headers login = {
        {"Cookie", std::string("other=1; ") + kTodayLoginCookie + "=" + kTodayLoginValue}};
    const auto page1 = client.Get("/today/wanderer/a/taipei.night/", login);
    const auto page3 = client.Get("/today/wanderer/a/taipei.night/?page=3", login);
    ASSERT_TRUE(page1 && page3);
    EXPECT_EQ(page1->status, 200);
    // The link to the next page is what chains the album: page 1 points to page 2, and its absence
    // on page 3 marks the end.
    EXPECT_NE(page1->body.find("<a class=\"next\" href=\"?page=2\">"), std::string::npos);
    EXPECT_EQ(page3->body.find("class=\"next\""), std::string::npos);
    // Inside the page the ampersand of the address is escaped; the picture requests below use the
    // plain one.
    EXPECT_NE(
        page1->body.find(Site().PictureHostUrl() + "/today/img/taipei.night/1.png?v=1&amp;s=1"),
        std::string::npos);
    // The cookies file shipped beside the demo is the site's own.
    EXPECT_EQ(ReadFileBytes(std::filesystem::path(TARVO_SOURCE_DIR) / "demo-cookies.txt"),
              std::optional<std::string>(TodayCookiesFile()));

    const std::string host = Site().PictureHostUrl();
    // The pictures are on a second host, so they need a client of their own.
    httplib::Client pictures(host);
    const httplib::Headers referer = {{"Referer", Site().BaseUrl() + "/today/wanderer/a/x/"}};
    // Two pictures are enough to meet both formats, WebP at index 0 and PNG at index 1. The name's
    // extension comes from the same index.
    for (int k : {0, 1}) {
        const std::string path = "/today/img/taipei.night/" + std::to_string(k) +
                                 TodayPictureExtension(k) + "?v=1&s=" + std::to_string(k);
        // The same path is asked for twice, first without a Referer, so the refusal can only come
        // from the missing header.
        const auto refused = pictures.Get(path);
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->status, 403);
        const auto picture = pictures.Get(path, referer);
        ASSERT_TRUE(picture);
        EXPECT_EQ(picture->status, 200);
        EXPECT_EQ(picture->body, TodayPictureBytes("taipei.night", k));
        EXPECT_EQ(SniffPictureFormat(picture->body),
                  k == 0 ? tarvo::PictureFormat::Webp : tarvo::PictureFormat::Png);
        EXPECT_TRUE(PictureComplete(picture->body));
        EXPECT_LT(TodayPictureBytes("taipei.night", k, true).size(), picture->body.size());
    }
}

}  // namespace
}  // namespace tarvo::demo
