#pragma once

#include <filesystem>
#include <optional>

namespace tarvo {

// An advisory lock (flock) on the file "Tarvo.lock" in a folder, held while the object lives, so
// that one program at a time works in a folder. The file is created when missing and stays; its
// content is never written. A second lock on the same folder is refused, also within one process
// (each lock opens the file anew), and granted again once the holder has ended.
//
// A folder where that file cannot be made nor opened (a read-only one) is locked through a file
// of the user's run-time folder instead, when one is given: "tarvo-<device>-<inode>.lock",
// named after the folder's device and inode, so that every program of this user started there
// takes the same one.
class FolderLock {
  public:
    enum class State {
        Held,       // this object holds the folder
        Refused,    // another holder has it
        Unlockable  // neither lock file could be opened (a missing folder, no run-time folder)
    };

    static constexpr const char* kFileName = "Tarvo.lock";

    // Tries once, without waiting.
    explicit FolderLock(const std::filesystem::path& folder,
                        const std::optional<std::filesystem::path>& runtimeFolder = std::nullopt);
    ~FolderLock();
    FolderLock(FolderLock&& other) noexcept;
    FolderLock& operator=(FolderLock&& other) noexcept;
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    State GetState() const { return state_; }
    bool Refused() const { return state_ == State::Refused; }
    // The lock file tried last: the folder's own, or the one in the run-time folder.
    const std::filesystem::path& File() const { return file_; }

  private:
    // Opens the file (created when missing) and tries the lock; false when it cannot be opened.
    bool TryFile(const std::filesystem::path& file, bool openReadOnly);
    void Release();

    int fd_ = -1;
    State state_ = State::Unlockable;
    std::filesystem::path file_;
};

}  // namespace tarvo
