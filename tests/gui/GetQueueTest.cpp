// The window takes up the batch a stopped tarvo-get left in the start folder's queue file.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "app/AppState.h"
#include "app/ui/MainForm.h"
#include "base/FileIO.h"
#include "support/DemoGuiFixture.h"
#include "web/AlbumList.h"

// Runs a real tarvo-get process against the demo site, interrupts it partway through a two-album
// batch, then opens the window on what it left and pumps events until the rest is fetched. The two
// halves meet only through files on disk. The child is reaped before the window opens, so they
// never work on those files at the same time.
extern char** environ;

namespace fs = std::filesystem;
using tarvo::demo::DemoSite;

namespace {

class GetQueueTest : public tarvo::test::DemoGuiTest {
  protected:
    fs::path save() const { return root.path() / "save"; }

    // Callers end the prefix with a dash so that one album number can't match a longer one. Throws
    // if the save folder doesn't exist yet.
    std::size_t AlbumFiles(const std::string& prefix) const {
        std::size_t n = 0;
        for (const auto& e : fs::directory_iterator(save()))
            n += e.path().filename().string().rfind(prefix, 0) == 0 ? 1 : 0;
        return n;
    }
};

TEST_F(GetQueueTest, TheWindowGoesOnWithTheBatchOfAStoppedTarvoGet) {
    tarvo::test::WriteFile(program() / "Tarvo.ini",
                           "[MAIN]\r\nfile_save_to=" + save().string() + "\r\n");
    fs::copy_file(TARVO_GET, program() / "tarvo-get");
    const fs::path out = root.path() / "get.txt";
    {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Changes the folder for the child only; the test process keeps its own.
        posix_spawn_file_actions_addchdir_np(&actions, start().c_str());
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        std::vector<std::string> args = {
            (program() / "tarvo-get").string(), "--json", "-l", "16", "-a", "5302,5101", "demo"};
        // These pointers reach into the strings of args, which must stay unchanged until the
        // spawn.
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        // Stopped among the pictures of its first album.
        for (int i = 0; i < 6000; ++i) {
            if (tarvo::ReadFileBytes(out).value_or("").find("\"saved\"") != std::string::npos)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        kill(pid, SIGTERM);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        // The child has to handle SIGTERM and exit by itself with 1; being killed by the signal
        // fails here.
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 1);
    }
    // Shows that pictures are still missing, so the full count further down must come from the
    // window.
    EXPECT_LT(AlbumFiles("demo-5302-"), DemoSite::Pictures("demo", "5302").size());

    TTarvoForm& f = Open();
    f.show();
    QElapsedTimer timer;
    timer.start();
    // Counts idle passes in a row; a download or queued row resets it, so a short gap between
    // albums doesn't end the wait.
    int quiet = 0;
    while (timer.elapsed() < 60000 && quiet < 20) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        quiet =
            prompts.messages.empty() || f.State().Downloading() || !f.State().Queue().Rows().empty()
                ? 0
                : quiet + 1;
        QThread::msleep(5);
    }
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].caption, QStringLiteral("繼續下載"));
    // The partly saved album still counts: 5302 and 5101 make 2.
    EXPECT_TRUE(prompts.messages[0].text.contains(QStringLiteral("2 本相簿")));
    EXPECT_EQ(AlbumFiles("demo-5302-"), DemoSite::Pictures("demo", "5302").size());
    EXPECT_EQ(AlbumFiles("demo-5101-"), DemoSite::Pictures("demo", "5101").size());
    EXPECT_TRUE(tarvo::AlbumLineHasAlbum(f.State().History().AlbumLine("demo"), "5302"));
    EXPECT_TRUE(tarvo::AlbumLineHasAlbum(f.State().History().AlbumLine("demo"), "5101"));
    EXPECT_TRUE(f.State().Queue().Rows().empty());
}

}  // namespace
