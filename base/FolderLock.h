#pragma once

#include <filesystem>

namespace tarvo {

// An advisory lock (flock) on the file "Tarvo.lock" in a folder, held while the object lives, so
// that one program at a time works in a folder. The file is created when missing and stays; its
// content is never written. A second lock on the same folder is refused, also within one process
// (each lock opens the file anew), and granted again once the holder has ended.
class FolderLock {
  public:
    enum class State {
        Held,       // this object holds the folder
        Refused,    // another holder has it
        Unlockable  // the lock file could not be opened (a missing or read-only folder)
    };

    static constexpr const char* kFileName = "Tarvo.lock";

    // Tries once, without waiting.
    explicit FolderLock(const std::filesystem::path& folder);
    ~FolderLock();
    FolderLock(FolderLock&& other) noexcept;
    FolderLock& operator=(FolderLock&& other) noexcept;
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    State GetState() const { return state_; }
    bool Refused() const { return state_ == State::Refused; }

  private:
    void Release();

    int fd_ = -1;
    State state_ = State::Unlockable;
};

}  // namespace tarvo
