#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/FileIO.h"

namespace tarvo {

class PictureRecord;
class TemporaryJournal;

// The part of an address after its last "/" (all of it when it has none).
std::string LastSegment(std::string_view address);

// One of the naming schemes 0..6 (FileNameFormat); other values are kept but name nothing.
bool IsValidFileNameFormat(int scheme);

// The picture's file name (Big5) by naming scheme (FileNameFormat 0..6). threadNo 1 gives the
// letter "a", 2 the letter "b"; k is the picture number, from 0 in each thread; address is the
// picture address as fetched. The schemes that end the name themselves (all but 2 and 3, which
// take the address's own name) end it with `extension`: the picture format's own
// (PictureExtension), ".jpg" for a JPEG and for bytes of no known format. Any other scheme gives
// the address itself.
std::string PictureFileName(int scheme, std::string_view account, std::string_view album, int k,
                            int threadNo, std::string_view title, std::string_view address,
                            std::string_view extension = ".jpg");

// The scheme ends the names it makes with the picture's extension (0, 1 and 4 to 6).
bool SchemeNamesTheExtension(int scheme);

// The name used when the scheme's name cannot be written: "A-B-img-a<k>" ("b" for thread 2) and
// the extension.
std::string FallbackFileName(std::string_view account, std::string_view album, int k, int threadNo,
                             std::string_view extension = ".jpg");

// The extensions of every picture format the program names, JPEG's (".jpg") first.
const std::vector<std::string_view>& PictureExtensions();

// A file or folder name (UTF-8, as on disk) is valid unless it is empty, "." or "..", longer
// than 255 bytes, or holds \ / : * ? " < > | or a byte below 0x20.
bool IsValidName(std::string_view utf8Name);

// UTF-16 to UTF-8 (an unpaired surrogate becomes U+FFFD).
std::string WideToUtf8(std::u16string_view wide);

// The folder the schemes' folders start from: the save folder when it is an existing folder,
// otherwise (empty, or not there) the start folder.
std::filesystem::path BaseSaveFolder(const std::filesystem::path& saveFolder,
                                     const std::filesystem::path& startFolder);

// Makes the job's target folder and returns it. Schemes 0 and 1: the base folder. Schemes 2 to
// 6: base / account / album folder, the album folder named by the title without
// \ / : * ? < > | (by the UTF-16 title when wide); a folder whose name is not valid or that
// cannot be created is left out (the pictures go into its parent). Any other scheme: nothing
// is touched and nullopt is returned; the caller then writes into BaseSaveFolder.
std::optional<std::filesystem::path> PrepareTargetFolder(const std::filesystem::path& saveFolder,
                                                         const std::filesystem::path& startFolder,
                                                         int scheme, std::string_view account,
                                                         std::string_view title,
                                                         std::u16string_view titleWide, bool wide);

// PrepareTargetFolder, with BaseSaveFolder for the schemes outside 0..6. Temporary files found
// there are left alone: another program may be writing them, and those a killed run left are
// named in its journal (TemporaryJournal).
std::filesystem::path TargetFolderForJob(const std::filesystem::path& saveFolder,
                                         const std::filesystem::path& startFolder, int scheme,
                                         std::string_view account, std::string_view title,
                                         std::u16string_view titleWide, bool wide);

// How a picture's transfer ended.
enum class PictureTransfer {
    Whole,       // the request completed: the bytes are the whole picture
    NoPicture,   // the request completed, but its bytes are no whole picture (the picture check
                 // refused them): written as a whole transfer is, recorded as no saved picture
    Incomplete,  // it failed or was stopped: the bytes are what arrived, possibly none
};

// A picture is first written beside its file under a temporary name of this program's own
// (NewTemporaryFileName) and then renamed to its name, so a crash leaves the old file or the new
// one, and at most one temporary file.
// Writes the bytes into folder / name (Big5 name, written as UTF-8). A completed transfer (whole
// or no picture) replaces a file of that name; an incomplete one is written only where no file of
// that name exists, and leaves an existing one as it is (which counts as success). False when the
// name is not valid or the file cannot be written. No flush to disk: the rename keeps the file
// whole. With a journal, the temporary is named there from before it is created until it was
// renamed or deleted. With a record, a file put in place is recorded as it stands: whole for a
// whole transfer, partial (no saved picture) otherwise.
enum class WriteOutcome {
    Written,       // the bytes are in the file now
    KeptExisting,  // an incomplete transfer met a file of the name, which stays
    Failed,
};
WriteOutcome WritePicture(const std::filesystem::path& folder, std::string_view big5Name,
                          std::string_view bytes, PictureTransfer transfer,
                          TemporaryJournal* journal = nullptr, PictureRecord* record = nullptr);
// WritePicture, true unless it failed.
bool WritePictureFile(const std::filesystem::path& folder, std::string_view big5Name,
                      std::string_view bytes, PictureTransfer transfer,
                      TemporaryJournal* journal = nullptr, PictureRecord* record = nullptr);

enum class SaveOutcome {
    Saved,            // under the scheme's name
    SavedAsFallback,  // the scheme's name failed; written under the fallback name
    NotSaved,         // both names failed
};
struct SaveResult {
    SaveOutcome outcome = SaveOutcome::NotSaved;
    // The name (Big5) under which the bytes of an incomplete transfer were written; empty when
    // they were not (a whole transfer, a file of that name kept, or nothing written).
    std::string partialName;
};
// Writes under the scheme's name, then under the fallback name when that fails.
SaveResult SavePicture(const std::filesystem::path& folder, std::string_view big5Name,
                       std::string_view big5Fallback, std::string_view bytes,
                       PictureTransfer transfer, TemporaryJournal* journal = nullptr,
                       PictureRecord* record = nullptr);

// Whether the picture SavePicture would write is there already, whole: the file of the scheme's
// name (or, when that name cannot be written, of the fallback name) is a regular file with a
// size above zero that the record knows as written whole and unchanged since; a file the record
// knows as partial is not; one it does not know (or that changed since) is judged by its bytes,
// which must hold a whole picture of any format (PictureComplete).
bool PictureSaved(const std::filesystem::path& folder, std::string_view big5Name,
                  std::string_view big5Fallback, PictureRecord* record = nullptr);

// The full-size address of a Wretch picture: "o" inserted after the last "/" (at the start when
// there is none).
std::string FullSizeAddress(std::string_view address);

}  // namespace tarvo
