/*
 * Produces the content of the program's saved files from a generation number, hands it to the
 * program's own savers, and later checks the files on disk against the same content computed
 * afresh. The content depends on nothing but the number, so the saving process and the checking
 * one share only the folder and the newest number. The check reads a number from a file's first
 * entry (the third tab for the session), rebuilds that generation and compares; a difference means
 * a torn file. Pictures name no generation and are matched against a small fixed set. plugin.ini
 * must be in place before start-up, and start-up must precede the first save.
 */
#include "process/SaveRound.h"

#include <charconv>
#include <fstream>
#include <optional>
#include <string_view>
#include <utility>

#include "base/FileIO.h"
#include "image/Jpeg.h"
#include "plugin/ProfileFile.h"
#include "queue/AlbumPasswords.h"

namespace fs = std::filesystem;

namespace tarvo::saveround {

namespace {

// The position of a name is the section number that MenuAccounts writes into the accounts.
// SaveGeneration takes that number from the menu's own order and the check takes it from this
// array, so both have to agree with the section order in plugin.ini.
constexpr const char* kSections[] = {"site", "other"};
constexpr const char* kThumbAccount = "acct";
constexpr const char* kFavoritesFolder = "trip";
constexpr std::size_t kThumbPictures = 3;
// Generations g and g + 4 write the same pictures, which keeps the check to 4 * 3 = 12 encoded
// JPEGs however long the loop ran, while neighbouring generations still differ.
constexpr std::uint64_t kPictureVariants = 4;
// "相簿" in Big5: the texts are not all ASCII.
constexpr std::string_view kAlbumWord = "\xac\xdb\xc3\xaf";

// Scatters neighbouring inputs over the whole 64-bit range. It has no state and no random seed, as
// the check must get the same values in another process; the unsigned arithmetic wraps by
// definition.
std::uint64_t Mix(std::uint64_t x) {
    x += 0x9e3779b97f4a7c15ull;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
    return x ^ (x >> 31);
}

// A size between low and low + span - 1 that changes from one generation to the next.
std::size_t Count(std::uint64_t g, std::uint64_t salt, std::size_t low, std::size_t span) {
    // The salt keeps the sizes of different lists from changing in step. Salts 5 and 6 go to the
    // two menu sections and 7 to the album rows, so a third section would share a salt. With low
    // 20 and span 40 the result is 20 to 59; span must not be zero.
    return low + static_cast<std::size_t>(Mix(g * 131 + salt) % span);
}

std::string G(std::uint64_t g) {
    return std::to_string(g);
}

// The generation that text names right after prefix ("gen12_0" with "gen" gives 12).
std::optional<std::uint64_t> GenerationAfter(std::string_view text, std::string_view prefix) {
    // A different start means the text belongs to no generation, which callers report as a problem
    // and not as generation 0.
    if (!text.starts_with(prefix))
        return std::nullopt;
    text.remove_prefix(prefix.size());
    std::uint64_t g = 0;
    // Parsing stops at the first character that is no digit, so "m12_0_3" after "m" gives 12. No
    // digits, or a number too large for 64 bits, gives no value. A name cut from "gen12" to "gen1"
    // still parses, as 1; the comparison of the whole content has to catch that.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), g);
    if (error != std::errc() || end == text.data())
        return std::nullopt;
    return g;
}

// ---- the content of one generation ------------------------------------------------------------

std::vector<std::string> UrlLines(std::uint64_t g) {
    std::vector<std::string> lines;
    // Gives 20 to 59 lines. No generation has an empty list, so an empty file can never pass as a
    // whole one.
    for (std::size_t k = 0, n = Count(g, 1, 20, 40); k < n; ++k)
        lines.push_back("http://a.example/gen" + G(g) + "/album/" + std::to_string(k));
    return lines;
}

std::vector<std::string> ProxyLines(std::uint64_t g) {
    std::vector<std::string> lines;
    // Gives 5 to 24 lines with ports from 8000 to 8999. The port follows from g + k, so it can be
    // computed again for the check.
    for (std::size_t k = 0, n = Count(g, 2, 5, 20); k < n; ++k)
        lines.push_back("gen" + G(g) + "-" + std::to_string(k) +
                        ".proxy.example:" + std::to_string(8000 + Mix(g + k) % 1000));
    return lines;
}

// Names the accounts of both the history and the album cache. The number stands right after "gen",
// where GenerationAfter looks for it in the first line of either file.
std::string HistoryAccount(std::uint64_t g, std::size_t j) {
    return "gen" + G(g) + "_" + std::to_string(j);
}

HistoryList HistoryFor(std::uint64_t g) {
    HistoryList history;
    // 30 to 89 accounts with 1 to 8 albums each. The inner size is taken from g + j so that it
    // varies within one generation too; the numbers k * 3 + j never repeat within an account.
    for (std::size_t j = 0, n = Count(g, 3, 30, 60); j < n; ++j)
        for (std::size_t k = 0, m = Count(g + j, 4, 1, 8); k < m; ++k)
            history.RecordDownload(HistoryAccount(g, j), std::to_string(k * 3 + j));
    return history;
}

std::vector<std::string> MenuAccounts(std::uint64_t g, std::size_t section) {
    std::vector<std::string> accounts;
    for (std::size_t k = 0, n = Count(g, 5 + section, 10, 30); k < n; ++k)
        accounts.push_back("m" + G(g) + "_" + std::to_string(section) + "_" + std::to_string(k));
    return accounts;
}

std::vector<AlbumEntry> AlbumRows(std::uint64_t g, std::size_t j) {
    std::vector<AlbumEntry> rows;
    // At least one row for any generation, which CheckAlbumCache relies on when it looks at the
    // first row.
    for (std::size_t k = 0, n = Count(g + j, 7, 1, 20); k < n; ++k)
        rows.push_back({std::string(kAlbumWord) + " gen" + G(g) + " " + std::to_string(k),
                        std::to_string(Mix(g + k) % 500), std::to_string(j * 100 + k), "", 0});
    return rows;
}

AlbumListCache AlbumCacheFor(std::uint64_t g) {
    AlbumListCache cache;
    for (std::size_t j = 0, n = Count(g, 8, 5, 15); j < n; ++j)
        cache.Store(HistoryAccount(g, j), AlbumRows(g, j));
    return cache;
}

// The save path carries the generation at its front, for the check to read, and a tail of 0 to 299
// letters, so that the file's length changes between rounds. Generation 12 gives "/saves/gen12/"
// and the tail, format 5 (12 % 7), and the even and by-three flags set. Fields not named here keep
// their values.
void ApplySettings(AppSettings& s, std::uint64_t g) {
    s.file_save_to = "/saves/gen" + G(g) + "/" + std::string(Count(g, 9, 0, 300), 'x');
    s.FileNameFormat = static_cast<std::int32_t>(g % 7);
    s.useSaveImg = g % 2 == 0;
    s.UseGetWretchOrgPic = g % 3 == 0;
    s.show_OK_Message = g % 5 == 0;
    s.ThumbCacheAutoSave = g % 2 == 1;
}

// The first value, top, is the generation itself, so CheckSettings can tell which round's window
// place a file holds. Generation 1205 gives top 1205, left 205 and multi-line on. The number has
// to fit an int.
WindowPlace PlaceFor(std::uint64_t g) {
    return {static_cast<int>(g), static_cast<int>(g % 1000), g % 2 == 1};
}

std::string SessionMarkTab(std::uint64_t g) {
    return "gen" + G(g);
}

// The first two names are the same in every generation, so only the third tab tells which one was
// saved. The order must be that in which SaveGeneration opens the tabs.
std::vector<SessionTab> SessionFor(std::uint64_t g) {
    return {{ThumbTabKind::Account, kThumbAccount},
            {ThumbTabKind::Favorites, kFavoritesFolder},
            {ThumbTabKind::Account, SessionMarkTab(g)}};
}

std::string ThumbCaption(std::uint64_t g, std::size_t i) {
    return std::string(kAlbumWord) + " gen" + G(g) + " picture " + std::to_string(i);
}

// A noisy picture, so that its JPEG is some tens of kilobytes.
DecodedImage Picture(std::uint64_t variant, std::size_t index) {
    DecodedImage image;
    image.width = image.height = image.sourceWidth = image.sourceHeight = kThumbPictureSide;
    image.pixels.resize(std::size_t(kThumbPictureSide) * kThumbPictureSide * 3);
    // Each variant and index pair starts its own noise sequence, as long as the index stays below
    // 1000. Each later byte is the low byte of the state mixed once more.
    std::uint64_t state = variant * 1000 + index;
    for (auto& byte : image.pixels) {
        state = Mix(state);
        byte = static_cast<std::uint8_t>(state);
    }
    return image;
}

std::vector<ThumbEntry> FavoriteEntries(std::uint64_t g) {
    std::vector<ThumbEntry> entries;
    // 3 to 14 entries, the first one for the thumbnail account and the rest for "a1", "a2" and so
    // on. They carry -1 where the thumbnail set has the position of a picture.
    for (std::size_t k = 0, n = Count(g, 10, 3, 12); k < n; ++k)
        entries.push_back({"gen" + G(g) + " entry " + std::to_string(k),
                           k == 0 ? std::string(kThumbAccount) : "a" + std::to_string(k), -1});
    return entries;
}

std::vector<std::string> PasswordLines(std::uint64_t g) {
    std::vector<std::string> lines;
    for (std::size_t k = 0, n = Count(g, 11, 5, 30); k < n; ++k)
        lines.push_back(k % 4 == 3 ? std::string() : "pw" + G(g) + "_" + std::to_string(k));
    return lines;
}

// The password export of the "site" list of the thumbnail account, into the start folder.
fs::path PasswordFile(const fs::path& startFolder) {
    return startFolder / PathFromBig5(PasswordFileName("site", kThumbAccount));
}

// ---- the check ----------------------------------------------------------------------------------

class Checker {
  public:
    Checker(const fs::path& root, std::uint64_t newest)
        : folders_(FoldersUnder(root)), newest_(newest) {}

