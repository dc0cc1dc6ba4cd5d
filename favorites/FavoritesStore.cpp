#include "favorites/FavoritesStore.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <limits>
#include <system_error>
#include <utility>

#include "base/FileIO.h"
#include "download/Naming.h"
#include "image/Jpeg.h"

namespace fs = std::filesystem;

namespace tarvo {

namespace {

constexpr const char* kInfoFile = "info.dat";
constexpr const char* kUserCover = "user.jpg";
constexpr const char* kSessionFile = "TabSession.dat";
constexpr const char* kSessionBackup = "TabSession.dat.bak";
constexpr std::string_view kFavoritesMark = "[f]";
constexpr std::string_view kEntrySeparator = "<>";
constexpr int kPlaceholderOffset = 20;

std::string PictureName(std::size_t index) {
    return std::to_string(index) + ".jpg";
}

// ---- what is on disk ---------------------------------------------------------------------

enum class OnDisk { Nothing, Folder, File, Other };

// Symbolic links count as Other: the store never follows one.
OnDisk Look(const fs::path& path) {
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(path, ec);
    if (ec || status.type() == fs::file_type::not_found)
        return OnDisk::Nothing;
    if (status.type() == fs::file_type::directory)
        return OnDisk::Folder;
    if (status.type() == fs::file_type::regular)
        return OnDisk::File;
    return OnDisk::Other;
}

bool Exists(const fs::path& path) {
    return Look(path) != OnDisk::Nothing;
}

// A regular file of the store, whole; nullopt when missing, not a plain file, or too large.
std::optional<std::string> ReadStoreFile(const fs::path& file) {
    if (Look(file) != OnDisk::File)
        return std::nullopt;
    std::error_code ec;
    const auto size = fs::file_size(file, ec);
    if (ec || size > kMaxStoreFileBytes)
        return std::nullopt;
    return ReadFileBytes(file);
}

// The folder of one name under root; nullopt when the name is no valid folder name.
std::optional<fs::path> ChildFolder(const fs::path& root, std::string_view big5Name) {
    const fs::path name = PathFromBig5(big5Name);
    const std::u8string utf8 = name.u8string();
    if (!IsValidName(std::string_view(reinterpret_cast<const char*>(utf8.data()), utf8.size())))
        return std::nullopt;
    return root / name;
}

// The folder ready to be written into: created (one level) when missing.
bool MakeFolder(const fs::path& folder) {
    switch (Look(folder)) {
        case OnDisk::Folder:
            return true;
        case OnDisk::Nothing: {
            std::error_code ec;
            fs::create_directory(folder, ec);
            return Look(folder) == OnDisk::Folder;
        }
        default:
            return false;
    }
}

// A line of a text file may not hold a line end of its own.
std::string OneLine(std::string text) {
    std::replace(text.begin(), text.end(), '\r', ' ');
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
}

bool HasLineBreak(std::string_view text) {
    return text.find_first_of("\r\n") != std::string_view::npos;
}

// A count as the writer puts it: decimal digits only. Values beyond the range saturate.
std::optional<std::size_t> ParseCount(std::string_view text) {
    if (text.empty())
        return std::nullopt;
    std::size_t value = 0;
    constexpr std::size_t kMax = std::numeric_limits<std::size_t>::max();
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        const auto digit = static_cast<std::size_t>(c - '0');
        value = value > (kMax - digit) / 10 ? kMax : value * 10 + digit;
    }
    return value;
}

// The number of a numbered picture's file name ("0.jpg", "12.jpg"; no leading zeros).
std::optional<std::size_t> PictureNumber(std::string_view name) {
    if (name.size() < 5 || name.substr(name.size() - 4) != ".jpg")
        return std::nullopt;
    const std::string_view digits = name.substr(0, name.size() - 4);
    if (digits.size() > 1 && digits[0] == '0')
        return std::nullopt;
    return ParseCount(digits);
}

// ---- pictures ----------------------------------------------------------------------------

// A stored picture's bytes; nullopt when it is missing or has no JPEG header of a likely size.
std::optional<std::string> ReadPictureBytes(const fs::path& file) {
    auto bytes = ReadStoreFile(file);
    if (!bytes || !IsStoredPicture(*bytes))
        return std::nullopt;
    return bytes;
}

// A stored picture, decoded; nullopt when it is missing, not a JPEG or of an unlikely size.
std::optional<DecodedImage> ReadPicture(const fs::path& file) {
    const auto bytes = ReadPictureBytes(file);
    return bytes ? DecodeStoredPicture(*bytes) : std::nullopt;
}

// ---- text files --------------------------------------------------------------------------

std::string Where(std::string_view root, std::string_view big5Name) {
    return "\"" + std::string(root) + "/" + std::string(big5Name) + "/" + kInfoFile + "\"";
}

StoreLoadResult Damaged(std::string message) {
    return {StoreLoad::Damaged, std::move(message)};
}

// The lines of a folder's "info.dat"; nullopt when the folder or the file is not there.
// unreadable is set when the file is there but cannot be read.
std::optional<std::vector<std::string>> ReadInfo(const std::optional<fs::path>& folder,
                                                 bool& unreadable) {
    unreadable = false;
    if (!folder || Look(*folder) != OnDisk::Folder || !Exists(*folder / kInfoFile))
        return std::nullopt;
    auto bytes = ReadStoreFile(*folder / kInfoFile);
    if (!bytes) {
        unreadable = true;
        return std::nullopt;
    }
    return SplitLines(*bytes);
}

// The common start of both loads: the lines of "info.dat" and their count, the tab emptied once
// the file has been read. nullopt when the load ends there, with its result in `ended`.
std::optional<std::vector<std::string>> StartLoad(const std::optional<fs::path>& folder,
                                                  const std::string& where, ThumbTabContent& tab,
                                                  std::optional<std::size_t>& count,
                                                  StoreLoadResult& ended) {
    bool unreadable = false;
    auto lines = ReadInfo(folder, unreadable);
    if (unreadable) {
        ended = Damaged(where + " cannot be read");
        return std::nullopt;
    }
    if (!lines) {
        ended = {};
        return std::nullopt;
    }
    tab.entries.clear();
    tab.pictures.clear();
    count = lines->empty() ? std::nullopt : ParseCount(lines->front());
    if (!count) {
        ended = Damaged(where + ": line 1 is not a count");
        return std::nullopt;
    }
    return lines;
}

}  // namespace

