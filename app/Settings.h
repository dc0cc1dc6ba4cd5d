#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "plugin/ProfileFile.h"

namespace tarvo {

// The user settings of "Tarvo.ini" (and UseFlatThumbTab of "style.ini"), fields in the order the
// file is written. Texts are Big5.
struct AppSettings {
    std::int32_t top = 143;
    std::int32_t Left = 221;
    bool useSaveImg = true;
    std::string file_save_to;
    bool UseGetWretchOrgPic = false;
    std::int32_t FileNameFormat = 0;  // 0..6; other values are kept but never written
    bool show_OK_Message = false;
    bool ThumbSessionSaver = true;
    bool ThumbListAutoStart = false;
    bool ThumbSaveImgOnClose = false;
    bool SessionRemoveOnCloseAll = true;
    bool TellMeOnClossAllTab = true;
    bool ThumbCacheAutoSave = false;
    bool CreateDirWithWCSTR = false;
    bool MultiLine = false;        // section FAVMGR
    bool minimize_to_tray = true;  // read, never written
    bool UseFlatThumbTab = false;  // from "style.ini", never written
    // The Xuite site's base address (ends with "/"); read only, nothing changes it. A site section
    // that names its own XuiteBaseAddress uses that one instead.
    std::string XuiteBaseAddress = "http://photo.xuite.net/";
    // The update check's addresses: the newest version text, its news text, the fallback text and
    // the folder address of the archive. None by default; each is written back only when it was
    // read from the file.
    std::optional<std::string> UpdateVersionUrl;
    std::optional<std::string> UpdateInfoUrl;
    std::optional<std::string> UpdateBackupUrl;
    std::optional<std::string> UpdateArchiveUrl;
    // The board reader's bulletin board and album site (scheme and host, no "/" at the end). They
    // are written back only when they were read from the file.
    std::string BoardBaseAddress = "http://www.ptt.cc";
    std::string BoardAlbumSiteAddress = "http://www.wretch.cc";
    bool BoardBaseAddressRead = false;
    bool BoardAlbumSiteAddressRead = false;
    // The most megabytes one page and one picture (also a thumbnail) may bring; a larger body
    // fails its transfer. Each is written back only when it was read from the file; a value
    // below 1 uses the default.
    std::optional<std::int32_t> MaxPageMB;
    std::optional<std::int32_t> MaxPictureMB;
    std::int64_t PageBodyLimit() const;
    std::int64_t PictureBodyLimit() const;
    // The longest one request may take, in seconds; written back only when it was read from the
    // file, a value below 1 uses the default (300).
    std::optional<std::int32_t> RequestDeadlineSeconds;
    long RequestDeadlineMs() const;
    // Further tries of a picture, album page or list page that failed transiently (0: none);
    // written back only when it was read from the file or set in the settings dialog. A value
    // below 0 uses the default (3), one above kMostRetries is kMostRetries.
    static constexpr std::int32_t kMostRetries = 10;
    std::optional<std::int32_t> RetryCount;
    int Retries() const;
    // A picture whose file is there already (and not empty) is not fetched again. Written back
    // only when it was read from the file or set in the settings dialog.
    std::optional<bool> SkipSavedPictures;
    bool SkipsSavedPictures() const { return SkipSavedPictures.value_or(false); }
    // The main window's size and the album list's column widths ("120,48,60"), as the last run
    // left them. Each is written back only when it was read from the file or the window gives it
    // (the user resized the window or a column); a value the window cannot use keeps the
    // designed size or widths.
    std::optional<std::int32_t> Width;
    std::optional<std::int32_t> Height;
    std::optional<std::string> AlbumColumns;
    // The section check window's place, "left,top,width,height" (ParseWindowRect), as the last
    // opening left it; written back only when it was read from the file or the window was moved
    // or resized.
    std::optional<std::string> SiteCheckWindow;

    bool operator==(const AppSettings&) const = default;
};

inline constexpr const char* kSettingsFileName = "Tarvo.ini";
inline constexpr const char* kStyleFileName = "style.ini";

// Reads the keys in start-up order; UseFlatThumbTab keeps its default.
AppSettings ReadAppSettings(const ProfileFile& ini);

// Writes the keys in file order. top and left come from the window position, MultiLine from the
// favorites manager's current tab rows; minimize_to_tray is not written and FileNameFormat only
// when it lies in 0..6. Every other line of the profile is kept.
void WriteAppSettings(ProfileFile& ini, const AppSettings& settings, std::int32_t windowTop,
                      std::int32_t windowLeft, bool multiLine);

// Colours are 0x00BBGGRR.
struct StyleSettings {
    std::int32_t LogWindow_BK_color = 12639424;
    std::int32_t LogWindow_TX_color = 0;
    std::int32_t UrlBar_BK_color = 12632256;
    std::int32_t UrlBar_TX_color = 0;
    std::int32_t PlugSw_BK_color = 8421504;
    std::int32_t PlugSw_TX_color = 16777215;
    bool UseDrawColumn = true;
    // Read only when UseDrawColumn is true.
    std::optional<std::int32_t> ColumnName_BK_color;
    std::optional<std::int32_t> ColumnName_TX_color;
    std::optional<std::int32_t> ColumnPics_BK_color;
    std::optional<std::int32_t> ColumnPics_TX_color;
    std::int32_t ImageViewShape_Color = 12632256;
    std::int32_t ImageViewShape_Style = 6;
    bool UseFlatThumbTab = false;
};

// "style.ini" section Style; nullopt when the file does not exist (the designed look stays).
std::optional<StyleSettings> ReadStyleFile(const std::filesystem::path& styleFile);
StyleSettings ReadStyle(const ProfileFile& style);

// Where "Tarvo.ini" is read from and written to. When the program folder can be written the file
// lives there. Otherwise it is written to the per-user configuration folder and read from there
// when present, else from the program folder (the installed defaults).
struct SettingsFileLocation {
    std::filesystem::path readFrom;
    std::filesystem::path writeTo;
};
SettingsFileLocation ChooseSettingsFile(const std::filesystem::path& programFolder,
                                        const std::filesystem::path& userConfigFolder,
                                        bool programFolderWritable);

}  // namespace tarvo
