// The program state without windows: start-up loads and shut-down saves, settings reaching the
// download threads, the album list and batch queue as data, the list read and the job set-up.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <limits>
#include <sstream>
#include <tuple>

#include "app/AppState.h"
#include "base/FileIO.h"
#include "base/TextDecoding.h"
#include "download/JobSetUp.h"
#include "support/TempDir.h"
#include "support/TestServer.h"
#include "web/AlbumListReader.h"

using namespace tarvo;
namespace fs = std::filesystem;

namespace {

// Makes the missing parent folders and replaces an existing file. The stream is a temporary, so
// the file is closed when this returns and can be read at once.
void Write(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

// A file that cannot be opened also gives "", so a comparison with "" does not prove that the file
// exists.
std::string Read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Gives each test its own program folder, start folder and "plugin.ini" with two sections. Nothing
// is loaded until a test calls Started(), so files that start-up should find are written before
// that call.
class StateTest : public ::testing::Test {
  protected:
    // TYPE names the section that start-up makes current. Url_sub also serves the job set-up
    // tests, where an album address is taken apart by it.
    StateTest() {
        fs::create_directories(program());
        fs::create_directories(start());
        Write(program() / "plugin.ini",
              "[MAIN]\r\nTYPE=site\r\n[site]\r\nUrl=http://a.example/%id%\r\n"
              "Url_sub=http://a.example/%id%/album/%book%\r\n[other]\r\nUrl=http://b/\r\n");
    }
    fs::path program() const { return dir.path() / "program"; }
    fs::path start() const { return dir.path() / "start"; }
    // Runs the start-up steps in order on a new AppState. The section is loaded before the album
    // list cache because the cache file is named after it ("site.kx"). The reference returned is
    // good until "state" is assigned again.
    AppState& Started() {
        state = std::make_unique<AppState>(AppFolders{program(), start()});
        state->LoadRememberedLists();
        state->CreateWorkingFolders();
        state->RemoveLeftoverTemporaries();
        state->ReadSettings(dir.path() / "config");
        state->LoadCurrentSection();
        state->ListSections();
        state->BuildHistoryMenu();
        state->LoadAlbumListCache();
        return *state;
    }

    // Declared before "state", so it is destroyed after it: the folders still exist while the
    // AppState goes away.
    test::TempDir dir;
    std::unique_ptr<AppState> state;
};

}  // namespace

// ---- start-up and shut-down -------------------------------------------------------------------

TEST_F(StateTest, StartUpLoadsAndShutDownSavesEveryFile) {
    // One file for each store that start-up reads, all in place before Started(). In "history.kx"
    // a "$" line names the account and the next line holds its album numbers between commas.
    Write(start() / "urllist.kx", "http://a\r\n");
    Write(start() / "history.kx", "$abc\r\n,7,\r\n");
    Write(start() / "data" / "albumList" / "site.kx", "[abc];T,2,5;[/abc]\r\n");
    Write(program() / "Tarvo.ini", "[MAIN]\r\nFileNameFormat=3\r\nuseSaveImg=0\r\n");
    AppState& s = Started();
    EXPECT_EQ(s.CurrentSection(), "site");
    EXPECT_EQ(s.SectionNames(), (std::vector<std::string>{"site", "other"}));
    EXPECT_EQ(s.History().AlbumLine("abc"), ",7,");
    // An ASSERT, because Row(0) below needs a list with a row in it.
    ASSERT_TRUE(s.LoadCachedAlbumList("abc"));
    EXPECT_EQ(s.Albums().Row(0).number, "5");
    // The threads see the settings read at start-up.
    EXPECT_EQ(s.Live().FileNameFormat(), 3);
    EXPECT_FALSE(s.Live().UseSaveImg());
    for (const char* sub : {"albumList", "UI", "thumbCache", "favorites"})
        EXPECT_TRUE(fs::is_directory(s.DataFolder(sub))) << sub;

    // Recording "8" extends ",7," to ",7,8,", which the saved "history.kx" must show further down.
    s.History().RecordDownload("abc", "8");
    EXPECT_TRUE(s.AddAccountToHistoryMenu("abc"));
    // The address list, the proxy list and the window placement are handed in by the caller; the
    // history, the menu and the settings come from the state itself. The result holds one entry
    // for each step that failed.
    const auto errors = s.SaveAll({{"http://a", "http://b"}, {"10.0.0.1:80"}}, {10, 20, true});
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(Read(start() / "urllist.kx"), "http://a\r\nhttp://b\r\n");
    EXPECT_EQ(Read(start() / "proxylist.kx"), "10.0.0.1:80\r\n");
    EXPECT_EQ(Read(start() / "history.kx"), "$abc\r\n,7,8,\r\n");
    EXPECT_EQ(Read(start() / "data" / "UI" / "menu_history_site.kx"), "abc\r\n");
    const std::string ini = Read(program() / "Tarvo.ini");
    // Searched for single keys rather than compared whole, so other settings in the file do not
    // matter here.
    EXPECT_NE(ini.find("top=10"), std::string::npos);
    EXPECT_NE(ini.find("FileNameFormat=3"), std::string::npos);
}

TEST_F(StateTest, AFailingSaveStepDoesNotStopTheLaterOnes) {
    AppState& s = Started();
    // Made after start-up, so that it is the save that meets the folder and not the load.
    fs::create_directories(start() / "history.kx");  // a folder where the file should go
    const auto errors = s.SaveAll({{"http://a"}, {}}, {});
    // Exactly one error: the history. The address list and the settings file are looked at to show
    // that the other steps ran.
    EXPECT_EQ(errors.size(), 1u);
    EXPECT_EQ(Read(start() / "urllist.kx"), "http://a\r\n");
    EXPECT_TRUE(fs::exists(program() / "Tarvo.ini"));
}

// A leftover is a regular file named ".tarvo-", twelve lower-case hex digits and ".tmp", directly
// in one of the listed folders. All other entries must survive start-up.
TEST_F(StateTest, StartUpRemovesOnlyItsOwnLeftoverTemporaries) {
    const std::string ours = ".tarvo-0123456789ab.tmp";
    const fs::path data = start() / "data";
    // The start folder, the data folders, and one level of subfolders below "thumbCache" and
    // "favorites".
    const fs::path written[] = {
        start(),
        data / "albumList",
        data / "UI",
        data / "thumbCache",
        data / "thumbCache" / "abc",
        data / "favorites",
        data / "favorites" / "trip",
    };
    for (const auto& folder : written) {
        Write(folder / ours, "left over");
        // An empty leftover goes as well; the contents play no part.
        Write(folder / ".tarvo-fedcba987654.tmp", "");
        // A user's files that only look like ours.
        Write(folder / ".tarvo-0123456789AB.tmp", "user");
        // Each of the look-alikes misses the pattern in one point: upper-case digits, no leading
        // dot, or something after ".tmp".
        Write(folder / "tarvo-0123456789ab.tmp", "user");
        Write(folder / ".tarvo-0123456789ab.tmp.bak", "user");
    }
    // Deeper folders, folders and links of that name, and linked folders are not touched.
    const fs::path outside = dir.path() / "outside";
    // The target of both kinds of link below. If start-up followed a link, this file would be
    // gone.
    Write(outside / ours, "elsewhere");
    Write(data / "favorites" / "trip" / "deeper" / ours, "deeper");
    fs::create_directories(data / "UI" / ".tarvo-aaaaaaaaaaaa.tmp");
    // The link itself carries a matching name, so it is its type that has to save it.
    fs::create_symlink(outside / ours, start() / ".tarvo-bbbbbbbbbbbb.tmp");
    fs::create_directory_symlink(outside, data / "favorites" / "linked");
    fs::create_directory_symlink(outside, data / "thumbCache" / "linked");

    Started();
    for (const auto& folder : written) {
        EXPECT_FALSE(fs::exists(folder / ours)) << folder;
        EXPECT_FALSE(fs::exists(folder / ".tarvo-fedcba987654.tmp")) << folder;
        for (const char* user :
             {".tarvo-0123456789AB.tmp", "tarvo-0123456789ab.tmp", ".tarvo-0123456789ab.tmp.bak"})
            EXPECT_EQ(Read(folder / user), "user") << folder / user;
    }
    EXPECT_EQ(Read(outside / ours), "elsewhere");
    EXPECT_EQ(Read(data / "favorites" / "trip" / "deeper" / ours), "deeper");
    EXPECT_TRUE(fs::is_directory(data / "UI" / ".tarvo-aaaaaaaaaaaa.tmp"));
    // is_symlink looks at the link and not at its target, so this shows that the link was not
    // removed.
    EXPECT_TRUE(fs::is_symlink(start() / ".tarvo-bbbbbbbbbbbb.tmp"));
}

// The settings file's folder is shared with the programs of other start folders: a temporary
// there goes once it is old enough to be left over, and a young one (another program's save in
// progress) stays, unless that folder is the start folder itself, which the lock keeps to one
// program.
TEST_F(StateTest, TheSharedSettingsFolderKeepsAYoungTemporary) {
    const std::string young = ".tarvo-00000000000a.tmp";
    const std::string old = ".tarvo-00000000000b.tmp";
    // The age comes from the file's last write time: "old" is set back one hour, while "young"
    // keeps the time of its writing.
    const auto makeBoth = [&](const fs::path& folder) {
        Write(folder / young, "in progress");
        Write(folder / old, "left over");
        fs::last_write_time(folder / old, fs::file_time_type::clock::now() - std::chrono::hours(1));
    };
    // Here the program folder holds the settings and the start folder is another one, so age
    // decides: "old" goes and "young" stays.
    makeBoth(program());
    Started();
    EXPECT_EQ(Read(program() / young), "in progress");
    EXPECT_FALSE(fs::exists(program() / old));

    // Started in the program folder: it is the start folder, and everything of ours goes.
    makeBoth(program());
    // The same folder in both roles. The new state is built before the old one is released, and
    // just the two steps that matter for leftovers are run on it.
    state = std::make_unique<AppState>(AppFolders{program(), program()});
    state->RemoveLeftoverTemporaries();
    state->ReadSettings(dir.path() / "config");
    EXPECT_FALSE(fs::exists(program() / young));
    EXPECT_FALSE(fs::exists(program() / old));
}

// A killed download's temporary in its album folder, outside the program's own folders, is named
// in the journal of the "data" folder and goes at the next start, in the save folder that the
// settings name (read before the journal is swept) as in the start folder; a named file that is
// not one of the program's temporaries stays, and so does an unnamed temporary there (another
// program may be writing it), and a temporary named outside the folders pictures go to.
TEST_F(StateTest, StartUpRemovesTheTemporariesTheJournalNames) {
    const fs::path album = dir.path() / "pictures" / "abc" / "trip";
    const fs::path left = album / ".tarvo-00000000abcd.tmp";
    const fs::path leftInStart = start() / "abc" / ".tarvo-00000000abce.tmp";
    const fs::path notOurs = album / "a_0.jpg";
    const fs::path unnamed = album / ".tarvo-0000000000ef.tmp";
    const fs::path elsewhere = dir.path() / "elsewhere" / ".tarvo-00000000abcf.tmp";
    Write(program() / "Tarvo.ini",
          "[MAIN]\r\nfile_save_to=" + (dir.path() / "pictures").string() + "\r\n");
    Write(left, "half a picture");
    Write(leftInStart, "half a picture");
    Write(notOurs, "a picture");
    Write(unnamed, "someone else's");
    Write(elsewhere, "not a folder of ours");
    fs::create_directories(start() / "data");
    {
        TemporaryJournal killedRun(start() / "data" / "temporaries.kx");
        for (const fs::path& named : {left, leftInStart, notOurs, elsewhere})
            ASSERT_TRUE(killedRun.Add(named));
    }

    AppState& s = Started();
    EXPECT_FALSE(fs::exists(left));
    EXPECT_FALSE(fs::exists(leftInStart));
    EXPECT_EQ(Read(notOurs), "a picture");
    EXPECT_EQ(Read(unnamed), "someone else's");
    EXPECT_EQ(Read(elsewhere), "not a folder of ours");
    EXPECT_EQ(Read(start() / "data" / "temporaries.kx"), "");
    // The download threads name their temporaries in that journal.
    EXPECT_EQ(s.Job().Temporaries, &s.Temporaries());
    EXPECT_EQ(s.Temporaries().File(), start() / "data" / "temporaries.kx");
}

// Live() shows the new values as soon as ChangeSettings returns; no save or further call comes
// between.
TEST_F(StateTest, SettingsChangesReachTheDownloadThreads) {
    AppState& s = Started();
    s.ChangeSettings([](AppSettings& a) {
        a.useSaveImg = false;
        a.FileNameFormat = 6;
        a.UseGetWretchOrgPic = true;
    });
    EXPECT_FALSE(s.Live().UseSaveImg());
    EXPECT_EQ(s.Live().FileNameFormat(), 6);
    EXPECT_TRUE(s.Live().UseGetWretchOrgPic());
}

// A change of the settings is in "Tarvo.ini" at once, as the exit save would write it: the window
// place as read, the file's other lines kept, and the keys written back only when read still
// absent.
TEST_F(StateTest, SettingsChangesAreWrittenToTheFileAtOnce) {
    const fs::path ini = program() / "Tarvo.ini";
    Write(ini, "[MAIN]\r\ntop=5\r\nLeft=6\r\nMaxPageMB=7\r\n[mine]\r\nkept=1\r\n");
    // The style's flag is set before the settings are read: nothing is written then.
    state = std::make_unique<AppState>(AppFolders{program(), start()});
    state->ChangeSettings([](AppSettings& a) { a.UseFlatThumbTab = true; });
    EXPECT_EQ(Read(ini), "[MAIN]\r\ntop=5\r\nLeft=6\r\nMaxPageMB=7\r\n[mine]\r\nkept=1\r\n");

    AppState& s = Started();
    s.ChangeSettings([](AppSettings& a) {
        a.file_save_to = "/srv/pictures";
        a.useSaveImg = false;
        a.FileNameFormat = 4;
    });
    const std::string text = Read(ini);
    EXPECT_EQ(ReadAppSettings(ProfileFile::Parse(text)), s.Settings());
    EXPECT_EQ(s.Settings().top, 5);
    EXPECT_EQ(s.Settings().Left, 6);
    EXPECT_EQ(s.Settings().MaxPageMB, 7);
    EXPECT_NE(text.find("[mine]\r\nkept=1\r\n"), std::string::npos);
    for (const char* key : {"RetryCount", "SkipSavedPictures", "BoardBaseAddress", "MaxPictureMB",
                            "UpdateVersionUrl", "RequestDeadlineSeconds"})
        EXPECT_EQ(text.find(key), std::string::npos) << key;

    // A change that changes nothing (a dialog left with its cancel button) writes nothing.
    fs::remove(ini);
    s.ChangeSettings([](AppSettings&) {});
    EXPECT_FALSE(fs::exists(ini));
}

// The history and the settings written as they change: a write that fails is a log line, and the
// program goes on with what it holds.
TEST_F(StateTest, AFailedWriteAsThingsChangeIsOnlyLogged) {
    AppState& s = Started();
    std::vector<std::string> logs;
    s.SetSaveLogSink([&](const std::string& line) { logs.push_back(line); });
    fs::create_directories(program() / "Tarvo.ini");  // folders where the files should go
    fs::create_directories(start() / "history.kx");
    s.ChangeSettings([](AppSettings& a) { a.FileNameFormat = 2; });
    EXPECT_EQ(s.Live().FileNameFormat(), 2);
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_NE(logs[0].find("Tarvo.ini"), std::string::npos) << logs[0];

    s.Job().Account = "acc";
    s.Job().AlbumNumber = "3";
    s.Job().Run = std::make_shared<JobRun>(1);
    s.Job().Run->PicturesFound = 1;
    s.JobEnded();
    EXPECT_EQ(s.History().AlbumLine("acc"), ",3,");
    ASSERT_EQ(logs.size(), 2u);
    EXPECT_NE(logs[1].find("history.kx"), std::string::npos) << logs[1];
}

TEST_F(StateTest, TheLimitsOfTheSettingsFileReachTheRequests) {
    // The file gives megabytes and seconds, the requests take bytes and milliseconds: 3 becomes 3
    // << 20 = 3,145,728 bytes, 5 becomes 5,242,880 bytes, and 7 becomes 7000 ms.
    Write(program() / "Tarvo.ini",
          "[MAIN]\r\nMaxPageMB=3\r\nMaxPictureMB=5\r\nRequestDeadlineSeconds=7\r\n");
    const WebContext context = Started().ReadContext(nullptr);
    EXPECT_EQ(context.pageBodyLimit, std::int64_t{3} << 20);
    EXPECT_EQ(context.pictureBodyLimit, std::int64_t{5} << 20);
    EXPECT_EQ(context.requestDeadlineMs, 7000);
}

// Without a settings file the count is 3. The change to 0 must arrive as 0: no retries is a value
// of its own and must not fall back to the default.
TEST_F(StateTest, RetriesAndSkippingReachTheReadsAndTheDownloadThreads) {
    AppState& s = Started();
    EXPECT_EQ(s.ReadContext(nullptr).retryCount, 3);
    EXPECT_EQ(s.Live().RetryCount(), 3);
    EXPECT_FALSE(s.Live().SkipSavedPictures());
    s.ChangeSettings([](AppSettings& a) {
        a.RetryCount = 0;
        a.SkipSavedPictures = true;
    });
    EXPECT_EQ(s.ReadContext(nullptr).retryCount, 0);
    EXPECT_EQ(s.Live().RetryCount(), 0);
    EXPECT_TRUE(s.Live().SkipSavedPictures());
}

TEST_F(StateTest, SwitchingSectionsSavesAndLoadsTheirCaches) {
    AppState& s = Started();
    // Set fills the list shown, and StoreAlbumList puts it into the cache under the account. The
    // switch must write that cache to "site.kx" before the other section's cache takes its place.
    s.Albums().Set({{"T", "2", "5", "", 0}});
    s.StoreAlbumList("abc");
    s.SwitchSection("other");
    EXPECT_EQ(s.CurrentSection(), "other");
    EXPECT_EQ(Read(start() / "data" / "albumList" / "site.kx"), "[abc];T,2,5;[/abc]\r\n");
    // "abc" has a line in the cache of "site" but none in that of "other". The lookup fails, and
    // the rows of the section left behind are no longer in the list.
    EXPECT_FALSE(s.LoadCachedAlbumList("abc"));
    EXPECT_TRUE(s.Albums().Empty());
}

// ---- the lists as data ------------------------------------------------------------------------

TEST(AlbumListData, TitlesKeepTheirBytesIntoTheCache) {
    // "\x80" and "\xff" are no code page 950 characters; they stay as found.
    const std::string title = "\xff\x80 odd";
    // The title goes from the list into a cache line and back as raw bytes; a conversion to wide
    // text on the way could replace the two odd ones.
    AlbumList list;
    list.Append({{title, "3", "9", "", 0}});
    AlbumListCache cache;
    cache.Store("abc", list.Rows());
    ASSERT_TRUE(cache.Find("abc"));
    EXPECT_EQ(cache.Find("abc")->front().title, title);
}

// A list read hands its pages over moved in, after room for the whole list was made: the list is
// the one appended copies make, and the room made first is kept (it grows in place).
TEST(AlbumListData, PagesMovedInMakeTheListCopiesMake) {
    // Chosen for what a move can lose: an empty page, a password and an icon, and a title long
    // enough to have its own heap buffer.
    const std::vector<std::vector<AlbumEntry>> pages = {
        {{"A", "1", "1", "", 0}, {"B", "2", "2", "pw", 1}},
        {},
        {{"C", "3", "3", "", 0}},
        {{"a title longer than the short-string buffer", "?", "4", "", 1}}};
    AlbumList copied;
    for (const auto& page : pages)
        copied.Append(page);

    // No room, less than the four rows need, more than they need, and a request no vector could
    // meet. The last one must be cut down to kMostReservedRows, since std::vector throws on an
    // impossible reserve.
    for (const std::size_t room : {std::size_t(0), std::size_t(2), std::size_t(1000),
                                   std::numeric_limits<std::size_t>::max()}) {
        AlbumList moved;
        moved.Reserve(room);
        const std::size_t capacity = moved.Rows().capacity();
        EXPECT_LE(capacity, AlbumList::kMostReservedRows) << room;
        // Taken by value on purpose: Append empties this copy, and "pages" stays whole for the
        // next amount of room.
        for (auto page : pages)
            moved.Append(std::move(page));
        ASSERT_EQ(moved.Size(), copied.Size()) << room;
        for (std::size_t i = 0; i < copied.Size(); ++i) {
            const AlbumEntry& a = moved.Row(i);
            const AlbumEntry& b = copied.Row(i);
            EXPECT_EQ(std::tie(a.title, a.pics, a.number, a.password, a.icon),
                      std::tie(b.title, b.pics, b.number, b.password, b.icon))
                << room << " row " << i;
        }
        // Appending must not give up the room made before, as swapping in a page's own smaller
        // vector would.
        EXPECT_GE(moved.Rows().capacity(), capacity) << room;
    }
}

// Position 7 is past the three rows and is ignored, and the order of positions does not matter.
// SetPasswords works from the top: two values change "A" and "B", and "C" keeps "pw".
TEST(AlbumListData, PasswordsByPositionAndInOrder) {
    AlbumList list;
    list.Set({{"A", "1", "1", "", 0}, {"B", "1", "2", "", 0}, {"C", "1", "3", "", 0}});
    list.SetPassword({2, 0, 7}, "pw");
    EXPECT_EQ(list.Passwords(), (std::vector<std::string>{"pw", "", "pw"}));
    list.SetPasswords({"x", "y"});
    EXPECT_EQ(list.Passwords(), (std::vector<std::string>{"x", "y", "pw"}));
}

TEST(BatchQueueData, RemovesPositionsInAnyOrderAndAdvances) {
    BatchQueue q;
    q.Append({{"1", "a", "", ""}, {"2", "a", "", ""}, {"3", "a", "", ""}, {"4", "a", "", ""}});
    // Positions refer to the queue before the call. 3 and 1 take out the numbers "4" and "2", the
    // repeated 1 takes nothing more, and 9 is past the end.
    q.Remove({3, 1, 1, 9});
    ASSERT_EQ(q.Size(), 2u);
    EXPECT_EQ(q.Rows()[0].number, "1");
    EXPECT_EQ(q.Rows()[1].number, "3");

    // queuedAtStart is the number of rows when the job began. 0 means the job did not come from
    // the queue, whatever has been added since.
    struct Case {
        std::size_t rows;
        int queuedAtStart;
        bool terminating;
        bool stopped;  // the album was stopped
        bool fromQueue;
        bool startNext;
        std::size_t rowsAfter;
    };
    const Case cases[] = {
        {0, 0, false, false, false, false, 0},  // no batch
        {2, 0, false, false, false, false, 2},  // rows queued during a single job stay
        {2, 2, false, false, true, true, 1},   {1, 1, false, false, true, false, 0},
        {2, 2, false, true, true, true, 1},    // a cancel stops only the running album
        {2, 2, true, false, true, false, 1},   // the program is ending after a whole album
        {2, 2, true, true, true, false, 2},    // the ending program stopped it: it stays queued
        {0, 1, false, false, true, false, 0},  // the rows were removed meanwhile
    };
    // A job from the queue takes its head row out unless it was stopped while the program ends.
    // The next one starts when rows remain and the program is not ending: {2, 2, false, true}
    // leaves 1 row and goes on, {2, 2, true, true} keeps both and does not.
    for (const Case& c : cases) {
        BatchQueue queue;
        for (std::size_t i = 0; i < c.rows; ++i)
            queue.Append({{std::to_string(i), "a", "", ""}});
        const QueueAdvance a = AdvanceQueue(queue, c.queuedAtStart, c.terminating, c.stopped);
        EXPECT_EQ(a.fromQueue, c.fromQueue) << c.rows << " " << c.queuedAtStart;
        EXPECT_EQ(a.startNext, c.startNext) << c.rows << " " << c.queuedAtStart;
        EXPECT_EQ(queue.Size(), c.rowsAfter) << c.rows << " " << c.queuedAtStart;
    }
}

// ---- the list read ----------------------------------------------------------------------------

TEST(ListRead, EveryPageInTurnAndACancelBetweenPages) {
    test::TestServer server;
    // The account page tells the number of pages through re_page. Url_strPage then gives the
    // address of each list page, and re_book takes the album numbers from it: 2, 1 and 3 of them.
    server.Set("/u/abc", "pages=3\n");
    server.Set("/list/abc/1", "b=1 b=2\n");
    server.Set("/list/abc/2", "b=3\n");
    server.Set("/list/abc/3", "b=4 b=5 b=6\n");
    test::TempDir dir;
    Write(dir / "plugin.ini", "[MAIN]\r\nTYPE=s\r\n[s]\r\nUrl=" + server.Url("/u/%id%") +
                                  "\r\nEncode=big5\r\nre_page=pages=(\\d+)\r\nUrl_strPage=" +
                                  server.Url("/list/%id%/%page%") + "\r\nre_book=b=(\\d+)\r\n");
    TPlugin plugin(dir / "plugin.ini");
    plugin.LoadSection("ini");
    CurrentProxy proxy;
    // The context holds pointers to the proxy and to this flag, so both have to outlive the reads
    // below.
    std::atomic<bool> cancel{false};
    WebContext context;
    context.proxy = &proxy;
    context.cancel = &cancel;

    std::vector<std::pair<int, std::size_t>> pages;
    // Called once for each page, in order. front() needs a row, which every page of this server
    // has.
    auto sink = [&](int page, std::vector<AlbumEntry> rows) {
        pages.emplace_back(page, rows.size());
        // Album 1 heads the first page and is in the history, so its icon is 1; albums 3 and 4
        // head the other pages and are not.
        EXPECT_EQ(rows.front().icon, page == 1 ? 1 : 0);  // ",1," is in the history line
    };
    ListReadOutcome whole = ReadAlbumList(plugin, "abc", "", ",1,", context, sink);
    EXPECT_TRUE(whole.completed);
    EXPECT_EQ(whole.pages, 3);
    EXPECT_EQ(whole.lastPageAlbums, 3u);
    EXPECT_EQ(pages, (std::vector<std::pair<int, std::size_t>>{{1, 2}, {2, 1}, {3, 3}}));

    // The second sink calls the first, which adds to this same vector.
    pages.clear();
    auto cancelling = [&](int page, std::vector<AlbumEntry> rows) {
        sink(page, std::move(rows));
        // Set while page 1 is being handed over, so the read has to notice it before page 2: one
        // page arrives and the outcome is not complete. The flag stays set, which is why this read
        // comes last.
        cancel = true;
    };
    ListReadOutcome cut = ReadAlbumList(plugin, "abc", "", ",1,", context, cancelling);
    EXPECT_FALSE(cut.completed);
    EXPECT_EQ(pages.size(), 1u);
}

// ---- the job set-up ---------------------------------------------------------------------------

namespace {

// Stands in for the window and the album read during a job set-up. Calls are recorded in the
// public vectors, the album read answers with "info" without any network, and two hooks let a test
// act in the middle of a set-up.
class FakeSetUpPort : public JobSetUpPort {
  public:
    void Log(const std::string& line) override { logs.push_back(line); }
    void Notice(const std::string& text) override { notices.push_back(text); }
    void ShowAlbum(const std::string& account, const std::string& album) override {
        shown.push_back(account + "/" + album);
    }
    void AddressRead(const std::string& address, bool matched) override {
        addresses.push_back(address + (matched ? " matched" : ""));
    }
    AlbumInfo ReadAlbumInfo(const std::string& account, const std::string& album,
                            const std::string& password, bool) override {
        // Written as account/album/password, so an empty password leaves a slash at the end, as in
        // "xyz/42/".
        reads.push_back(account + "/" + album + "/" + password);
        // Calling an empty std::function throws, so the hook is optional. It runs before the
        // answer is returned, while the set-up still waits for the album.
        if (duringRead)
            duringRead();
        return info;
    }
    void ChooseSaveFolder() override {
        ++folderChoices;
        if (chooseFolder)
            chooseFolder();
    }

