// Starts the real executable in an empty folder, then sends it a termination request; and a
// second one in the folder of a running one, also in a read-only folder, with the socket through
// which the second reaches the first in the user's run-time folder.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>
#include <vector>

#include "support/TempDir.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteAll(const fs::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::binary);
    out << text;
}

template <typename Pred>
bool WaitFor(Pred pred, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (pred())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return pred();
}

class RunningTarvo {
  public:
    // errors: where its standard error goes (empty: the test's own).
    RunningTarvo(const fs::path& executable, const fs::path& startFolder,
                 std::vector<std::string> options = {}, const fs::path& errors = {}) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, startFolder.c_str());
        if (!errors.empty())
            posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.c_str(),
                                             O_WRONLY | O_CREAT | O_TRUNC, 0644);
        std::string exe = executable.string();
        std::vector<char*> argv{exe.data()};
        for (std::string& option : options)
            argv.push_back(option.data());
        argv.push_back(nullptr);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        spawned_ = posix_spawn(&pid_, exe.c_str(), &actions, nullptr, argv.data(), environ) == 0;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~RunningTarvo() {
        if (spawned_ && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool Spawned() const { return spawned_; }
    void Signal(int signo) { kill(pid_, signo); }
    // Exit status, or -1 when the process did not end in time.
    int WaitExit(std::chrono::milliseconds limit) {
        int status = 0;
        const bool done = WaitFor(
            [&] {
                if (exited_)
                    return true;
                if (waitpid(pid_, &status, WNOHANG) == pid_) {
                    exited_ = true;
                    status_ = status;
                }
                return exited_;
            },
            limit);
        return done ? status_ : -1;
    }

  private:
    pid_t pid_ = 0;
    bool spawned_ = false;
    bool exited_ = false;
    int status_ = 0;
};

// Every file and folder under the folder with its bytes (folders and links by what they are).
std::map<fs::path, std::string> Tree(const fs::path& folder) {
    std::map<fs::path, std::string> tree;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const fs::path name = fs::relative(entry.path(), folder);
        if (entry.is_symlink())
            tree[name] = "link to " + fs::read_symlink(entry.path()).string();
        else if (entry.is_directory())
            tree[name] = "folder";
        else
            tree[name] = "file " + ReadAll(entry.path());
    }
    return tree;
}

// The tree once two readings half a second apart agree: a program that has just shown its window
// may still be writing the last files of its start-up.
std::map<fs::path, std::string> SettledTree(const fs::path& folder) {
    auto tree = Tree(folder);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        auto again = Tree(folder);
        if (again == tree)
            break;
        tree = std::move(again);
    }
    return tree;
}

// A run-time folder of the test's own (XDG_RUNTIME_DIR of the programs it starts), private as
// the program wants it, so that runs side by side never meet in the user's own.
fs::path OwnRuntimeFolder(const fs::path& root) {
    const fs::path run = root / "run";
    fs::create_directories(run);
    fs::permissions(run, fs::perms::owner_all);
    setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
    return run;
}

// The files of the folder whose names end so.
std::vector<fs::path> FilesEndingIn(const fs::path& folder, const std::string& end) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.size() > end.size() && name.ends_with(end))
            found.push_back(entry.path());
    }
    return found;
}

// True when a program listens at the socket.
bool Connects(const fs::path& socketPath) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    const bool connected =
        ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

// The one socket of the run-time folder, once a program listens there; empty when none came.
fs::path ListeningSocket(const fs::path& run) {
    fs::path found;
    WaitFor(
        [&] {
            const auto sockets = FilesEndingIn(run, ".socket");
            if (sockets.size() == 1 && Connects(sockets[0]))
                found = sockets[0];
            return !found.empty();
        },
        std::chrono::seconds(30));
    return found;
}

// "program" under the root: the executable and a plugin.ini of one section, "alpha".
fs::path ProgramFolder(const fs::path& root) {
    const fs::path program = root / "program";
    fs::create_directories(program);
    fs::copy_file(TARVO_EXECUTABLE, program / "tarvo");
    WriteAll(program / "plugin.ini", "[MAIN]\r\nTYPE=alpha\r\n[alpha]\r\nUrl=http://a/%id%\r\n");
    return program;
}

}  // namespace

