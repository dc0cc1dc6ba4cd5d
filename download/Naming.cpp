/*
 * Builds picture file names and target folders, and puts pictures on disk so that a final name
 * does not show a half-written file. Names arrive in Big5, are converted to UTF-8 and must pass
 * IsValidName before they become part of a path. SavePicture tries the scheme's name and then the
 * fallback through WritePicture, which writes a temporary file, renames it and tells the journal
 * and the record. PictureSaved looks up the same two names in the same order, so the two functions
 * must change together.
 */
#include "download/Naming.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>
#include <vector>

#include "base/FileIO.h"
#include "base/TemporaryJournal.h"
#include "base/TextDecoding.h"
#include "download/PictureRecord.h"
#include "image/Picture.h"

namespace tarvo {

// The range matches the cases of PictureFileName and the test in PrepareTargetFolder; a new scheme
// has to be added in all three.
bool IsValidFileNameFormat(int scheme) {
    return scheme >= 0 && scheme <= 6;
}

namespace {

// Thread 1 gives "a" and any other number "b", which keeps equal picture numbers of two threads
// apart, as in a3 and b3.
std::string Letter(int threadNo) {
    return threadNo == 1 ? "a" : "b";
}

// The char8_t string makes the path constructor take the bytes as UTF-8.
std::filesystem::path Utf8Path(const std::string& utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

// Enters (creating when missing) the folder `name` inside `parent`; nullopt when the name is
// not valid or the folder cannot be made.
std::optional<std::filesystem::path> SubFolder(const std::filesystem::path& parent,
                                               const std::string& utf8Name) {
    if (!IsValidName(utf8Name))
        return std::nullopt;
    const std::filesystem::path folder = parent / Utf8Path(utf8Name);
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) {
        std::filesystem::create_directory(folder, ec);
        // Asking again, rather than trusting the result of the creation, also accepts a folder
        // that someone else made between the two calls.
        if (!std::filesystem::is_directory(folder, ec))
            return std::nullopt;
    }
    return folder;
}

// Writes the bytes into a new temporary file of the folder and returns its path, named in the
// journal (when there is one) before it is created; nullopt (and nothing left behind, nothing
// left named) when that fails. `written` gets the file's stat as it was written (a rename keeps
// its size and time).
std::optional<std::filesystem::path> WriteTemporary(const std::filesystem::path& folder,
                                                    std::string_view bytes,
                                                    TemporaryJournal* journal,
                                                    struct stat& written) {
    // Only a name that is already taken leads to another round; any other error ends the attempt
    // at once.
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::filesystem::path file = folder / NewTemporaryFileName();
        // Naming it first means that a process ending between the two steps leaves a name without
        // a file, not a file nobody knows of.
        if (journal)
            journal->Add(file);
        // O_EXCL makes the call fail on an existing name, so no other file is opened or cut short.
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            // Kept aside because the journal call below may change errno.
            const int error = errno;
            if (journal)
                journal->Remove(file);
            if (error == EEXIST)
                continue;
            return std::nullopt;
        }
        // The stat is taken after the last byte, so size and time are those of the finished file,
        // and before the close, which ends the descriptor.
        const bool whole = WriteAll(fd, bytes) && ::fstat(fd, &written) == 0;
        // The close stands first in the condition so that it also runs after a failed write; an
        // error it reports counts as a failed write too.
        if (::close(fd) == 0 && whole)
            return file;
        ::unlink(file.c_str());
        if (journal)
            journal->Remove(file);
        return std::nullopt;
    }
    return std::nullopt;
}

// Renames from to to unless to exists. False with errno EEXIST when it exists.
bool RenameWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to) {
    // The kernel checks for the target and renames in one step, so a file appearing at the last
    // moment is not replaced.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    // These three errors say that the rename is not supported here. Any other, EEXIST among them,
    // is the real answer and stays in errno for WritePicture.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return false;
    // A file system without that rename: a hard link does not replace either.
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return true;
    }
    if (errno == EEXIST)
        return false;
    // Nor links: look, then rename.
    struct stat st;
    // lstat does not follow links, so a link pointing nowhere also counts as an existing name.
    if (::lstat(to.c_str(), &st) == 0) {
        // Set by hand, since a successful lstat reports no error and WritePicture tells "exists"
        // from "failed" by this value.
        errno = EEXIST;
        return false;
    }
    return ::rename(from.c_str(), to.c_str()) == 0;
}

}  // namespace

