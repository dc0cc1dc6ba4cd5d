// The lock that keeps a second program out of a start folder.

#include "base/FolderLock.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "support/TempDir.h"

using namespace tarvo;
namespace fs = std::filesystem;

namespace {

// The state a lock taken in a child process gets (the child ends at once, releasing it).
FolderLock::State StateInAnotherProcess(const fs::path& folder) {
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(static_cast<int>(FolderLock(folder).GetState()));
    int status = 0;
    ::waitpid(child, &status, 0);
    return static_cast<FolderLock::State>(WEXITSTATUS(status));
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
