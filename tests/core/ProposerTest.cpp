// Proposing a key's pattern, markers or address template from one selected example: on the demo
// site's own pages (classic HTML in Big5, the JSON lines of today's API, srcset pictures) the
// proposals take what the shipped demo sections take; small built pages show the verdicts (too
// much, too few) and the selections that are refused.

#include "sitecheck/Proposer.h"
#include "sitecheck/SectionCheck.h"
#include "sitecheck/SectionEdit.h"

#include "base/TextDecoding.h"
#include "download/Extraction.h"
#include "plugin/Pattern.h"
#include "support/TempDir.h"
#include "tools/demo-site/DemoSite.h"
#include "tools/demo-site/TodaySite.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace tarvo {
namespace {

namespace fs = std::filesystem;
using demo::DemoSite;

// A page as the section check window holds it: its lines as the patterns see them and the report.
struct CheckedPage {
    SectionReport report;
    std::vector<std::string> lines;
};

// Where a text stands in the lines (its n-th occurrence, from 0): the selection of it.
ProposalSelection Select(const std::vector<std::string>& lines, const std::string& text,
                         int nth = 0) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
        for (std::size_t at = lines[i].find(text); at != std::string::npos;
             at = lines[i].find(text, at + 1)) {
            if (nth-- == 0)
                return {i + 1, at, at + text.size()};
        }
    }
    ADD_FAILURE() << "not on the page: " << text;
    return {};
}

std::vector<std::string> Values(const Proposal& p) {
    std::vector<std::string> values;
    for (const ProposalTake& take : p.takes)
        values.push_back(take.value);
    return values;
}

// Every take is written at its place in its line (the page pane marks them there).
void ExpectTakesInPlace(const Proposal& p, const std::vector<std::string>& lines) {
    for (const ProposalTake& take : p.takes) {
        ASSERT_GE(take.line, 1u);
        ASSERT_LE(take.line, lines.size());
        if (take.length > 0) {
            EXPECT_EQ(lines[take.line - 1].substr(take.begin, take.length), take.value);
        }
    }
}

class ProposerDemo : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        site_ = new DemoSite();
        ASSERT_TRUE(site_->Start(0));
        dir_ = new test::TempDir();
        test::WriteFileBytes(
            dir_->path() / "plugin.ini",
            demo::DemoPluginIni(fs::path(TARVO_SOURCE_DIR) / "plugin.ini", site_->BaseUrl()));
        test::WriteFileBytes(dir_->path() / "demo-cookies.txt", demo::TodayCookiesFile());
    }
    static void TearDownTestSuite() {
        site_->Stop();
        delete site_;
        delete dir_;
    }

    static std::string Get(const std::string& path) {
        httplib::Client client("127.0.0.1", site_->Port());
        httplib::Headers headers = {
            {"Cookie", std::string(demo::kTodayLoginCookie) + "=" + demo::kTodayLoginValue}};
        const auto res = client.Get(path, headers);
        EXPECT_TRUE(res && res->status == 200) << path;
        return res ? res->body : std::string();
    }

    // The page at the path, checked with the section for the account and album.
    static CheckedPage Checked(const std::string& section, const std::string& account,
                               const std::string& album, const std::string& path) {
        SectionCheckInput input;
        input.pluginIni = dir_->path() / "plugin.ini";
        input.section = section;
        input.account = account;
        input.album = album;
        input.pageBytes = Get(path);
        input.pageSource = site_->BaseUrl() + path;
        input.pageFetched = true;
        CheckedPage page;
        page.report = CheckSection(input);
        page.lines = PatternLinesOfPage(page.report, input.pageBytes);
        return page;
    }

    // The best proposal for the key from the selected text; the example is among its takes.
    static Proposal Best(const CheckedPage& page, const std::string& key, const std::string& text,
                         int nth = 0) {
        const ProposalSelection sel = Select(page.lines, text, nth);
        const ProposalResult result =
            ProposeKey(page.lines, sel, key, ProposalContextOf(page.report, key));
        EXPECT_TRUE(result.refusal.empty()) << Big5ToUtf8(result.refusal);
        if (result.proposals.empty())
            return {};
        const Proposal& best = result.proposals.front();
        EXPECT_TRUE(std::any_of(best.takes.begin(), best.takes.end(),
                                [&](const ProposalTake& t) {
                                    return t.line == sel.line && t.begin == sel.begin &&
                                           t.length == text.size();
                                }) ||
                    ProposalKindOf(key) != ProposalKind::Pattern);
        if (ProposalKindOf(key) != ProposalKind::Address)
            ExpectTakesInPlace(best, page.lines);
        EXPECT_FALSE(best.reason.empty());
        return best;
    }

    static inline DemoSite* site_ = nullptr;
    static inline test::TempDir* dir_ = nullptr;
};