    // Good for one call, since the collected result is moved out at the end.
    FolderCheck Run();

  private:
    fs::path Start(const fs::path& relative) const { return folders_.startFolder / relative; }
    void Problem(const std::string& file, const std::string& what) {
        result_.problems.push_back(file + ": " + what);
    }
    // Records the generation the file names; false (with a problem) when there is none or it is
    // newer than any written so far.
    bool Named(const std::string& file, std::optional<std::uint64_t> g) {
        if (!g) {
            Problem(file, "names no generation");
            return false;
        }
        if (*g > newest_) {
            Problem(file, "names generation " + G(*g) + ", newer than any written");
            return false;
        }
        // Recorded before the content is compared, so a torn file can appear both here and among
        // the problems. Callers may use *g only after this function returned true.
        result_.generations[file] = *g;
        return true;
    }
    // Only a file that LoadLines gives nothing for counts as missing. An empty list goes on to the
    // caller, which reports that it names no generation.
    std::optional<std::vector<std::string>> Lines(const std::string& file, const fs::path& path) {
        auto lines = LoadLines(path);
        if (!lines)
            Problem(file, "missing");
        return lines;
    }
    // A list file whose first line names its generation after prefix and whose lines are all
    // that generation's.
    template <typename Expected>
    void CheckList(const std::string& file, const fs::path& path, std::string_view prefix,
                   Expected expected) {
        const auto lines = Lines(file, path);
        if (!lines)
            return;
        // The first line alone decides which generation is expected, and the emptiness test must
        // come before front(). A file that starts with lines of generation 12 and goes on with
        // those of 13 is compared with all of 12 and fails, as does one cut cleanly between two
        // lines.
        const auto g = lines->empty() ? std::nullopt : GenerationAfter(lines->front(), prefix);
        if (Named(file, g) && *lines != expected(*g))
            Problem(file, "torn: " + std::to_string(lines->size()) +
                              " lines differ from generation " + G(*g));
    }

