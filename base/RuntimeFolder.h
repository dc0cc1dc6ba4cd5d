#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace tarvo {

// The folder of the user's own run-time files (the socket a second start knocks at, the lock of
// a start folder that has no room for its own lock file), which no other user can enter:
// XDG_RUNTIME_DIR when it is an absolute path of a folder (not a link) owned by this user with
// mode 0700 and short enough for a socket path, else "tarvo-<uid>" under /tmp, created with mode
// 0700 and used only when it is such a folder too. nullopt when neither can be had.
std::optional<std::filesystem::path> UserRuntimeFolder();

// UserRuntimeFolder with the variable's value (null: unset) and the parent of the folder of our
// own given.
std::optional<std::filesystem::path> ChooseRuntimeFolder(
    const char* xdgRuntimeDir, const std::filesystem::path& fallbackParent);

// True when the path names a folder (not a link) owned by this user with mode 0700 exactly.
bool IsPrivateFolder(const std::filesystem::path& folder);

// The key of a start folder in run-time file names: a hash of its canonical path (of the path as
// given when it has none), in 16 hexadecimal digits, so that the names stay short.
std::string StartFolderKey(const std::filesystem::path& startFolder);

// The socket through which a second start in the start folder reaches the running program.
std::filesystem::path ForwardSocketPath(const std::filesystem::path& runtimeFolder,
                                        const std::filesystem::path& startFolder);

// True when the other end of the connected local socket is a process of this user (its peer
// credentials); false for another user's and when they cannot be had.
bool PeerIsThisUser(int socketFd);

}  // namespace tarvo