// The classic Big5 pages: on a list page and an album page every list, album and picture key
// proposed from one example takes what the shipped DemoBig5 section takes there, and the
// proposed pattern read by the readers gives those values again.
TEST_F(ProposerDemo, ClassicPagesGiveTheDemoSectionsTakes) {
    const CheckedPage list = Checked("DemoBig5", "demo", "", "/big5/demo/");
    const std::vector<demo::DemoAlbum> albums = DemoSite::Albums("demo", 1);
    std::vector<std::string> numbers, titles, counts;
    for (const demo::DemoAlbum& a : albums) {
        numbers.push_back(a.number);
        titles.push_back(Big5(a.titleOnPageUtf8));
        counts.push_back(std::to_string(a.pictures));
    }
    const CheckedPage album = Checked("DemoBig5", "demo", "5101", "/big5/demo/album/5101/");
    std::vector<std::string> pictureTitles;
    std::vector<std::string> addresses;
    for (const demo::DemoPicture& p : DemoSite::Pictures("demo", "5101")) {
        if (p.page == 1) {
            pictureTitles.push_back(Big5(p.titleOnPageUtf8));
            addresses.push_back(site_->BaseUrl() + p.path);
        }
    }
    const demo::DemoAlbum a5101 = DemoSite::Album("demo", "5101");

    struct Case {
        const char* key;
        const CheckedPage* page;
        std::string before;  // the text right before the example, to find it by
        std::string example;
        std::vector<std::string> takes;
        ProposalVerdict verdict;
    };
    const Case cases[] = {
        {"re_book", &list, "", numbers[0], numbers, ProposalVerdict::AlsoOthers},
        {"re_title", &list, "", titles[1], titles, ProposalVerdict::AlsoOthers},
        {"re_pics", &list, "<span class=\"count\">", counts[0], counts,
         ProposalVerdict::AlsoOthers},
        {"re_page", &list, "<b id=\"pagecount\">", "3", {"3"}, ProposalVerdict::Exact},
        {"re_title_sub",
         &album,
         "",
         Big5(a5101.titleOnPageUtf8),
         {Big5(a5101.titleOnPageUtf8)},
         ProposalVerdict::Exact},
        {"re_page_sub", &album, "subpages\">", "2", {"2"}, ProposalVerdict::Exact},
        {"re_imgDl_title", &album, "", pictureTitles[0], pictureTitles,
         ProposalVerdict::AlsoOthers},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        ProposalSelection sel = Select(c.page->lines, c.before + c.example);
        sel.begin += c.before.size();
        const ProposalResult result =
            ProposeKey(c.page->lines, sel, c.key, ProposalContextOf(c.page->report, c.key));
        ASSERT_FALSE(result.proposals.empty()) << Big5ToUtf8(result.refusal);
        const Proposal& best = result.proposals.front();
        ASSERT_EQ(best.values.size(), 1u);
        EXPECT_EQ(best.values[0].key, c.key);
        EXPECT_EQ(Values(best), c.takes) << best.values[0].value;
        EXPECT_EQ(best.verdict, c.verdict) << Big5ToUtf8(best.reason);
        EXPECT_EQ(best.others, c.takes.size() - 1);
        EXPECT_FALSE(best.reason.empty());
        ExpectTakesInPlace(best, c.page->lines);

        // The pattern as the readers apply it, every match of every line, takes the same values.
        const Pattern pattern(best.values[0].value);
        std::vector<std::string> read;
        for (const std::string& line : c.page->lines) {
            for (const std::string& v : pattern.AllGroup1(line))
                read.push_back(v);
        }
        EXPECT_EQ(read, c.takes) << best.values[0].value;
    }

    // The picture markers: both values, taking every picture address of the page in order, as
    // the download walk's extraction does with them.
    const ProposalSelection first = Select(album.lines, addresses[0]);
    const ProposalResult markers =
        ProposeKey(album.lines, first, "Left_str_imgDl", ProposalContextOf(album.report, ""));
    ASSERT_FALSE(markers.proposals.empty()) << Big5ToUtf8(markers.refusal);
    const Proposal& best = markers.proposals.front();
    ASSERT_EQ(best.values.size(), 2u);
    EXPECT_EQ(best.values[0].key, "Left_str_imgDl");
    EXPECT_EQ(best.values[1].key, "Right_str_imgDl");
    EXPECT_EQ(Values(best), addresses) << best.values[0].value << " | " << best.values[1].value;
    EXPECT_EQ(best.verdict, ProposalVerdict::AlsoOthers);
    ExpectTakesInPlace(best, album.lines);
    plugin p;
    p.Left_str_imgDl = best.values[0].value;
    p.Right_str_imgDl = best.values[1].value;
    p.Line_str_imgDl_delete_while = "true";
    p.re_imgDl_title = kNullPattern;
    const PageExtractor extractor(p, false);
    PageFinds finds;
    for (const std::string& line : album.lines)
        extractor.Line(line, finds);
    EXPECT_EQ(finds.addresses, addresses);
    // Right_str_imgDl chosen stands for the same pair.
    EXPECT_EQ(ProposalKindOf("Right_str_imgDl"), ProposalKind::Markers);
}