std::string LastSegment(std::string_view address) {
    // "x/y/p1.jpg" gives "p1.jpg", and a text without a slash is returned whole. An address ending
    // in a slash gives an empty name, which IsValidName rejects.
    const std::size_t slash = address.rfind('/');
    return std::string(slash == std::string_view::npos ? address : address.substr(slash + 1));
}

// With account "u", album "7", k 3, thread 1, title "Sea" and ".jpg", scheme 0 gives "u-7-img-a3
// (Sea).jpg", 1 gives "u-7-img-a_3.jpg", 4 gives "a_3 (Sea).jpg", 5 gives "a_3.jpg" and 6 gives
// "Sea.jpg". The result is not checked here; WritePicture does that.
std::string PictureFileName(int scheme, std::string_view account, std::string_view album, int k,
                            int threadNo, std::string_view title, std::string_view address,
                            std::string_view extension) {
    const std::string a(account);
    const std::string b(album);
    const std::string t(title);
    const std::string n = std::to_string(k);
    const std::string letter = Letter(threadNo);
    const std::string e(extension);
    switch (scheme) {
        case 0:
            return a + "-" + b + "-img-" + letter + n + (t.empty() ? "" : " (" + t + ")") + e;
        case 1:
            return a + "-" + b + "-img-" + letter + "_" + n + e;
        case 2: {
            std::string segment = LastSegment(address);
            if (t.empty())
                return segment;
            // The title goes before the last dot to keep the extension at the end: "p1.jpg"
            // becomes "p1 (Sea).jpg".
            const std::size_t dot = segment.rfind('.');
            segment.insert(dot == std::string::npos ? 0 : dot, " (" + t + ")");
            return segment;
        }
        case 3:
            return LastSegment(address);
        case 4:
            return letter + "_" + n + (t.empty() ? "" : " (" + t + ")") + e;
        case 5:
            return letter + "_" + n + e;
        case 6:
            return t.empty() ? letter + "_" + n + e : t + e;
        default:
            // An address with slashes fails IsValidName later, so SavePicture then turns to the
            // fallback name.
            return std::string(address);
    }
}

bool SchemeNamesTheExtension(int scheme) {
    // Schemes 2 and 3 take their ending from the address and ignore the extension passed to
    // PictureFileName.
    return IsValidFileNameFormat(scheme) && scheme != 2 && scheme != 3;
}

std::string FallbackFileName(std::string_view account, std::string_view album, int k, int threadNo,
                             std::string_view extension) {
    // Scheme 0 without the title: leaving out title and address segment removes the parts that
    // most easily make a name invalid or too long.
    return std::string(account) + "-" + std::string(album) + "-img-" + Letter(threadNo) +
           std::to_string(k) + std::string(extension);
}

const std::vector<std::string_view>& PictureExtensions() {
    // Filled on the first call; the language makes that initialization happen once even when
    // several threads arrive together.
    static const std::vector<std::string_view> extensions = [] {
        std::vector<std::string_view> all;
        for (const PictureFormat format :
             {PictureFormat::Jpeg, PictureFormat::Png, PictureFormat::Gif, PictureFormat::Webp,
              PictureFormat::Avif, PictureFormat::Bmp})
            all.emplace_back(PictureExtension(format));
        return all;
    }();
    return extensions;
}

bool IsValidName(std::string_view name) {
    // The limit counts bytes, not characters: 85 Chinese characters of three UTF-8 bytes each just
    // fit. Refusing "." and ".." keeps the result from naming the folder itself or its parent.
    if (name.empty() || name == "." || name == ".." || name.size() > 255)
        return false;
    for (const char c : name) {
        // Where char is signed, UTF-8 bytes from 0x80 up would be negative and be refused as
        // control characters without this cast.
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20)
            return false;
        switch (c) {
            case '\\':
            case '/':
            case ':':
            case '*':
            case '?':
            case '"':
            case '<':
            case '>':
            case '|':
                return false;
            default:
                break;
        }
    }
    return true;
}

