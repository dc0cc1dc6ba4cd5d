// The lock that keeps a second program out of a start folder, and the user's run-time folder
// where the lock of a read-only folder and the socket of the running program are.

#include "base/FolderLock.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "base/RuntimeFolder.h"

#include "support/TempDir.h"

using namespace tarvo;
namespace fs = std::filesystem;

namespace {

// The state a lock taken in a child process gets (the child ends at once, releasing it).
FolderLock::State StateInAnotherProcess(const fs::path& folder,
                                        const std::optional<fs::path>& runtime = std::nullopt) {
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(static_cast<int>(FolderLock(folder, runtime).GetState()));
    int status = 0;
    ::waitpid(child, &status, 0);
    return static_cast<FolderLock::State>(WEXITSTATUS(status));
}

fs::path PrivateFolder(const fs::path& folder) {
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms::owner_all);
    return folder;
}

// A folder where "Tarvo.lock" can be neither made nor opened: read-only, and (so that it holds
// for root too) the name taken by a link, which is never followed.
fs::path UnlockableFolder(const fs::path& folder) {
    fs::create_directories(folder);
    fs::create_symlink("nowhere", folder / FolderLock::kFileName);
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
    return folder;
}

}  // namespace

TEST(FolderLock, ASecondLockIsRefusedWhileTheFirstIsHeldAndGrantedAfter) {
    test::TempDir dir;
    using State = FolderLock::State;
    {
        FolderLock first(dir.path());
        ASSERT_EQ(first.GetState(), State::Held);
        EXPECT_TRUE(fs::is_regular_file(dir / FolderLock::kFileName));
        EXPECT_EQ(FolderLock(dir.path()).GetState(), State::Refused);
        EXPECT_EQ(StateInAnotherProcess(dir.path()), State::Refused);

        // A moved lock is still held; the one moved from holds nothing.
        FolderLock moved(std::move(first));
        EXPECT_EQ(moved.GetState(), State::Held);
        EXPECT_EQ(StateInAnotherProcess(dir.path()), State::Refused);
    }
    EXPECT_EQ(StateInAnotherProcess(dir.path()), State::Held);
    FolderLock again(dir.path());
    EXPECT_EQ(again.GetState(), State::Held);
    // Another folder is a lock of its own.
    fs::create_directory(dir / "other");
    EXPECT_EQ(FolderLock(dir / "other").GetState(), State::Held);
}

TEST(FolderLock, AFolderWithoutRoomForTheLockFileCannotBeLocked) {
    test::TempDir dir;
    EXPECT_EQ(FolderLock(dir / "missing").GetState(), FolderLock::State::Unlockable);
    EXPECT_FALSE(fs::exists(dir / "missing"));
}

// A read-only folder is locked through the run-time folder, by its device and inode: a second
// lock there is refused as usual, also under another spelling of the folder; without a run-time
// folder it cannot be locked.
TEST(FolderLock, AFolderWithoutRoomForTheLockFileIsLockedInTheRuntimeFolder) {
    test::TempDir dir;
    using State = FolderLock::State;
    const fs::path runtime = PrivateFolder(dir / "run");
    const fs::path folder = UnlockableFolder(dir / "readonly");
    const fs::path other = UnlockableFolder(dir / "readonly2");
    fs::create_directory_symlink(folder, dir / "spelt");
    EXPECT_EQ(FolderLock(folder).GetState(), State::Unlockable);
    EXPECT_EQ(FolderLock(folder, dir / "missing").GetState(), State::Unlockable);
    {
        FolderLock first(folder, runtime);
        ASSERT_EQ(first.GetState(), State::Held);
        EXPECT_EQ(first.File().parent_path(), runtime);
        EXPECT_TRUE(fs::is_regular_file(first.File()));
        EXPECT_EQ(StateInAnotherProcess(folder, runtime), State::Refused);
        EXPECT_EQ(StateInAnotherProcess(dir / "spelt", runtime), State::Refused);
        EXPECT_EQ(FolderLock(folder, runtime).GetState(), State::Refused);
        // Another read-only folder is a lock of its own.
        EXPECT_EQ(StateInAnotherProcess(other, runtime), State::Held);
    }
    EXPECT_EQ(StateInAnotherProcess(folder, runtime), State::Held);
    // A folder with its own lock file keeps it.
    fs::create_directory(dir / "writable");
    const FolderLock own(dir / "writable", runtime);
    EXPECT_EQ(own.GetState(), State::Held);
    EXPECT_EQ(own.File(), dir / "writable" / FolderLock::kFileName);
    fs::permissions(folder, fs::perms::owner_all);
    fs::permissions(other, fs::perms::owner_all);
}