class TarvoProcess : public ::testing::TestWithParam<int> {};

TEST_P(TarvoProcess, FirstStartCreatesWorkingTreeAndTerminationSavesSettings) {
    tarvo::test::TempDir root;
    OwnRuntimeFolder(root.path());
    const fs::path program = root / "program";
    const fs::path start = root / "start";
    fs::create_directories(program);
    fs::create_directories(start);
    fs::copy_file(TARVO_EXECUTABLE, program / "tarvo");
    WriteAll(
        program / "plugin.ini",
        "[MAIN]\r\nTYPE=beta\r\n[alpha]\r\nUrl=http://a/%id%\r\n[beta]\r\nUrl=http://b/%id%\r\n"
        "[gamma]\r\nUrl=http://c/%id%\r\n");
    WriteAll(program / "Tarvo.ini",
             "; kept comment\r\n[MAIN]\r\nFileNameFormat=9\r\nCustomKey=stays\r\n"
             "[Other]\r\nx=1\r\n");

    RunningTarvo tarvo(program / "tarvo", start);
    ASSERT_TRUE(tarvo.Spawned());

    const fs::path ui = start / "data" / "UI";
    ASSERT_TRUE(WaitFor(
        [&] {
            return fs::exists(ui / "menu_history_alpha.kx") &&
                   fs::exists(ui / "menu_history_beta.kx") &&
                   fs::exists(ui / "menu_history_gamma.kx");
        },
        std::chrono::seconds(30)));
    for (const char* sub : {"albumList", "UI", "thumbCache", "favorites"}) {
        EXPECT_TRUE(fs::is_directory(start / "data" / sub)) << sub;
    }
    for (const char* name : {"alpha", "beta", "gamma"}) {
        EXPECT_EQ(fs::file_size(ui / (std::string("menu_history_") + name + ".kx")), 0u);
    }
    // Settings are written as they change and at the close; the start-up changes none.
    EXPECT_EQ(ReadAll(program / "Tarvo.ini").find("useSaveImg"), std::string::npos);

    tarvo.Signal(GetParam());
    const int status = tarvo.WaitExit(std::chrono::seconds(30));
    ASSERT_NE(status, -1) << "tarvo did not end after signal " << GetParam();
    EXPECT_TRUE(WIFEXITED(status));

    const std::string ini = ReadAll(program / "Tarvo.ini");
    EXPECT_NE(ini.find("; kept comment\r\n"), std::string::npos);
    EXPECT_NE(ini.find("FileNameFormat=9\r\n"), std::string::npos);
    EXPECT_NE(ini.find("CustomKey=stays\r\n"), std::string::npos);
    EXPECT_NE(ini.find("[Other]\r\nx=1\r\n"), std::string::npos);
    // The written keys follow each other in file order.
    const char* order[] = {"top=",
                           "left=",
                           "useSaveImg=",
                           "file_save_to=",
                           "UseGetWretchOrgPic=",
                           "show_OK_Message=",
                           "ThumbSessionSaver=",
                           "ThumbListAutoStart=",
                           "ThumbSaveImgOnClose=",
                           "SessionRemoveOnCloseAll=",
                           "TellMeOnClossAllTab=",
                           "ThumbCacheAutoSave=",
                           "CreateDirWithWCSTR="};
    std::size_t last = 0;
    for (const char* key : order) {
        const std::size_t at = ini.find(std::string("\n") + key);
        ASSERT_NE(at, std::string::npos) << key;
        EXPECT_GT(at, last) << key;
        last = at;
    }
    EXPECT_NE(ini.find("[FAVMGR]\r\nMultiLine=0\r\n"), std::string::npos);
    EXPECT_EQ(ini.find("minimize_to_tray"), std::string::npos);
    // The lists were written too.
    EXPECT_TRUE(fs::exists(start / "urllist.kx"));
    EXPECT_TRUE(fs::exists(start / "history.kx"));
    EXPECT_TRUE(fs::exists(start / "data" / "albumList" / "beta.kx"));
}