// Address templates: the account, album and page numbers of a selected link become their
// placeholders, a relative link is taken against the page's address, and the template takes the
// page's other links of its shape.
TEST_F(ProposerDemo, AddressTemplatesPutThePlaceholdersWhereTheNumbersStand) {
    const CheckedPage list = Checked("DemoBig5", "demo", "5101", "/big5/demo/");
    const std::string base = site_->BaseUrl();

    const Proposal next = Best(list, "Url_strPage", "/big5/demo/?page=2");
    EXPECT_EQ(next.values[0].value, base + "/big5/%id%/?page=%page%");
    EXPECT_EQ(Values(next), std::vector<std::string>{base + "/big5/demo/?page=2"});

    const Proposal sub = Best(list, "Url_sub", "/big5/demo/album/5101/");
    EXPECT_EQ(sub.values[0].value, base + "/big5/%id%/album/%book%/");
    EXPECT_EQ(sub.verdict, ProposalVerdict::AlsoOthers);
    std::vector<std::string> links;
    for (const demo::DemoAlbum& a : DemoSite::Albums("demo", 1))
        links.push_back(base + "/big5/demo/album/" + a.number + "/");
    EXPECT_EQ(Values(sub), links);

    // Read for no album, the album's place in the link is guessed.
    const CheckedPage noAlbum = Checked("DemoBig5", "demo", "", "/big5/demo/");
    EXPECT_EQ(Best(noAlbum, "Url_sub", "/big5/demo/album/5102/").values[0].value,
              base + "/big5/%id%/album/%book%/");

    // A picture page's address: its page number is "@page@".
    const CheckedPage album = Checked("DemoBig5", "demo", "5302", "/big5/demo/album/5302/");
    const Proposal pages = Best(album, "Url_imgDl_page_N", "/big5/demo/album/5302/?p=2");
    EXPECT_EQ(pages.values[0].value, base + "/big5/%id%/album/%book%/?p=@page@");

    // A saved page has no address of its own: a relative link is refused when the section names
    // no site either.
    ProposalContext none;
    const ProposalResult refused =
        ProposeKey(list.lines, Select(list.lines, "/big5/demo/?page=2"), "Url_strPage", none);
    EXPECT_TRUE(refused.proposals.empty());
    EXPECT_FALSE(refused.refusal.empty());
}