FavoritesStore::FavoritesStore(fs::path dataFolder, fs::path placeholderCover)
    : dataFolder_(std::move(dataFolder)), placeholderCover_(std::move(placeholderCover)) {
    // The covers' files: "user.jpg", then "0.jpg" of the account's cache folder.
    coverFiles_ = std::make_shared<const CoverFiles>(
        [root = ThumbCacheRoot()](std::string_view account,
                                  int which) -> std::optional<std::string> {
            const auto folder = ChildFolder(root, account);
            if (!folder || which < 0 || which > 1 || Look(*folder) != OnDisk::Folder)
                return std::nullopt;
            return ReadPictureBytes(*folder / (which == 0 ? kUserCover : PictureName(0)));
        });
}

std::optional<fs::path> FavoritesStore::AccountFolder(std::string_view account) const {
    return ChildFolder(ThumbCacheRoot(), account);
}

std::optional<fs::path> FavoritesStore::FavoritesFolder(std::string_view name) const {
    return ChildFolder(FavoritesRoot(), name);
}

// ---- thumbnail cache -----------------------------------------------------------------------

StoreSave FavoritesStore::SaveThumbCache(const ThumbTabContent& tab, bool overwrite) {
    if (tab.pictures.empty())
        return StoreSave::Skipped;
    const auto folder = AccountFolder(tab.name);
    if (!folder)
        return StoreSave::NoFolder;
    const std::size_t count = tab.pictures.size();
    // A set is cached once its last picture and its "info.dat" exist; a set without "info.dat"
    // (a save that was cut short) cannot be loaded and is written again.
    if (!overwrite && Look(*folder) == OnDisk::Folder && Exists(*folder / PictureName(count - 1)) &&
        Exists(*folder / kInfoFile))
        return StoreSave::Skipped;
    if (!MakeFolder(*folder))
        return StoreSave::NoFolder;
    for (std::size_t i = 0; i < count; ++i) {
        // A picture read from a cache at the stored size is written as it is, without a second
        // round of JPEG loss.
        if (const auto stored = tab.pictures[i].StoredJpeg()) {
            WriteFileAtomic(*folder / PictureName(i), *stored);
            continue;
        }
        const auto bytes = EncodeJpeg(tab.pictures[i].Decode(), kThumbJpegQuality);
        if (!bytes)
            throw FileError("Cannot encode the picture " + PictureName(i) + " of " +
                            Where("thumbCache", tab.name));
        WriteFileAtomic(*folder / PictureName(i), *bytes);
    }
    std::vector<std::string> lines;
    lines.reserve(count + 1);
    lines.push_back(std::to_string(count));
    for (std::size_t i = 0; i < count; ++i)
        lines.push_back(i < tab.entries.size() ? OneLine(tab.entries[i].caption) : std::string());
    SaveLines(*folder / kInfoFile, lines);
    return StoreSave::Written;
}

