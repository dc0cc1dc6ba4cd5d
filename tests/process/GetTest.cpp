// tarvo-get as its own process against the demo site: the list, a download beside the same
// album downloaded through the program state as the window drives it, the albums not yet
// downloaded, the exit statuses, the JSON lines, and a stop by SIGTERM with the run that goes on.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <simdjson.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <list>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/AppState.h"
#include "base/FileIO.h"
#include "base/FolderLock.h"
#include "download/DownThread.h"
#include "download/JobSetUp.h"
#include "support/TempDir.h"
#include "support/TestServer.h"
#include "tools/demo-site/DemoSite.h"

extern char** environ;

namespace fs = std::filesystem;
using tarvo::demo::DemoSite;

namespace {

std::string ReadAll(const fs::path& p) {
    return tarvo::ReadFileBytes(p).value_or(std::string());
}

void WriteAll(const fs::path& p, const std::string& text) {
    ASSERT_TRUE(tarvo::test::WriteFileBytes(p, text)) << p;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Every file under the folder with its bytes.
std::map<fs::path, std::string> Files(const fs::path& folder) {
    std::map<fs::path, std::string> files;
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(folder, ec)) {
        if (entry.is_regular_file())
            files[fs::relative(entry.path(), folder)] = ReadAll(entry.path());
    }
    return files;
}

// tarvo-get started in the start folder, its standard output and error into files.
class GetProcess {
  public:
    GetProcess(const fs::path& executable, const fs::path& startFolder,
               std::vector<std::string> args, const fs::path& out, const fs::path& err,
               std::vector<std::string> extraEnv = {}) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, startFolder.c_str());
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        std::string exe = executable.string();
        std::vector<char*> argv{exe.data()};
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        // The user's own configuration folder stays out of it; no password unless given.
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            if (entry.rfind("XDG_CONFIG_HOME=", 0) != 0 && entry.rfind("TARVO_PASSWORD=", 0) != 0)
                env.push_back(entry);
        }
        env.push_back("XDG_CONFIG_HOME=" + (startFolder.parent_path() / "config").string());
        for (std::string& e : extraEnv)
            env.push_back(e);
        std::vector<char*> envp;
        for (std::string& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        spawned_ =
            posix_spawn(&pid_, exe.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~GetProcess() {
        if (spawned_ && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    void Signal(int signo) { kill(pid_, signo); }
    // The exit status; -1 when it did not exit normally.
    int Wait() {
        if (!spawned_)
            return -1;
        int status = 0;
        waitpid(pid_, &status, 0);
        exited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

  private:
    pid_t pid_ = 0;
    bool spawned_ = false;
    bool exited_ = false;
};

// The window's path through the program state for one album: the queue's head set up, its
// threads run, the job completed as the window completes it.
class StateDownload final : public tarvo::WindowlessEnvironment {
  public:
    explicit StateDownload(tarvo::AppState& state)
        : state_(state), port_(state.Plugin(), state.ReadContext(nullptr)) {}

    int SpeedLimit() override { return 0; }
    int SelectedThread() override { return 1; }
    bool UseSaveImg() override { return state_.Live().UseSaveImg(); }
    int FileNameFormat() override { return state_.Live().FileNameFormat(); }
    bool UseGetWretchOrgPic() override { return false; }
    void CompleteJob() override {
        std::lock_guard lock(mutex_);
        state_.CompleteQueuedJob(false);
        done_ = true;
        wake_.notify_all();
    }

    bool Run(const std::string& account, const std::string& album) {
        state_.Queue().Append({{album, account, {}, {}}});
        done_ = false;
        if (tarvo::SetUpJob(state_.SetUpContext(), port_, {}) != tarvo::JobSetUpOutcome::Started)
            return false;
        std::unique_lock lock(mutex_);
        return wake_.wait_for(lock, std::chrono::minutes(5), [this] { return done_; });
    }

  private:
    tarvo::AppState& state_;
    tarvo::UnattendedSetUpPort port_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
};

class GetTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(site_.Start(0));
        fs::create_directories(program_);
        fs::create_directories(start_);
        fs::copy_file(TARVO_GET, program_ / "tarvo-get");
        const std::string ini =
            tarvo::demo::DemoPluginIni(fs::path(TARVO_SOURCE_DIR) / "plugin.ini", site_.BaseUrl());
        ASSERT_FALSE(ini.empty());
        WriteAll(program_ / "plugin.ini", ini);
    }
    void SetSaveFolder(const fs::path& folder) {
        WriteAll(program_ / "Tarvo.ini", "[MAIN]\r\nfile_save_to=" + folder.string() + "\r\n");
    }
    // Runs to its end; the status, with standard output and error kept.
    int Get(std::vector<std::string> args, std::vector<std::string> env = {}) {
        GetProcess p(program_ / "tarvo-get", start_, std::move(args), root_ / "out.txt",
                     root_ / "err.txt", std::move(env));
        const int status = p.Wait();
        out_ = ReadAll(root_ / "out.txt");
        err_ = ReadAll(root_ / "err.txt");
        return status;
    }
    // Every line parsed as one JSON object; fails the test on one that does not parse.
    std::vector<simdjson::dom::element> JsonLines(const std::string& text) {
        std::vector<simdjson::dom::element> objects;
        for (const std::string& line : Lines(text)) {
            simdjson::dom::element e;
            parsers_.emplace_back();
            const auto error = parsers_.back().parse(line).get(e);
            EXPECT_EQ(error, simdjson::SUCCESS) << line;
            if (!error)
                objects.push_back(e);
        }
        return objects;
    }
    static std::string Str(const simdjson::dom::element& e, const char* key) {
        std::string_view v;
        return e[key].get(v) ? std::string() : std::string(v);
    }

    DemoSite site_;
    tarvo::test::TempDir root_;
    fs::path program_ = root_ / "program";
    fs::path start_ = root_ / "start";
    std::string out_;
    std::string err_;
    std::list<simdjson::dom::parser> parsers_;
};

TEST_F(GetTest, HelpPrintsTheInterfaceAndTheProgramLinksNoQt) {
    EXPECT_EQ(Get({"--help"}), 0);
    EXPECT_EQ(out_.rfind("tarvo-get [options] ACCOUNT|ALBUM-ADDRESS...\n"
                         "  -s, --section NAME   site section of plugin.ini (default: [MAIN] TYPE; "
                         "an album address picks its\n",
                         0),
              0u)
        << out_;
    EXPECT_NE(out_.find("      --retries N\n"), std::string::npos);
    EXPECT_NE(out_.find("TARVO_PASSWORD"), std::string::npos);
    EXPECT_NE(out_.find("other users"), std::string::npos);

    FILE* ldd = popen(("ldd '" + std::string(TARVO_GET) + "' 2>&1").c_str(), "r");
    ASSERT_NE(ldd, nullptr);
    std::string libraries;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, ldd))
        libraries += buffer;
    pclose(ldd);
    EXPECT_NE(libraries.find("libcurl"), std::string::npos) << libraries;
    EXPECT_EQ(libraries.find("Qt"), std::string::npos) << libraries;
}

