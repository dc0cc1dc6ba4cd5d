#include "base/RuntimeFolder.h"
#include "base/FileIO.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace tarvo {

namespace {

constexpr const char* kSocketPrefix = "tarvo-";
constexpr const char* kSocketSuffix = ".socket";
// The digits of a start folder's key (TextKey).
constexpr std::size_t kKeyDigits = 16;

// A socket path must fit sun_path with its terminating zero.
bool SocketPathFits(const std::filesystem::path& folder) {
    const std::size_t name = std::char_traits<char>::length(kSocketPrefix) + kKeyDigits +
                             std::char_traits<char>::length(kSocketSuffix);
    return folder.native().size() + 1 + name < sizeof(sockaddr_un{}.sun_path);
}

}  // namespace

bool IsPrivateFolder(const std::filesystem::path& folder) {
    struct stat info {};
    return ::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
           info.st_uid == ::getuid() && (info.st_mode & 07777) == 0700;
}

std::optional<std::filesystem::path> ChooseRuntimeFolder(
    const char* xdgRuntimeDir, const std::filesystem::path& fallbackParent) {
    if (xdgRuntimeDir != nullptr && *xdgRuntimeDir != '\0') {
        const std::filesystem::path given(xdgRuntimeDir);
        if (given.is_absolute() && SocketPathFits(given) && IsPrivateFolder(given))
            return given;
    }
    const std::filesystem::path own =
        fallbackParent / ("tarvo-" + std::to_string(static_cast<unsigned long>(::getuid())));
    // An existing one (ours from an earlier run, or someone else's put there first) is only
    // taken when it is a folder of ours that nobody else can enter; mkdir follows no link.
    if (::mkdir(own.c_str(), 0700) != 0 && errno != EEXIST)
        return std::nullopt;
    if (!SocketPathFits(own) || !IsPrivateFolder(own))
        return std::nullopt;
    return own;
}

std::optional<std::filesystem::path> UserRuntimeFolder() {
    return ChooseRuntimeFolder(::getenv("XDG_RUNTIME_DIR"), "/tmp");
}

std::string StartFolderKey(const std::filesystem::path& startFolder) {
    std::error_code ec;
    std::filesystem::path canonical = std::filesystem::canonical(startFolder, ec);
    if (ec)
        canonical = startFolder;
    return TextKey(canonical.native());
}

std::filesystem::path ForwardSocketPath(const std::filesystem::path& runtimeFolder,
                                        const std::filesystem::path& startFolder) {
    return runtimeFolder / (kSocketPrefix + StartFolderKey(startFolder) + kSocketSuffix);
}

bool PeerIsThisUser(int socketFd) {
    ucred peer{};
    socklen_t size = sizeof peer;
    if (::getsockopt(socketFd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || size != sizeof peer)
        return false;
    return peer.uid == ::getuid();
}

}  // namespace tarvo