// Pictures standing several to a line: a section that takes only a line's first address gets the
// markers with Line_str_imgDl_delete_while "true" once the example's line holds more addresses
// between them, whichever of them was selected; a line of one address leaves the option alone.
TEST(Proposer, MarkersOfALineOfSeveralPicturesTakeEachOfThem) {
    const std::vector<std::string> lines = {
        "<div><img src=\"http://p.example/1.jpg\" class=\"photo\" /> <img "
        "src=\"http://p.example/2.jpg\" class=\"photo\" /></div>",
        "<div><img src=\"http://p.example/3.jpg\" class=\"photo\" /></div>"};
    const std::vector<std::string> all = {"http://p.example/1.jpg", "http://p.example/2.jpg",
                                          "http://p.example/3.jpg"};
    struct Case {
        const char* example;
        const char* deleteWhile;  // the section's own value
        bool proposed;            // the proposal sets it to "true"
    };
    const Case cases[] = {
        {"http://p.example/1.jpg", "", true},
        {"http://p.example/2.jpg", "", true},
        {"http://p.example/1.jpg", "true", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.example) + " with \"" + c.deleteWhile + "\"");
        ProposalContext context;
        context.section.Line_str_imgDl_delete_while = c.deleteWhile;
        const ProposalResult result =
            ProposeKey(lines, Select(lines, c.example), "Left_str_imgDl", context);
        ASSERT_FALSE(result.proposals.empty()) << Big5ToUtf8(result.refusal);
        const Proposal& best = result.proposals.front();
        EXPECT_EQ(Values(best), all);
        std::vector<std::string> keys;
        for (const ProposedValue& v : best.values)
            keys.push_back(v.key);
        std::vector<std::string> expected = {"Left_str_imgDl", "Right_str_imgDl"};
        if (c.proposed)
            expected.push_back("Line_str_imgDl_delete_while");
        EXPECT_EQ(keys, expected);
        if (c.proposed) {
            EXPECT_EQ(best.values.back().value, "true");
        }
    }
    // The last line alone: one address, nothing more to take.
    const std::vector<std::string> one = {lines[1]};
    const ProposalResult single =
        ProposeKey(one, Select(one, "http://p.example/3.jpg"), "Left_str_imgDl", ProposalContext());
    ASSERT_FALSE(single.proposals.empty());
    EXPECT_EQ(single.proposals.front().values.size(), 2u);
}

// Picture page 1 from the "previous" link of picture page 2: the album's page, which is also the
// Referer of the picture requests when the section names none.
TEST_F(ProposerDemo, TheFirstPicturePageIsTheAlbumsPageAndItsReferer) {
    const std::string base = site_->BaseUrl();
    const CheckedPage second = Checked("DemoBig5", "demo", "5302", "/big5/demo/album/5302/?p=2");
    ProposalContext context = ProposalContextOf(second.report, "Url_imgDl_page_0");
    const std::string album = base + "/big5/%id%/album/%book%/";
    for (const char* referer : {"", "http://elsewhere.example/"}) {
        SCOPED_TRACE(referer);
        context.section.Referer_imgDl = referer;
        const std::string link = "/big5/demo/album/5302/";
        ProposalSelection sel = Select(second.lines, link + "\">previous");
        sel.end = sel.begin + link.size();
        const ProposalResult result = ProposeKey(second.lines, sel, "Url_imgDl_page_0", context);
        ASSERT_FALSE(result.proposals.empty()) << Big5ToUtf8(result.refusal);
        const Proposal& best = result.proposals.front();
        ASSERT_FALSE(best.values.empty());
        EXPECT_EQ(best.values[0].key, "Url_imgDl_page_0");
        EXPECT_EQ(best.values[0].value, album);
        if (*referer == '\0') {
            ASSERT_EQ(best.values.size(), 2u);
            EXPECT_EQ(best.values[1].key, "Referer_imgDl");
            EXPECT_EQ(best.values[1].value, album);
        } else {
            EXPECT_EQ(best.values.size(), 1u);
        }
    }
}

