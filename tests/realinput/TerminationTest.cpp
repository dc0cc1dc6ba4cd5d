// The real program, started as its own process on the test display, ended by a termination
// request in the middle of a picture and started again with "略過已下載的圖片" on: the question
// "是否繼續下載？" is answered with the keyboard, as a person does.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "base/FileIO.h"
#include "download/PictureRecord.h"
#include "queue/QueueFile.h"
#include "support/FaultServer.h"
#include "support/LocalSection.h"
#include "support/RealInput.h"
#include "support/TempDir.h"
#include "tools/demo-site/DemoSite.h"

namespace fs = std::filesystem;
using tarvo::test::FaultServer;
using tarvo::test::ToolOutput;

namespace {

bool WaitFor(const std::function<bool()>& condition,
             std::chrono::seconds guard = std::chrono::seconds(60)) {
    const auto until = std::chrono::steady_clock::now() + guard;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// The program in its own process, its current folder the start folder.
class Program {
  public:
    Program(const fs::path& executable, const fs::path& startFolder) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, startFolder.c_str());
        std::string exe = executable.string();
        char* argv[] = {exe.data(), nullptr};
        spawned_ = posix_spawn(&pid_, exe.c_str(), &actions, nullptr, argv, environ) == 0;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Program() {
        if (spawned_ && !ended_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    bool Spawned() const { return spawned_; }
    // Presses Enter in the program's question box "繼續下載" (its default answer is yes), with
    // the box activated through the window manager; again while the box is still there.
    bool AnswerYes() {
        const std::string search = "xdotool search --all --onlyvisible --pid " +
                                   std::to_string(pid_) +
                                   " --name '^繼續下載' 2>/dev/null | head -n 1";
        std::string window;
        if (!WaitFor([&] { return !(window = ToolOutput(search)).empty(); }))
            return false;
        window.erase(window.find_last_not_of("\n") + 1);
        return WaitFor([&] {
            std::system(("xdotool windowactivate " + window + " >/dev/null 2>&1").c_str());
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            std::system("xdotool key --clearmodifiers Return");
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            return ToolOutput(search).empty();
        });
    }
    // Ends it with SIGKILL, as a crash or a power cut would, and waits for the end.
    void Kill() {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        ended_ = true;
    }
    // Sends a termination request and waits for the end; true when it ended by itself.
    bool Terminate() {
        ::kill(pid_, SIGTERM);
        int status = 0;
        ended_ = WaitFor([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; });
        return ended_ && WIFEXITED(status);
    }

  private:
    pid_t pid_ = -1;
    bool spawned_ = false;
    bool ended_ = false;
};

tarvo::PictureRecord::Mark MarkOf(const fs::path& data, const fs::path& folder,
                                  const std::string& name) {
    tarvo::PictureRecord record(data / tarvo::PictureRecord::kFolderName);
    struct stat st {};
    if (::stat((folder / name).c_str(), &st) != 0)
        return tarvo::PictureRecord::Mark::Unknown;
    return record.Lookup(folder, name, st);
}

}  // namespace

// The program's folders, a local site whose album 7 has two pictures (the second one stalls
// after its first half) and a section for it, and the settings: scheme 1 into the save folder, no
// further tries, skipping saved pictures on.
class RealProgramTest : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const fs::path& folder : {program, start, save})
            fs::create_directories(folder);
        fs::copy_file(TARVO_EXECUTABLE, program / "tarvo");
        FaultServer::Answer page;
        page.body = "<img src=\"" + site.Url("/0.jpg") + "\" />\r\n<img src=\"" +
                    site.Url("/1.jpg") + "\" />\r\n";
        site.Set("/album/7/", page);
        site.Set("/0.jpg", Picture(good));
        FaultServer::Answer stalled = Picture(other.substr(0, other.size() / 2));
        stalled.mode = FaultServer::Mode::Stall;
        site.Set("/1.jpg", stalled);
        auto keys = tarvo::test::LocalSiteKeys(site.Url(""), "/list");
        keys["Url_sub"] = site.Url("/album/%book%/");
        tarvo::test::WriteSection(program, "Local", keys);
        tarvo::test::WriteFileBytes(
            program / "Tarvo.ini",
            "[MAIN]\r\nfile_save_to=" + save.string() +
                "\r\nFileNameFormat=1\r\nRetryCount=0\r\nSkipSavedPictures=1\r\n");
        // The last run left album 7 of "acc" running.
        fs::create_directories(start / "data");
        tarvo::WriteQueueFile(start / "data" / tarvo::kQueueFile,
                              tarvo::SavedQueue{tarvo::QueueRow{"7", "acc", "", ""}, {}});
    }

    static FaultServer::Answer Picture(std::string bytes) {
        FaultServer::Answer a;
        a.body = std::move(bytes);
        a.contentType = "image/jpeg";
        return a;
    }

    // The saved queue names no album to go on with.
    bool QueueDone() const {
        const auto queue = tarvo::ReadQueueFile(start / "data" / tarvo::kQueueFile);
        return !queue.damaged && tarvo::AlbumsToGoOn(queue.saved).empty();
    }

    tarvo::test::TempDir root;
    const fs::path program = root / "program";
    const fs::path start = root / "start";
    const fs::path save = root / "save";
    FaultServer site;
    const std::string good = tarvo::demo::DemoSite::PictureBytes("demo", "5101", 0);
    const std::string other = tarvo::demo::DemoSite::PictureBytes("demo", "5101", 1);
};