INSTANTIATE_TEST_SUITE_P(TerminationSignals, TarvoProcess,
                         ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(sigabbrev_np(info.param));
                         });

// Started from the desktop menu (its launcher passes the option), the lists and the "data" tree
// go to the per-user data folder, whatever the current folder is.
TEST(TarvoDesktopStart, UserDataFolderOptionKeepsListsAndDataThere) {
    tarvo::test::TempDir root;
    OwnRuntimeFolder(root.path());
    const fs::path program = root / "program";
    const fs::path current = root / "home";
    const fs::path userData = root / "share" / "Tarvo";
    fs::create_directories(program);
    fs::create_directories(current);
    fs::copy_file(TARVO_EXECUTABLE, program / "tarvo");
    WriteAll(program / "plugin.ini", "[MAIN]\r\nTYPE=alpha\r\n[alpha]\r\nUrl=http://a/%id%\r\n");
    setenv("XDG_DATA_HOME", (root / "share").c_str(), 1);

    RunningTarvo tarvo(program / "tarvo", current, {"--user-data-folder"});
    unsetenv("XDG_DATA_HOME");
    ASSERT_TRUE(tarvo.Spawned());
    ASSERT_TRUE(
        WaitFor([&] { return fs::exists(userData / "data" / "UI" / "menu_history_alpha.kx"); },
                std::chrono::seconds(30)));
    tarvo.Signal(SIGTERM);
    ASSERT_NE(tarvo.WaitExit(std::chrono::seconds(30)), -1);

    EXPECT_TRUE(fs::exists(userData / "urllist.kx"));
    EXPECT_TRUE(fs::exists(userData / "history.kx"));
    EXPECT_TRUE(fs::exists(userData / "data" / "albumList" / "alpha.kx"));
    EXPECT_TRUE(fs::is_empty(current));
    // The settings keep their own rule: the program folder, which can be written here.
    EXPECT_TRUE(fs::exists(program / "Tarvo.ini"));
}

// A second start in the folder of a running program says so and ends without touching a file:
// the first one's temporary file (a save in progress) stays, and so does every other byte of the
// start folder and the program folder.
TEST(TarvoSecondStart, EndsWithoutTouchingAnyFileOfTheRunningOne) {
    tarvo::test::TempDir root;
    OwnRuntimeFolder(root.path());
    const fs::path program = ProgramFolder(root.path());
    const fs::path start = root / "start";
    fs::create_directories(start);
    WriteAll(program / "Tarvo.ini", "[MAIN]\r\nFileNameFormat=3\r\n");

    RunningTarvo first(program / "tarvo", start);
    ASSERT_TRUE(first.Spawned());
    ASSERT_TRUE(WaitFor([&] { return fs::exists(start / "data" / "UI" / "menu_history_alpha.kx"); },
                        std::chrono::seconds(30)));
    const fs::path inFlight = start / ".tarvo-0123456789ab.tmp";
    WriteAll(inFlight, "half of a list the first one is saving");
    WriteAll(start / "data" / "albumList" / ".tarvo-ba9876543210.tmp", "another one");
    const auto startBefore = SettledTree(start);
    const auto programBefore = SettledTree(program);

    const fs::path errors = root / "second.txt";
    RunningTarvo second(program / "tarvo", start, {}, errors);
    ASSERT_TRUE(second.Spawned());
    // It says so on standard error, then shows its message box; a termination request ends it.
    ASSERT_TRUE(
        WaitFor([&] { return ReadAll(errors).find("already running") != std::string::npos; },
                std::chrono::seconds(30)))
        << ReadAll(errors);
    EXPECT_NE(ReadAll(errors).find(start.string()), std::string::npos) << ReadAll(errors);
    second.Signal(SIGTERM);
    const int status = second.WaitExit(std::chrono::seconds(30));
    ASSERT_NE(status, -1);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 0);

    EXPECT_EQ(Tree(start), startBefore);
    EXPECT_EQ(Tree(program), programBefore);
    EXPECT_EQ(ReadAll(inFlight), "half of a list the first one is saving");

    // The first one still runs and closes as usual; then the folder can be started again.
    first.Signal(SIGTERM);
    ASSERT_NE(first.WaitExit(std::chrono::seconds(30)), -1);
    EXPECT_TRUE(fs::exists(start / "urllist.kx"));
    RunningTarvo third(program / "tarvo", start);
    ASSERT_TRUE(third.Spawned());
    // The lock holder's start-up clears the leftover temporaries.
    EXPECT_TRUE(WaitFor([&] { return !fs::exists(inFlight); }, std::chrono::seconds(30)));
    third.Signal(SIGTERM);
    EXPECT_NE(third.WaitExit(std::chrono::seconds(30)), -1);
}