// Today's sites: JSON lines ("path=value") and srcset pictures.
TEST_F(ProposerDemo, JsonLinesAndSrcsetPicturesOfTodaysSite) {
    const std::string account = demo::kTodayAccount;
    const CheckedPage api = Checked("DemoToday", account, "", "/today/api/" + account + "/albums");
    const std::vector<demo::TodayAlbum>& albums = demo::TodayAlbums();
    std::vector<std::string> slugs, pictures;
    for (int i = 0; i < demo::kTodayAlbumsPerPage; ++i) {
        slugs.push_back(albums[std::size_t(i)].slug);
        pictures.push_back(std::to_string(albums[std::size_t(i)].pictures));
    }
    // The JSON lines' row numbers differ from row to row: the pattern takes every row.
    const Proposal book = Best(api, "re_book", slugs[0]);
    EXPECT_EQ(Values(book), slugs) << book.values[0].value;
    ProposalSelection countSel = Select(api.lines, "photos=" + pictures[1]);
    countSel.begin += 7;
    const ProposalResult counts =
        ProposeKey(api.lines, countSel, "re_pics", ProposalContextOf(api.report, "re_pics"));
    ASSERT_FALSE(counts.proposals.empty());
    EXPECT_EQ(Values(counts.proposals.front()), pictures)
        << counts.proposals.front().values[0].value;

    // A picture page: the text between the markers is a srcset of which the widest candidate is
    // taken, its entities decoded; the markers stand around the whole srcset.
    const std::string slug = albums[0].slug;
    const CheckedPage page =
        Checked("DemoToday", account, slug, "/today/" + account + "/a/" + slug + "/");
    std::vector<std::string> widest;
    std::string firstRaw;
    for (const std::string& line : page.lines) {
        const std::size_t at = line.find("data-srcset=\"");
        if (at == std::string::npos)
            continue;
        const std::size_t from = at + 13;
        const std::string srcset = line.substr(from, line.find('"', from) - from);
        widest.push_back(DecodeHtmlEntities(WidestCandidate(srcset)));
        if (firstRaw.empty())
            firstRaw = WidestCandidate(srcset);
    }
    ASSERT_EQ(widest.size(), std::size_t(demo::kTodayPicturesPerPage));
    const ProposalResult markers = ProposeKey(page.lines, Select(page.lines, firstRaw),
                                              "Left_str_imgDl", ProposalContextOf(page.report, ""));
    ASSERT_FALSE(markers.proposals.empty()) << Big5ToUtf8(markers.refusal);
    const Proposal& best = markers.proposals.front();
    EXPECT_EQ(Values(best), widest);
    EXPECT_EQ(best.values[0].value.substr(best.values[0].value.size() - 13), "data-srcset=\"");
    EXPECT_EQ(best.values[1].value.front(), '"');

    // The next-page link of a picture page: one a page.
    const CheckedPage paged =
        Checked("DemoToday", account, slug, "/today/" + account + "/a/" + slug + "/");
    const Proposal next = Best(paged, "re_imgDl_page_next", "?page=2");
    EXPECT_EQ(Values(next), std::vector<std::string>{"?page=2"});
    EXPECT_EQ(next.verdict, ProposalVerdict::Exact);
}

// ---- built pages ------------------------------------------------------------------------------

ProposalResult ProposeOn(const std::vector<std::string>& lines, const std::string& key,
                         const std::string& text, std::size_t rows = 0, int nth = 0) {
    ProposalContext context;
    context.rows = rows;
    return ProposeKey(lines, Select(lines, text, nth), key, context);
}

// When the nearest context takes too much (values across tags) or too few rows, the proposals
// below the best say so, and the best is the one that fits the rows.
TEST(Proposer, AlternativesSayWhenTheyTakeTooMuchOrTooFew) {
    // A title with a tag in it: "(.+?)</span>" takes it whole, across the tag.
    const std::vector<std::string> titled = {"<li><span>Sea</span></li>",
                                             "<li><span>Hill <i>and</i> dale</span></li>"};
    const ProposalResult titles = ProposeOn(titled, "re_title", "Sea");
    ASSERT_GE(titles.proposals.size(), 2u);
    EXPECT_NE(titles.proposals.front().verdict, ProposalVerdict::TooMuch);
    const auto tooMuch =
        std::find_if(titles.proposals.begin(), titles.proposals.end(),
                     [](const Proposal& p) { return p.verdict == ProposalVerdict::TooMuch; });
    ASSERT_NE(tooMuch, titles.proposals.end());
    EXPECT_NE(tooMuch->reason.find(Big5("第 2 行")), std::string::npos)
        << Big5ToUtf8(tooMuch->reason);
    EXPECT_EQ(VerdictText(*tooMuch), Big5("取得太多"));

    // Three rows, the first marked apart: its own class name takes one row only (too few); the
    // best takes all three, as the other list keys do.
    const std::vector<std::string> rows = {"<span class=\"title first\">A</span>",
                                           "<span class=\"title\">B</span>",
                                           "<span class=\"title\">C</span>"};
    const ProposalResult three = ProposeOn(rows, "re_title", "A", 3);
    ASSERT_FALSE(three.proposals.empty());
    EXPECT_EQ(Values(three.proposals.front()), (std::vector<std::string>{"A", "B", "C"}))
        << three.proposals.front().values[0].value;
    EXPECT_TRUE(std::any_of(three.proposals.begin(), three.proposals.end(), [](const Proposal& p) {
        return p.verdict == ProposalVerdict::TooFew && p.takes.size() == 1;
    }));

    // A key of one value a page prefers the pattern that takes one line only.
    const std::vector<std::string> counts = {"<b>7</b> albums", "<b id=\"pages\">4</b> pages"};
    const ProposalResult pages = ProposeOn(counts, "re_page", "4");
    ASSERT_FALSE(pages.proposals.empty());
    EXPECT_EQ(Values(pages.proposals.front()), std::vector<std::string>{"4"});
    EXPECT_EQ(pages.proposals.front().verdict, ProposalVerdict::Exact);
    EXPECT_EQ(VerdictText(pages.proposals.front()), Big5("只取到範例"));
}