// The picture the termination request cut off keeps what arrived under its name, as always, but
// it is not taken for saved: the next start goes on with the album, passes over the whole picture
// and fetches the cut one again.
TEST_F(RealProgramTest, APictureCutOffByATerminationRequestIsFetchedAgainAtTheNextStart) {
    const std::string whole = "acc-7-img-a_0.jpg";
    const std::string cut = "acc-7-img-a_1.jpg";
    {
        Program tarvo(program / "tarvo", start);
        ASSERT_TRUE(tarvo.Spawned());
        ASSERT_TRUE(tarvo.AnswerYes()) << "no question box";
        // The second picture has sent its first half and stalls.
        ASSERT_TRUE(WaitFor([&] { return site.Requests("/1.jpg") == 1; }));
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        ASSERT_TRUE(tarvo.Terminate());
    }
    EXPECT_EQ(tarvo::ReadFileBytes(save / whole), std::optional<std::string>(good));
    EXPECT_EQ(tarvo::ReadFileBytes(save / cut),
              std::optional<std::string>(other.substr(0, other.size() / 2)));
    EXPECT_EQ(MarkOf(start / "data", save, whole), tarvo::PictureRecord::Mark::Whole);
    EXPECT_EQ(MarkOf(start / "data", save, cut), tarvo::PictureRecord::Mark::Partial);
    // The album stays in the saved queue.
    EXPECT_EQ(
        tarvo::AlbumsToGoOn(tarvo::ReadQueueFile(start / "data" / tarvo::kQueueFile).saved).size(),
        1u);

    site.Set("/1.jpg", Picture(other));
    {
        Program tarvo(program / "tarvo", start);
        ASSERT_TRUE(tarvo.Spawned());
        ASSERT_TRUE(tarvo.AnswerYes()) << "no question box";
        ASSERT_TRUE(WaitFor([&] { return site.Requests("/1.jpg") == 2 && QueueDone(); }))
            << "the album did not end";
        ASSERT_TRUE(tarvo.Terminate());
    }
    EXPECT_EQ(site.Requests("/0.jpg"), 1);
    EXPECT_EQ(site.Requests("/1.jpg"), 2);
    EXPECT_EQ(tarvo::ReadFileBytes(save / cut), std::optional<std::string>(other));
    EXPECT_EQ(MarkOf(start / "data", save, cut), tarvo::PictureRecord::Mark::Whole);
    // Marked downloaded.
    EXPECT_NE(tarvo::ReadFileBytes(start / "history.kx").value_or("").find(",7,"),
              std::string::npos);
}

// An album that ended complete is marked downloaded, and gone from the saved queue, at once: a
// kill -9 right after it leaves the history with its mark and nothing to go on with.
TEST_F(RealProgramTest, AnAlbumFinishedBeforeAKillStaysMarkedDownloaded) {
    site.Set("/1.jpg", Picture(other));
    {
        Program tarvo(program / "tarvo", start);
        ASSERT_TRUE(tarvo.Spawned());
        ASSERT_TRUE(tarvo.AnswerYes()) << "no question box";
        ASSERT_TRUE(WaitFor([&] { return site.Requests("/1.jpg") == 1 && QueueDone(); }))
            << "the album did not end";
        // The album's end has been written; nothing is left for the close to keep.
        tarvo.Kill();
    }
    EXPECT_NE(tarvo::ReadFileBytes(start / "history.kx").value_or("").find(",7,"),
              std::string::npos);
    EXPECT_TRUE(QueueDone());
    EXPECT_EQ(tarvo::ReadFileBytes(save / "acc-7-img-a_1.jpg"), std::optional<std::string>(other));
}
