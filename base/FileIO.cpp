/*
 * Reads and replaces whole files and prepares the lines, names and folders for that. A write goes
 * to a temporary file in the target's folder, which is then renamed over the target; the fixed
 * form of the temporary names lets RemoveStaleTemporaries find what an interrupted run left
 * behind. Reading reports failure as nullopt, while WriteFileAtomic throws FileError. LoadLines
 * and SaveLines join these two with the line splitter and joiner.
 */
#include "base/FileIO.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <random>
#include <system_error>
#include <vector>

#include "base/TextDecoding.h"

namespace tarvo {

namespace {

std::string ErrnoText(int error) {
    return std::system_category().message(error);
}

[[noreturn]] void ThrowFileError(const std::filesystem::path& file, const std::string& what,
                                 int error) {
    throw FileError("Cannot write \"" + file.string() + "\": " + what + ": " + ErrnoText(error));
}

// NewTemporaryFileName and IsTemporaryFileName both build on these three, giving names of 7 + 12 +
// 4 = 23 characters. After a change here, leftovers with the former names are no longer
// recognised.
constexpr std::string_view kTemporaryPrefix = ".tarvo-";
constexpr std::string_view kTemporarySuffix = ".tmp";
constexpr std::size_t kTemporaryDigits = 12;

// Creates a new temporary file in the folder; returns its descriptor and name, or -1 with errno
// set.
int CreateTemporaryFile(const std::filesystem::path& folder, std::filesystem::path& created) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        created = folder / NewTemporaryFileName();
        int fd = ::open(created.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        // O_EXCL makes open fail when the name exists, so no other file is ever overwritten. Only
        // that case is worth another name; other errors go back at once with errno intact.
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

// Makes the rename itself durable; failures here do not undo a completed write.
void SyncFolder(const std::filesystem::path& folder) {
    // A bare file name has an empty parent path, which stands for the current folder.
    int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

std::string NewTemporaryFileName() {
    // One generator per thread, so no lock is needed. Its 64-bit seed is put together from two
    // 32-bit draws.
    thread_local std::mt19937_64 random{(std::uint64_t{std::random_device{}()} << 32) ^
                                        std::random_device{}()};
    static constexpr char kHex[] = "0123456789abcdef";
    std::uint64_t value = random();
    std::string name(kTemporaryPrefix);
    // Each digit takes the lowest 4 bits, so 12 digits use 48 of the 64 random bits.
    for (std::size_t i = 0; i < kTemporaryDigits; ++i, value >>= 4)
        name += kHex[value & 15];
    name += kTemporarySuffix;
    return name;
}

bool IsTemporaryFileName(std::string_view name) {
    // The exact length makes sure that prefix and suffix do not overlap and that the substr below
    // stays in range.
    if (name.size() != kTemporaryPrefix.size() + kTemporaryDigits + kTemporarySuffix.size() ||
        !name.starts_with(kTemporaryPrefix) || !name.ends_with(kTemporarySuffix))
        return false;
    const std::string_view digits = name.substr(kTemporaryPrefix.size(), kTemporaryDigits);
    return digits.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// A temporary file still being written matches as well; minimumAge is what spares it. With 60
// seconds, a file 59 seconds old stays and one of 60 goes. Without an age every match is removed.
void RemoveStaleTemporaries(const std::filesystem::path& folder,
                            std::optional<std::chrono::seconds> minimumAge) {
    const std::int64_t now = static_cast<std::int64_t>(::time(nullptr));
    // Start-up runs this over hundreds of folders: the names are looked at as the folder gives
    // them, and only a name of ours costs anything more.
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr)
        return;
    std::vector<std::filesystem::path> stale;
    while (const dirent* entry = ::readdir(dir)) {
        if (!IsTemporaryFileName(entry->d_name))
            continue;
        const std::filesystem::path file = folder / entry->d_name;
        struct stat info {};
        // lstat does not follow links, so a symbolic link with a matching name is left alone.
        if (::lstat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
            continue;
        if (minimumAge && now - static_cast<std::int64_t>(info.st_mtime) < minimumAge->count())
            continue;
        // Collected first and removed after the folder is closed, so that the listing does not
        // change while it is read.
        stale.push_back(file);
    }
    ::closedir(dir);
    // Errors are ignored: a file that cannot be removed simply stays.
    std::error_code ec;
    for (const auto& file : stale)
        std::filesystem::remove(file, ec);
}

// write may take fewer bytes than offered, so the loop continues with the rest. On false, errno
// still tells the caller the reason.
bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// An empty file gives an empty string; a missing, unreadable or non-regular one gives nullopt. A
// read error discards what was read so far, so a caller never gets part of a file as if it were
// whole.
std::optional<std::string> ReadFileBytes(const std::filesystem::path& file) {
    // One open, one fstat and block reads: start-up reads a few MB of lists and hundreds of small
    // files. O_NONBLOCK keeps a FIFO from blocking the open; only regular files are read.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    std::string bytes;
    // The size is only a hint: a file that changes meanwhile is read as far as it goes.
    if (info.st_size > 0 && info.st_size < (off_t(1) << 31))
        bytes.reserve(static_cast<std::size_t>(info.st_size));
    char block[1 << 16];
    for (;;) {
        const ssize_t got = ::read(fd, block, sizeof block);
        if (got > 0) {
            bytes.append(block, static_cast<std::size_t>(got));
        } else if (got == 0) {
            break;
        } else if (errno != EINTR) {
            ::close(fd);
            return std::nullopt;
        }
    }
    ::close(fd);
    return bytes;
}

// Readers see either the old content or the new, never a mixture. The temporary file lies in the
// same folder because rename cannot cross file systems.
void WriteFileAtomic(const std::filesystem::path& file, std::string_view bytes) {
    std::filesystem::path temp;
    int fd = CreateTemporaryFile(file.parent_path(), temp);
    if (fd < 0)
        ThrowFileError(file, "cannot create a temporary file", errno);

    auto fail = [&](const char* what) {
        // Saved first, because close and unlink may overwrite errno.
        int error = errno;
        if (fd >= 0)
            ::close(fd);
        ::unlink(temp.c_str());
        ThrowFileError(file, what, error);
    };

    // Keep the permissions of the file being replaced.
    struct stat existing {};
    if (::stat(file.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) {
        ::fchmod(fd, existing.st_mode & 07777);
    }
    if (!WriteAll(fd, bytes))
        fail("write failed");
    // Before the rename, so that after a crash the name does not lead to a file whose data never
    // reached the disk.
    if (::fsync(fd) != 0)
        fail("flush to disk failed");
    int closed = ::close(fd);
    // The descriptor is gone even if close reported an error, so fail must not close it again.
    fd = -1;
    if (closed != 0)
        fail("close failed");
    if (::rename(temp.c_str(), file.c_str()) != 0)
        fail("rename failed");
    SyncFolder(file.parent_path());
}

// CR, LF and CR LF each end a line: "a\r\nb\rc\n" gives "a", "b" and "c". A line end at the very
// end adds no empty line, but "\n" alone gives one empty line.
std::vector<std::string> SplitLines(std::string_view text) {
    // The next CR and the next LF are each looked for with memchr and kept until passed, so every
    // byte is looked at about twice at memchr's speed instead of once in a byte loop.
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    auto next = [end](const char* from, char c) {
        const void* hit =
            from < end ? std::memchr(from, c, static_cast<std::size_t>(end - from)) : nullptr;
        return hit ? static_cast<const char*>(hit) : end;
    };
    // Only LF is counted, which is enough for reserving; with lone CRs the vector grows as needed.
    std::size_t count = 0;
    for (const char* p = begin; (p = next(p, '\n')) != end; ++p)
        ++count;
    std::vector<std::string> lines;
    lines.reserve(count + 1);

    const char* start = begin;
    const char* cr = next(begin, '\r');
    const char* lf = next(begin, '\n');
    while (start < end) {
        // A position found earlier stays valid until start passes it. In "a\r\nb" cr is 1 and lf
        // is 2: the break at 1 moves start to 2, the LF is skipped, and at start 3 both are looked
        // for again and give end.
        if (cr < start)
            cr = next(start, '\r');
        if (lf < start)
            lf = next(start, '\n');
        const char* brk = cr < lf ? cr : lf;
        if (brk == end)
            break;
        lines.emplace_back(start, static_cast<std::size_t>(brk - start));
        start = brk + 1;
        if (*brk == '\r' && start < end && *start == '\n')
            ++start;
    }
    // The last line without a line end.
    if (start < end)
        lines.emplace_back(start, static_cast<std::size_t>(end - start));
    return lines;
}

// The last line gets its CR LF too, so SplitLines returns the same lines, empty ones at the end
// included, as long as none contains a CR or LF itself.
std::string JoinLinesCrlf(const std::vector<std::string>& lines) {
    std::size_t size = 0;
    for (const auto& line : lines)
        size += line.size() + 2;
    std::string text;
    text.reserve(size);
    for (const auto& line : lines) {
        text += line;
        text += "\r\n";
    }
    return text;
}

std::optional<std::vector<std::string>> LoadLines(const std::filesystem::path& file) {
    auto bytes = ReadFileBytes(file);
    if (!bytes)
        return std::nullopt;
    return SplitLines(*bytes);
}

void SaveLines(const std::filesystem::path& file, const std::vector<std::string>& lines) {
    WriteFileAtomic(file, JoinLinesCrlf(lines));
}

// Slash and NUL are the two bytes a file name cannot hold. The length stays the same, and
// different names can give the same part: "a/b" and "a_b" both become "a_b".
std::string FileNamePart(std::string_view name) {
    std::string part(name);
    for (char& c : part) {
        if (c == '/' || c == '\0')
            c = '_';
    }
    return part;
}

// A 64-bit FNV-1a hash as 16 hex digits. Equal texts give equal keys, but different texts are not
// guaranteed different ones.
std::string TextKey(std::string_view text) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (const char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ULL;
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string key(16, '0');
    // Filled from the last digit backwards, lowest 4 bits first, so small values keep their
    // leading zeros.
    for (std::size_t i = key.size(); i-- > 0; hash >>= 4)
        key[i] = kHex[hash & 15];
    return key;
}

std::filesystem::path PathFromBig5(std::string_view big5Name) {
    std::string utf8 = Big5ToUtf8(big5Name);
    // The char8_t string tells the path that the bytes are UTF-8.
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

bool EnsureFolder(const std::filesystem::path& folder) {
    std::error_code ec;
    if (std::filesystem::is_directory(folder, ec))
        return true;
    std::filesystem::create_directories(folder, ec);
    // The folder itself is checked instead of the result of the creation, so one made by another
    // process in the meantime counts as success, and a plain file of that name does not.
    return std::filesystem::is_directory(folder, ec);
}

bool IsFolderWritable(const std::filesystem::path& folder) {
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec))
        return false;
    std::filesystem::path probe;
    // Creating a file is the real test: permission bits alone do not show a read-only file system.
    // If the probe is ever left behind, its name is one RemoveStaleTemporaries recognises.
    int fd = CreateTemporaryFile(folder, probe);
    if (fd < 0)
        return false;
    ::close(fd);
    ::unlink(probe.c_str());
    return true;
}

}  // namespace tarvo