    void CheckSettings();
    void CheckAlbumCache();
    void CheckFavorites();
    void CheckPicture(const std::string& file, std::size_t index, bool anyIndex);

    AppFolders folders_;
    std::uint64_t newest_;
    FolderCheck result_;
};

// One bad file does not stop the checks of the others. The files' generations are not compared
// with each other, because a kill between two saves leaves some files a round ahead of the rest.
FolderCheck Checker::Run() {
    CheckList("urllist.kx", Start(kUrlListFile), "http://a.example/gen", UrlLines);
    CheckList("proxylist.kx", Start(kProxyListFile), "gen", ProxyLines);
    CheckList("history.kx", Start(kHistoryFile), "$gen",
              [](std::uint64_t g) { return HistoryFor(g).Lines(); });
    for (std::size_t s = 0; s < std::size(kSections); ++s) {
        const std::string name = HistoryMenu::FileName(kSections[s]);
        CheckList("data/UI/" + name, Start("data/UI") / PathFromBig5(name), "m",
                  [s](std::uint64_t g) { return MenuAccounts(g, s); });
    }
    CheckAlbumCache();
    CheckSettings();
    CheckFavorites();
    {
        const fs::path path = PasswordFile(folders_.startFolder);
        const std::string file = path.filename().string();
        // This reader reports failure by throwing FileError, which is turned into a problem here
        // so that Run still returns its result.
        try {
            const auto lines = ReadPasswordFile(path);
            const auto g = lines.empty() ? std::nullopt : GenerationAfter(lines.front(), "pw");
            if (Named(file, g) && lines != PasswordLines(*g))
                Problem(file, "torn: differs from generation " + G(*g));
        } catch (const FileError& e) {
            Problem(file, e.what());
        }
    }
    // result_ is a member, so a plain return would copy it.
    return std::move(result_);
}

// Looks at the cache of the first section only, the one plugin.ini names as TYPE. The lines are
// loaded into a cache object first, so the comparison covers what the program would hold after
// reading the file.
void Checker::CheckAlbumCache() {
    const std::string name = AlbumListCache::FileName(kSections[0]);
    const std::string file = "data/albumList/" + name;
    const auto lines = Lines(file, Start("data/albumList") / PathFromBig5(name));
    if (!lines)
        return;
    AlbumListCache cache;
    cache.SetLines(*lines);
    const auto g = lines->empty() ? std::nullopt : GenerationAfter(lines->front(), "[gen");
    if (!Named(file, g))
        return;
    const AlbumListCache expected = AlbumCacheFor(*g);
    const auto rows = cache.Find(HistoryAccount(*g, 0));
    // The order of these tests matters: the rows must be found, and have the expected size of at
    // least one, before front() is used on them.
    if (cache.Lines() != expected.Lines() || !rows || rows->size() != AlbumRows(*g, 0).size() ||
        rows->front().title != AlbumRows(*g, 0).front().title)
        Problem(file, "torn: differs from generation " + G(*g));
}

// One whole file may hold two generations: the settings' is read from the save path, the window
// place's from top. The values of both are then written into a copy of the parsed file, whose text
// must equal the bytes on disk.
void Checker::CheckSettings() {
    const std::string file = "program/Tarvo.ini";
    const fs::path path = folders_.programFolder / kSettingsFileName;
    const auto bytes = ReadFileBytes(path);
    if (!bytes) {
        Problem(file, "missing");
        return;
    }
    const ProfileFile ini = ProfileFile::Parse(*bytes);
    AppSettings read = ReadAppSettings(ini);
    // The settings change of a round writes the file at once, with the window place it holds
    // (an earlier generation's, or the default before any); the exit save then writes both.
    if (!Named(file, GenerationAfter(read.file_save_to, "/saves/gen")))
        return;
    const std::uint64_t g = *GenerationAfter(read.file_save_to, "/saves/gen");
    const AppSettings defaults;
    const bool defaultPlace = read.top == defaults.top && read.Left == defaults.Left;
    // A negative top that is not the default counts as generation 0, whose place has top 0, so the
    // rewritten text differs from the file and the file is reported.
    const std::uint64_t placed = defaultPlace || read.top < 0 ? 0 : std::uint64_t(read.top);
    const WindowPlace place =
        defaultPlace ? WindowPlace{defaults.top, defaults.Left, false} : PlaceFor(placed);
    // Written again with those generations' values, a whole file gives its own bytes; a cut one
    // gains the keys or the value ends it lost.
    AppSettings expected = read;
    ApplySettings(expected, g);
    ProfileFile rewritten = ini;
    WriteAppSettings(rewritten, expected, place.top, place.left, place.multiLine);
    // The place may lag behind the settings but never lead them, as a round changes the settings
    // first. Settings of 13 with the place of 12 can pass; settings of 12 with the place of 13 are
    // torn.
    if (placed > g || rewritten.Text() != *bytes || read.file_save_to != expected.file_save_to ||
        read.MultiLine != place.multiLine)
        Problem(file, "torn: differs from generation " + G(g));
}

void Checker::CheckFavorites() {
    FavoritesStore store(folders_.startFolder / "data", {});
    {
        const std::string file = "data/thumbCache/TabSession.dat";
        const auto tabs = store.RestoreTabSession();
        // Fewer than three tabs means that the one naming the generation is lost, and tabs[2] must
        // not be touched then.
        const auto g = tabs.size() < 3 ? std::nullopt : GenerationAfter(tabs[2].name, "gen");
        // The restored tabs alone do not tell a missing file from one without usable tabs, so the
        // file itself is looked for.
        if (!fs::exists(store.ThumbCacheRoot() / "TabSession.dat"))
            Problem(file, "missing");
        else if (Named(file, g) && tabs != SessionFor(*g))
            Problem(file, "torn: differs from generation " + G(*g));
    }
    {
        const std::string file = std::string("data/thumbCache/") + kThumbAccount + "/info.dat";
        ThumbTabContent tab{ThumbTabKind::Account, kThumbAccount, {}, {}};
        const StoreLoadResult loaded = store.LoadThumbCache(tab);
        if (loaded.outcome != StoreLoad::Loaded) {
            Problem(file, "does not load: " + loaded.message);
        } else {
            const auto g = tab.entries.empty() ? std::nullopt
                                               : GenerationAfter(tab.entries[0].caption,
                                                                 std::string(kAlbumWord) + " gen");
            if (Named(file, g)) {
                bool whole = tab.entries.size() == kThumbPictures;
                // Testing whole first stops the loop at the first difference, and keeps it from
                // running at all when the number of entries is wrong, so the index stays in range.
                for (std::size_t i = 0; whole && i < kThumbPictures; ++i)
                    whole = tab.entries[i].caption == ThumbCaption(*g, i);
                if (!whole)
                    Problem(file, "torn: differs from generation " + G(*g));
            }
        }
        // The pictures are checked even when info.dat does not load, and their variant is not
        // compared with the generation its captions name.
        for (std::size_t i = 0; i < kThumbPictures; ++i)
            CheckPicture(std::to_string(i) + ".jpg", i, false);
        // The cover is a copy of picture g % 3, so any of the three indexes is right for it.
        CheckPicture("user.jpg", 0, true);
    }
    {
        const std::string file = std::string("data/favorites/") + kFavoritesFolder + "/info.dat";
        ThumbTabContent tab{ThumbTabKind::Favorites, kFavoritesFolder, {}, {}};
        const StoreLoadResult loaded = store.LoadFavoritesFolder(tab);
        if (loaded.outcome != StoreLoad::Loaded) {
            Problem(file, "does not load: " + loaded.message);
            return;
        }
        const auto g =
            tab.entries.empty() ? std::nullopt : GenerationAfter(tab.entries[0].caption, "gen");
        if (!Named(file, g))
            return;
        const auto expected = FavoriteEntries(*g);
        bool whole = tab.entries.size() == expected.size();
        // The stored picture position is not compared, only the caption and the account.
        for (std::size_t k = 0; whole && k < expected.size(); ++k)
            whole = tab.entries[k].caption == expected[k].caption &&
                    tab.entries[k].account == expected[k].account;
        if (!whole)
            Problem(file, "torn: differs from generation " + G(*g));
    }
}

// The encoded pictures, by variant and index: the save encodes each the same way every time.
const std::string& Encoded(std::uint64_t variant, std::size_t index) {
    // Filled on the first call and kept for the life of the process, so the 12 encodings are paid
    // for once, however many checks follow.
    static const std::vector<std::string> all = [] {
        std::vector<std::string> encoded;
        for (std::uint64_t v = 0; v < kPictureVariants; ++v)
            for (std::size_t i = 0; i < kThumbPictures; ++i)
                encoded.push_back(EncodeJpeg(Picture(v, i), kThumbJpegQuality).value_or(""));
        return encoded;
    }();
    // The list runs through the indexes of variant 0 first, then those of variant 1 and so on:
    // variant 2, index 1 is element 2 * 3 + 1 = 7. The variant must be below 4 and the index below
    // 3.
    return all[variant * kThumbPictures + index];
}

// Passes when the bytes equal the picture of this index in any of the 4 variants, or any of all 12
// pictures with anyIndex. An empty file is refused before the comparison. Nothing is added to the
// generations, as a picture names none.
void Checker::CheckPicture(const std::string& name, std::size_t index, bool anyIndex) {
    const std::string file = std::string("data/thumbCache/") + kThumbAccount + "/" + name;
    const auto bytes = ReadFileBytes(Start("data/thumbCache") / kThumbAccount / name);
    if (!bytes) {
        Problem(file, "missing");
        return;
    }
    for (std::uint64_t v = 0; v < kPictureVariants; ++v)
        for (std::size_t i = 0; i < kThumbPictures; ++i)
            if ((anyIndex || i == index) && !bytes->empty() && *bytes == Encoded(v, i))
                return;
    Problem(file, "torn: " + std::to_string(bytes->size()) + " bytes match no picture written");
}

}  // namespace

AppFolders FoldersUnder(const fs::path& root) {
    return {root / "program", root / "start"};
}

void WritePluginFile(const fs::path& root) {
    const AppFolders folders = FoldersUnder(root);
    fs::create_directories(folders.programFolder);
    fs::create_directories(folders.startFolder);
    // Binary mode keeps the "\r\n" line ends as written on every platform. The stream is a
    // temporary, so the file is flushed and closed at the end of this statement.
    std::ofstream(folders.programFolder / "plugin.ini", std::ios::binary)
        << "[MAIN]\r\nTYPE=site\r\n"
           "[site]\r\nUrl=http://a.example/%id%\r\nUrl_sub=http://a.example/%id%/album/%book%\r\n"
           "[other]\r\nUrl=http://b.example/%id%\r\n";
}

// The helper calls this once per run, before its first save, so whatever the last kill left on
// disk goes through these loaders before it is overwritten.
std::unique_ptr<AppState> StartUp(const fs::path& root) {
    auto state = std::make_unique<AppState>(FoldersUnder(root));
    state->LoadRememberedLists();
    state->CreateWorkingFolders();
    state->RemoveLeftoverTemporaries();
    state->ReadSettings(root / "config");
    state->LoadCurrentSection();
    state->ListSections();
    state->BuildHistoryMenu();
    state->LoadAlbumListCache();
    return state;
}

// Fills the state's models with generation g, lets SaveAll write them, then runs the remaining
// saves one by one. Everything a file holds must come from the content functions above, because
// the check builds its expectation from them alone.
std::vector<std::string> SaveGeneration(AppState& state, std::uint64_t g) {
    state.History() = HistoryFor(g);
    HistoryMenu& menu = state.HistoryMenuModel();
    for (std::size_t s = 0; s < menu.Sections().size(); ++s) {
        // A copy, because RemoveAccount changes the list that the loop would otherwise be walking.
        const auto old = menu.Sections()[s].accounts;
        for (const auto& account : old)
            menu.RemoveAccount(static_cast<int>(s), account);
        for (const auto& account : MenuAccounts(g, s))
            menu.AddAccount(static_cast<int>(s), account);
    }
    state.AlbumCache().SetLines(AlbumCacheFor(g).Lines());
    // Already writes Tarvo.ini, with the window place of an earlier round; SaveAll below brings
    // the place up to g. A kill between the two leaves the mixed file that CheckSettings accepts.
    state.ChangeSettings([g](AppSettings& s) { ApplySettings(s, g); });

    ThumbTabs& thumbs = state.Thumbs();
    // Starts from no tabs, so that the three added next stand at positions 0, 1 and 2, as
    // SessionFor expects.
    thumbs.CloseAll();
    thumbs.AddAccountTab(kThumbAccount);
    thumbs.AddFavoritesTab(kFavoritesFolder);
    thumbs.AddAccountTab(SessionMarkTab(g));  // no pictures: only its name is saved
    // Taken after the last tab is added, since a growing tab list could move its elements. The
    // reference is used until the thumbnail set is saved, so no tab may be opened or closed before
    // that.
    ThumbTabContent& account = thumbs.Tabs()[0];
    for (std::size_t i = 0; i < kThumbPictures; ++i) {
        // The last value is the position of the entry's picture in pictures, so both lists must
        // grow together.
        account.entries.push_back({ThumbCaption(g, i), "", static_cast<int>(i)});
        account.pictures.push_back(Picture(g % kPictureVariants, i));
    }
    thumbs.Tabs()[1].entries = FavoriteEntries(g);

    std::vector<std::string> errors = state.SaveAll({UrlLines(g), ProxyLines(g)}, PlaceFor(g));
    // An exception becomes one more error text, and the steps after it still run.
    auto step = [&errors](auto&& body) {
        try {
            body();
        } catch (const std::exception& e) {
            errors.emplace_back(e.what());
        }
    };
    FavoritesStore& store = state.Favorites();
    step([&] {
        // Any result other than Written is an error: a skipped save would leave an older
        // generation on disk, which is whole and would pass the check.
        if (store.SaveThumbCache(account, true) != StoreSave::Written)
            errors.emplace_back("the thumbnail set was not written");
    });
    step([&] {
        // A failed copy only reaches the log.
        store.SetLogSink([&errors](const std::string& line) { errors.push_back(line); });
        // Comes after the set is saved, as the cover needs the account's folder. Generation 7
        // takes picture 1 (7 % 3) of variant 3 (7 % 4).
        if (!store.SetCustomCover(kThumbAccount, static_cast<int>(g % kThumbPictures)))
            errors.emplace_back("the cover has no folder");
        store.SetLogSink({});
    });
    step([&] {
        if (store.SaveFavoritesFolder(thumbs.Tabs()[1], true) != StoreSave::Written)
            errors.emplace_back("the favorites folder was not written");
    });
    step([&] { ExportPasswords(PasswordFile(state.Folders().startFolder), PasswordLines(g)); });
    return errors;
}

FolderCheck CheckFiles(const fs::path& root, std::uint64_t newestGeneration) {
    return Checker(root, newestGeneration).Run();
}

std::vector<fs::path> TemporaryFilesUnder(const fs::path& root) {
    std::vector<fs::path> found;
    std::error_code ec;
    // Errors go to ec and not into an exception: a root that cannot be opened gives an empty list,
    // and a failure on the way ends the walk with what was found so far.
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        // UTF-8 avoids a conversion to the local encoding that could fail on some names. Only the
        // name is tested, so a folder with such a name is listed too.
        const std::u8string name = it->path().filename().u8string();
        if (IsTemporaryFileName(
                std::string_view(reinterpret_cast<const char*>(name.data()), name.size())))
            found.push_back(it->path());
    }
    return found;
}

}  // namespace tarvo::saveround