    std::vector<std::string> logs, notices, shown, addresses, reads;
    int folderChoices = 0;
    // Two picture pages and a title, enough for a set-up to get past the read; a test changes it
    // to get another answer.
    AlbumInfo info{2, "Title", {}};
    std::function<void()> duringRead;
    std::function<void()> chooseFolder;
};

}  // namespace

TEST_F(StateTest, JobSetUpTakesTheAlbumFromTheBoxesTheAddressOrTheQueue) {
    AppState& s = Started();
    // With a folder set, no case here has to ask for one.
    s.ChangeSettings([&](AppSettings& a) { a.file_save_to = (dir.path() / "save").string(); });
    struct Case {
        const char* name;
        JobStartInput input;
        std::vector<QueueRow> queue;
        const char* read;  // account/album/password the album read was asked for
    };
    // The boxes are filled in all three cases, so each one shows what overrides them. The address
    // is matched against the section's Url_sub and gives "xyz" and "42" without a password; the
    // queue's head row brings its own password.
    const Case cases[] = {
        {"boxes", {"abc", "7", "", "pw"}, {}, "abc/7/pw"},
        {"address", {"abc", "7", "http://a.example/xyz/album/42", ""}, {}, "xyz/42/"},
        {"queue head",
         {"abc", "7", "", "pw"},
         {{"9", "q", "", "qpw"}, {"10", "q", "", ""}},
         "q/9/qpw"},
    };
    for (const Case& c : cases) {
        // The state is shared by the cases, so rows of an earlier one must not decide the next.
        s.Queue().Clear();
        s.Queue().Append(c.queue);
        FakeSetUpPort port;
        // No threads are attached here: the set-up goes up to the start and stops there.
        EXPECT_EQ(SetUpJob(s.SetUpContext(), port, c.input), JobSetUpOutcome::NotStarted) << c.name;
        // An ASSERT, because reads[0] is used below. One read also shows that the album is asked
        // for once.
        ASSERT_EQ(port.reads.size(), 1u) << c.name;
        EXPECT_EQ(port.reads[0], c.read) << c.name;
        // The expected account is the part of the recorded read before the first slash.
        const std::string account = port.reads[0].substr(0, port.reads[0].find('/'));
        EXPECT_EQ(s.Job().Account, account) << c.name;
        EXPECT_EQ(s.Job().PageCount, 2) << c.name;
        EXPECT_EQ(s.Job().QueuedAtStart, static_cast<int>(c.queue.size())) << c.name;
        // Not downloaded yet: the history marks an album only when its walk ends complete.
        EXPECT_EQ(s.History().AlbumLine(account), "") << c.name;
        EXPECT_FALSE(s.JobSetUpRunning()) << c.name;
    }
    // Three set-ups have run, and just the last of them had rows in the queue.
    EXPECT_EQ(s.BatchCounter(), 1);
}

TEST_F(StateTest, TheQueueFileFollowsEveryChangeOfTheQueue) {
    AppState& s = Started();
    std::vector<std::string> logs;
    s.SetSaveLogSink([&](const std::string& line) { logs.push_back(line); });
    auto saved = [&] { return ReadQueueFile(s.QueueFilePath()).saved.rows.size(); };
    s.Queue().Append({{"1", "a", "", ""}, {"2", "a", "", ""}, {"3", "a", "t", "p"}});
    EXPECT_EQ(saved(), 3u);
    s.Queue().Remove({1});
    EXPECT_EQ(saved(), 2u);
    EXPECT_EQ(ReadQueueFile(s.QueueFilePath()).saved.rows[1].password, "p");
    s.Queue().RemoveHead();
    EXPECT_EQ(saved(), 1u);
    s.Queue().Clear();
    EXPECT_EQ(saved(), 0u);
    EXPECT_FALSE(ReadQueueFile(s.QueueFilePath()).damaged);
    EXPECT_TRUE(logs.empty());

    // A folder that cannot take the file: the queue still changes, and the failure is logged.
    fs::remove_all(s.DataFolder());
    s.Queue().Append({{"4", "a", "", ""}});
    EXPECT_EQ(s.Queue().Size(), 1u);
    ASSERT_EQ(logs.size(), 1u);
}

TEST_F(StateTest, OnlyAnAlbumThatEndedCompleteIsMarkedDownloaded) {
    AppState& s = Started();
    struct Case {
        const char* name;
        int found, failed, notSaved, pagesFailed;
        bool stopped;
        bool marked;
    };
    const Case cases[] = {
        {"every picture saved", 3, 0, 0, 0, false, true},
        {"cancelled", 3, 0, 0, 0, true, false},
        {"one picture failed", 3, 1, 0, 0, false, false},
        {"one picture not written", 3, 0, 1, 0, false, false},
        {"a picture page not fetched", 3, 0, 0, 1, false, false},
        {"no picture found", 0, 0, 0, 0, false, false},
    };
    int album = 0;
    for (const Case& c : cases) {
        DownloadJob& job = s.Job();
        job.Account = "acc";
        job.AlbumNumber = std::to_string(++album);
        job.Run = std::make_shared<JobRun>(1);
        job.Run->PicturesFound = c.found;
        job.Run->PicturesFailed = c.failed;
        job.Run->PicturesNotSaved = c.notSaved;
        job.Run->PagesFailed = c.pagesFailed;
        job.Run->StopRequested = c.stopped;
        s.JobEnded();
        EXPECT_EQ(AlbumLineHasAlbum(s.History().AlbumLine("acc"), job.AlbumNumber), c.marked)
            << c.name;
        // "history.kx" holds the mark already, without waiting for the exit save.
        const HistoryList onDisk(
            LoadLines(start() / kHistoryFile).value_or(std::vector<std::string>{}));
        EXPECT_EQ(AlbumLineHasAlbum(onDisk.AlbumLine("acc"), job.AlbumNumber), c.marked) << c.name;
    }
}

// The end of an album of the batch: its row leaves the queue unless the program stopped it on its
// way out, and the next album starts only while rows remain and the program is not ending. The
// queue file is written once, from the running album straight to the rows left, and a complete
// album is in "history.kx" by then: a kill at any point never both drops it and forgets its mark.
TEST_F(StateTest, TheEndOfAQueuedAlbumAdvancesTheBatchAndItsFile) {
    AppState& s = Started();
    struct Written {
        SavedQueue queue;
        std::string history;
    };
    std::vector<Written> writes;
    s.SetQueueFileWritten([&] {
        writes.push_back({s.ReadSavedQueue().saved, Read(start() / kHistoryFile)});
    });
    struct Case {
        const char* name;
        bool stopped, terminating;
        std::size_t rowsLeft;
        bool startNext;
    };
    const Case cases[] = {
        {"ended", false, false, 1, true},
        {"cancelled", true, false, 1, true},
        {"ended while the program ends", false, true, 1, false},
        {"stopped by the program's end", true, true, 2, false},
    };
    int album = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string number = std::to_string(++album);
        s.Queue().Clear();
        s.Queue().Append({{number, "acc", "", ""}, {"2", "acc", "", ""}});
        DownloadJob& job = s.Job();
        job.Account = "acc";
        job.AlbumNumber = number;
        job.QueuedAtStart = 2;
        job.Run = std::make_shared<JobRun>(1);
        job.Run->PicturesFound = 1;
        job.Run->StopRequested = c.stopped;
        writes.clear();
        const QueueAdvance advance = s.CompleteQueuedJob(c.terminating);
        ASSERT_EQ(writes.size(), 1u);
        EXPECT_EQ(writes[0].queue, (SavedQueue{std::nullopt, s.Queue().Rows()}));
        EXPECT_EQ(
            AlbumLineHasAlbum(HistoryList(SplitLines(writes[0].history)).AlbumLine("acc"), number),
            !c.stopped);
        EXPECT_TRUE(advance.fromQueue);
        EXPECT_EQ(advance.startNext, c.startNext);
        EXPECT_EQ(s.Queue().Size(), c.rowsLeft);
        // The file says the same, and no album runs any more.
        const SavedQueueRead read = s.ReadSavedQueue();
        EXPECT_FALSE(read.saved.running.has_value());
        EXPECT_EQ(read.saved.rows, s.Queue().Rows());
        EXPECT_EQ(AlbumLineHasAlbum(s.History().AlbumLine("acc"), number), !c.stopped);
    }
}