TEST_F(GetTest, ListShowsEveryAlbumWithItsDownloadedMark) {
    WriteAll(start_ / "history.kx", "$demo\r\n,5102,\r\n");
    ASSERT_EQ(Get({"--list", "demo"}), 0) << err_;
    const std::vector<std::string> lines = Lines(out_);
    const std::vector<tarvo::demo::DemoAlbum> albums = DemoSite::Albums("demo");
    ASSERT_EQ(lines.size(), albums.size()) << out_;
    for (std::size_t i = 0; i < albums.size(); ++i) {
        const std::string& line = lines[i];
        EXPECT_EQ(line.rfind(albums[i].number + "\t", 0), 0u) << line;
        EXPECT_NE(line.find(std::to_string(albums[i].pictures)), std::string::npos) << line;
        EXPECT_NE(line.find(albums[i].titleUtf8), std::string::npos) << line;
        EXPECT_NE(line.find(albums[i].number == "5102" ? "[x]" : "[ ]"), std::string::npos) << line;
    }
    // The read joins the album list cache and the history menu, as a read in the window does.
    EXPECT_NE(ReadAll(start_ / "data" / "albumList" / "DemoBig5.kx").find("[demo];"),
              std::string::npos);
    EXPECT_NE(ReadAll(start_ / "data" / "UI" / "menu_history_DemoBig5.kx").find("demo"),
              std::string::npos);

    ASSERT_EQ(Get({"--list", "--json", "demo"}), 0) << err_;
    const auto objects = JsonLines(out_);
    ASSERT_EQ(objects.size(), albums.size() + 1);
    for (std::size_t i = 0; i < albums.size(); ++i) {
        EXPECT_EQ(Str(objects[i], "number"), albums[i].number);
        EXPECT_EQ(Str(objects[i], "title"), albums[i].titleUtf8);
        bool downloaded = false;
        ASSERT_FALSE(objects[i]["downloaded"].get(downloaded));
        EXPECT_EQ(downloaded, albums[i].number == "5102");
    }
    EXPECT_EQ(Str(objects.back(), "event"), "summary");
}