StoreLoadResult FavoritesStore::LoadThumbCache(ThumbTabContent& tab) const {
    const auto folder = AccountFolder(tab.name);
    const std::string where = Where("thumbCache", tab.name);
    std::optional<std::size_t> count;
    StoreLoadResult ended;
    const auto lines = StartLoad(folder, where, tab, count, ended);
    if (!lines)
        return ended;
    for (std::size_t n = 0; n < *count; ++n) {
        if (n + 1 >= lines->size())
            return Damaged(where + ": the count " + lines->front() +
                           " exceeds the captions present (" + std::to_string(n) + ")");
        auto picture = ReadPictureBytes(*folder / PictureName(n));
        if (!picture)
            return Damaged(where + ": " + PictureName(n) + " is missing or not a JPEG picture");
        tab.pictures.push_back(ThumbPicture::Stored(std::move(*picture)));
        tab.entries.push_back({(*lines)[n + 1], "", static_cast<int>(tab.pictures.size() - 1)});
    }
    return {StoreLoad::Loaded, ""};
}

void FavoritesStore::ClearFolderThumbCache(const ThumbTabContent& tab) const {
    // The tab keeps showing what it showed: its covers are read before their files go.
    for (const ThumbPicture& picture : tab.pictures)
        picture.Pin();
    for (const auto& entry : tab.entries) {
        const auto folder = AccountFolder(entry.account);
        bool unreadable = false;
        const auto lines = ReadInfo(folder, unreadable);
        if (!lines && !unreadable)
            continue;
        // An unreadable count clears every numbered picture: the command keeps only the cover.
        std::optional<std::size_t> count;
        if (lines && !lines->empty())
            count = ParseCount(lines->front());
        const std::size_t limit = count.value_or(std::numeric_limits<std::size_t>::max());
        std::error_code ec;
        std::vector<fs::path> doomed;
        for (fs::directory_iterator it(*folder, ec), end; !ec && it != end; it.increment(ec)) {
            const auto number = PictureNumber(it->path().filename().string());
            if (number && *number < limit && Look(it->path()) != OnDisk::Folder)
                doomed.push_back(it->path());
        }
        for (const auto& file : doomed)
            fs::remove(file, ec);
        fs::remove(*folder / kInfoFile, ec);
    }
}

bool FavoritesStore::SetCustomCover(std::string_view account, int number) const {
    const auto folder = AccountFolder(account);
    if (!folder || Look(*folder) != OnDisk::Folder)
        return false;
    bool copied = false;
    if (number >= 0) {
        if (const auto bytes = ReadStoreFile(*folder / PictureName(std::size_t(number)))) {
            try {
                WriteFileAtomic(*folder / kUserCover, *bytes);
                copied = true;
            } catch (const FileError&) {
            }
        }
    }
    if (!copied && log_)
        log_(kCouldNotCopyFile);
    return true;
}

// ---- favorites folders ---------------------------------------------------------------------