// The socket a second start knocks at is a file in the user's run-time folder (private, mode
// 0700), not a name any user of the machine could reach; the one a killed program left is
// replaced by the next program of that folder.
TEST(TarvoSecondStart, TheWindowSocketIsInTheRuntimeFolderAndOutlivesAKilledProgram) {
    tarvo::test::TempDir root;
    const fs::path run = OwnRuntimeFolder(root.path());
    const fs::path program = ProgramFolder(root.path());
    const fs::path start = root / "start";
    fs::create_directories(start);

    fs::path socket;
    {
        RunningTarvo first(program / "tarvo", start);
        ASSERT_TRUE(first.Spawned());
        socket = ListeningSocket(run);
        ASSERT_FALSE(socket.empty()) << "no socket in the run-time folder";
        struct stat info {};
        ASSERT_EQ(::lstat(socket.c_str(), &info), 0);
        EXPECT_TRUE(S_ISSOCK(info.st_mode));
        ASSERT_EQ(::lstat(run.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0700u);
        first.Signal(SIGKILL);
        ASSERT_NE(first.WaitExit(std::chrono::seconds(30)), -1);
    }
    // The killed one's socket file stays, and nobody answers there.
    ASSERT_TRUE(fs::exists(fs::symlink_status(socket)));
    EXPECT_FALSE(Connects(socket));

    RunningTarvo next(program / "tarvo", start);
    ASSERT_TRUE(next.Spawned());
    EXPECT_EQ(ListeningSocket(run), socket);
    next.Signal(SIGTERM);
    EXPECT_NE(next.WaitExit(std::chrono::seconds(30)), -1);
}

// A start folder where "Tarvo.lock" can be neither made nor opened (read-only; the name is taken
// by a link as well, which holds for root too) is locked through the run-time folder: a second
// start there is refused as in any other folder.
TEST(TarvoSecondStart, IsRefusedInAReadOnlyStartFolderToo) {
    tarvo::test::TempDir root;
    const fs::path run = OwnRuntimeFolder(root.path());
    const fs::path program = ProgramFolder(root.path());
    const fs::path start = root / "start";
    fs::create_directories(start);
    fs::create_symlink("nowhere", start / "Tarvo.lock");
    fs::permissions(start, fs::perms::owner_read | fs::perms::owner_exec);

    RunningTarvo first(program / "tarvo", start);
    ASSERT_TRUE(first.Spawned());
    ASSERT_FALSE(ListeningSocket(run).empty());
    EXPECT_EQ(FilesEndingIn(run, ".lock").size(), 1u);

    const fs::path errors = root / "second.txt";
    RunningTarvo second(program / "tarvo", start, {}, errors);
    ASSERT_TRUE(second.Spawned());
    ASSERT_TRUE(
        WaitFor([&] { return ReadAll(errors).find("already running") != std::string::npos; },
                std::chrono::seconds(30)))
        << ReadAll(errors);
    second.Signal(SIGTERM);
    const int status = second.WaitExit(std::chrono::seconds(30));
    ASSERT_NE(status, -1);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);

    first.Signal(SIGTERM);
    EXPECT_NE(first.WaitExit(std::chrono::seconds(30)), -1);
    fs::permissions(start, fs::perms::owner_all);
}