std::string WideToUtf8(std::u16string_view wide) {
    std::string out;
    // Three bytes per unit is enough: a single unit needs at most three, and a surrogate pair
    // makes four out of two units.
    out.reserve(wide.size() * 3);
    for (std::size_t i = 0; i < wide.size(); ++i) {
        char32_t c = wide[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 &&
            wide[i + 1] <= 0xDFFF) {
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The extra step of the index
            // keeps the second half from being read again.
            c = 0x10000 + ((c - 0xD800) << 10) + (char32_t(wide[i + 1]) - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            // A half without its partner becomes the replacement character, because UTF-8 has no
            // valid form for surrogates.
            c = 0xFFFD;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            // 0x76F8 becomes E7 9B B8: the top four bits, then twice six bits.
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::filesystem::path BaseSaveFolder(const std::filesystem::path& saveFolder,
                                     const std::filesystem::path& startFolder) {
    std::error_code ec;
    // The error code form does not throw, so a save folder that is missing or cannot be examined
    // simply gives the start folder.
    if (!saveFolder.empty() && std::filesystem::is_directory(saveFolder, ec))
        return saveFolder;
    return startFolder;
}

std::optional<std::filesystem::path> PrepareTargetFolder(const std::filesystem::path& saveFolder,
                                                         const std::filesystem::path& startFolder,
                                                         int scheme, std::string_view account,
                                                         std::string_view title,
                                                         std::u16string_view titleWide, bool wide) {
    if (scheme < 0 || scheme > 6)
        return std::nullopt;
    std::filesystem::path folder = BaseSaveFolder(saveFolder, startFolder);
    // Schemes 0 and 1 carry account and album in the file name, so they need no folders of their
    // own.
    if (scheme <= 1)
        return folder;
    // Each level is optional. An account that is no valid name is skipped and the album folder
    // goes straight into the base folder; an empty title leaves the pictures one level up.
    if (auto accountFolder = SubFolder(folder, Big5ToUtf8(account)))
        folder = *accountFolder;
    const std::string albumName =
        wide ? WideToUtf8(RemoveBadPathCharsW(titleWide)) : Big5ToUtf8(RemoveBadPathChars(title));
    if (auto albumFolder = SubFolder(folder, albumName))
        folder = *albumFolder;
    return folder;
}

std::filesystem::path TargetFolderForJob(const std::filesystem::path& saveFolder,
                                         const std::filesystem::path& startFolder, int scheme,
                                         std::string_view account, std::string_view title,
                                         std::u16string_view titleWide, bool wide) {
    // PrepareTargetFolder gives nothing only for a scheme outside 0 to 6, so that is the one case
    // in which the base folder is taken here.
    return PrepareTargetFolder(saveFolder, startFolder, scheme, account, title, titleWide, wide)
        .value_or(BaseSaveFolder(saveFolder, startFolder));
}

WriteOutcome WritePicture(const std::filesystem::path& folder, std::string_view big5Name,
                          std::string_view bytes, PictureTransfer transfer,
                          TemporaryJournal* journal, PictureRecord* record) {
    const std::string utf8 = Big5ToUtf8(big5Name);
    if (!IsValidName(utf8))
        return WriteOutcome::Failed;
    const std::filesystem::path file = folder / Utf8Path(utf8);
    if (transfer == PictureTransfer::Incomplete) {
        // What is there stays; a folder of that name cannot be written, as before.
        struct stat st;
        // Looking first saves writing a file that would be dropped. The rename below checks again,
        // because the name may be taken in the meantime.
        if (::lstat(file.c_str(), &st) == 0)
            return S_ISDIR(st.st_mode) ? WriteOutcome::Failed : WriteOutcome::KeptExisting;
    }
    struct stat written {};
    // The temporary file lies in the target folder itself, so the rename stays within one
    // directory and needs no copying.
    const std::optional<std::filesystem::path> temporary =
        WriteTemporary(folder, bytes, journal, written);
    if (!temporary)
        return WriteOutcome::Failed;
    WriteOutcome outcome = WriteOutcome::Failed;
    if (transfer != PictureTransfer::Incomplete) {
        // This rename replaces an older file of the name, while a folder of that name makes it
        // fail.
        if (::rename(temporary->c_str(), file.c_str()) == 0)
            outcome = WriteOutcome::Written;
    } else if (RenameWithoutReplacing(*temporary, file)) {
        outcome = WriteOutcome::Written;
    } else if (errno == EEXIST) {
        // Another picture of the same name came in meanwhile; it stays.
        ::unlink(temporary->c_str());
        outcome = WriteOutcome::KeptExisting;
    }
    if (outcome == WriteOutcome::Failed)
        ::unlink(temporary->c_str());
    // Done only after the temporary name has been renamed or unlinked, so the journal knows it for
    // as long as the file may exist.
    if (journal)
        journal->Remove(*temporary);
    // A kept file is not recorded, since its content is not these bytes. Every transfer other than
    // Whole is marked Partial.
    if (outcome == WriteOutcome::Written && record)
        record->Record(folder, big5Name,
                       transfer == PictureTransfer::Whole ? PictureRecord::Mark::Whole
                                                          : PictureRecord::Mark::Partial,
                       written);
    return outcome;
}

bool WritePictureFile(const std::filesystem::path& folder, std::string_view big5Name,
                      std::string_view bytes, PictureTransfer transfer, TemporaryJournal* journal,
                      PictureRecord* record) {
    // KeptExisting counts as success, since a file of that name is there.
    return WritePicture(folder, big5Name, bytes, transfer, journal, record) != WriteOutcome::Failed;
}

SaveResult SavePicture(const std::filesystem::path& folder, std::string_view big5Name,
                       std::string_view big5Fallback, std::string_view bytes,
                       PictureTransfer transfer, TemporaryJournal* journal, PictureRecord* record) {
    SaveResult result;
    const auto attempt = [&](std::string_view name, SaveOutcome success) {
        // A kept existing file also ends the search for a name, so the fallback is tried only
        // after a real failure.
        const WriteOutcome written = WritePicture(folder, name, bytes, transfer, journal, record);
        if (written == WriteOutcome::Failed)
            return false;
        result.outcome = success;
        // Set only when this call itself put incomplete bytes on disk, under the name that was
        // really used.
        if (written == WriteOutcome::Written && transfer == PictureTransfer::Incomplete)
            result.partialName = std::string(name);
        return true;
    };
    if (!attempt(big5Name, SaveOutcome::Saved))
        attempt(big5Fallback, SaveOutcome::SavedAsFallback);
    return result;
}

bool PictureSaved(const std::filesystem::path& folder, std::string_view big5Name,
                  std::string_view big5Fallback, PictureRecord* record) {
    // The file SavePicture would write: the scheme's name when it can be written, else the
    // fallback name.
    const auto there = [&folder](std::string_view name, struct stat& st) {
        const std::filesystem::path file = folder / PathFromBig5(name);
        // An empty file or a folder does not count as a saved picture; stat follows links, so a
        // link to a picture does.
        return ::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
    };
    const auto whole = [&](std::string_view name, const struct stat& st) {
        // The record's mark spares reading the file. Without a record, or without a mark, the
        // bytes are read and checked, and an unreadable file counts as not saved.
        switch (record ? record->Lookup(folder, name, st) : PictureRecord::Mark::Unknown) {
            case PictureRecord::Mark::Whole:
                return true;
            case PictureRecord::Mark::Partial:
                return false;
            case PictureRecord::Mark::Unknown:
                break;
        }
        const std::optional<std::string> bytes = ReadFileBytes(folder / PathFromBig5(name));
        return bytes && PictureComplete(*bytes);
    };
    struct stat st {};
    // A file under the scheme's name settles the answer, even when it is only partial; the
    // fallback name is looked at only when that name is invalid or has no usable file.
    if (IsValidName(Big5ToUtf8(big5Name)) && there(big5Name, st))
        return whole(big5Name, st);
    return there(big5Fallback, st) && whole(big5Fallback, st);
}

std::string FullSizeAddress(std::string_view address) {
    std::string full(address);
    const std::size_t slash = full.rfind('/');
    // "x/y/p1.jpg" becomes "x/y/op1.jpg"; without a slash the letter goes to the very front.
    full.insert(slash == std::string::npos ? 0 : slash + 1, "o");
    return full;
}

}  // namespace tarvo