// Going on with what the last run left makes those albums the queue, in order; forgetting them
// leaves an empty queue and an empty file.
TEST_F(StateTest, TheSavedAlbumsBecomeTheQueueOrAreForgotten) {
    AppState& s = Started();
    const std::vector<QueueRow> albums{{"7", "acc", "seven", ""}, {"8", "acc", "", "pw"}};
    // Present beforehand to show that the saved albums replace the queue and are not added to it.
    s.Queue().Append({{"1", "old", "", ""}});
    s.GoOnWithSavedAlbums(albums);
    EXPECT_EQ(s.Queue().Rows(), albums);
    EXPECT_EQ(s.ReadSavedQueue().saved.rows, albums);
    s.ForgetSavedAlbums();
    EXPECT_TRUE(s.Queue().Empty());
    // Equal to a default SavedQueue as a whole, so no running album is left in the file either.
    EXPECT_EQ(s.ReadSavedQueue().saved, SavedQueue{});
}

TEST_F(StateTest, JobSetUpRefusesAndReportsWhatTheUserReads) {
    AppState& s = Started();
    {
        FakeSetUpPort port;
        // An account without an album number, with no address and an empty queue: refused before
        // any album is read.
        EXPECT_EQ(SetUpJob(s.SetUpContext(), port, {"abc", "", "", ""}), JobSetUpOutcome::Refused);
        EXPECT_EQ(port.notices, std::vector<std::string>{Big5("網址錯誤！")});
        EXPECT_TRUE(port.reads.empty());
    }
    {
        // A queue head without an account: both notices, and the queue is emptied.
        s.Queue().Append({{"1", "", "", ""}, {"2", "x", "", ""}});
        FakeSetUpPort port;
        EXPECT_EQ(SetUpJob(s.SetUpContext(), port, {"", "", "", ""}), JobSetUpOutcome::Refused);
        EXPECT_EQ(port.notices,
                  (std::vector<std::string>{Big5("網址錯誤！"), Big5("請輸入相簿ID！")}));
        // One head row that cannot be used empties the whole queue, the good row behind it
        // included, and the batch counter is back at 0.
        EXPECT_TRUE(s.Queue().Empty());
        EXPECT_EQ(s.BatchCounter(), 0);
    }
    {
        FakeSetUpPort port;
        // A negative page count as the answer of the album read. The set-up ends with a log line
        // instead of a notice, and the history gets no entry.
        port.info.pageCount = -1;
        EXPECT_EQ(SetUpJob(s.SetUpContext(), port, {"abc", "7", "", ""}),
                  JobSetUpOutcome::NoPictures);
        EXPECT_EQ(port.logs, std::vector<std::string>{Big5("相片數量錯誤.")});
        EXPECT_EQ(s.History().AlbumLine("abc"), "");
    }
}

