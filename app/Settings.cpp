/*
 * Moves settings between profile files and plain structs. ReadAppSettings fills an AppSettings
 * from the keys, and WriteAppSettings puts it back into a ProfileFile, adding certain optional
 * keys only when they were read before. Numbers are kept as the file holds them; the limit methods
 * of AppSettings replace or cap unusable ones at the moment of use. ReadStyleFile and ReadStyle do
 * the reading half for the style file, and ChooseSettingsFile picks the paths to read from and
 * write to.
 */
#include "app/Settings.h"

#include <algorithm>
#include <system_error>

#include "download/Naming.h"
#include "web/RequestSetup.h"
#include "web/Retry.h"

namespace tarvo {

namespace {

constexpr const char* kMain = "MAIN";
constexpr const char* kFavMgr = "FAVMGR";
constexpr const char* kStyle = "Style";
// The body limits in megabytes, as the keys hold them.
constexpr std::int32_t kDefaultMaxPageMB = static_cast<std::int32_t>(kDefaultPageBodyLimit >> 20);
// Shifting right by 20 divides by 1,048,576, so a limit of 20,971,520 bytes would be 20 here.
// MegabytesOr shifts back the other way.
constexpr std::int32_t kDefaultMaxPictureMB =
    static_cast<std::int32_t>(kDefaultPictureBodyLimit >> 20);
constexpr std::int32_t kDefaultRequestDeadlineSeconds =
    static_cast<std::int32_t>(kDefaultRequestDeadlineMs / 1000);

}  // namespace

AppSettings ReadAppSettings(const ProfileFile& ini) {
    // The struct's own initial values serve as the fallbacks: most reads pass the member itself,
    // so its default is stated in one place only.
    AppSettings s;
    s.top = ini.ReadInteger(kMain, "top", s.top);
    s.Left = ini.ReadInteger(kMain, "Left", s.Left);
    s.useSaveImg = ini.ReadBool(kMain, "useSaveImg", s.useSaveImg);
    s.show_OK_Message = ini.ReadBool(kMain, "show_OK_Message", s.show_OK_Message);
    s.minimize_to_tray = ini.ReadBool(kMain, "minimize_to_tray", s.minimize_to_tray);
    s.file_save_to = ini.ReadString(kMain, "file_save_to", s.file_save_to);
    s.UseGetWretchOrgPic = ini.ReadBool(kMain, "UseGetWretchOrgPic", s.UseGetWretchOrgPic);
    s.FileNameFormat = ini.ReadInteger(kMain, "FileNameFormat", s.FileNameFormat);
    s.ThumbSessionSaver = ini.ReadBool(kMain, "ThumbSessionSaver", s.ThumbSessionSaver);
    s.ThumbListAutoStart = ini.ReadBool(kMain, "ThumbListAutoStart", s.ThumbListAutoStart);
    s.ThumbSaveImgOnClose = ini.ReadBool(kMain, "ThumbSaveImgOnClose", s.ThumbSaveImgOnClose);
    s.SessionRemoveOnCloseAll =
        ini.ReadBool(kMain, "SessionRemoveOnCloseAll", s.SessionRemoveOnCloseAll);
    s.TellMeOnClossAllTab = ini.ReadBool(kMain, "TellMeOnClossAllTab", s.TellMeOnClossAllTab);
    s.ThumbCacheAutoSave = ini.ReadBool(kMain, "ThumbCacheAutoSave", s.ThumbCacheAutoSave);
    s.CreateDirWithWCSTR = ini.ReadBool(kMain, "CreateDirWithWCSTR", s.CreateDirWithWCSTR);
    s.MultiLine = ini.ReadBool(kFavMgr, "MultiLine", s.MultiLine);
    s.XuiteBaseAddress = ini.ReadString(kMain, "XuiteBaseAddress", s.XuiteBaseAddress);
    // ReadValue keeps an absent key apart from a present one. An absent key leaves the optional
    // empty, and WriteAppSettings then does not add it to the file.
    s.UpdateVersionUrl = ini.ReadValue(kMain, "UpdateVersionUrl");
    s.UpdateInfoUrl = ini.ReadValue(kMain, "UpdateInfoUrl");
    s.UpdateBackupUrl = ini.ReadValue(kMain, "UpdateBackupUrl");
    s.UpdateArchiveUrl = ini.ReadValue(kMain, "UpdateArchiveUrl");
    // The address is a plain string with a default, so a separate flag records that the key was
    // there. Without the flag, saving would write the default into a file that never had the key.
    if (auto v = ini.ReadValue(kMain, "BoardBaseAddress")) {
        s.BoardBaseAddress = *v;
        s.BoardBaseAddressRead = true;
    }
    if (auto v = ini.ReadValue(kMain, "BoardAlbumSiteAddress")) {
        s.BoardAlbumSiteAddress = *v;
        s.BoardAlbumSiteAddressRead = true;
    }
    // The key's presence is tested first because ReadInteger returns a number in either case.
    // Assigning it unconditionally would set the optional and make the next save add the key.
    if (ini.ReadValue(kMain, "MaxPageMB"))
        s.MaxPageMB = ini.ReadInteger(kMain, "MaxPageMB", kDefaultMaxPageMB);
    if (ini.ReadValue(kMain, "MaxPictureMB"))
        s.MaxPictureMB = ini.ReadInteger(kMain, "MaxPictureMB", kDefaultMaxPictureMB);
    if (ini.ReadValue(kMain, "RequestDeadlineSeconds"))
        s.RequestDeadlineSeconds =
            ini.ReadInteger(kMain, "RequestDeadlineSeconds", kDefaultRequestDeadlineSeconds);
    if (ini.ReadValue(kMain, "RetryCount"))
        s.RetryCount = ini.ReadInteger(kMain, "RetryCount", kDefaultRetryCount);
    // Three states are kept: no key, a key that is off and a key that is on.
    if (ini.ReadValue(kMain, "SkipSavedPictures"))
        s.SkipSavedPictures = ini.ReadBool(kMain, "SkipSavedPictures", false);
    // 0 for a value that is no number: not a usable size, so the designed one stays.
    if (ini.ReadValue(kMain, "Width"))
        s.Width = ini.ReadInteger(kMain, "Width", 0);
    if (ini.ReadValue(kMain, "Height"))
        s.Height = ini.ReadInteger(kMain, "Height", 0);
    // Kept as raw text here; no part of the value is checked while reading.
    s.AlbumColumns = ini.ReadValue(kMain, "AlbumColumns");
    s.SiteCheckWindow = ini.ReadValue(kMain, "SiteCheckWindow");
    return s;
}

// The window position and the multi-line choice come from the parameters. The values of top, Left
// and MultiLine inside s are those read at the start and are not used here.
void WriteAppSettings(ProfileFile& ini, const AppSettings& s, std::int32_t windowTop,
                      std::int32_t windowLeft, bool multiLine) {
    ini.WriteInteger(kMain, "top", windowTop);
    ini.WriteInteger(kMain, "left", windowLeft);
    ini.WriteBool(kMain, "useSaveImg", s.useSaveImg);
    ini.WriteString(kMain, "file_save_to", s.file_save_to);
    ini.WriteBool(kMain, "UseGetWretchOrgPic", s.UseGetWretchOrgPic);
    // A format outside the valid range is not written, so the key in ini is left as it was.
    if (IsValidFileNameFormat(s.FileNameFormat)) {
        ini.WriteInteger(kMain, "FileNameFormat", s.FileNameFormat);
    }
    ini.WriteBool(kMain, "show_OK_Message", s.show_OK_Message);
    ini.WriteBool(kMain, "ThumbSessionSaver", s.ThumbSessionSaver);
    ini.WriteBool(kMain, "ThumbListAutoStart", s.ThumbListAutoStart);
    ini.WriteBool(kMain, "ThumbSaveImgOnClose", s.ThumbSaveImgOnClose);
    ini.WriteBool(kMain, "SessionRemoveOnCloseAll", s.SessionRemoveOnCloseAll);
    ini.WriteBool(kMain, "TellMeOnClossAllTab", s.TellMeOnClossAllTab);
    ini.WriteBool(kMain, "ThumbCacheAutoSave", s.ThumbCacheAutoSave);
    ini.WriteBool(kMain, "CreateDirWithWCSTR", s.CreateDirWithWCSTR);
    if (s.BoardBaseAddressRead)
        ini.WriteString(kMain, "BoardBaseAddress", s.BoardBaseAddress);
    if (s.BoardAlbumSiteAddressRead)
        ini.WriteString(kMain, "BoardAlbumSiteAddress", s.BoardAlbumSiteAddress);
    ini.WriteBool(kFavMgr, "MultiLine", multiLine);
    // The test is for presence, not content: a key that was read with an empty value is written
    // back empty.
    const auto writeIfRead = [&ini](const char* key, const std::optional<std::string>& value) {
        if (value)
            ini.WriteString(kMain, key, *value);
    };
    writeIfRead("UpdateVersionUrl", s.UpdateVersionUrl);
    writeIfRead("UpdateInfoUrl", s.UpdateInfoUrl);
    writeIfRead("UpdateBackupUrl", s.UpdateBackupUrl);
    writeIfRead("UpdateArchiveUrl", s.UpdateArchiveUrl);
    // The stored number is written, not the one in effect. A MaxPageMB of 0 stays 0 in the file
    // although PageBodyLimit uses the default for it.
    if (s.MaxPageMB)
        ini.WriteInteger(kMain, "MaxPageMB", *s.MaxPageMB);
    if (s.MaxPictureMB)
        ini.WriteInteger(kMain, "MaxPictureMB", *s.MaxPictureMB);
    if (s.RequestDeadlineSeconds)
        ini.WriteInteger(kMain, "RequestDeadlineSeconds", *s.RequestDeadlineSeconds);
    if (s.RetryCount)
        ini.WriteInteger(kMain, "RetryCount", *s.RetryCount);
    // This asks whether the key was read; a stored false is therefore written as well.
    if (s.SkipSavedPictures)
        ini.WriteBool(kMain, "SkipSavedPictures", *s.SkipSavedPictures);
    if (s.Width)
        ini.WriteInteger(kMain, "Width", *s.Width);
    if (s.Height)
        ini.WriteInteger(kMain, "Height", *s.Height);
    writeIfRead("AlbumColumns", s.AlbumColumns);
    writeIfRead("SiteCheckWindow", s.SiteCheckWindow);
}

namespace {

// An unset value, zero and negative numbers all give the fallback, so the result is never a limit
// below one megabyte as long as the fallback is at least 1.
std::int64_t MegabytesOr(const std::optional<std::int32_t>& value, std::int32_t fallback) {
    const std::int32_t mb = value && *value >= 1 ? *value : fallback;
    // Widened to 64 bits before the shift: 4096 MB is 4,294,967,296 bytes, which 32 bits cannot
    // hold.
    return std::int64_t{mb} << 20;
}

}  // namespace

std::int64_t AppSettings::PageBodyLimit() const {
    return MegabytesOr(MaxPageMB, kDefaultMaxPageMB);
}

std::int64_t AppSettings::PictureBodyLimit() const {
    return MegabytesOr(MaxPictureMB, kDefaultMaxPictureMB);
}

// An unset deadline or one below 1 second gives the default; 45 seconds become 45,000 ms.
long AppSettings::RequestDeadlineMs() const {
    const std::int32_t seconds = RequestDeadlineSeconds && *RequestDeadlineSeconds >= 1
                                     ? *RequestDeadlineSeconds
                                     : kDefaultRequestDeadlineSeconds;
    return long{seconds} * 1000;
}

int AppSettings::Retries() const {
    // Zero is a valid choice and is returned as it is, unlike in the size and deadline limits.
    // Only an unset or negative count takes the default, and a larger one is capped at
    // kMostRetries.
    if (!RetryCount || *RetryCount < 0)
        return kDefaultRetryCount;
    return std::min(*RetryCount, kMostRetries);
}

// An empty result means that no style file was found, which a caller can tell from a file that
// sets no keys. With the error code argument, a failing existence check counts as not found and
// does not throw.
std::optional<StyleSettings> ReadStyleFile(const std::filesystem::path& styleFile) {
    std::error_code ec;
    if (!std::filesystem::exists(styleFile, ec))
        return std::nullopt;
    return ReadStyle(ProfileFile::Load(styleFile));
}

StyleSettings ReadStyle(const ProfileFile& style) {
    StyleSettings s;
    s.LogWindow_BK_color = style.ReadColour(kStyle, "LogWindow_BK_color", s.LogWindow_BK_color);
    s.LogWindow_TX_color = style.ReadColour(kStyle, "LogWindow_TX_color", s.LogWindow_TX_color);
    s.UrlBar_BK_color = style.ReadColour(kStyle, "UrlBar_BK_color", s.UrlBar_BK_color);
    s.UrlBar_TX_color = style.ReadColour(kStyle, "UrlBar_TX_color", s.UrlBar_TX_color);
    s.PlugSw_BK_color = style.ReadColour(kStyle, "PlugSw_BK_color", s.PlugSw_BK_color);
    s.PlugSw_TX_color = style.ReadColour(kStyle, "PlugSw_TX_color", s.PlugSw_TX_color);
    s.UseDrawColumn = style.ReadBool(kStyle, "UseDrawColumn", s.UseDrawColumn);
    // UseDrawColumn has to be read before this point. While it is off, the four column colours
    // keep the struct's initial values, even if the file has keys for them.
    if (s.UseDrawColumn) {
        s.ColumnName_BK_color = style.ReadColour(kStyle, "ColumnName_BK_color", 8421504);
        s.ColumnName_TX_color = style.ReadColour(kStyle, "ColumnName_TX_color", 16777215);
        s.ColumnPics_BK_color = style.ReadColour(kStyle, "ColumnPics_BK_color", 8388608);
        s.ColumnPics_TX_color = style.ReadColour(kStyle, "ColumnPics_TX_color", 16777215);
    }
    s.ImageViewShape_Color =
        style.ReadColour(kStyle, "ImageViewShape_Color", s.ImageViewShape_Color);
    s.ImageViewShape_Style =
        style.ReadInteger(kStyle, "ImageViewShape_Style", s.ImageViewShape_Style);
    s.UseFlatThumbTab = style.ReadBool(kStyle, "UseFlatThumbTab", s.UseFlatThumbTab);
    return s;
}

// The first path of the result is the one to read, the second the one to write.
SettingsFileLocation ChooseSettingsFile(const std::filesystem::path& programFolder,
                                        const std::filesystem::path& userConfigFolder,
                                        bool programFolderWritable) {
    const std::filesystem::path inProgram = programFolder / kSettingsFileName;
    if (programFolderWritable)
        return {inProgram, inProgram};
    const std::filesystem::path inUser = userConfigFolder / kSettingsFileName;
    std::error_code ec;
    // Until a user file exists, settings are read from the program folder but already saved to the
    // user folder. The first save creates the user file, and from the next start both paths are
    // the same.
    return {std::filesystem::exists(inUser, ec) ? inUser : inProgram, inUser};
}

}  // namespace tarvo
