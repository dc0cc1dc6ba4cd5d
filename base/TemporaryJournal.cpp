#include "base/TemporaryJournal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <utility>

#include "base/FileIO.h"

namespace tarvo {

namespace {

bool HasLineBreak(std::string_view text) {
    return text.find_first_of("\r\n") != std::string_view::npos;
}

// The journal's bytes; links are not followed. nullopt when it is missing or unreadable.
std::optional<std::string> ReadJournal(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    struct stat info {};
    std::optional<std::string> bytes;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        bytes.emplace();
        char block[1 << 14];
        for (;;) {
            const ssize_t got = ::read(fd, block, sizeof block);
            if (got > 0)
                bytes->append(block, static_cast<std::size_t>(got));
            else if (got == 0 || errno != EINTR)
                break;
        }
    }
    ::close(fd);
    return bytes;
}

}  // namespace

TemporaryJournal::TemporaryJournal(std::filesystem::path file) : file_(std::move(file)) {}

TemporaryJournal::~TemporaryJournal() {
    if (fd_ >= 0)
        ::close(fd_);
}

bool TemporaryJournal::OpenLocked() {
    if (fd_ < 0)
        fd_ = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0666);
    return fd_ >= 0;
}

bool TemporaryJournal::Add(const std::filesystem::path& temporary) {
    const std::string& path = temporary.native();
    if (HasLineBreak(path))
        return false;
    // The line is written before the temporary exists; it is not synced to disk: a killed
    // program's writes are in the system's cache all the same, and the pictures themselves are
    // not synced either (a sync per picture would cost the download more than the journal is
    // worth).
    std::lock_guard<std::mutex> lock(mutex_);
    if (!OpenLocked() || !WriteAll(fd_, "+" + path + "\n"))
        return false;
    ++pending_[path];
    return true;
}

void TemporaryJournal::Remove(const std::filesystem::path& temporary) {
    const std::string& path = temporary.native();
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = pending_.find(path);
    if (it == pending_.end() || fd_ < 0)
        return;
    if (--it->second == 0)
        pending_.erase(it);
    if (pending_.empty()) {
        // Nothing is being written: the journal names nothing.
        if (::ftruncate(fd_, 0) == 0)
            return;
    }
    WriteAll(fd_, "-" + path + "\n");
}

std::size_t TemporaryJournal::RemoveLeftovers() {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::optional<std::string> bytes = ReadJournal(file_);
    if (!bytes)
        return 0;
    std::map<std::string, int> named;
    for (const std::string& line : SplitLines(*bytes)) {
        if (line.size() < 2)
            continue;
        const std::string path = line.substr(1);
        if (line[0] == '+') {
            ++named[path];
        } else if (line[0] == '-') {
            const auto it = named.find(path);
            if (it != named.end() && --it->second == 0)
                named.erase(it);
        }
    }
    std::size_t removed = 0;
    for (const auto& [path, count] : named) {
        const std::filesystem::path file(path);
        if (!IsTemporaryFileName(file.filename().native()))
            continue;
        struct stat info {};
        if (::lstat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            ::unlink(file.c_str()) == 0)
            ++removed;
    }
    if (OpenLocked())
        ::ftruncate(fd_, 0);
    return removed;
}

}  // namespace tarvo