// The hook starts another set-up from inside the album read of the first, as a user could while a
// window still handles events.
TEST_F(StateTest, ASecondSetUpDuringTheAlbumReadDoesNothing) {
    AppState& s = Started();
    s.ChangeSettings([&](AppSettings& a) { a.file_save_to = (dir.path() / "save").string(); });
    FakeSetUpPort port;
    // Begins with a value other than Busy, so the check below fails if the hook is never run.
    JobSetUpOutcome inner = JobSetUpOutcome::Started;
    FakeSetUpPort innerPort;
    port.duringRead = [&] {
        inner = SetUpJob(s.SetUpContext(), innerPort, {"other", "1", "", ""});
    };
    SetUpJob(s.SetUpContext(), port, {"abc", "7", "", ""});
    EXPECT_EQ(inner, JobSetUpOutcome::Busy);
    // The inner set-up is turned away before it reads anything, and it must leave the job and the
    // account of the outer one as they are.
    EXPECT_TRUE(innerPort.reads.empty());
    EXPECT_EQ(s.Job().Account, "abc");
    EXPECT_EQ(s.History().AlbumLine("other"), "");
}

TEST_F(StateTest, JobSetUpAsksForTheSaveFolderOnlyWhenThereIsNone) {
    AppState& s = Started();
    FakeSetUpPort port;
    const std::string chosen = (dir.path() / "chosen").string();
    fs::create_directories(chosen);
    // Stands in for the user's choice: the folder arrives through the settings, so the set-up has
    // to read them again after ChooseSaveFolder returns.
    port.chooseFolder = [&] { s.ChangeSettings([&](AppSettings& a) { a.file_save_to = chosen; }); };
    SetUpJob(s.SetUpContext(), port, {"abc", "7", "", ""});
    EXPECT_EQ(port.folderChoices, 1);
    // rfind with position 0 gives 0 exactly when the string starts with "chosen"; the job may use
    // a subfolder below it.
    EXPECT_EQ(s.Job().TargetFolder.string().rfind(chosen, 0), 0u);

    FakeSetUpPort again;
    // The folder chosen above is now in the settings, so the second set-up does not ask.
    SetUpJob(s.SetUpContext(), again, {"abc", "8", "", ""});
    EXPECT_EQ(again.folderChoices, 0);
}

