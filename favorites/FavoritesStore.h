#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "favorites/ThumbTabContent.h"

namespace tarvo {

// Quality of the stored thumbnails (libjpeg's default 4:2:0 sampling).
inline constexpr int kThumbJpegQuality = 90;
// The log line of a cover copy that failed.
inline constexpr char kCouldNotCopyFile[] = "Could not copy file.";
// Stored pictures larger than kMaxStoredPictureSide on either side, or files larger than this,
// are taken as damaged and never decoded.
inline constexpr std::uintmax_t kMaxStoreFileBytes = 16u << 20;

// One tab of the tab session, in tab order.
struct SessionTab {
    ThumbTabKind kind = ThumbTabKind::Account;
    std::string name;  // Big5
    bool operator==(const SessionTab&) const = default;
};

enum class StoreSave {
    Written,   // the files were written
    Skipped,   // nothing to write, or the files on disk are kept by the save's rule
    NoFolder,  // the folder cannot be created (a name no folder may have, or no parent)
};

enum class StoreLoad {
    Loaded,   // the tab holds what the files hold
    Missing,  // no folder or no "info.dat": the tab keeps its content
    Damaged,  // the load stopped; the entries read before stay in the tab
};

struct StoreLoadResult {
    StoreLoad outcome = StoreLoad::Missing;
    std::string message;  // for Damaged: what is wrong, for the user (Big5)
};

// The favorites manager's files under the "data" folder: the thumbnail cache ("thumbCache", one
// folder per account with "info.dat", "0.jpg".. and "user.jpg"; "TabSession.dat" and its ".bak"),
// and the favorites folders ("favorites", one folder per favorites tab with "info.dat").
// Text files are Big5 lines ended by CR LF and written atomically; names are Big5 in memory and
// UTF-8 on disk. An account or folder name that is not a valid file name has no folder: its
// saves write nothing and its loads find nothing. Nothing outside the two folders is read or
// written, and no folder or file there that is a symbolic link is followed.
// Saves throw FileError when a file cannot be written; loads never throw.
class FavoritesStore {
  public:
    using LogSink = std::function<void(const std::string& big5Line)>;

    // dataFolder: the "data" folder of the start folder. placeholderCover: "favorites_empty.jpg"
    // of the res folder (it may be missing).
    FavoritesStore(std::filesystem::path dataFolder, std::filesystem::path placeholderCover);

    // Where the log line of a failed cover copy goes.
    void SetLogSink(LogSink sink) { log_ = std::move(sink); }

    std::filesystem::path ThumbCacheRoot() const { return dataFolder_ / "thumbCache"; }
    std::filesystem::path FavoritesRoot() const { return dataFolder_ / "favorites"; }
    // The folder of an account in the cache, or of a favorites folder; nullopt when the name
    // cannot be a folder name. The folder itself may not exist.
    std::optional<std::filesystem::path> AccountFolder(std::string_view account) const;
    std::optional<std::filesystem::path> FavoritesFolder(std::string_view name) const;

    // ---- thumbnail cache ----
    // Writes the tab's pictures as "0.jpg".. and then "info.dat" (the count and the captions).
    // Skipped when the tab has no pictures, or, without overwrite, when the folder already holds
    // the picture of the tab's last number. Pictures beyond the count and "user.jpg" stay.
    StoreSave SaveThumbCache(const ThumbTabContent& tab, bool overwrite);
    // Replaces the tab's entries and pictures by the cached set (entry i shows picture i). The
    // pictures are kept as the files' bytes; each must have a JPEG header (IsStoredPicture).
    StoreLoadResult LoadThumbCache(ThumbTabContent& tab) const;
    // For every entry's account: deletes "info.dat" and the numbered pictures below its count;
    // "user.jpg", the folder and pictures at or beyond the count stay. The tab is not changed:
    // covers not read yet are read first.
    void ClearFolderThumbCache(const ThumbTabContent& tab) const;
    // Copies the account's picture of that number onto its "user.jpg". True when the account's
    // folder exists (also when the copy failed: then kCouldNotCopyFile goes to the log).
    bool SetCustomCover(std::string_view account, int number) const;

    // ---- favorites folders ----
    // Writes "info.dat": the count, then "caption<>account" per entry. Without force it is
    // skipped when the folder's "info.dat" already counts at least as many entries.
    StoreSave SaveFavoritesFolder(const ThumbTabContent& tab, bool force);
    // Replaces the tab's entries and pictures by the folder's entries (through AddFavoriteEntry).
    StoreLoadResult LoadFavoritesFolder(ThumbTabContent& tab);
    // Appends an entry with its cover: the account's "user.jpg", else its "0.jpg", else the
    // placeholder cover drawn at (20, 20) on a white picture. Writes nothing. The cover files are
    // read when the picture is first shown (ThumbPicture::Cover), so a folder of many entries
    // costs no file reads and no pictures in memory until they are seen.
    void AddFavoriteEntry(ThumbTabContent& tab, std::string_view displayName,
                          std::string_view account);
    // Deletes the folder's "info.dat", then the folder when it is empty. True when it is gone.
    bool RemoveFavoritesFolder(std::string_view name) const;
    // Renames the folder; false (and nothing changed) when it fails, also when a file or folder
    // of the new name exists.
    bool RenameFavoritesFolder(std::string_view oldName, std::string_view newName) const;

    // ---- tab session ----
    // "TabSession.dat": one line per tab, an account tab's name or "[f]" and a favorites
    // folder's name. Nothing is written for no tabs; tabs whose names hold a line break are
    // left out.
    void SaveTabSession(const std::vector<SessionTab>& tabs) const;
    // The tabs to create, in order (the last one becomes active); none without the file. A line
    // with "[f]" is a favorites tab named by the text after the first "[f]" (none when that is
    // empty); an empty line is no tab; any other line is an account tab.
    std::vector<SessionTab> RestoreTabSession() const;
    // Moves "TabSession.dat" onto "TabSession.dat.bak" (only when it exists).
    void RetireTabSession() const;

    // ---- the moments that use several tabs ----
    // The first use of the manager: with loadThumbs (ThumbListAutoStart) every account tab from
    // the cache, then every favorites tab from its folder, each pass in tab order; progress gets
    // the tab's index before each tab of each pass. Returns the messages of the damaged files.
    std::vector<std::string> LoadAtFirstUse(const std::vector<ThumbTabContent*>& tabs,
                                            bool loadThumbs,
                                            const std::function<void(int)>& progress = {});
    // An orderly exit: with saveThumbs (ThumbSaveImgOnClose) every account tab without
    // overwrite; every favorites tab without force; then the tab session, which is left as it
    // was when a favorites folder could not be written. Every other step runs; the texts of the
    // steps that failed are returned.
    std::vector<std::string> SaveAtExit(const std::vector<const ThumbTabContent*>& tabs,
                                        bool saveThumbs);

  private:
    ThumbPicture Placeholder();

    std::filesystem::path dataFolder_;
    std::filesystem::path placeholderCover_;
    std::optional<ThumbPicture> placeholder_;  // drawn once, on first need
    std::shared_ptr<const CoverFiles> coverFiles_;
    LogSink log_;
};

}  // namespace tarvo
