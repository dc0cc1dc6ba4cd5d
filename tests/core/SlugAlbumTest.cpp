// Album identifiers that are slugs ("hokkaido-2024"): pasted addresses, the section of an
// address, the job set-up, and the history, album list cache and queue file keeping them whole.

#include <gtest/gtest.h>

#include <map>

#include "app/History.h"
#include "download/JobSetUp.h"
#include "plugin/Placeholders.h"
#include "plugin/Plugin.h"
#include "plugin/ProfileFile.h"
#include "plugin/SectionAddress.h"
#include "queue/QueueFile.h"
#include "support/LocalSection.h"
#include "support/TempDir.h"
#include "web/AlbumList.h"
#include "web/AlbumListCache.h"
#include "web/AlbumListReader.h"

using namespace tarvo;

// Follows album identifiers with hyphens and dots through the address patterns, the section
// search, the job set-up and the stores, and checks that each keeps them whole. The address tests
// work on text alone. The set-up test runs SetUpJob with a recording port and a start callback
// that only notes the job, and the last test writes the history, the list cache and the queue and
// reads each back. Word identifiers stand beside the slugs, since they must match without the
// section's key.
TEST(SlugAlbumAddress, AlbumPartRunsToTheNextLiteralOnlyWithTheKey) {
    struct Case {
        const char* urlSub;
        const char* pasted;
        bool slug;
        bool matched;
        // Empty when nothing matched; "NULL!" when the address matched but its template has no
        // %id%, as with the dotted one.
        const char* account;
        const char* album;
    };
    const char* photos = "http://a.example/u/%id%/albums/%book%/photos";
    // With no literal after %book%, the word pattern still matches but stops at the first hyphen:
    // "a-b.c_d" gives "a". In the photos template the same stop is no match at all, because
    // "/photos" must follow.
    const char* atEnd = "http://a.example/%id%/album/%book%";
    // The literal after the album begins with a dot, which a slug may hold too: "x.y.html" must
    // give "x.y" and leave ".html" to the template. A word takes only "x" and then meets ".y", so
    // it fails.
    const char* dotted = "http://a.example/p/%book%.html";
    const Case cases[] = {
        {photos, "http://a.example/u/kai/albums/hokkaido-2024/photos", true, true, "kai",
         "hokkaido-2024"},
        {photos, "http://a.example/u/kai/albums/hokkaido-2024/photos", false, false, "", ""},
        {photos, "http://a.example/u/kai/albums/hokkaido_2024/photos", false, true, "kai",
         "hokkaido_2024"},
        {photos, "http://a.example/u/kai/albums/a.b-c/photos?x=1", true, true, "kai", "a.b-c"},
        {atEnd, "http://a.example/kai/album/a-b.c_d?ref=x", true, true, "kai", "a-b.c_d"},
        {atEnd, "http://a.example/kai/album/a-b.c_d?ref=x", false, true, "kai", "a"},
        {atEnd, "http://a.example/kai/album/42", true, true, "kai", "42"},
        {dotted, "http://a.example/p/x.y.html", true, true, "NULL!", "x.y"},
        {dotted, "http://a.example/p/x.y.html", false, false, "", ""},
        {dotted, "http://a.example/p/x.html", false, true, "NULL!", "x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pasted) + (c.slug ? " slug" : ""));
        const ParsedAlbumAddress parsed = ParseAlbumAddressText(c.urlSub, c.pasted, c.slug);
        EXPECT_EQ(parsed.matched, c.matched);
        EXPECT_EQ(parsed.account, c.account);
        EXPECT_EQ(parsed.album, c.album);
    }
    // The section's form takes the key from the section.
    plugin section;
    section.Url_sub = photos;
    const std::string pasted = "http://a.example/u/kai/albums/hokkaido-2024/photos";
    EXPECT_FALSE(ParseAlbumAddressText(section, pasted).matched);
    section.extras.Album_id = "slug";
    EXPECT_EQ(ParseAlbumAddressText(section, pasted).album, "hokkaido-2024");
    section.extras.Album_id = "Slug";  // the word is compared as written
    EXPECT_FALSE(ParseAlbumAddressText(section, pasted).matched);
    // Without the key the pattern is exactly the old one.
    EXPECT_EQ(AlbumAddressPattern(photos), "http://a\\.example/u/(.+)/albums/(\\w+)/photos");
}

// Both sections have the same template and differ only in Album_id. "hk-2024" fails in the active
// words section, where a word ends at "hk" and "/" must follow, so the search goes on to slugs.
// "hk_2024" fits both patterns, and the active section wins.
TEST(SlugAlbumAddress, SectionOfAPicturePageAddress) {
    const std::string ini =
        "[MAIN]\r\nTYPE=words\r\n"
        "[words]\r\nUrl_imgDl_page_0=http://s.example/g/%book%/\r\n"
        "[slugs]\r\nUrl_imgDl_page_0=http://s.example/g/%book%/\r\nAlbum_id=slug\r\n";
    const ProfileFile profile = ProfileFile::Parse(ini);
    const auto found =
        FindAddressSection(profile, {"words", "slugs"}, "http://s.example/g/hk-2024/", "words");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->section, "slugs");
    EXPECT_EQ(found->album, "hk-2024");
    // A word album is the words section's (the active one) as before.
    const auto word =
        FindAddressSection(profile, {"words", "slugs"}, "http://s.example/g/hk_2024/", "words");
    ASSERT_TRUE(word);
    EXPECT_EQ(word->section, "words");
    EXPECT_EQ(word->album, "hk_2024");

    std::vector<std::string> groups;
    EXPECT_EQ(AddressTemplatePattern("http://s.example/g/%book%/p@page@", groups),
              "^http://s\\.example/g/(\\w+)/p[0-9]+");
    EXPECT_EQ(AddressTemplatePattern("http://s.example/g/%book%/p@page@", groups, true),
              "^http://s\\.example/g/([A-Za-z0-9_.-]+?)/p[0-9]+");
    // At the end of the template the slug part is greedy. A lazy one with nothing after it would
    // stop at one character, so "hk-2024" would come out as "h".
    EXPECT_EQ(AddressTemplatePattern("http://s.example/g/%book%", groups, true),
              "^http://s\\.example/g/([A-Za-z0-9_.-]+)");
}