StoreSave FavoritesStore::SaveFavoritesFolder(const ThumbTabContent& tab, bool force) {
    const auto folder = FavoritesFolder(tab.name);
    if (!folder)
        return StoreSave::NoFolder;
    if (!force && Look(*folder) == OnDisk::Folder && Exists(*folder / kInfoFile)) {
        bool unreadable = false;
        const auto lines = ReadInfo(folder, unreadable);
        if (!lines)
            return StoreSave::Skipped;
        // A count that cannot be read counts the lines after it, so that an unforced save never
        // replaces more entries than it brings.
        const auto count =
            lines->empty() ? std::optional<std::size_t>(0) : ParseCount(lines->front());
        const std::size_t held = count.value_or(lines->size() - 1);
        if (held >= tab.entries.size())
            return StoreSave::Skipped;
    }
    if (!MakeFolder(*folder))
        return StoreSave::NoFolder;
    std::vector<std::string> lines;
    lines.reserve(tab.entries.size() + 1);
    lines.push_back(std::to_string(tab.entries.size()));
    for (const auto& entry : tab.entries)
        lines.push_back(OneLine(entry.caption + std::string(kEntrySeparator) + entry.account));
    SaveLines(*folder / kInfoFile, lines);
    return StoreSave::Written;
}

StoreLoadResult FavoritesStore::LoadFavoritesFolder(ThumbTabContent& tab) {
    const auto folder = FavoritesFolder(tab.name);
    const std::string where = Where("favorites", tab.name);
    std::optional<std::size_t> count;
    StoreLoadResult ended;
    const auto lines = StartLoad(folder, where, tab, count, ended);
    if (!lines)
        return ended;
    for (std::size_t i = 1; i <= *count; ++i) {
        if (i >= lines->size())
            return Damaged(where + ": the count " + lines->front() +
                           " exceeds the entries present (" + std::to_string(i - 1) + ")");
        const std::string& line = (*lines)[i];
        const auto cut = line.find(kEntrySeparator);
        // A line without "<>" (never written so) names the account and shows it as well.
        if (cut == std::string::npos)
            AddFavoriteEntry(tab, line, line);
        else
            AddFavoriteEntry(tab, std::string_view(line).substr(0, cut),
                             std::string_view(line).substr(cut + kEntrySeparator.size()));
    }
    return {StoreLoad::Loaded, ""};
}

void FavoritesStore::AddFavoriteEntry(ThumbTabContent& tab, std::string_view displayName,
                                      std::string_view account) {
    tab.pictures.push_back(ThumbPicture::Cover(std::string(account), coverFiles_, Placeholder()));
    tab.entries.push_back({std::string(displayName), std::string(account),
                           static_cast<int>(tab.pictures.size() - 1)});
}

ThumbPicture FavoritesStore::Placeholder() {
    if (!placeholder_) {
        DecodedImage picture = BlankThumbPicture();
        if (const auto cover = ReadPicture(placeholderCover_))
            DrawAt(picture, *cover, kPlaceholderOffset, kPlaceholderOffset);
        placeholder_ = ThumbPicture(std::move(picture));
    }
    return *placeholder_;
}

bool FavoritesStore::RemoveFavoritesFolder(std::string_view name) const {
    const auto folder = FavoritesFolder(name);
    if (!folder || Look(*folder) != OnDisk::Folder)
        return false;
    std::error_code ec;
    fs::remove(*folder / kInfoFile, ec);
    // Removes the folder only when it is empty.
    fs::remove(*folder, ec);
    return !Exists(*folder);
}

bool FavoritesStore::RenameFavoritesFolder(std::string_view oldName,
                                           std::string_view newName) const {
    const auto from = FavoritesFolder(oldName);
    const auto to = FavoritesFolder(newName);
    if (!from || !to || Look(*from) != OnDisk::Folder || Exists(*to))
        return false;
    std::error_code ec;
    fs::rename(*from, *to, ec);
    return !ec;
}

// ---- tab session ---------------------------------------------------------------------------