TEST_F(GetTest, DownloadIsTheWindowsDownload) {
    // The same two albums (one of two threads over 5 pages) through the program state as the
    // window drives it, in a start folder of its own.
    const fs::path windowStart = root_ / "window-start";
    const fs::path windowPictures = root_ / "window-pictures";
    fs::create_directories(windowStart);
    fs::create_directories(windowPictures);
    {
        tarvo::AppState state({program_, windowStart});
        state.CreateWorkingFolders();
        state.ReadSettings(root_ / "window-config");
        state.LoadCurrentSection();
        state.ChangeSettings(
            [&](tarvo::AppSettings& s) { s.file_save_to = windowPictures.string(); });
        StateDownload window(state);
        state.AttachDownloads(window);
        ASSERT_TRUE(window.Run("demo", "5101"));
        ASSERT_TRUE(window.Run("demo", "5302"));
        state.DetachDownloads();
    }
    fs::remove(program_ / "Tarvo.ini");

    const fs::path pictures = root_ / "pictures";
    SetSaveFolder(pictures);
    ASSERT_EQ(Get({"-a", "5101,5302", "demo"}), 0) << out_ << err_;
    const auto expected = Files(windowPictures);
    EXPECT_EQ(expected.size(), 12u + 45u);
    EXPECT_EQ(Files(pictures), expected);
    EXPECT_EQ(ReadAll(start_ / "history.kx"), ReadAll(windowStart / "history.kx"));
    EXPECT_EQ(ReadAll(start_ / "history.kx"), "$demo\r\n,5101,5302,\r\n");
    EXPECT_EQ(ReadAll(start_ / "data" / "queue.kx"), "TarvoQueue 1\r\nend\t0\r\n");

    // An album address names the album as the window's address box takes it.
    fs::remove_all(pictures);
    ASSERT_EQ(Get({site_.BaseUrl() + "/big5/demo/album/5101/"}), 0) << err_;
    EXPECT_EQ(Files(pictures).size(), 12u);
}

TEST_F(GetTest, NewTakesOnlyTheAlbumsNotMarkedDownloaded) {
    const fs::path pictures = root_ / "pictures";
    SetSaveFolder(pictures);
    WriteAll(start_ / "history.kx", "$demo\r\n,5101,5102,5103,5202,5203,5301,5302,\r\n");
    ASSERT_EQ(Get({"--new", "demo"}), 0) << out_ << err_;
    const auto files = Files(pictures);
    ASSERT_EQ(files.size(), 3u);
    for (const auto& [name, bytes] : files)
        EXPECT_EQ(name.string().rfind("demo-5201-", 0), 0u) << name;
    EXPECT_EQ(ReadAll(start_ / "history.kx"),
              "$demo\r\n,5101,5102,5103,5202,5203,5301,5302,5201,\r\n");
    // A night's run stopped in album 5102 of those not downloaded yet: the next one goes on with
    // it, and takes the albums added since (here 5202 and 5203, unmarked again) as well.
    WriteAll(start_ / "history.kx", "$demo\r\n,5101,5103,5201,5301,5302,\r\n");
    WriteAll(start_ / "data" / "queue.kx",
             "TarvoQueue 1\r\nrunning\t5102\tdemo\t\t\r\nrow\t5102\tdemo\t\t\r\nend\t1\r\n");
    ASSERT_EQ(Get({"--new", "demo"}), 0) << out_ << err_;
    EXPECT_EQ(ReadAll(start_ / "history.kx"),
              "$demo\r\n,5101,5103,5201,5301,5302,5102,5202,5203,\r\n");
    EXPECT_EQ(ReadAll(start_ / "data" / "queue.kx"), "TarvoQueue 1\r\nend\t0\r\n");
    // Nothing left to fetch: nothing fetched.
    site_.ClearRequests();
    ASSERT_EQ(Get({"--new", "demo"}), 0) << err_;
    for (const auto& r : site_.Requests())
        EXPECT_EQ(r.path.find("/pics/"), std::string::npos) << r.path;
    EXPECT_GT(site_.RequestCount(), 0);  // the list pages only
}