// Big5 text in the context is matched byte for byte: a character whose second byte is "\\" or "|"
// stays whole in the pattern, its second byte escaped.
TEST(Proposer, ChineseContextIsWrittenSoThatItMatchesItself) {
    const std::string label = Big5("許功蓋");  // each second byte is 0x5C
    ASSERT_EQ(label[1], '\\');
    const std::vector<std::string> lines = {"<td>" + label + " 7</td>", "<td>other 8</td>"};
    const ProposalResult result = ProposeOn(lines, "re_page", "7");
    ASSERT_FALSE(result.proposals.empty()) << Big5ToUtf8(result.refusal);
    const Proposal& best = result.proposals.front();
    EXPECT_EQ(Values(best), std::vector<std::string>{"7"});
    EXPECT_NE(best.values[0].value.find(label.substr(0, 1) + "\\\\"), std::string::npos)
        << best.values[0].value;
    EXPECT_EQ(Pattern(best.values[0].value).AllGroup1(lines[0]), std::vector<std::string>{"7"});
}

// The account and the album go where they stand whole, also when the album's number is part of
// the account's name too; every query field stays.
TEST(Proposer, AddressTemplatesTakeTheAccountAndTheAlbumWhereTheyStandWhole) {
    struct Case {
        const char* account;
        const char* album;
        std::string link;
        std::string key;
        std::string expected;
    };
    const Case cases[] = {
        {"photo2023", "2023", "http://h.example/photo2023/album/2023/", "Url_sub",
         "http://h.example/%id%/album/%book%/"},
        {"u5", "5", "http://h.example/u5/5.html?lang=tw", "Url_sub",
         "http://h.example/%id%/%book%.html?lang=tw"},
        {"ann7", "7", "http://h.example/show.php?u=ann7&book=7&sort=new", "Url_sub",
         "http://h.example/show.php?u=%id%&book=%book%&sort=new"},
        {"v2", "", "http://h.example/v2/list?page=2&size=20", "Url_strPage",
         "http://h.example/%id%/list?page=%page%&size=20"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        const std::vector<std::string> lines = {"<a href=\"" + c.link + "\">x</a>"};
        ProposalContext context;
        context.pageAddress = "http://h.example/";
        context.account = c.account;
        context.album = c.album;
        const ProposalResult result = ProposeKey(lines, Select(lines, c.link), c.key, context);
        ASSERT_FALSE(result.proposals.empty()) << Big5ToUtf8(result.refusal);
        EXPECT_EQ(result.proposals.front().values[0].value, c.expected);
    }
}

// What cannot be proposed is refused with a reason, and nothing is proposed.
TEST(Proposer, SelectionsThatCannotBeProposedAreRefused) {
    const std::string chinese = Big5("標題");
    const std::vector<std::string> lines = {
        "<b id=\"count\">12</b>", "<span class=\"t\">" + chinese + "</span>", "<i>   </i>"};
    struct Case {
        const char* what;
        std::string key;
        ProposalSelection sel;
    };
    const std::size_t title = lines[1].find(chinese);
    const Case cases[] = {
        {"past the line's end (across a line bound)", "re_pics", {1, 14, lines[0].size() + 3}},
        {"a line not on the page", "re_pics", {9, 0, 1}},
        {"nothing selected", "re_pics", {1, 14, 14}},
        {"half of a Chinese character", "re_title", {2, title + 1, title + 4}},
        {"blanks only", "re_title", {3, 3, 6}},
        {"a number key on text", "re_page", {2, title, title + chinese.size()}},
        {"a key that takes no example", "Encode", {1, 14, 16}},
        {"a relative address and no page address", "Url_sub", {1, 3, 5}},
        {"a srcset marker outside quotes", "Left_str_imgDl", {1, 14, 16}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProposalContext context;
        if (c.key == "Left_str_imgDl")
            context.section.extras.Image_srcset = "widest";
        const ProposalResult result = ProposeKey(lines, c.sel, c.key, context);
        EXPECT_TRUE(result.proposals.empty());
        EXPECT_FALSE(result.refusal.empty());
    }
}

}  // namespace
}  // namespace tarvo
