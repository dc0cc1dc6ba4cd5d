// Kills a process that keeps saving every file of the program, then checks that each file is
// one whole version and that the next start's clean-up leaves no temporary file behind.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <map>
#include <random>
#include <string>
#include <thread>

#include "base/FileIO.h"
#include "process/SaveRound.h"
#include "support/TempDir.h"

extern char** environ;

namespace fs = std::filesystem;
using namespace tarvo;

namespace {

constexpr int kKills = 200;
constexpr int kMaxDelayMicroseconds = 30'000;

std::string Joined(const std::vector<std::string>& texts) {
    std::string joined;
    for (const auto& t : texts)
        joined += "\n  " + t;
    return joined;
}

// The save-loop helper, started with its standard output on a pipe.
class SaveLoop {
  public:
    SaveLoop(const fs::path& root, std::uint64_t firstGeneration) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return;
        readEnd_ = fds[0];
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        std::string exe = TARVO_SAVE_LOOP_CHILD;
        std::string folder = root.string();
        std::string first = std::to_string(firstGeneration);
        char* argv[] = {exe.data(), folder.data(), first.data(), nullptr};
        spawned_ = posix_spawn(&pid_, exe.c_str(), &actions, nullptr, argv, environ) == 0;
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
    }
    ~SaveLoop() {
        if (spawned_ && !reaped_)
            Kill();
        if (readEnd_ >= 0)
            ::close(readEnd_);
    }
    SaveLoop(const SaveLoop&) = delete;
    SaveLoop& operator=(const SaveLoop&) = delete;

    bool Spawned() const { return spawned_; }
    // Waits for the report (see SaveLoopChild.cpp); false when the helper ended before it.
    bool WaitFor(char report) {
        char byte = 0;
        for (;;) {
            const ssize_t got = ::read(readEnd_, &byte, 1);
            if (got == 1 && byte == report)
                return true;
            if (got == 1 || (got < 0 && errno == EINTR))
                continue;
            return false;
        }
    }
    // SIGKILL, then the wait status.
    int Kill() {
        ::kill(pid_, SIGKILL);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        reaped_ = true;
        return status;
    }

  private:
    pid_t pid_ = -1;
    int readEnd_ = -1;
    bool spawned_ = false;
    bool reaped_ = false;
};

// Every regular file below root but the program's temporary files, by path, with its bytes.
std::map<fs::path, std::string> FilesOtherThanTemporaries(const fs::path& root) {
    const auto temporaries = saveround::TemporaryFilesUnder(root);
    std::map<fs::path, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file() &&
            std::find(temporaries.begin(), temporaries.end(), entry.path()) == temporaries.end())
            files[entry.path()] = tarvo::ReadFileBytes(entry.path()).value_or("");
    }
    return files;
}

enum class Moment { AtStart, AfterStartUp, AfterFirstRound };

const char* MomentText(Moment m) {
    switch (m) {
        case Moment::AtStart:
            return "after the start";
        case Moment::AfterStartUp:
            return "after the start-up";
        case Moment::AfterFirstRound:
            return "after the first round";
    }
    return "";
}

unsigned Seed() {
    if (const char* fixed = std::getenv("TARVO_CRASH_SEED"))
        return static_cast<unsigned>(std::strtoul(fixed, nullptr, 10));
    return std::random_device{}();
}

}  // namespace

TEST(CrashSafety, KilledSavesLeaveWholeFilesAndTheNextStartClearsTheirTemporaries) {
    const unsigned seed = Seed();
    SCOPED_TRACE("seed " + std::to_string(seed) + " (TARVO_CRASH_SEED repeats it)");
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> delay(0, kMaxDelayMicroseconds);

    test::TempDir dir;
    const fs::path root = dir.path();
    saveround::WritePluginFile(root);
    {
        // Every file exists from here on: a kill can only replace a whole version or keep it.
        auto state = saveround::StartUp(root);
        const auto errors = saveround::SaveGeneration(*state, 0);
        ASSERT_TRUE(errors.empty()) << Joined(errors);
    }
    saveround::FolderCheck last = saveround::CheckFiles(root, 0);
    ASSERT_TRUE(last.problems.empty()) << Joined(last.problems);

    std::size_t killsWithTemporaries = 0;
    for (int attempt = 0; attempt < kKills; ++attempt) {
        const std::uint64_t first = std::uint64_t(attempt + 1) << 20;
        const std::uint64_t newest = first + (std::uint64_t{1} << 20) - 1;
        // The wait starts at the helper's start, so that some kills land before any save; or
        // after its start-up, so that most land in its first round; or, every fourth kill,
        // after a whole round, so that saves are under way.
        const Moment from = attempt % 4 == 0   ? Moment::AfterFirstRound
                            : attempt % 4 == 2 ? Moment::AfterStartUp
                                               : Moment::AtStart;
        const int wait = delay(random);
        SCOPED_TRACE("kill " + std::to_string(attempt) + ", " + std::to_string(wait) + " us " +
                     MomentText(from));

        SaveLoop loop(root, first);
        ASSERT_TRUE(loop.Spawned());
        if (from != Moment::AtStart) {
            const char report = from == Moment::AfterStartUp ? 's' : 'r';
            ASSERT_TRUE(loop.WaitFor(report)) << "the helper ended before its report";
        }
        std::this_thread::sleep_for(std::chrono::microseconds(wait));
        const int status = loop.Kill();
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
            << "the helper ended by itself, status " << status;

        const saveround::FolderCheck now = saveround::CheckFiles(root, newest);
        ASSERT_TRUE(now.problems.empty()) << Joined(now.problems);
        for (const auto& [file, generation] : last.generations) {
            ASSERT_TRUE(now.generations.contains(file)) << file;
            ASSERT_GE(now.generations.at(file), generation) << file << " went back";
        }
        if (!saveround::TemporaryFilesUnder(root).empty())
            ++killsWithTemporaries;

        // The settings file's folder is shared with the programs of other start folders: a
        // temporary there goes once it is old enough to be left over, so the test ages them.
        for (const auto& path : saveround::TemporaryFilesUnder(root)) {
            if (path.parent_path() == saveround::FoldersUnder(root).programFolder)
                fs::last_write_time(path, fs::file_time_type::clock::now() -
                                              tarvo::kSharedTemporaryAge - std::chrono::minutes(1));
        }
        const auto before = FilesOtherThanTemporaries(root);
        saveround::StartUp(root);  // the next start, with its clean-up
        std::vector<std::string> left;
        for (const auto& path : saveround::TemporaryFilesUnder(root))
            left.push_back(fs::relative(path, root).string());
        ASSERT_TRUE(left.empty()) << "left after the clean-up:" << Joined(left);
        ASSERT_TRUE(FilesOtherThanTemporaries(root) == before) << "the clean-up changed a file";
        last = now;
    }
    // The first kill came after a whole round: every file has moved on from the first version.
    for (const auto& [file, generation] : last.generations)
        EXPECT_GT(generation, 0u) << file;
    std::cout << "[ info ] " << killsWithTemporaries << " of " << kKills
              << " kills left temporary files for the clean-up\n";
}