TEST_F(GetTest, RefusalsHaveTheirExitStatus) {
    const fs::path pictures = root_ / "pictures";
    struct Case {
        const char* what;
        std::vector<std::string> args;
        bool saveFolderSet;
        int status;
    };
    const Case cases[] = {
        {"three threads", {"-t", "3", "demo"}, true, 2},
        {"an unknown option", {"--fast", "demo"}, true, 2},
        {"no account", {"-d", pictures.string()}, true, 2},
        {"an option without its value", {"demo", "--retries"}, true, 2},
        {"an album that is no album number", {"-a", "../x", "demo"}, true, 2},
        {"an unknown section", {"-s", "NoSuchSite", "demo"}, true, 2},
        {"no save folder", {"demo"}, false, 2},
    };
    for (const Case& c : cases) {
        if (c.saveFolderSet)
            SetSaveFolder(pictures);
        else
            fs::remove(program_ / "Tarvo.ini");
        EXPECT_EQ(Get(c.args), c.status) << c.what << "\n" << err_;
        EXPECT_FALSE(err_.empty()) << c.what;
    }
    EXPECT_FALSE(fs::exists(pictures));
    EXPECT_EQ(site_.RequestCount(), 0);

    // Another program holds the start folder.
    SetSaveFolder(pictures);
    {
        const tarvo::FolderLock held(start_);
        ASSERT_EQ(held.GetState(), tarvo::FolderLock::State::Held);
        EXPECT_EQ(Get({"-a", "5101", "demo"}), 3) << err_;
        EXPECT_EQ(Get({"--list", "demo"}), 3) << err_;
    }
    EXPECT_EQ(site_.RequestCount(), 0);
    EXPECT_FALSE(fs::exists(start_ / "history.kx"));
    EXPECT_EQ(Get({"-a", "5101", "demo"}), 0) << err_;
}

TEST_F(GetTest, JsonLinesTellEveryPictureAndParse) {
    SetSaveFolder(root_ / "pictures");
    // Album 9101 has a picture that is not a JPEG picture and one that is missing.
    EXPECT_EQ(Get({"--json", "-a", "9101", "broken"}), 1) << err_;
    const auto objects = JsonLines(out_);
    ASSERT_GE(objects.size(), 3u);
    EXPECT_EQ(Str(objects.front(), "event"), "album-start");
    EXPECT_EQ(Str(objects.front(), "album"), "9101");
    const auto pictures = DemoSite::Pictures("broken", "9101");
    int saved = 0, failed = 0;
    for (const auto& o : objects) {
        if (Str(o, "event") != "picture")
            continue;
        const std::string status = Str(o, "status");
        if (status == "saved") {
            ++saved;
            EXPECT_FALSE(Str(o, "file").empty());
        } else {
            EXPECT_EQ(status, "failed");
            EXPECT_FALSE(Str(o, "reason").empty());
            ++failed;
        }
    }
    EXPECT_EQ(saved + failed, static_cast<int>(pictures.size()));
    EXPECT_EQ(failed, 2);
    const auto& end = objects[objects.size() - 2];
    EXPECT_EQ(Str(end, "event"), "album-end");
    EXPECT_EQ(Str(end, "result"), "some-failed");
    const auto& summary = objects.back();
    EXPECT_EQ(Str(summary, "event"), "summary");
    int64_t exit = -1, failedTotal = -1;
    ASSERT_FALSE(summary["exit"].get(exit));
    ASSERT_FALSE(summary["failed"].get(failedTotal));
    EXPECT_EQ(exit, 1);
    EXPECT_EQ(failedTotal, 2);
    // An album not marked: it was not downloaded whole.
    EXPECT_EQ(ReadAll(start_ / "history.kx"), "");
}

