#include "base/FolderLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

namespace tarvo {

FolderLock::FolderLock(const std::filesystem::path& folder,
                       const std::optional<std::filesystem::path>& runtimeFolder) {
    file_ = folder / kFileName;
    if (TryFile(file_, true) || !runtimeFolder)
        return;
    // No lock file in the folder itself: one of the run-time folder stands for it.
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return;
    file_ = *runtimeFolder /
            ("tarvo-" + std::to_string(static_cast<unsigned long long>(info.st_dev)) + "-" +
             std::to_string(static_cast<unsigned long long>(info.st_ino)) + ".lock");
    TryFile(file_, false);
}

bool FolderLock::TryFile(const std::filesystem::path& file, bool openReadOnly) {
    // O_NOFOLLOW: a link put in the lock file's place is never followed (and so not created at
    // its target). A folder that can only be read still locks through a read-only descriptor
    // when the file is there.
    int fd =
        ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, openReadOnly ? 0666 : 0600);
    if (fd < 0 && openReadOnly)
        fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    int locked;
    do {
        locked = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked == 0) {
        fd_ = fd;
        state_ = State::Held;
        return true;
    }
    const int error = errno;
    ::close(fd);
    if (error != EWOULDBLOCK)
        return false;
    state_ = State::Refused;
    return true;
}

FolderLock::~FolderLock() {
    Release();
}

FolderLock::FolderLock(FolderLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      state_(std::exchange(other.state_, State::Unlockable)),
      file_(std::move(other.file_)) {}

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept {
    if (this != &other) {
        Release();
        fd_ = std::exchange(other.fd_, -1);
        state_ = std::exchange(other.state_, State::Unlockable);
        file_ = std::move(other.file_);
    }
    return *this;
}

void FolderLock::Release() {
    if (fd_ >= 0)
        ::close(fd_);  // closing the only descriptor of the open file releases the lock
    fd_ = -1;
}

}  // namespace tarvo