void FavoritesStore::SaveTabSession(const std::vector<SessionTab>& tabs) const {
    if (tabs.empty())
        return;
    std::vector<std::string> lines;
    lines.reserve(tabs.size());
    for (const auto& tab : tabs) {
        if (HasLineBreak(tab.name))
            continue;
        lines.push_back(tab.kind == ThumbTabKind::Favorites ? std::string(kFavoritesMark) + tab.name
                                                            : tab.name);
    }
    SaveLines(ThumbCacheRoot() / kSessionFile, lines);
}

std::vector<SessionTab> FavoritesStore::RestoreTabSession() const {
    std::vector<SessionTab> tabs;
    const auto bytes = ReadStoreFile(ThumbCacheRoot() / kSessionFile);
    if (!bytes)
        return tabs;
    for (auto& line : SplitLines(*bytes)) {
        const auto mark = line.find(kFavoritesMark);
        if (mark != std::string::npos) {
            std::string name = line.substr(mark + kFavoritesMark.size());
            if (!name.empty())
                tabs.push_back({ThumbTabKind::Favorites, std::move(name)});
        } else if (!line.empty()) {
            tabs.push_back({ThumbTabKind::Account, std::move(line)});
        }
    }
    return tabs;
}

void FavoritesStore::RetireTabSession() const {
    const fs::path session = ThumbCacheRoot() / kSessionFile;
    if (Look(session) != OnDisk::File)
        return;
    const fs::path backup = ThumbCacheRoot() / kSessionBackup;
    std::error_code ec;
    if (Look(backup) != OnDisk::Folder)
        fs::remove(backup, ec);
    fs::rename(session, backup, ec);
}

// ---- the moments that use several tabs -----------------------------------------------------

std::vector<std::string> FavoritesStore::LoadAtFirstUse(const std::vector<ThumbTabContent*>& tabs,
                                                        bool loadThumbs,
                                                        const std::function<void(int)>& progress) {
    std::vector<std::string> messages;
    auto pass = [&](ThumbTabKind kind, auto&& load) {
        for (std::size_t i = 0; i < tabs.size(); ++i) {
            if (progress)
                progress(static_cast<int>(i));
            if (tabs[i]->kind != kind)
                continue;
            const StoreLoadResult result = load(*tabs[i]);
            if (result.outcome == StoreLoad::Damaged)
                messages.push_back(result.message);
        }
    };
    if (loadThumbs)
        pass(ThumbTabKind::Account, [&](ThumbTabContent& tab) { return LoadThumbCache(tab); });
    pass(ThumbTabKind::Favorites, [&](ThumbTabContent& tab) { return LoadFavoritesFolder(tab); });
    return messages;
}

std::vector<std::string> FavoritesStore::SaveAtExit(const std::vector<const ThumbTabContent*>& tabs,
                                                    bool saveThumbs) {
    std::vector<std::string> errors;
    auto step = [&errors](auto&& body) {
        try {
            body();
        } catch (const std::exception& e) {
            errors.emplace_back(e.what());
        }
    };
    for (const auto* tab : tabs) {
        if (saveThumbs && tab->kind == ThumbTabKind::Account)
            step([&] { SaveThumbCache(*tab, false); });
    }
    // The session comes last, so that a run killed meanwhile never leaves a session naming a
    // favorites folder that was not written yet; when a folder could not be written, the
    // session of the run before stays.
    bool foldersWritten = true;
    for (const auto* tab : tabs) {
        if (tab->kind != ThumbTabKind::Favorites)
            continue;
        const std::size_t failedBefore = errors.size();
        StoreSave saved = StoreSave::Skipped;
        step([&] { saved = SaveFavoritesFolder(*tab, false); });
        // A name that can be no folder name never gets a folder; its tab opens empty.
        if (errors.size() != failedBefore ||
            (saved == StoreSave::NoFolder && FavoritesFolder(tab->name)))
            foldersWritten = false;
    }
    if (!foldersWritten)
        return errors;
    std::vector<SessionTab> session;
    session.reserve(tabs.size());
    for (const auto* tab : tabs)
        session.push_back({tab->kind, tab->name});
    step([&] { SaveTabSession(session); });
    return errors;
}

}  // namespace tarvo
