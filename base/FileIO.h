#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo {

// Raised when a file cannot be written; what() names the file and the reason.
class FileError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Whole file as bytes; nullopt when it does not exist or cannot be read.
std::optional<std::string> ReadFileBytes(const std::filesystem::path& file);

// Writes bytes to a temporary file in the same folder (named by NewTemporaryFileName), flushes it
// to disk and renames it over `file`, so that a crash or a full disk never leaves a truncated
// file. Throws FileError.
void WriteFileAtomic(const std::filesystem::path& file, std::string_view bytes);

// The program's own temporary file names: ".tarvo-" + 12 lowercase hex digits + ".tmp" (23
// bytes), whatever the length of the name of the file being written. A save that is killed
// leaves one of them behind; RemoveStaleTemporaries clears them.
std::string NewTemporaryFileName();
bool IsTemporaryFileName(std::string_view name);
// Removes the regular files (not links, not folders) directly in the folder whose names
// IsTemporaryFileName accepts; nothing else, and nothing below it. With a minimum age, only
// those last written at least that long ago: in a folder that programs of other start folders
// also write (the settings file's), a young one may be another program's save in progress.
// Errors are ignored.
void RemoveStaleTemporaries(const std::filesystem::path& folder,
                            std::optional<std::chrono::seconds> minimumAge = std::nullopt);
// The age from which a temporary in a shared folder is taken to be left over: a save takes
// moments, so ten minutes leave a wide margin.
inline constexpr std::chrono::seconds kSharedTemporaryAge{600};

// Splits text into lines at CR LF, LF or CR. A final line end does not start another line.
std::vector<std::string> SplitLines(std::string_view text);

// Writes every byte to the open file descriptor (retrying after signals); false on an error.
bool WriteAll(int fd, std::string_view bytes);

// Every line followed by CR LF.
std::string JoinLinesCrlf(const std::vector<std::string>& lines);

// A list file: nullopt when missing or unreadable.
std::optional<std::vector<std::string>> LoadLines(const std::filesystem::path& file);
// Writes the lines with CR LF line ends (atomically). Throws FileError.
void SaveLines(const std::filesystem::path& file, const std::vector<std::string>& lines);

// A 64-bit FNV-1a hash of the text as 16 lower-case hex digits: a short file name that stands for
// a path (enough to tell one user's paths apart; not a secret).
std::string TextKey(std::string_view text);

// A name from a file's text (a site section's, say) as part of one file name inside its folder:
// every "/" (never a second byte of a Big5 character) and NUL becomes "_", so the name cannot
// reach into another folder. Other names stand as they are.
std::string FileNamePart(std::string_view name);

// A file-system path for a Big5 name (file names on disk are UTF-8).
std::filesystem::path PathFromBig5(std::string_view big5Name);

// Creates the folder when missing; returns false (without throwing) when it cannot be created.
bool EnsureFolder(const std::filesystem::path& folder);

// True when a file can be created in the folder (tested by creating and removing a temporary
// file).
bool IsFolderWritable(const std::filesystem::path& folder);

}  // namespace tarvo