// A site's own texts (titles, the reasons pictures failed) are printed with their control
// characters shown as U+FFFD: a page cannot move the cursor, clear the screen or retitle the
// terminal it is read on.
TEST_F(GetTest, SiteTextsReachTheTerminalWithoutControlCharacters) {
    tarvo::test::TestServer odd;
    const std::string title = "Sea\x1b]0;owned\x07 \x1b[2J\x7fview";
    odd.Set("/big5/odd/",
            "<b id=\"pagecount\">1</b>\n<a class=\"book\" href=\"/big5/odd/album/7/\">"
            "<span class=\"title\">" + title + "</span><span class=\"count\">1</span>\n");
    odd.Set("/big5/odd/album/7/", "<h1 class=\"album-title\">" + title +
                                      "</h1>\n<b id=\"subpages\">1</b>\n<img src=\"" +
                                      odd.Url("/pics/1.jpg") + "\" class=\"photo\" />\n");
    WriteAll(program_ / "plugin.ini",
             tarvo::demo::DemoPluginIni(fs::path(TARVO_SOURCE_DIR) / "plugin.ini", odd.Url("")));
    SetSaveFolder(root_ / "pictures");
    // Bytes a terminal acts on: C0 controls beside the line end and the list's tab, DEL, and C1
    // controls as UTF-8.
    const auto controls = [](const std::string& text) {
        std::string found;
        for (std::size_t i = 0; i < text.size(); ++i) {
            const auto b = static_cast<unsigned char>(text[i]);
            if ((b < 0x20 && b != '\n' && b != '\t') || b == 0x7F ||
                (b == 0xC2 && i + 1 < text.size() &&
                 static_cast<unsigned char>(text[i + 1]) < 0xA0))
                found += std::to_string(b) + " at " + std::to_string(i) + "; ";
        }
        return found;
    };
    const std::vector<std::vector<std::string>> runs = {{"--list", "odd"}, {"-a", "7", "odd"}};
    for (const auto& args : runs) {
        SCOPED_TRACE(args.front());
        Get(args);
        EXPECT_NE(out_.find("Sea\xEF\xBF\xBD"), std::string::npos) << out_;
        EXPECT_EQ(controls(out_), "") << out_;
        EXPECT_EQ(controls(err_), "") << err_;
    }
}

TEST_F(GetTest, StoppedBySigtermAndGoneOnWithTheSameArguments) {
    const fs::path pictures = root_ / "pictures";
    SetSaveFolder(pictures);
    // Two albums of 40 pictures of about 50 KB at 400 KBps: long enough to be stopped in the
    // first.
    {
        GetProcess p(program_ / "tarvo-get", start_,
                     {"--json", "-l", "400", "-a", "1", "size-2-40-51200", "size-3-40-51200"},
                     root_ / "out.txt", root_ / "err.txt", {"TARVO_PASSWORD=hush-hush-42"});
        // Stopped once some pictures are saved.
        for (int i = 0; i < 6000; ++i) {
            if (ReadAll(root_ / "out.txt").find("\"saved\"") != std::string::npos)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        p.Signal(SIGTERM);
        EXPECT_EQ(p.Wait(), 1);
    }
    const auto stoppedLines = JsonLines(ReadAll(root_ / "out.txt"));
    ASSERT_FALSE(stoppedLines.empty());
    bool stopped = false;
    ASSERT_FALSE(stoppedLines.back()["stopped"].get(stopped));
    EXPECT_TRUE(stopped);
    const std::string queue = ReadAll(start_ / "data" / "queue.kx");
    EXPECT_NE(queue.find("row\t1\tsize-2-40-51200"), std::string::npos) << queue;
    EXPECT_NE(queue.find("row\t1\tsize-3-40-51200"), std::string::npos) << queue;
    EXPECT_EQ(queue.find("hush-hush-42"), std::string::npos) << queue;

    // The same arguments again: the batch goes on, the pictures saved before are skipped.
    ASSERT_EQ(Get({"--json", "-a", "1", "size-2-40-51200", "size-3-40-51200"},
                  {"TARVO_PASSWORD=hush-hush-42"}),
              0)
        << err_;
    const auto lines = JsonLines(out_);
    int64_t skipped = 0;
    ASSERT_FALSE(lines.back()["skipped"].get(skipped));
    EXPECT_GT(skipped, 0);
    const auto files = Files(pictures);
    EXPECT_EQ(files.size(), 80u);
    // Every file holds a whole picture of the album: its bytes are one of the site's pictures.
    std::map<std::string, int> served;
    for (const char* account : {"size-2-40-51200", "size-3-40-51200"}) {
        for (const auto& picture : DemoSite::Pictures(account, "1"))
            ++served[DemoSite::PictureBytes(account, "1", picture.index)];
    }
    for (const auto& [name, bytes] : files)
        EXPECT_EQ(served.count(bytes), 1u) << name << " is not a whole picture";
    EXPECT_EQ(ReadAll(start_ / "data" / "queue.kx"), "TarvoQueue 1\r\nend\t0\r\n");
    EXPECT_EQ(ReadAll(start_ / "history.kx"),
              "$size-2-40-51200\r\n,1,\r\n$size-3-40-51200\r\n,1,\r\n");
}

}  // namespace
