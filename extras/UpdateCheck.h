#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "web/HttpClient.h"

namespace tarvo {

struct WebContext;

// Where the update check asks: the newest version text, its news text, the fallback text shown
// when the archive cannot be had, and the folder address the archive "Tarvo.<version>.rar" is
// fetched from (the file name is appended to it).
struct UpdateAddresses {
    std::string version;
    std::string news;
    std::string fallback;
    std::string archiveFolder;

    // The check can only run when the version address is set.
    bool IsSet() const { return !version.empty(); }
};

// A version text as a whole number: every "." removed, the letters a..f (lower case) turned into
// the digits 1..6, a "0" appended when exactly three characters remain, then read as a decimal
// number. "0.8.5.e" gives 855, "0.8.6" 860, "0.9" 9. Anything else that is not a plain decimal
// number (a line end, a blank, an empty text) throws ConversionError.
int VersionNumber(std::string_view versionText);

enum class UpdateAnswer { Newer, Same, Older };

// The newest version compared with the program's own. Throws ConversionError.
UpdateAnswer CompareVersions(std::string_view newest, std::string_view own);

// The version text a "ver.txt" answer gives: its bytes up to the first zero byte.
std::string VersionTextOf(std::string_view body);

// "Tarvo.<version>.rar" for a version text the arithmetic accepts and that cannot leave the
// folder it is saved in; nullopt for any other text (one holding "/", "\\", "..", a control
// character, or not giving a version number).
std::optional<std::string> ArchiveFileName(std::string_view versionText);

// The archive's address: the folder address followed by ArchiveFileName. nullopt when the name
// is refused or no folder address is set.
std::optional<std::string> ArchiveAddress(const UpdateAddresses& addresses,
                                          std::string_view versionText);

// The progress bar's value: received / expected * 100 with the fraction cut off, `current` when
// nothing is expected.
int ProgressPercent(std::int64_t received, std::int64_t expected, int current);

// The update files: the texts (version, news, fallback) are pages, the archive is a download.
enum class UpdateFileKind { Text, Archive };

// GETs one update file into memory: the fixed user agent, no-cache headers, 60 s connect and read
// time-outs and the context's cancel flag; a text is held to the page body limit, the archive to
// the picture body limit. The update site is asked directly, never through the proxy. Throws
// HttpError (BodyLimitError past the limit).
std::string FetchUpdateFile(const std::string& address, const WebContext& context,
                            TransferEvents events = {}, UpdateFileKind kind = UpdateFileKind::Text);

// Writes the archive atomically as `folder`/ArchiveFileName(versionText), replacing a file of
// that name, and returns its path. Throws std::invalid_argument for a refused version text and
// FileError when it cannot be written. The archive is only stored: never unpacked or run.
std::filesystem::path SaveArchive(const std::filesystem::path& folder, std::string_view versionText,
                                  std::string_view bytes);

}  // namespace tarvo