namespace {

class RecordingPort : public JobSetUpPort {
  public:
    void Log(const std::string&) override {}
    void Notice(const std::string& text) override { notices.push_back(text); }
    void ShowAlbum(const std::string&, const std::string&) override {}
    void AddressRead(const std::string&, bool) override {}
    // Answers five pages for whatever album is asked, so no album page is fetched, and keeps the
    // pair it was asked for: a slug cut at the hyphen would show here as "kai/hokkaido".
    AlbumInfo ReadAlbumInfo(const std::string& account, const std::string& album,
                            const std::string&, bool) override {
        reads.push_back(account + "/" + album);
        return AlbumInfo{5, "Title", {}};
    }
    void ChooseSaveFolder() override {}
    std::vector<std::string> notices, reads;
};

}  // namespace

// A pasted slug address starts a job on the slug; picture pages followed by next addresses make
// a job of one page (one thread), whatever page count the album page gave.
TEST(SlugAlbumSetUp, SlugAlbumAndFollowedPagesGiveOneThread) {
    for (const bool follow : {false, true}) {
        SCOPED_TRACE(follow);
        test::TempDir dir;
        std::map<std::string, std::string> keys = {
            {"Url_sub", "http://a.example/u/%id%/albums/%book%/photos"}, {"Album_id", "slug"}};
        if (follow)
            keys["re_imgDl_page_next"] = "next=\"(.+?)\"";
        TPlugin registry(test::WriteSection(dir.path(), "site", keys));
        registry.LoadSection("ini");
        bool running = false;
        BatchQueue queue;
        int counter = 0;
        DownloadJob job;
        const std::filesystem::path start = dir.path();
        // Album number and page count of each job started.
        std::vector<std::pair<std::string, int>> started;
        const JobSetUpContext context{running,
                                      [] { return false; },
                                      queue,
                                      counter,
                                      registry,
                                      [] { return JobSaveSettings{}; },
                                      job,
                                      start,
                                      [&](DownloadJob& j) {
                                          // The values are copied when the job starts, so nothing
                                          // done to the job later can change what is compared.
                                          started.emplace_back(j.AlbumNumber, j.PageCount);
                                          return true;
                                      }};
        RecordingPort port;
        // Only the address is filled in, so the account and the album can come from nowhere else.
        EXPECT_EQ(SetUpJob(context, port,
                           {"", "", "http://a.example/u/kai/albums/hokkaido-2024/photos", ""}),
                  JobSetUpOutcome::Started);
        ASSERT_EQ(started.size(), 1u);
        EXPECT_EQ(port.reads, std::vector<std::string>{"kai/hokkaido-2024"});
        EXPECT_EQ(started[0].first, "hokkaido-2024");
        EXPECT_EQ(started[0].second, follow ? 1 : 5);
    }
}

TEST(SlugAlbumStores, HistoryCacheAndQueueKeepSlugsWhole) {
    HistoryList history;
    history.RecordDownload("kai", "7");
    history.RecordDownload("kai", "a-b.c");
    history.RecordDownload("kai", "a-b.c");
    // Built from the written lines, so the check covers the stored form. The slug recorded twice
    // stands in the line once.
    const HistoryList reread(history.Lines());
    const std::string line = reread.AlbumLine("kai");
    EXPECT_EQ(line, ",7,a-b.c,");
    EXPECT_TRUE(AlbumLineHasAlbum(line, "a-b.c"));
    // Whole entries are compared: neither the start "a-b" nor the tail "b.c" of a recorded slug
    // counts as downloaded.
    EXPECT_FALSE(AlbumLineHasAlbum(line, "a-b"));
    EXPECT_FALSE(AlbumLineHasAlbum(line, "b.c"));
    // The list read marks the rows of downloaded slugs.
    ListPageParse page;
    page.numbers = {"a-b.c", "a-b", "7"};
    const std::vector<AlbumEntry> rows = LineUpRows(page, line);
    EXPECT_EQ(rows[0].icon, 1);
    EXPECT_EQ(rows[1].icon, 0);
    EXPECT_EQ(rows[2].icon, 1);

    test::TempDir dir;
    AlbumListCache cache;
    AlbumEntry entry;
    entry.number = "hokkaido-2024.v2_b";
    entry.title = "Hokkaido";
    entry.pics = "12";
    cache.Store("kai", {entry});
    cache.Save(dir.path(), "site");
    // A second cache object, so that Find can answer only from the saved file.
    AlbumListCache loaded;
    loaded.Load(dir.path(), "site");
    const auto found = loaded.Find("kai");
    ASSERT_TRUE(found);
    ASSERT_EQ(found->size(), 1u);
    EXPECT_EQ((*found)[0].number, "hokkaido-2024.v2_b");
    EXPECT_EQ((*found)[0].title, "Hokkaido");

    SavedQueue saved;
    // The rows leave different fields empty, and these must come back empty without shifting the
    // fields after them.
    saved.running = QueueRow{"a-b.c", "kai", "t", ""};
    saved.rows = {QueueRow{"hokkaido-2024", "kai", "", "pw"}, QueueRow{"x_y.z", "kai", "", ""}};
    EXPECT_EQ(ParseQueueFile(FormatQueueFile(saved)), std::optional<SavedQueue>(saved));
}