// ---- the section list changed in plugin.ini ------------------------------------------------

// The history menu survives a change of the section list (its accounts were only in memory), a
// renamed section's files follow it, and the section to make active is the one the change leaves.
TEST_F(StateTest, TheSectionListChangedKeepsTheHistoryMenuAndNamesTheSectionToActivate) {
    AppState& s = Started();
    ASSERT_TRUE(s.AddAccountToHistoryMenu("abc"));
    const auto accountsOf = [&](const std::string& section) {
        for (const HistoryMenu::Section& entry : s.HistoryMenuModel().Sections()) {
            if (entry.name == section)
                return entry.accounts;
        }
        return std::vector<std::string>{"(none)"};
    };
    const std::string ini = Read(program() / "plugin.ini");

    Write(program() / "plugin.ini", ini + "[new]\r\nUrl=http://n/%id%\r\n");
    EXPECT_EQ(s.SectionListChanged("", "new"), "new");
    EXPECT_EQ(s.SectionNames(), (std::vector<std::string>{"site", "other", "new"}));
    EXPECT_EQ(accountsOf("site"), std::vector<std::string>{"abc"});
    EXPECT_EQ(s.CurrentSection(), "site");  // made active by the caller, as the switch does

    // The active one renamed: active under its new name at once, its files with it.
    std::string renamed = ini;
    renamed.replace(renamed.find("[site]"), 6, "[mine]");
    Write(program() / "plugin.ini", renamed + "[new]\r\nUrl=http://n/%id%\r\n");
    EXPECT_EQ(s.SectionListChanged("site", "mine"), "mine");
    EXPECT_EQ(s.CurrentSection(), "mine");
    EXPECT_EQ(s.Plugin().TemplateCopy().Url, "http://a.example/%id%");
    EXPECT_EQ(accountsOf("mine"), std::vector<std::string>{"abc"});
    EXPECT_TRUE(fs::exists(start() / "data" / "UI" / "menu_history_mine.kx"));
    EXPECT_FALSE(fs::exists(start() / "data" / "UI" / "menu_history_site.kx"));
    EXPECT_TRUE(fs::exists(start() / "data" / "albumList" / "mine.kx"));

    // Another one renamed or deleted: the active one stays; the active one deleted: the first left.
    EXPECT_EQ(s.SectionListChanged("other", "others"), "");
    Write(program() / "plugin.ini", "[MAIN]\r\n[other]\r\n[new]\r\n");
    EXPECT_EQ(s.SectionListChanged("mine", ""), "other");
    EXPECT_EQ(s.SectionListChanged("new", ""), "");
}

// A name whose Big5 characters have the second byte of "\\" (許) or "|" is a plain name: the
// section's files follow a rename of it as an ASCII name's do.
TEST_F(StateTest, ARenamedChineseSectionTakesItsFilesAlong) {
    AppState& s = Started();
    const std::string ini = Read(program() / "plugin.ini");
    const std::string from = Utf8ToBig5("許吜");
    const std::string to = Utf8ToBig5("許家");
    Write(program() / "plugin.ini", ini + "[" + from + "]\r\nUrl=http://n/%id%\r\n");
    s.SectionListChanged("", from);
    const fs::path lists = start() / "data" / "albumList";
    Write(lists / PathFromBig5(AlbumListCache::FileName(from)), "[abc];1|t|3\r\n");
    Write(program() / "plugin.ini", ini + "[" + to + "]\r\nUrl=http://n/%id%\r\n");
    s.SectionListChanged(from, to);
    EXPECT_FALSE(fs::exists(lists / PathFromBig5(AlbumListCache::FileName(from))));
    EXPECT_EQ(Read(lists / PathFromBig5(AlbumListCache::FileName(to))), "[abc];1|t|3\r\n");
}