// XDG_RUNTIME_DIR only when it is a private folder of ours (no link, mode 0700, absolute, short
// enough for a socket path); else a folder of our own under the fallback parent, made 0700, and
// nothing when that one is not a private folder of ours.
TEST(RuntimeFolder, TakesOnlyAFolderNobodyElseCanEnter) {
    test::TempDir dir;
    const fs::path parent = PrivateFolder(dir / "tmp");
    const fs::path own = parent / ("tarvo-" + std::to_string(::getuid()));
    const fs::path xdg = PrivateFolder(dir / "xdg");
    fs::create_directories(dir / "open");
    fs::permissions(dir / "open", fs::perms::owner_all | fs::perms::group_all |
                                      fs::perms::others_read | fs::perms::others_exec);
    fs::create_directory_symlink(xdg, dir / "xdglink");
    const fs::path tooLong = PrivateFolder(dir / std::string(100, 'x'));
    const std::string open = (dir / "open").string(), link = (dir / "xdglink").string(),
                      longName = tooLong.string();
    const std::pair<const char*, bool> cases[] = {
        {xdg.c_str(), true},
        {nullptr, false},
        {"", false},
        {"xdg", false},
        {open.c_str(), false},
        {link.c_str(), false},
        {longName.c_str(), false},
    };
    for (const auto& [given, takesXdg] : cases) {
        const std::optional<fs::path> chosen = ChooseRuntimeFolder(given, parent);
        ASSERT_TRUE(chosen) << (given ? given : "unset");
        EXPECT_EQ(*chosen, takesXdg ? xdg : own) << (given ? given : "unset");
    }
    EXPECT_TRUE(IsPrivateFolder(own));

    // A folder of that name that someone else could enter, or a link in its place, is not ours.
    fs::remove(own);
    fs::create_directory_symlink(xdg, own);
    EXPECT_FALSE(ChooseRuntimeFolder(nullptr, parent));
    EXPECT_TRUE(fs::is_symlink(own));
    fs::remove(own);
    fs::create_directory(own);
    fs::permissions(own, fs::perms::owner_all | fs::perms::others_exec);
    EXPECT_FALSE(ChooseRuntimeFolder(nullptr, parent));
    EXPECT_FALSE(ChooseRuntimeFolder(nullptr, dir / "missing" / "tmp"));
}

// The socket is named after the folder, whatever the spelling, in a path that fits a socket
// address.
TEST(RuntimeFolder, TheSocketIsNamedAfterTheCanonicalStartFolder) {
    test::TempDir dir;
    fs::create_directories(dir / "a" / "b");
    fs::create_directory_symlink(dir / "a", dir / "link");
    const fs::path runtime = dir / "run";
    const fs::path socket = ForwardSocketPath(runtime, dir / "a" / "b");
    EXPECT_EQ(socket.parent_path(), runtime);
    EXPECT_EQ(ForwardSocketPath(runtime, dir / "link" / "b"), socket);
    EXPECT_EQ(ForwardSocketPath(runtime, dir / "a" / "." / "b"), socket);
    EXPECT_NE(ForwardSocketPath(runtime, dir / "a"), socket);
    const fs::path deep = dir / std::string(200, 'd');
    fs::create_directories(deep);
    EXPECT_EQ(ForwardSocketPath(runtime, deep).filename().native().size(),
              socket.filename().native().size());
    EXPECT_LT(socket.filename().native().size(), 40u);
}

// The running program answers only its own user: the peer of a connection is checked by its
// credentials. A connection from another user can only be made as root (the child takes the
// user "nobody"); elsewhere that case is skipped.
TEST(RuntimeFolder, APeerOfAnotherUserIsRefused) {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    EXPECT_TRUE(PeerIsThisUser(pair[0]));
    ::close(pair[0]);
    ::close(pair[1]);
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    EXPECT_FALSE(PeerIsThisUser(pipeEnds[0]));
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);

    if (::getuid() != 0)
        GTEST_SKIP() << "another user's connection needs root";
    test::TempDir dir;
    fs::permissions(dir.path(), fs::perms::all);
    const fs::path path = dir / "s";
    const int server = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::chmod(path.c_str(), 0777);
    ASSERT_EQ(::listen(server, 1), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(2);
        const int client = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            ::_exit(3);
        char byte;
        (void)::read(client, &byte, 1);  // until the test has looked
        ::_exit(0);
    }
    // A child that could not connect ends; the wait is generous for a loaded machine.
    pollfd ready{server, POLLIN, 0};
    const int accepted = ::poll(&ready, 1, 60000) == 1 ? ::accept(server, nullptr, nullptr) : -1;
    if (accepted < 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        FAIL() << "no connection from the child";
    }
    EXPECT_FALSE(PeerIsThisUser(accepted));
    ::close(accepted);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ::close(server);
}
