// The download threads against the bundled demo site with the shipped plugin.ini, and against
// small local sites for the full-size pictures, a stalled picture and the speed limit; the
// extraction rules on single lines.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include "base/FileIO.h"
#include "base/TextDecoding.h"
#include "download/DownThread.h"
#include "download/Extraction.h"
#include "download/Naming.h"
#include "image/Jpeg.h"
#include "plugin/Plugin.h"
#include "support/CraftedJpeg.h"
#include "support/LocalSection.h"
#include "support/TempDir.h"
#include "support/TestServer.h"
#include "tools/demo-site/DemoSite.h"

using namespace tarvo;
using tarvo::demo::DemoSite;
using tarvo::test::TestServer;
namespace fs = std::filesystem;

namespace {

// Drives the download threads from job to saved files against HTTP servers on this machine, and
// checks the files, log lines, previews and requests that come out. EngineBase holds the job, the
// recorder, the plugin registry and the threads; a test loads a section first, because Run()
// dereferences the registry, then starts the job and waits for its completion. The worker threads
// report into RecordingEnvironment, whose hooks let a test press stop or start another job at an
// exact moment. The extraction tests need no server: they hand one line and a plugin profile to
// PageExtractor and compare what it finds.
fs::path U8(const std::string& utf8) {
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

// Records every report, from any thread. CompleteJob runs the completion inline: it records
// the moment and what the job looked like.
class RecordingEnvironment : public DownloadEnvironment {
  public:
    // The thread id is kept beside the text so that a test can tell which thread wrote the final
    // lines.
    struct Line {
        std::thread::id thread;
        std::string text;  // Big5
    };
    struct Row {
        int threadNo;
        std::string caption;
        int picture;
    };

    // These settings are atomic because a test sets them from its own thread while the download
    // threads read them.
    std::atomic<int> speedLimit{0};
    std::atomic<int> selectedThread{1};
    std::atomic<bool> useSaveImg{true};
    std::atomic<int> fileNameFormat{5};
    std::atomic<bool> useOrgPic{false};
    // Called (without the recorder's lock) for every log line and status text.
    std::function<void(const std::string&)> onLog;
    // It runs on the reporting thread, so a hook that blocks holds back that thread alone; the
    // others can still record. AStopBelongsToItsOwnJob relies on this.
    std::function<void(const std::string&)> onStatus;
    // Run inside CompleteJob, as the window's completion would (it may start the next job).
    std::function<void()> onComplete;
    // Not owned. It is read in CompleteJob to note the state of the job; when it is null, the
    // noted state is "not downloading".
    DownloadJob* job = nullptr;
    // A plain int, unlike the settings above, so it has to be set before the job starts. At 0 each
    // good picture is previewed.
    int previewIntervalMs = 0;

    int SpeedLimit() override { return speedLimit; }
    int SelectedThread() override { return selectedThread; }
    bool UseSaveImg() override { return useSaveImg; }
    int FileNameFormat() override { return fileNameFormat; }
    bool UseGetWretchOrgPic() override { return useOrgPic; }
    int PreviewIntervalMs() override { return previewIntervalMs; }

    // The hook runs before the line is stored and before the caller goes on. A stop pressed from
    // it is therefore in force by the time the thread that logged an address starts to fetch it.
    void Log(const std::string& line) override {
        if (onLog)
            onLog(line);
        std::lock_guard lock(mutex_);
        logs_.push_back({std::this_thread::get_id(), line});
    }
    void Status(const std::string& text) override {
        if (onStatus)
            onStatus(text);
        std::lock_guard lock(mutex_);
        statuses_.push_back(text);
    }
    void PictureTitle(const std::string& title) override {
        std::lock_guard lock(mutex_);
        titles_.push_back(title);
    }
    void Preview(std::shared_ptr<const DecodedImage> image) override {
        std::lock_guard lock(mutex_);
        previews_.push_back(std::move(image));
    }
    void StartButton(bool enabled) override {
        std::lock_guard lock(mutex_);
        startButton_.push_back(enabled);
    }
    void ThreadRowAdded(int threadNo, std::shared_ptr<ThreadFigures> figures) override {
        std::lock_guard lock(mutex_);
        rowsAdded_.push_back(threadNo);
        figures_.push_back(std::move(figures));
    }
    void ThreadRow(int threadNo, std::string caption, int picture) override {
        std::lock_guard lock(mutex_);
        rows_.push_back({threadNo, std::move(caption), picture});
    }
    void IdleTimerOff(int threadNo) override {
        std::lock_guard lock(mutex_);
        timersOff_.push_back(threadNo);
    }
    // The first line is copied before the move empties the argument. Empty content still replaces
    // the monitor text but adds no head, so there may be fewer heads than calls.
    void Monitor(std::vector<std::string> lines) override {
        std::lock_guard lock(mutex_);
        if (!lines.empty())
            monitorHeads_.push_back(lines.front());
        monitor_ = std::move(lines);
    }
    // Works in three steps: note the state under the lock, run the hook without it, then count.
    // The hook may start the next job, whose reports need this same mutex; std::mutex is not
    // recursive, so holding it here could block the new job and this thread as well.
    void CompleteJob() override {
        {
            std::lock_guard lock(mutex_);
            // Taken before the hook runs, since a hook that starts another job would set the flag
            // again.
            downloadingAtCompletion_ = job != nullptr && job->Downloading.load();
            completionThread_ = std::this_thread::get_id();
            completedAt_ = std::chrono::steady_clock::now();
        }
        if (onComplete)
            onComplete();
        // The count rises after the hook has returned, so a waiter that sees it also sees what the
        // hook did. With two jobs, a count of 2 means that both hooks are done, whichever finished
        // first.
        std::lock_guard lock(mutex_);
        ++completions_;
        changed_.notify_all();
    }

    // The count runs from the recorder's construction, not from this call, so a completion that
    // came earlier is not missed. The result is false when the limit passes first, which keeps a
    // hanging download from hanging the tests.
    bool WaitForCompletion(int count = 1, std::chrono::seconds limit = std::chrono::seconds(60)) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return completions_ >= count; });
    }

    std::vector<std::string> Logs() const {
        std::lock_guard lock(mutex_);
        std::vector<std::string> out;
        for (const Line& l : logs_)
            out.push_back(l.text);
        return out;
    }
    std::vector<Line> LogLines() const {
        std::lock_guard lock(mutex_);
        return logs_;
    }
    // Compares whole lines, so a text that merely contains the given one does not count. Logs()
    // takes and releases the lock itself; locking here as well would deadlock.
    int Count(const std::string& line) const {
        const auto logs = Logs();
        return static_cast<int>(std::count(logs.begin(), logs.end(), line));
    }
    std::vector<std::string> Statuses() const {
        std::lock_guard lock(mutex_);
        return statuses_;
    }
    std::vector<std::string> Titles() const {
        std::lock_guard lock(mutex_);
        return titles_;
    }
    std::vector<std::shared_ptr<const DecodedImage>> Previews() const {
        std::lock_guard lock(mutex_);
        return previews_;
    }
    std::vector<bool> StartButtons() const {
        std::lock_guard lock(mutex_);
        return startButton_;
    }
    std::vector<int> RowsAdded() const {
        std::lock_guard lock(mutex_);
        return rowsAdded_;
    }
    std::vector<Row> Rows() const {
        std::lock_guard lock(mutex_);
        return rows_;
    }
    std::vector<int> TimersOff() const {
        std::lock_guard lock(mutex_);
        return timersOff_;
    }
    std::vector<std::string> MonitorText() const {
        std::lock_guard lock(mutex_);
        return monitor_;
    }
    // The first line of every monitor content, in order.
    std::vector<std::string> MonitorHeads() const {
        std::lock_guard lock(mutex_);
        return monitorHeads_;
    }
    int Completions() const {
        std::lock_guard lock(mutex_);
        return completions_;
    }
    bool DownloadingAtCompletion() const {
        std::lock_guard lock(mutex_);
        return downloadingAtCompletion_;
    }
    std::thread::id CompletionThread() const {
        std::lock_guard lock(mutex_);
        return completionThread_;
    }
    std::chrono::steady_clock::time_point CompletedAt() const {
        std::lock_guard lock(mutex_);
        return completedAt_;
    }

  private:
    // Guards the fields below it. It is mutable so that the const accessors can lock it; they
    // return copies, which a test can walk while threads go on reporting.
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Line> logs_;
    std::vector<std::string> statuses_;
    std::vector<std::string> titles_;
    std::vector<std::shared_ptr<const DecodedImage>> previews_;
    std::vector<bool> startButton_;
    std::vector<int> rowsAdded_;
    std::vector<std::shared_ptr<ThreadFigures>> figures_;
    std::vector<Row> rows_;
    std::vector<int> timersOff_;
    std::vector<std::string> monitor_;
    std::vector<std::string> monitorHeads_;
    int completions_ = 0;
    // Starts as true so that a check for false fails when no completion was ever recorded.
    bool downloadingAtCompletion_ = true;
    std::thread::id completionThread_;
    std::chrono::steady_clock::time_point completedAt_;
};

// Shared by both fixtures: the job, the environment and the run of one job.
class EngineBase : public ::testing::Test {
  protected:
    EngineBase() {
        // The recorder needs the job for the state it notes at completion.
        env.job = &job;
        // A folder of its own below the temporary one: plugin.ini is written beside it, so
        // FilesIn(out) sees nothing but what the download saved.
        out = dir / "out";
        fs::create_directories(out);
    }

    // Starts the job and waits for its completion and for both threads to end.
    void Run(const std::string& account, const std::string& album, int pages,
             const std::string& password = "") {
        job.Account = account;
        job.AlbumNumber = album;
        job.Password = password;
        job.PageCount = pages;
        job.TargetFolder = out;
        // The threads object takes the registry, the recorder and the context of this run. Changes
        // to the context, such as a body limit, belong before this line.
        threads = std::make_unique<DownloadThreads>(*registry, env, context);
        // Taken before the start, so the time up to CompletedAt() covers the whole job, page
        // requests included.
        startedAt = std::chrono::steady_clock::now();
        // A failed ASSERT in a helper leaves only the helper: the test goes on with its own checks
        // after Run() returns.
        ASSERT_TRUE(threads->StartJob(job));
        ASSERT_TRUE(env.WaitForCompletion());
        // Completion is reported from inside a download thread, which is still running at that
        // moment. Waiting for the threads as well lets a test read the job without racing with
        // them.
        threads->Wait();
    }

    // Gives the names as UTF-8 bytes, so Chinese titles compare the same whatever the platform's
    // own path encoding is. Subfolders are listed by name but not entered.
    std::set<std::string> FilesIn(const fs::path& folder) const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) {
            const std::u8string name = entry.path().filename().u8string();
            names.insert(std::string(name.begin(), name.end()));
        }
        return names;
    }

    test::TempDir dir;
    fs::path out;
    DownloadJob job;
    RecordingEnvironment env;
    CurrentProxy proxy;
    // Holds the address of the proxy member, so a proxy set later by a test, as in
    // ProxyStatusLine, reaches the downloads through it.
    WebContext context{&proxy, nullptr, nullptr, "http://127.0.0.1:1/xuite/"};
    std::unique_ptr<TPlugin> registry;
    // Declared after the job, the recorder and the registry, and so destroyed before them; the
    // threads work on references to these.
    std::unique_ptr<DownloadThreads> threads;
    std::chrono::steady_clock::time_point startedAt;
};

// The demo site and the shipped plugin.ini pointed at it.
class DemoDownload : public EngineBase {
  protected:
    void SetUp() override {
        // The site has to run before the ini text is built, because its address goes into that
        // text.
        ASSERT_TRUE(site.Start(0));
        const std::string ini =
            demo::DemoPluginIni(fs::path(TARVO_SOURCE_DIR) / "plugin.ini", site.BaseUrl());
        ASSERT_FALSE(ini.empty());
        std::ofstream(dir / "plugin.ini", std::ios::binary) << ini;
        // The setting is left pointing elsewhere (a closed port on this machine): the demo's
        // Xuite-like section must reach the demo site with the shipped files alone.
        context.xuiteBaseAddress = "http://127.0.0.1:" + std::to_string(test::ClosedPort()) + "/";
    }
    // Builds a new registry each time, which frees the one before it, so no thread of an earlier
    // job may still be using that one. LoadSection returns a name, and comparing it makes sure the
    // test does not run on with a different section.
    void Load(const std::string& section) {
        registry = std::make_unique<TPlugin>(dir / "plugin.ini");
        ASSERT_EQ(registry->LoadSection(section), section);
    }
    // Takes the page count from the demo site's own data. The count decides how many threads the
    // job gets: one page gives one thread, the five pages of album 5302 give two.
    void RunAlbum(const std::string& account, const std::string& album,
                  const std::string& password = "") {
        Run(account, album, DemoSite::Album(account, album).pages, password);
    }
    std::vector<demo::DemoRequest> RequestsTo(const std::string& prefix) const {
        std::vector<demo::DemoRequest> found;
        for (const auto& r : site.Requests()) {
            // Searching backwards from position 0 can match only at the very start, so this is a
            // "begins with" test.
            if (r.path.rfind(prefix, 0) == 0)
                found.push_back(r);
        }
        return found;
    }

    DemoSite site;
};

}  // namespace

// ---- the demo site ----------------------------------------------------------------------------

TEST_F(DemoDownload, OnePageAlbumOneThread) {
    Load("DemoBig5");
    const auto pictures = DemoSite::Pictures("demo", "5102");
    ASSERT_EQ(DemoSite::Album("demo", "5102").pages, 1);
    RunAlbum("demo", "5102");

    EXPECT_EQ(job.ThreadsStarted.load(), 1);
    EXPECT_EQ(job.Run->ThreadsFinished.load(), 1);
    EXPECT_FALSE(job.Downloading.load());
    EXPECT_FALSE(env.DownloadingAtCompletion());
    EXPECT_FALSE(job.StopRequested());
    EXPECT_EQ(env.Completions(), 1);

    // Naming scheme 5 is the recorder's default: the letter of the first thread, then the
    // picture's number from 0, so the first file is a_0.jpg. Collecting the names lets the
    // comparison of sets below catch surplus files too.
    std::set<std::string> expected;
    for (const auto& p : pictures) {
        const std::string name = "a_" + std::to_string(p.index) + ".jpg";
        expected.insert(name);
        // ReadFileBytes returns an optional, so a file that is not there differs from one that is
        // empty.
        EXPECT_EQ(ReadFileBytes(out / name),
                  std::optional<std::string>(DemoSite::PictureBytes("demo", "5102", p.index)))
            << name;
    }
    EXPECT_EQ(FilesIn(out), expected);

    const auto logs = env.Logs();
    ASSERT_FALSE(logs.empty());
    EXPECT_EQ(logs.front(), "thread 1... start.");
    EXPECT_EQ(env.Count("thread 1... process completed."), 1);
    EXPECT_EQ(logs.back(), "process OK!");
    for (const auto& line : logs)
        EXPECT_EQ(line.find("thread 2"), std::string::npos) << line;
    // Every picture address in its order, with the titles of the pages.
    std::vector<std::string> addresses;
    for (const auto& line : logs) {
        if (line.rfind("http://", 0) == 0)
            addresses.push_back(line);
    }
    ASSERT_EQ(addresses.size(), pictures.size());
    for (std::size_t i = 0; i < pictures.size(); ++i)
        EXPECT_EQ(addresses[i], site.BaseUrl() + pictures[i].path);
    const auto titles = env.Titles();
    ASSERT_EQ(titles.size(), pictures.size());
    for (std::size_t i = 0; i < pictures.size(); ++i)
        EXPECT_EQ(Big5ToUtf8(titles[i]), pictures[i].titleUtf8);

    const auto previews = env.Previews();
    ASSERT_EQ(previews.size(), pictures.size());
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        // The source size is that of the picture as sent. The pixels belong to the decoded size,
        // which may be smaller, at three bytes per pixel.
        EXPECT_EQ(previews[i]->sourceWidth, pictures[i].width);
        EXPECT_EQ(previews[i]->sourceHeight, pictures[i].height);
        EXPECT_EQ(previews[i]->pixels.size(),
                  std::size_t(previews[i]->width) * previews[i]->height * 3);
    }

    // Switched off once at the start and on once at the end; a repeated switch would make the list
    // longer and fail.
    EXPECT_EQ(env.StartButtons(), (std::vector<bool>{false, true}));
    EXPECT_EQ(env.RowsAdded(), std::vector<int>{1});
    EXPECT_EQ(env.TimersOff(), std::vector<int>{1});
    const auto rows = env.Rows();
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.back().picture, 4);
    // How many speed rows there are and in what order is left open; the check asks that one of
    // each sort exists. Only the last row is fixed.
    EXPECT_TRUE(std::any_of(rows.begin(), rows.end(),
                            [](const auto& r) { return r.picture == 3 && r.caption == "0 KBps"; }));
    EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [](const auto& r) {
        return r.picture == 2 && r.caption.find(" KBps") != std::string::npos;
    }));
    const auto monitor = env.MonitorText();
    ASSERT_EQ(monitor.size(), 2u);
    EXPECT_EQ(Big5ToUtf8(monitor[0]), "執行緒：");
    EXPECT_EQ(Big5ToUtf8(monitor[1]), "已傳輸：已完成");
    // The page address shows in the status line, which is emptied for the pictures.
    const auto statuses = env.Statuses();
    ASSERT_EQ(statuses.size(), 2u);
    EXPECT_EQ(statuses[0], site.BaseUrl() + "/big5/demo/album/5102/");
    EXPECT_EQ(statuses[1], "");
    EXPECT_TRUE(registry->runtimeDataClosed());
}

// Covers the split of an album between two threads: the names, the page requests, the end lines
// and the monitor all have to fit together although the two threads run at the same time.
TEST_F(DemoDownload, FivePagesTwoThreads) {
    Load("DemoBig5");
    const auto pictures = DemoSite::Pictures("demo", "5302");
    ASSERT_EQ(DemoSite::Album("demo", "5302").pages, 5);
    env.fileNameFormat = 1;
    env.selectedThread = 2;
    RunAlbum("demo", "5302");

    EXPECT_EQ(job.ThreadsStarted.load(), 2);
    EXPECT_EQ(job.Run->ThreadsFinished.load(), 2);
    std::set<std::string> expected;
    for (const auto& p : pictures) {
        // Pages 1 and 2 are the first thread's, 3 to 5 the second's, numbered from 0 again.
        const bool first = p.page <= 2;
        // The index counts through the whole album, and the first two pages hold 0 to 19. Index 23
        // is thus the fourth picture of the second thread and is saved as demo-5302-img-b_3.jpg.
        const int k = first ? p.index : p.index - 20;
        const std::string name =
            std::string("demo-5302-img-") + (first ? "a_" : "b_") + std::to_string(k) + ".jpg";
        expected.insert(name);
        EXPECT_EQ(ReadFileBytes(out / name),
                  std::optional<std::string>(DemoSite::PictureBytes("demo", "5302", p.index)))
            << name;
    }
    EXPECT_EQ(FilesIn(out), expected);

    const auto lines = env.LogLines();
    EXPECT_EQ(env.Count("thread 1... start."), 1);
    EXPECT_EQ(env.Count("thread 2... start."), 1);
    EXPECT_EQ(env.Count("thread 1... process completed."), 1);
    EXPECT_EQ(env.Count("thread 2... process completed."), 1);
    EXPECT_EQ(env.Count("process OK!"), 1);
    EXPECT_EQ(lines.back().text, "process OK!");
    // "process OK!" comes from the thread that ended last, which also ran the completion.
    std::thread::id lastCompleted;
    // Without a break the loop ends with the later of the two end lines, whose thread is the one
    // that finished last.
    for (const auto& l : lines) {
        if (l.text.find("process completed.") != std::string::npos)
            lastCompleted = l.thread;
    }
    EXPECT_EQ(lines.back().thread, lastCompleted);
    EXPECT_EQ(env.CompletionThread(), lastCompleted);
    EXPECT_EQ(env.Previews().size(), pictures.size());

    // Every page was requested once: page 1 by the album address, the others by "?p=".
    std::multiset<std::string> pages;
    for (const auto& r : RequestsTo("/big5/demo/album/5302/"))
        pages.insert(r.query);
    // A multiset, because a plain set would hide a page that was fetched twice by the two threads.
    EXPECT_EQ(pages, (std::multiset<std::string>{"", "p=2", "p=3", "p=4", "p=5"}));
    EXPECT_EQ(env.RowsAdded().size(), 2u);
    // The monitor followed the selected thread until the end lines.
    const auto heads = env.MonitorHeads();
    // At least one head for the selected thread and one for the end are needed, or the loop below
    // would pass without checking anything.
    ASSERT_GE(heads.size(), 2u);
    for (std::size_t i = 0; i + 1 < heads.size(); ++i)
        EXPECT_EQ(Big5ToUtf8(heads[i]), "執行緒：2");
    EXPECT_EQ(Big5ToUtf8(heads.back()), "執行緒：");
}

TEST_F(DemoDownload, NextJobStartsFromTheCompletion) {
    // The completion of a queued job starts the next album at once, while the last thread of
    // the first job still waits for the completion to return.
    Load("DemoBig5");
    // The second album gets its own folder, so its files cannot be mistaken for those of the
    // first, whose names also begin with a_.
    test::TempDir second;
    // These keep each run's counters alive after job.Run has moved on to the next one.
    std::shared_ptr<JobRun> firstRun, secondRun;
    // Called at the end of both jobs. The album number tells them apart: at the second call it is
    // "5103", so the hook returns and no third job begins.
    env.onComplete = [&] {
        if (job.AlbumNumber != "5302")
            return;
        // The job must already count as ended here, because this hook starts the next one on the
        // same job object.
        EXPECT_FALSE(job.Downloading.load());
        firstRun = job.Run;
        job.AlbumNumber = "5103";
        job.PageCount = DemoSite::Album("demo", "5103").pages;
        job.TargetFolder = second.path();
        EXPECT_TRUE(threads->StartJob(job));
        secondRun = job.Run;
    };
    job.Account = "demo";
    job.AlbumNumber = "5302";
    job.PageCount = 5;
    job.TargetFolder = out;
    threads = std::make_unique<DownloadThreads>(*registry, env, context);
    ASSERT_TRUE(threads->StartJob(job));
    // Waits for both completions, counted together. The first is counted only after its hook has
    // returned, so firstRun and secondRun are set by then.
    ASSERT_TRUE(env.WaitForCompletion(2));
    threads->Wait();
    EXPECT_TRUE(threads->Idle());
    ASSERT_TRUE(firstRun && secondRun);
    // Each start makes its own JobRun. The first job's last thread is still inside the completion
    // when the second job begins, and it must not be counted among the second job's threads.
    EXPECT_NE(firstRun, secondRun);
    EXPECT_EQ(firstRun->ThreadsFinished.load(), 2);
    EXPECT_EQ(FilesIn(out).size(), 45u);
    EXPECT_EQ(FilesIn(second.path()).size(), DemoSite::Pictures("demo", "5103").size());
    EXPECT_EQ(env.Count("process OK!"), 2);
    // The job object now tells of the second album, which has one thread, while firstRun above
    // still shows two finished threads.
    EXPECT_EQ(job.ThreadsStarted.load(), 1);
    EXPECT_EQ(job.Run->ThreadsFinished.load(), 1);
    EXPECT_FALSE(job.Downloading.load());
}

TEST_F(DemoDownload, AStopBelongsToItsOwnJob) {
    // A cancel pressed the moment the next queued album has started stops that album, and
    // nothing of it reaches the album after it.
    Load("DemoBig5");
    // One folder for the album that is stopped and one for the album run after it, to show where
    // files appear and where they do not.
    test::TempDir second, third;
    // The next album's thread waits at its first status text until the stop has been pressed,
    // however the machine schedules the two.
    std::mutex gateMutex;
    std::condition_variable gateOpened;
    bool gateClosed = false;
    std::thread::id completer;
    // The completing thread passes the gate without waiting: it is the one that opens it again, so
    // if StartJob reported a status on that thread, waiting would never end.
    env.onStatus = [&](const std::string&) {
        std::unique_lock lock(gateMutex);
        if (std::this_thread::get_id() != completer)
            gateOpened.wait(lock, [&] { return !gateClosed; });
    };
    env.onComplete = [&] {
        if (job.AlbumNumber != "5302")
            return;
        {
            // Closed before StartJob, so the new album's thread finds the gate shut from its first
            // status text on.
            std::lock_guard lock(gateMutex);
            gateClosed = true;
            completer = std::this_thread::get_id();
        }
        job.AlbumNumber = "5103";
        job.PageCount = DemoSite::Album("demo", "5103").pages;
        job.TargetFolder = second.path();
        EXPECT_TRUE(threads->StartJob(job));
        // Pressed after StartJob, when the job's run is already the new one. The stop therefore
        // has to hit album 5103, and the finished 5302 keeps its 45 files.
        job.RequestStop();
        {
            // The flag changes under the mutex that the waiting thread uses to test it, so the
            // wake-up below cannot slip in between that thread's test and its sleep.
            std::lock_guard lock(gateMutex);
            gateClosed = false;
        }
        gateOpened.notify_all();
    };
    job.Account = "demo";
    job.AlbumNumber = "5302";
    job.PageCount = 5;
    job.TargetFolder = out;
    threads = std::make_unique<DownloadThreads>(*registry, env, context);
    ASSERT_TRUE(threads->StartJob(job));
    ASSERT_TRUE(env.WaitForCompletion(2));
    threads->Wait();
    EXPECT_EQ(FilesIn(out).size(), 45u);
    // The stop was in force before the thread got past its first status text, so not one picture
    // may have been saved.
    EXPECT_TRUE(FilesIn(second.path()).empty());
    EXPECT_EQ(env.Count("thread 1... terminated."), 1);

    // Pressed again after the end: the next job runs whole.
    job.RequestStop();
    // The threads have ended by now, so the hook can be replaced without another thread calling
    // it.
    env.onComplete = nullptr;
    job.TargetFolder = third.path();
    ASSERT_TRUE(threads->StartJob(job));
    ASSERT_TRUE(env.WaitForCompletion(3));
    threads->Wait();
    EXPECT_EQ(FilesIn(third.path()).size(), DemoSite::Pictures("demo", "5103").size());
    // The recorder counts across all three jobs. The number staying at 1 shows that the third was
    // not stopped by the late press.
    EXPECT_EQ(env.Count("thread 1... terminated."), 1);
}

TEST_F(DemoDownload, NamingSchemesAndFallback) {
    // One row for each naming scheme: the folder it saves to, the name it gives a picture and how
    // often that name is refused.
    struct Case {
        int scheme;
        bool albumFolder;  // account and album folder instead of the save folder
        std::function<std::string(const demo::DemoPicture&)> name;
        int nameErrors;  // "#file name error..." lines
    };
    // In Big5 some characters have 0x5C, the code of the backslash, as their second byte. Code
    // that cuts names byte by byte would take it for a path separator.
    const std::string album = "5201";  // three pictures on one line, titles with a 0x5C byte
    const auto pictures = DemoSite::Pictures("demo", album);
    // An untitled picture loses the space and the brackets too: "a_0 (title).jpg" becomes
    // "a_0.jpg", not "a_0 ().jpg".
    const auto titled = [](const demo::DemoPicture& p, const std::string& stem) {
        return p.titleUtf8.empty() ? stem + ".jpg" : stem + " (" + p.titleUtf8 + ").jpg";
    };
    const auto k = [](const demo::DemoPicture& p) { return std::to_string(p.index); };
    // Differs from scheme 1 in one character: "img-a0" here and "img-a_0" there, so the two cannot
    // be confused in the results.
    const auto fallback = [&](const demo::DemoPicture& p) {
        return "demo-" + album + "-img-a" + k(p) + ".jpg";
    };
    const Case cases[] = {
        {0, false, [&](const auto& p) { return titled(p, "demo-" + album + "-img-a" + k(p)); }, 0},
        {1, false, [&](const auto& p) { return "demo-" + album + "-img-a_" + k(p) + ".jpg"; }, 0},
        {2, true,
         [&](const auto& p) { return std::to_string(p.index + 1) + " (" + p.titleUtf8 + ").jpg"; },
         0},
        {3, true, [&](const auto& p) { return p.fileName; }, 0},
        {4, true, [&](const auto& p) { return titled(p, "a_" + k(p)); }, 0},
        {5, true, [&](const auto& p) { return "a_" + k(p) + ".jpg"; }, 0},
        {6, true, [&](const auto& p) { return p.titleUtf8 + ".jpg"; }, 0},
        // Outside 0..6 the address itself is the name, which is never valid: the fallback.
        {9, false, fallback, 3},
    };
    // Each case has its own recorder, job and folder, so counts start at 0 and files of one scheme
    // do not show up under the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scheme);
        RecordingEnvironment caseEnv;
        DownloadJob caseJob;
        caseEnv.job = &caseJob;
        caseEnv.fileNameFormat = c.scheme;
        test::TempDir save;
        Load("DemoBig5");
        // The job works with titles in Big5, while the demo data holds UTF-8; the expected folder
        // below is built from the UTF-8 title.
        const std::string title = Big5(DemoSite::Album("demo", album).titleUtf8);
        caseJob.Account = "demo";
        caseJob.AlbumNumber = album;
        caseJob.PageCount = 1;
        caseJob.TargetFolder =
            TargetFolderForJob(save.path(), dir.path(), c.scheme, "demo", title, u"", false);
        // Schemes 2 to 6 save into a folder for the account with one for the album title inside
        // it. Schemes 0, 1 and 9 save straight into the chosen folder, which is why their names
        // carry the account and album number.
        const fs::path folder =
            c.albumFolder ? save.path() / "demo" / U8(DemoSite::Album("demo", album).titleUtf8)
                          : save.path();
        EXPECT_EQ(caseJob.TargetFolder, folder);
        {
            // The block ends the threads object before the folder is read and before the next
            // round replaces the registry that it refers to.
            DownloadThreads caseThreads(*registry, caseEnv, context);
            ASSERT_TRUE(caseThreads.StartJob(caseJob));
            ASSERT_TRUE(caseEnv.WaitForCompletion());
        }
        std::set<std::string> expected;
        for (const auto& p : pictures) {
            expected.insert(c.name(p));
            EXPECT_EQ(ReadFileBytes(folder / U8(c.name(p))),
                      std::optional<std::string>(DemoSite::PictureBytes("demo", album, p.index)))
                << c.name(p);
        }
        EXPECT_EQ(FilesIn(folder), expected);
        EXPECT_EQ(caseEnv.Count("#file name error..."), c.nameErrors);
    }
}

TEST_F(DemoDownload, SavingOffWritesNothingAndStillPreviews) {
    Load("DemoBig5");
    // Saving is a matter of the file alone: the pictures are still fetched and shown, and the job
    // ends in the ordinary way.
    env.useSaveImg = false;
    RunAlbum("demo", "5103");
    EXPECT_TRUE(FilesIn(out).empty());
    EXPECT_EQ(env.Previews().size(), DemoSite::Pictures("demo", "5103").size());
    EXPECT_EQ(env.Count("process OK!"), 1);
}

TEST_F(DemoDownload, FastPicturesAreCheckedButPreviewedOncePerInterval) {
    Load("DemoBig5");
    // A minute is far longer than this download should take, so the interval does not run out
    // between two pictures.
    env.previewIntervalMs = 60000;
    RunAlbum("demo", "5102");
    const auto pictures = DemoSite::Pictures("demo", "5102");
    // With two pictures, the first and the last would be the whole album, and the test could not
    // show that one was left out.
    ASSERT_GT(pictures.size(), 2u);
    // The first picture, then nothing within the interval but the thread's last picture.
    const auto previews = env.Previews();
    ASSERT_EQ(previews.size(), 2u);
    EXPECT_EQ(previews.back()->sourceWidth, pictures.back().width);
    EXPECT_EQ(env.Count("#jpeg error..."), 0);
    EXPECT_EQ(FilesIn(out).size(), pictures.size());
}

TEST_F(DemoDownload, CancelInThePagePhase) {
    Load("DemoBig5");
    // Page addresses are shown as status text just as the pages are fetched, so this presses stop
    // in the page phase. Both threads call it; a repeated press changes nothing in the outcome
    // checked here.
    env.onStatus = [this](const std::string& text) {
        if (text.rfind("http://", 0) == 0)
            job.RequestStop();
    };
    RunAlbum("demo", "5302");
    // Every page of both ranges is still fetched; no picture is.
    EXPECT_EQ(RequestsTo("/big5/demo/album/5302/").size(), 5u);
    EXPECT_TRUE(RequestsTo("/pics/").empty());
    EXPECT_TRUE(FilesIn(out).empty());
    EXPECT_EQ(env.Count("thread 1... terminated."), 1);
    EXPECT_EQ(env.Count("thread 2... terminated."), 1);
    EXPECT_EQ(env.Count("thread 1... process completed."), 0);
    // A stopped job is still completed, once and with the same closing line. Whatever waits for
    // the completion, such as a queue, gets its call either way.
    EXPECT_EQ(env.Count("process OK!"), 1);
    EXPECT_TRUE(env.Previews().empty());
    EXPECT_EQ(env.Completions(), 1);
    // The stop is gone once the job has ended, so it cannot carry over to the next one.
    EXPECT_FALSE(job.StopRequested());
    EXPECT_FALSE(job.Downloading.load());
}

TEST_F(DemoDownload, CancelInThePicturePhase) {
    Load("DemoBig5");
    // The address is logged before the picture is requested, so the stop is set when the first
    // progress check comes.
    env.onLog = [this](const std::string& line) {
        if (line.find("/pics/") != std::string::npos)
            job.RequestStop();
    };
    RunAlbum("demo", "5102");
    // The picture whose address was logged is cut off by the progress check and saved with
    // what arrived; the loop then ends before the next picture.
    const auto logs = env.Logs();
    EXPECT_EQ(std::count_if(logs.begin(), logs.end(),
                            [](const auto& l) { return l.find("/pics/") != std::string::npos; }),
              1);
    EXPECT_EQ(env.Count("... connect failed."), 1);
    EXPECT_EQ(env.Count("thread 1... terminated."), 1);
    EXPECT_EQ(env.Count("thread 1... process completed."), 0);
    // What arrived of a picture that was cut off is not checked as a JPEG: it gives neither an
    // error line nor a preview.
    EXPECT_EQ(env.Count("#jpeg error..."), 0);
    EXPECT_TRUE(env.Previews().empty());
    EXPECT_EQ(RequestsTo("/pics/").size(), 1u);
    EXPECT_EQ(FilesIn(out), std::set<std::string>{"a_0.jpg"});
    EXPECT_EQ(env.Count("process OK!"), 1);
    EXPECT_FALSE(job.StopRequested());
}

TEST_F(DemoDownload, PasswordAlbumBothWays) {
    // The same protected album through two sections, one that gets the page and one that posts the
    // password to it again.
    struct Case {
        const char* section;
        const char* pagePath;
        const char* pageMethod;
    };
    const Case cases[] = {
        {"DemoBig5", "/big5/demo/album/5301/", "GET"},
        {"DemoUtf8", "/utf8/demo/album/5301/", "POST"},
    };
    const auto pictures = DemoSite::Pictures("demo", demo::kProtectedAlbum);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.section);
        // The site goes on collecting requests across cases. Clearing them makes requests[0] the
        // first one of this case.
        site.ClearRequests();
        RecordingEnvironment caseEnv;
        DownloadJob caseJob;
        caseEnv.job = &caseJob;
        test::TempDir save;
        Load(c.section);
        caseJob.Account = "demo";
        caseJob.AlbumNumber = demo::kProtectedAlbum;
        caseJob.Password = demo::kDemoPassword;
        caseJob.PageCount = DemoSite::Album("demo", demo::kProtectedAlbum).pages;
        caseJob.TargetFolder = save.path();
        {
            DownloadThreads caseThreads(*registry, caseEnv, context);
            ASSERT_TRUE(caseThreads.StartJob(caseJob));
            ASSERT_TRUE(caseEnv.WaitForCompletion());
        }
        for (const auto& p : pictures) {
            EXPECT_EQ(ReadFileBytes(save.path() / ("a_" + std::to_string(p.index) + ".jpg")),
                      std::optional<std::string>(
                          DemoSite::PictureBytes("demo", demo::kProtectedAlbum, p.index)));
        }
        EXPECT_EQ(caseEnv.Previews().size(), pictures.size());
        // The form is posted once, before the page, which comes by the section's method.
        const auto requests = site.Requests();
        ASSERT_GE(requests.size(), 2u);
        EXPECT_EQ(requests[0].method, "POST");
        EXPECT_EQ(requests[0].path, std::string(c.pagePath) + "unlock");
        EXPECT_EQ(requests[0].body, std::string("pwd=") + demo::kDemoPassword);
        EXPECT_EQ(requests[1].method, c.pageMethod);
        EXPECT_EQ(requests[1].path, c.pagePath);
        // The posting section sends the password with the page request as well, and a referer
        // naming the page itself. The other section relies on the unlock post alone and sends no
        // referer.
        if (std::string(c.pageMethod) == "POST") {
            EXPECT_EQ(requests[1].body, std::string("pwd=") + demo::kDemoPassword);
            EXPECT_EQ(requests[1].referer, site.BaseUrl() + c.pagePath);
        } else {
            EXPECT_EQ(requests[1].referer, "");
        }
    }
}

// A locked page is not a failure to the thread: it finds no addresses in it, makes no picture
// request and completes as usual.
TEST_F(DemoDownload, WithoutThePasswordNothingIsFound) {
    Load("DemoBig5");
    RunAlbum("demo", demo::kProtectedAlbum);
    EXPECT_TRUE(FilesIn(out).empty());
    EXPECT_TRUE(RequestsTo("/pics/").empty());
    EXPECT_EQ(env.Count("thread 1... process completed."), 1);
    EXPECT_EQ(env.Count("process OK!"), 1);
}

TEST_F(DemoDownload, XuitePictureCookies) {
    Load("DemoXuite");
    env.fileNameFormat = 4;
    const std::string album = "5102";
    const auto pictures = DemoSite::Pictures("demo", album);
    RunAlbum("demo", album);

    // Before each picture the photo address is asked for its cookie, which the picture request
    // then carries.
    const auto requests = site.Requests();
    std::size_t seen = 0;
    // The album has one page and so one thread, which sends its requests strictly in turn. That is
    // why the request just before a picture can be taken as the one that belongs to it.
    for (std::size_t i = 0; i < requests.size(); ++i) {
        if (requests[i].path.rfind("/pics/", 0) != 0)
            continue;
        // Picture requests are matched with the album's pictures by their order; at() throws if
        // there are more requests than pictures.
        const auto& p = pictures.at(seen++);
        EXPECT_EQ(requests[i].path, p.path);
        // Makes sure there is a request at i - 1, which the next checks read.
        ASSERT_GT(i, 0u);
        EXPECT_EQ(requests[i - 1].path, "/xuite/demo/" + album + "/" + p.photoId + ".jpg");
        EXPECT_EQ(requests[i - 1].method, "GET");
        const auto& cookies = requests[i].cookieHeaders;
        // Looks for a cookie header that is exactly this pair, so the cookie of the previous
        // picture, left over, would not pass.
        EXPECT_TRUE(std::find(cookies.begin(), cookies.end(), "xuite_photo=" + p.photoId) !=
                    cookies.end())
            << p.photoId;
        EXPECT_EQ(requests[i].referer, site.BaseUrl() + "/xuite/demo/album/" + album);
    }
    // Without this the loop would also pass when no picture had been requested at all.
    EXPECT_EQ(seen, pictures.size());
    // Xuite titles are UTF-8 on the pages and Big5 in the names.
    for (const auto& p : pictures) {
        const std::string name = "a_" + std::to_string(p.index) + " (" + p.titleUtf8 + ").jpg";
        EXPECT_EQ(ReadFileBytes(out / U8(name)),
                  std::optional<std::string>(DemoSite::PictureBytes("demo", album, p.index)))
            << name;
    }
}

// The cookie request before every picture and the picture itself go over the thread's one
// connection when the site keeps it open.
TEST_F(DemoDownload, XuiteCookieRequestsShareTheThreadsConnection) {
    // plugin.ini was written in SetUp with this port in it, so the site has to come back on the
    // same one.
    const int port = site.Port();
    site.Stop();
    // Set while the site is stopped, so that the new limits hold from the first connection after
    // the restart.
    site.SetConnectionLimits(1000, 60);
    ASSERT_TRUE(site.Start(port));
    Load("DemoXuite");
    RunAlbum("demo", "5102");
    EXPECT_EQ(RequestsTo("/pics/").size(), DemoSite::Pictures("demo", "5102").size());
    // A connection shows itself by the client's port. One port for the page, the cookie requests
    // and the pictures means one connection; a new one would normally come from a different port.
    std::set<int> connections;
    for (const auto& r : site.Requests())
        connections.insert(r.remotePort);
    EXPECT_EQ(connections.size(), 1u);
}

TEST_F(DemoDownload, XuitePasswordAlbum) {
    Load("DemoXuite");
    // The unlock form is posted to the same album path that the pictures' referer names in
    // XuitePictureCookies, with "unlock" added.
    RunAlbum("demo", demo::kProtectedAlbum, demo::kDemoPassword);
    const auto pictures = DemoSite::Pictures("demo", demo::kProtectedAlbum);
    EXPECT_EQ(FilesIn(out).size(), pictures.size());
    EXPECT_EQ(env.Previews().size(), pictures.size());
    // The site cookie is fetched from the account address before the post.
    const auto requests = site.Requests();
    ASSERT_GE(requests.size(), 2u);
    EXPECT_EQ(requests[0].path, "/xuite/demo");
    EXPECT_EQ(requests[1].method, "POST");
    EXPECT_EQ(requests[1].path, "/xuite/demo/album/5301/unlock");
}

TEST_F(DemoDownload, BrokenPictures) {
    Load("DemoBig5");
    const auto pictures = DemoSite::Pictures("broken", "9101");
    RunAlbum("broken", "9101");
    EXPECT_EQ(env.Count("#jpeg error..."), 1);
    EXPECT_EQ(env.Count("... connect failed."), 1);
    EXPECT_EQ(env.Count("thread 1... process completed."), 1);
    // Two pictures give no preview: the missing one and the one that is not a JPEG. The failure of
    // one does not end the walk through the others.
    EXPECT_EQ(env.Previews().size(), pictures.size() - 2);
    for (const auto& p : pictures) {
        // Every picture is saved, the missing one as an empty file, the other one as received.
        EXPECT_EQ(ReadFileBytes(out / ("a_" + std::to_string(p.index) + ".jpg")),
                  std::optional<std::string>(DemoSite::PictureBytes("broken", "9101", p.index)));
    }
    // The failure and the check come right after their picture's address.
    const auto logs = env.Logs();
    for (const auto& p : pictures) {
        // The address is logged first and its outcome next, by the album's one thread. There is a
        // line after each address, since the thread's end lines close the log.
        const auto at = std::find(logs.begin(), logs.end(), site.BaseUrl() + p.path);
        ASSERT_NE(at, logs.end());
        if (p.kind == demo::PictureKind::Missing) {
            EXPECT_EQ(*(at + 1), "... connect failed.");
        }
        if (p.kind == demo::PictureKind::NotJpeg) {
            EXPECT_EQ(*(at + 1), "#jpeg error...");
        }
    }
}

TEST_F(DemoDownload, WretchSectionFullSizePictures) {
    Load("DemoWretch");
    env.useOrgPic = true;
    const std::string album = "5103";
    const auto pictures = DemoSite::Pictures("demo", album);
    RunAlbum("demo", album);
    for (const auto& p : pictures) {
        // A picture with a full-size version must arrive in that form; one without it falls back
        // to the normal picture instead of being lost.
        const std::string expected = DemoSite::HasFullSize("demo", album, p.index)
                                         ? DemoSite::FullSizeBytes("demo", album, p.index)
                                         : DemoSite::PictureBytes("demo", album, p.index);
        EXPECT_EQ(ReadFileBytes(out / ("a_" + std::to_string(p.index) + ".jpg")),
                  std::optional<std::string>(expected))
            << p.index;
    }
    const auto previews = env.Previews();
    ASSERT_EQ(previews.size(), pictures.size());
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        // The preview comes from the same bytes that were saved, so its source width tells which
        // of the two versions was decoded.
        EXPECT_EQ(previews[i]->sourceWidth,
                  pictures[i].hasFullSize ? pictures[i].fullWidth : pictures[i].width);
    }
}

TEST_F(DemoDownload, ProxyStatusLine) {
    // The proxy is the demo site itself: an absolute address in the request line is served by
    // its path, so the download works through it.
    proxy.Set({"127.0.0.1", site.Port()});
    Load("DemoBig5");
    RunAlbum("demo", "5201");
    const auto statuses = env.Statuses();
    ASSERT_FALSE(statuses.empty());
    // The note about the proxy comes before the first page address in the status line.
    EXPECT_EQ(Big5ToUtf8(statuses[0]), "使用者透過代理伺服器連線。");
}

// ---- small local sites ------------------------------------------------------------------------

namespace {

// One site section on a local test server, "@site@" standing for its address.
class LocalDownload : public EngineBase {
  protected:
    // The path decides whether the site counts as Wretch: with "/wretch/%id%/" the full-size
    // addresses are tried, with "/site/%id%/" they are not. The two tests on full-size pictures
    // differ in just this.
    void Load(const std::string& urlPath) {
        const std::string site = server.Url("");
        std::map<std::string, std::string> keys = test::LocalSiteKeys(site, urlPath);
        // With this on, a line gives each of its addresses. The test pages put several pictures on
        // one line, so without it just the first would be found.
        keys["Line_str_imgDl_delete_while"] = "true";
        keys["re_imgDl_title"] = "<i>(.*?)</i>";
        registry = std::make_unique<TPlugin>(test::WriteSection(dir.path(), "local", keys));
        registry->LoadSection("ini");
    }
    std::vector<std::string> Targets() const {
        std::vector<std::string> targets;
        for (const auto& r : server.Requests())
            targets.push_back(r.target);
        return targets;
    }

    TestServer server;
};

// The bytes are sent as they are, whatever they hold. Some tests pass a run of 'x' under this
// content type to get a picture that fails the JPEG check.
TestServer::Page Jpeg(std::string bytes) {
    TestServer::Page page;
    page.body = std::move(bytes);
    page.headers = {{"Content-Type", "image/jpeg"}};
    return page;
}

}  // namespace

TEST_F(LocalDownload, WretchFullSizePictures) {
    // Five different pictures, so the bytes of a saved file show which address they came from.
    const std::string small1 = DemoSite::PictureBytes("demo", "5101", 0);
    const std::string small2 = DemoSite::PictureBytes("demo", "5101", 1);
    const std::string small3 = DemoSite::PictureBytes("demo", "5101", 2);
    const std::string full1 = DemoSite::PictureBytes("demo", "5101", 3);
    const std::string full3 = DemoSite::PictureBytes("demo", "5101", 4);
    const std::string base = server.Url("/wp/");
    // The third picture has no title behind it; its title must come out empty, not borrowed from a
    // neighbour.
    server.Set("/album/7/", "<img src=\"" + base + "1.jpg\" /><i>one</i> <img src=\"" + base +
                                "2.jpg\" /><i>two</i> <img src=\"" + base + "3.jpg\" />\r\n");
    server.Set("/wp/1.jpg", Jpeg(small1));
    server.Set("/wp/2.jpg", Jpeg(small2));
    server.Set("/wp/3.jpg", Jpeg(small3));
    server.Set("/wp/o1.jpg", Jpeg(full1));
    // There is no o2.jpg on the server. The request for it fails, and the thread then asks for the
    // normal 2.jpg.
    server.Set("/wp/o3.jpg", Jpeg(full3));

    struct Case {
        bool useOrgPic;
        std::vector<std::string> pictureTargets;
        std::vector<std::string> bytes;
        std::vector<std::string> logged;
    };
    // In the first case o2.jpg is requested but not logged: the log names the address that
    // delivered, 2.jpg. The requests therefore number four and the log lines three.
    const Case cases[] = {
        {true,
         {"/wp/o1.jpg", "/wp/o2.jpg", "/wp/2.jpg", "/wp/o3.jpg"},
         {full1, small2, full3},
         {base + "o1.jpg", base + "2.jpg", base + "o3.jpg"}},
        {false,
         {"/wp/1.jpg", "/wp/2.jpg", "/wp/3.jpg"},
         {small1, small2, small3},
         {base + "1.jpg", base + "2.jpg", base + "3.jpg"}},
    };
    Load("/wretch/%id%/");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.useOrgPic);
        RecordingEnvironment caseEnv;
        DownloadJob caseJob;
        caseEnv.job = &caseJob;
        caseEnv.useOrgPic = c.useOrgPic;
        caseEnv.fileNameFormat = 3;  // the name comes from the normal address
        test::TempDir save;
        // The server keeps the requests of both cases in one list. Starting at this count leaves
        // out those of the case before.
        const std::size_t before = server.Requests().size();
        caseJob.Account = "acc";
        caseJob.AlbumNumber = "7";
        caseJob.PageCount = 1;
        caseJob.TargetFolder = save.path();
        {
            DownloadThreads caseThreads(*registry, caseEnv, context);
            ASSERT_TRUE(caseThreads.StartJob(caseJob));
            ASSERT_TRUE(caseEnv.WaitForCompletion());
        }
        std::vector<std::string> pictureTargets;
        const auto requests = server.Requests();
        for (std::size_t i = before; i < requests.size(); ++i) {
            if (requests[i].target.rfind("/wp/", 0) == 0)
                pictureTargets.push_back(requests[i].target);
        }
        EXPECT_EQ(pictureTargets, c.pictureTargets);
        // The file names stay 1.jpg to 3.jpg even where o1.jpg and o3.jpg were fetched; n counts
        // from 1 and the expected bytes from 0.
        for (int n = 1; n <= 3; ++n) {
            EXPECT_EQ(ReadFileBytes(save / (std::to_string(n) + ".jpg")),
                      std::optional<std::string>(c.bytes[n - 1]))
                << n;
        }
        std::vector<std::string> logged;
        for (const auto& line : caseEnv.Logs()) {
            if (line.rfind("http://", 0) == 0)
                logged.push_back(line);
        }
        EXPECT_EQ(logged, c.logged);
        EXPECT_EQ(caseEnv.Previews().size(), 3u);
        const auto titles = caseEnv.Titles();
        EXPECT_EQ(titles, (std::vector<std::string>{"one", "two", ""}));
    }
}

TEST_F(LocalDownload, NoFullSizeOutsideWretch) {
    Load("/site/%id%/");
    env.useOrgPic = true;
    env.fileNameFormat = 3;
    server.Set("/album/7/", "<img src=\"" + server.Url("/wp/1.jpg") + "\" />\r\n");
    server.Set("/wp/1.jpg", Jpeg(DemoSite::PictureBytes("demo", "5101", 0)));
    // The full-size picture does exist here. Its absence from the requests shows that it was not
    // asked for, rather than asked for and not found.
    server.Set("/wp/o1.jpg", Jpeg(DemoSite::PictureBytes("demo", "5101", 1)));
    Run("acc", "7", 1);
    EXPECT_EQ(Targets(), (std::vector<std::string>{"/album/7/", "/wp/1.jpg"}));
    EXPECT_EQ(ReadFileBytes(out / "1.jpg"),
              std::optional<std::string>(DemoSite::PictureBytes("demo", "5101", 0)));
}

TEST_F(LocalDownload, StopReachesAStalledPicture) {
    Load("/site/%id%/");
    server.Set("/album/7/", "<img src=\"" + server.Url("/slow.jpg") + "\" /><img src=\"" +
                                server.Url("/next.jpg") + "\" />\r\n");
    TestServer::Page slow = Jpeg(DemoSite::PictureBytes("demo", "5101", 0));
    // Long enough that the stop is seen while the thread is still waiting for the answer.
    slow.delayMs = 3000;
    server.Set("/slow.jpg", slow);
    server.Set("/next.jpg", Jpeg(DemoSite::PictureBytes("demo", "5101", 1)));
    // Matches just the slow picture's address, which is logged before the request goes out.
    env.onLog = [this](const std::string& line) {
        if (line.find("/slow.jpg") != std::string::npos)
            job.RequestStop();
    };
    Run("acc", "7", 1);
    // The stop ends the wait before any byte arrived: the picture is saved empty.
    EXPECT_EQ(env.Count("... connect failed."), 1);
    EXPECT_EQ(env.Count("thread 1... terminated."), 1);
    EXPECT_EQ(ReadFileBytes(out / "a_0.jpg"), std::optional<std::string>(""));
    EXPECT_FALSE(fs::exists(out / "a_1.jpg"));
    // The second picture was found on the page but is not requested after the stop.
    EXPECT_EQ(Targets(), (std::vector<std::string>{"/album/7/", "/slow.jpg"}));
}

TEST_F(LocalDownload, FailedPicturesNeverReplaceSavedOnes) {
    // Picture 0 fails in each way, picture 1 comes whole. Each case runs into a folder that
    // already holds both pictures from an earlier download, and into an empty one.
    Load("/site/%id%/");
    const std::string big = DemoSite::PictureBytes("size-1-1-600000", "1", 0);
    // The picture must be too large to arrive in one piece, or the stop in the "stopped mid-way"
    // case would come after the end of it.
    ASSERT_GT(big.size(), 100000u);
    const std::string good = DemoSite::PictureBytes("demo", "5101", 1);
    // The earlier copies differ from each other and from what the server sends, so a file that was
    // replaced cannot look like one that was kept.
    const std::string old0 = DemoSite::PictureBytes("demo", "5101", 2);
    const std::string old1 = DemoSite::PictureBytes("demo", "5101", 3);
    server.Set("/err.jpg", "oops", 500);
    server.Set("/big.jpg", Jpeg(big));
    TestServer::Page slow = Jpeg(good);
    slow.delayMs = 3000;
    server.Set("/slow.jpg", slow);
    server.Set("/good.jpg", Jpeg(good));

    struct Case {
        const char* what;
        std::string address;
        bool stop;  // the stop is pressed when the address is logged
    };
    const Case cases[] = {
        {"not found", server.Url("/missing.jpg"), false},
        {"server error", server.Url("/err.jpg"), false},
        {"dead site", "http://127.0.0.1:" + std::to_string(test::ClosedPort()) + "/x.jpg", false},
        {"stopped mid-way", server.Url("/big.jpg"), true},
        {"stopped while stalled", server.Url("/slow.jpg"), true},
    };
    for (const Case& c : cases) {
        // Five ways to fail, each with and without earlier files, make ten runs. The page is set
        // anew in each, with the failing address in front of the good one.
        for (const bool earlier : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (earlier ? ", earlier pictures" : ", empty folder"));
            server.Set("/album/7/", "<img src=\"" + c.address + "\" /><img src=\"" +
                                        server.Url("/good.jpg") + "\" />\r\n");
            test::TempDir save;
            if (earlier) {
                std::ofstream(save / "a_0.jpg", std::ios::binary) << old0;
                std::ofstream(save / "a_1.jpg", std::ios::binary) << old1;
            }
            RecordingEnvironment caseEnv;
            DownloadJob caseJob;
            caseEnv.job = &caseJob;
            caseEnv.onLog = [&](const std::string& line) {
                // The whole line has to equal the address, so the stop falls on picture 0 and not
                // on a later line.
                if (c.stop && line == c.address)
                    caseJob.RequestStop();
            };
            caseJob.Account = "acc";
            caseJob.AlbumNumber = "7";
            caseJob.PageCount = 1;
            caseJob.TargetFolder = save.path();
            {
                DownloadThreads caseThreads(*registry, caseEnv, context);
                ASSERT_TRUE(caseThreads.StartJob(caseJob));
                ASSERT_TRUE(caseEnv.WaitForCompletion());
            }
            // Each of the five ways is reported by the same single line, a stop included, and none
            // of them counts as a naming error.
            EXPECT_EQ(caseEnv.Count("... connect failed."), 1);
            EXPECT_EQ(caseEnv.Count("#file name error..."), 0);
            const auto saved0 = ReadFileBytes(save / "a_0.jpg");
            ASSERT_TRUE(saved0.has_value());
            if (earlier) {
                // A failed transfer leaves the file of the earlier download untouched, even when
                // part of the new picture had arrived.
                EXPECT_EQ(*saved0, old0) << "the earlier picture was replaced";
            } else if (c.address == server.Url("/big.jpg")) {
                // A new name still gets what arrived before the stop.
                EXPECT_FALSE(saved0->empty());
                // How much arrived depends on timing, so the check is that the saved bytes are the
                // beginning of the picture.
                EXPECT_EQ(big.compare(0, saved0->size(), *saved0), 0);
            } else {
                // With no earlier file and no usable byte, an empty file still marks the place of
                // the picture. The text of the server's error page, "oops", is not saved as a
                // picture.
                EXPECT_EQ(*saved0, "");
            }
            // The whole picture replaces its earlier copy; a stop ends the walk before it.
            if (c.stop) {
                // ReadFileBytes gives nullopt for a file that does not exist, which is what an
                // empty folder must show here.
                EXPECT_EQ(ReadFileBytes(save / "a_1.jpg"),
                          earlier ? std::optional<std::string>(old1) : std::nullopt);
            } else {
                EXPECT_EQ(ReadFileBytes(save / "a_1.jpg"), std::optional<std::string>(good));
            }
            // Nothing else is left in the folder.
            std::set<std::string> expected{"a_0.jpg"};
            if (earlier || !c.stop)
                expected.insert("a_1.jpg");
            // Comparing the whole folder would also show a temporary file left behind by a
            // transfer that failed.
            EXPECT_EQ(FilesIn(save.path()), expected);
        }
    }
}

TEST_F(LocalDownload, PicturesTooLargeToDecodeAreSavedWithoutPreview) {
    // A few hundred bytes whose header claims 30000 x 30000, then an ordinary picture.
    Load("/site/%id%/");
    // Decoded at three bytes per pixel, 30000 x 30000 would take 2.7 GB, so the decision has to
    // come from the size in the header, before the pixels are made.
    const std::string huge = test::ProgressiveJpegClaiming(30000, 30000);
    ASSERT_FALSE(huge.empty());
    const std::string good = DemoSite::PictureBytes("demo", "5101", 1);
    server.Set("/album/7/", "<img src=\"" + server.Url("/huge.jpg") + "\" /><img src=\"" +
                                server.Url("/good.jpg") + "\" />\r\n");
    server.Set("/huge.jpg", Jpeg(huge));
    server.Set("/good.jpg", Jpeg(good));
    Run("acc", "7", 1);
    // The limit concerns the preview alone; the file is saved exactly as received.
    EXPECT_EQ(ReadFileBytes(out / "a_0.jpg"), std::optional<std::string>(huge));
    EXPECT_EQ(ReadFileBytes(out / "a_1.jpg"), std::optional<std::string>(good));
    // The header is a good one: no check failure, a line of its own right after the address.
    EXPECT_EQ(env.Count("#jpeg error..."), 0);
    const auto logs = env.Logs();
    const auto at = std::find(logs.begin(), logs.end(), server.Url("/huge.jpg"));
    ASSERT_NE(at, logs.end());
    ASSERT_NE(at + 1, logs.end());
    EXPECT_EQ(*(at + 1), "#picture too large for preview...");
    EXPECT_EQ(env.Count("#picture too large for preview..."), 1);
    EXPECT_EQ(env.Count("thread 1... process completed."), 1);
    // Only the ordinary picture reaches the preview.
    const auto previews = env.Previews();
    ASSERT_EQ(previews.size(), 1u);
    // DecodeJpegFull keeps the picture's own width, the same as the source width of the reduced
    // preview.
    EXPECT_EQ(previews[0]->sourceWidth, DecodeJpegFull(good)->width);
}

TEST_F(LocalDownload, PictureOverTheBodyLimitFailsAndTheWalkGoesOn) {
    Load("/site/%id%/");
    const std::string big = DemoSite::PictureBytes("size-1-1-600000", "1", 0);
    const std::string good = DemoSite::PictureBytes("demo", "5101", 1);
    // The limit set below lies between the two sizes, so one picture must fail and the other must
    // pass.
    ASSERT_GT(big.size(), 200000u);
    ASSERT_LT(good.size(), 200000u);
    server.Set("/big.jpg", Jpeg(big));
    server.Set("/good.jpg", Jpeg(good));
    server.Set("/album/7/", "<img src=\"" + server.Url("/big.jpg") + "\" /><img src=\"" +
                                server.Url("/good.jpg") + "\" />\r\n");
    // Set before Run(), which passes the context on when it creates the threads.
    context.pictureBodyLimit = 200000;
    Run("acc", "7", 1);
    EXPECT_EQ(env.Count("... connect failed."), 1);
    // The size is known from the Content-Length header, so the transfer is given up before any of
    // the body is kept. That is why a_0.jpg is empty and not 200000 bytes long.
    EXPECT_EQ(env.Count("Response body too large: Content-Length " + std::to_string(big.size()) +
                        " bytes is over the limit of 200000 bytes"),
              1);
    EXPECT_EQ(ReadFileBytes(out / "a_0.jpg"), std::optional<std::string>(""));
    EXPECT_EQ(ReadFileBytes(out / "a_1.jpg"), std::optional<std::string>(good));
}

TEST_F(LocalDownload, SpeedLimitHoldsTheTransfer) {
    Load("/site/%id%/");
    // 20 KB at 10 KBps: the progress handler holds the transfer for at least a second.
    server.Set("/album/7/", "<img src=\"" + server.Url("/big.jpg") + "\" />\r\n");
    // 20480 bytes are 20 KB, about two seconds' worth at 10 KB a second. The check below asks for
    // one second, which leaves room for how the limit is measured.
    server.Set("/big.jpg", Jpeg(std::string(20480, 'x')));
    env.speedLimit = 10;
    Run("acc", "7", 1);
    EXPECT_EQ(ReadFileBytes(out / "a_0.jpg"), std::optional<std::string>(std::string(20480, 'x')));
    EXPECT_GE(env.CompletedAt() - startedAt, std::chrono::milliseconds(1000));
    // The run of 'x' is no JPEG, so the check reports it, but the bytes are saved all the same.
    EXPECT_EQ(env.Count("#jpeg error..."), 1);
}

TEST_F(LocalDownload, SpeedLimitHoldsPicturesSmallerThanASecondsShare) {
    Load("/site/%id%/");
    // Three pictures of 8, 10 and 12 KB at 60 KBps, each far below one second's share: the job
    // still takes at least the 30 KB over the limit.
    std::string page;
    for (int i = 0; i < 3; ++i) {
        const std::string path = "/" + std::to_string(i) + ".jpg";
        page += "<img src=\"" + server.Url(path) + "\" />\r\n";
        // The sizes are 8192, 10240 and 12288 bytes, 30720 in all. At 60 KB a second, or 61440
        // bytes, that is half a second: the 500 ms checked below. A limit that looked at each
        // picture by itself would let them all through at full speed.
        server.Set(path, Jpeg(std::string(static_cast<std::size_t>(8192 + 2048 * i), 'x')));
    }
    server.Set("/album/7/", page);
    env.speedLimit = 60;
    Run("acc", "7", 1);
    EXPECT_EQ(FilesIn(out).size(), 3u);
    EXPECT_GE(env.CompletedAt() - startedAt, std::chrono::milliseconds(500));
}

TEST_F(LocalDownload, PagesAreAppendedWithoutSeparators) {
    // Page 1 ends without a line end, so its last line and page 2's first line are one line.
    Load("/site/%id%/");
    // The address has its left marker on page 1 and its right marker on page 2, so neither page
    // gives an address alone.
    server.Set("/album/7/", "<img src=\"" + server.Url("/1.jpg"));
    server.Set("/album/7/p2", "\" /><i>t</i>\r\n");
    server.Set("/1.jpg", Jpeg(DemoSite::PictureBytes("demo", "5101", 0)));
    // Two pages, one thread each: only the second thread's range holds page 2.
    Run("acc", "7", 1);
    EXPECT_TRUE(FilesIn(out).empty());

    DownloadJob second;
    RecordingEnvironment secondEnv;
    secondEnv.job = &second;
    second.Account = "acc";
    second.AlbumNumber = "7";
    second.PageCount = 1;
    second.TargetFolder = out;
    // A thread of pages 1 to 2 by hand.
    second.Run = std::make_shared<JobRun>(1);
    // The test sets by hand the state that a start would give the job, because it runs the thread
    // object itself in order to give it both pages.
    second.ThreadsStarted = 1;
    second.Downloading = true;
    TDownThread walker(second, *registry, secondEnv, context, 1, 2, "7");
    // Runs in the test's own thread and returns when the walk is over, so there is nothing to wait
    // for.
    walker.Execute();
    EXPECT_EQ(secondEnv.Completions(), 1);
    EXPECT_EQ(ReadFileBytes(out / "a_0.jpg"),
              std::optional<std::string>(DemoSite::PictureBytes("demo", "5101", 0)));
    EXPECT_EQ(secondEnv.Titles(), std::vector<std::string>{"t"});
}

TEST_F(LocalDownload, PictureAddressesFromJsonPages) {
    // Each picture page is JSON of its own (joined they would be no JSON); the addresses and the
    // escaped titles come from its lines.
    std::map<std::string, std::string> keys = test::LocalSiteKeys(server.Url(""), "/site/%id%/");
    keys["Encode"] = "utf8";
    keys["Page_json"] = "true";
    // Switches off the search between markers; the addresses come from the two patterns below.
    keys["Left_str_imgDl"] = "%null%";
    // The group is empty on purpose: the pages carry whole addresses, so the base part in front of
    // them has to add nothing.
    keys["re_Url_imgDl_home"] = "^()pictures";
    keys["re_Url_imgDl_comb"] = "^pictures\\[\\d+\\]\\.src=(.+)$";
    keys["re_imgDl_title"] = "^pictures\\[\\d+\\]\\.title=(.*)$";
    keys["re_Url_imgDl_home_str_home"] = "";
    keys["re_Url_imgDl_home_str_end"] = "";
    registry = std::make_unique<TPlugin>(test::WriteSection(dir.path(), "local", keys));
    registry->LoadSection("ini");
    // Builds one complete JSON document, so two pages joined together would no longer parse.
    const auto page = [this](const std::string& picture, const std::string& title) {
        return "{\"pictures\":[{\"src\":\"" + server.Url("/") + picture + "\",\"title\":\"" +
               title + "\"}],\"total\":2}";
    };
    server.Set("/album/7/", page("1.jpg", "\\u4eac\\u90fd"));
    server.Set("/album/7/p2", page("2.jpg", "two \\\"b\\\""));
    server.Set("/1.jpg", Jpeg(DemoSite::PictureBytes("demo", "5101", 0)));
    server.Set("/2.jpg", Jpeg(DemoSite::PictureBytes("demo", "5101", 1)));

    DownloadJob album;
    RecordingEnvironment albumEnv;
    albumEnv.job = &album;
    album.Account = "acc";
    album.AlbumNumber = "7";
    album.PageCount = 1;
    album.TargetFolder = out;
    album.Run = std::make_shared<JobRun>(1);
    album.ThreadsStarted = 1;
    album.Downloading = true;
    TDownThread walker(album, *registry, albumEnv, context, 1, 2, "7");
    walker.Execute();
    EXPECT_EQ(albumEnv.Completions(), 1);
    EXPECT_EQ(ReadFileBytes(out / "a_0.jpg"),
              std::optional<std::string>(DemoSite::PictureBytes("demo", "5101", 0)));
    EXPECT_EQ(ReadFileBytes(out / "a_1.jpg"),
              std::optional<std::string>(DemoSite::PictureBytes("demo", "5101", 1)));
    EXPECT_EQ(albumEnv.Titles(), (std::vector<std::string>{Big5("京都"), "two \"b\""}));
}

// Picture pages that each name the next one: one thread reads them in turn from the first page
// and its pictures are numbered in page order; the walk ends at the link back to the first
// page.
TEST_F(LocalDownload, PicturePagesFollowedByTheirNextAddresses) {
    std::map<std::string, std::string> keys = test::LocalSiteKeys(server.Url(""), "/site/%id%/");
    // With this key set, the pages come from the link on each page and not from a page number, so
    // the walk cannot be divided between threads.
    keys["re_imgDl_page_next"] = "<a class=\"next\" href=\"([^\"]+)\">";
    registry = std::make_unique<TPlugin>(test::WriteSection(dir.path(), "local", keys));
    registry->LoadSection("ini");
    const auto picture = [&](const char* name) {
        return "<img src=\"" + server.Url(std::string("/") + name) + "\" />\r\n";
    };
    // The link is relative and holds an &amp;. Resolved against /album/hk-1/ it must be asked for
    // as /album/hk-1/more/2?s=1&t=2.
    server.Set("/album/hk-1/", picture("1.jpg") + picture("2.jpg") +
                                   "<a class=\"next\" href=\"more/2?s=1&amp;t=2\">\r\n");
    // From /album/hk-1/more/2, "../p3" leads to /album/hk-1/p3. Resolving it against the album
    // address instead would give /album/p3.
    server.Set("/album/hk-1/more/2", picture("3.jpg") + "<a class=\"next\" href=\"../p3\">\r\n");
    // This link leads back to a page already read. Following it would go round without end.
    server.Set("/album/hk-1/p3", picture("4.jpg") + "<a class=\"next\" href=\"/album/hk-1/\">\r\n");
    for (int k = 0; k < 4; ++k)
        server.Set("/" + std::to_string(k + 1) + ".jpg",
                   Jpeg(DemoSite::PictureBytes("demo", "5101", k)));
    // The page count a job would have from the album page; one thread all the same.
    Run("acc", "hk-1", 1);
    const std::vector<std::string> targets = Targets();
    // The three pages come first and the four pictures after them, each page and picture once.
    EXPECT_EQ(targets,
              (std::vector<std::string>{"/album/hk-1/", "/album/hk-1/more/2?s=1&t=2",
                                        "/album/hk-1/p3", "/1.jpg", "/2.jpg", "/3.jpg", "/4.jpg"}));
    EXPECT_EQ(job.ThreadsStarted, 1);
    EXPECT_EQ(FilesIn(out), (std::set<std::string>{"a_0.jpg", "a_1.jpg", "a_2.jpg", "a_3.jpg"}));
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(ReadFileBytes(out / ("a_" + std::to_string(k) + ".jpg")),
                  std::optional<std::string>(DemoSite::PictureBytes("demo", "5101", k)))
            << k;
}

TEST_F(LocalDownload, RefusedRangeReturnsAtOnce) {
    Load("/site/%id%/");
    // An empty album number and a page 0 are both refused, since pages count from 1. Execute()
    // then returns without a log line or a request.
    TDownThread noAlbum(job, *registry, env, context, 1, 1, "");
    noAlbum.Execute();
    TDownThread noPage(job, *registry, env, context, 0, 1, "7");
    noPage.Execute();
    EXPECT_TRUE(env.Logs().empty());
    EXPECT_TRUE(server.Requests().empty());
    // The fixture's job was never given an album or a folder here, so the start itself is refused
    // too.
    EXPECT_FALSE(DownloadThreads(*registry, env, context).StartJob(job));
}

// ---- extraction
// -------------------------------------------------------------------------------

namespace {

// A profile in which just the marker search and the titles are active. The "%null%" and "@null@"
// values switch a step off, which is not the same as leaving it empty: an empty filter, for
// example, skips each address. Tests change the fields they are about.
plugin ExtractionProfile() {
    plugin p;
    p.Encode = "big5";
    p.Left_str_imgDl = "<img src=\"";
    p.Right_str_imgDl = "\">";
    p.Line_str_imgDl_delete_while = "true";
    p.re_imgDl_title = "title=\"(.*?)\"";
    p.re_Url_imgDl_home = "@null@";
    p.re_Url_imgDl_comb = "@null@";
    p.Image_Url_filter = "%null%";
    p.Image_Url_replace_old = "%null%";
    p.Image_Url_replace_old_2 = "%null%";
    p.Url_imgDl_home = "%null%";
    return p;
}

// The finds are new for each call, so a result holds what this one line gave and nothing of an
// earlier one.
PageFinds Extract(const plugin& p, const std::string& line, bool xuite = false) {
    PageFinds finds;
    PageExtractor(p, xuite).Line(line, finds);
    return finds;
}

}  // namespace

TEST(DownloadExtraction, DelimitedAddresses) {
    struct Case {
        const char* what;
        const char* deleteWhile;
        const char* line;
        std::vector<std::string> addresses;
    };
    // Where the right marker comes first, it stands at 0 and the left one, ten characters long, at
    // 3. The length between them is 0 - 3 - 10 = -13, which counts as an empty address and not as
    // none. With no right marker at all there is no address.
    const Case cases[] = {
        {"two addresses, repeated",
         "true",
         "<img src=\"a.jpg\"> <img src=\"b.jpg\">",
         {"a.jpg", "b.jpg"}},
        {"two addresses, first only",
         "false",
         "<img src=\"a.jpg\"> <img src=\"b.jpg\">",
         {"a.jpg"}},
        {"'True' is not true", "True", "<img src=\"a.jpg\"> <img src=\"b.jpg\">", {"a.jpg"}},
        {"right marker first: an empty address", "false", "\"> <img src=\"a.jpg", {""}},
        {"no right marker", "true", "<img src=\"a.jpg", {}},
        {"empty between", "true", "<img src=\"\">", {""}},
        {"three in a row",
         "true",
         "<img src=\"1\"><img src=\"2\"><img src=\"3\">",
         {"1", "2", "3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        plugin p = ExtractionProfile();
        p.Line_str_imgDl_delete_while = c.deleteWhile;
        EXPECT_EQ(Extract(p, c.line).addresses, c.addresses);
    }
    // An empty marker is never found.
    plugin p = ExtractionProfile();
    p.Left_str_imgDl.clear();
    EXPECT_TRUE(Extract(p, "<img src=\"a.jpg\">").addresses.empty());
}

// Deleting markers one at a time from a copy of the line: the plain statement of the result,
// kept to check the extractor against. Returns the addresses and what is left of the line.
std::pair<std::vector<std::string>, std::string> DeleteWhileByCopies(std::string line,
                                                                     const std::string& left,
                                                                     const std::string& right) {
    // std::string::find reports an empty marker at position 0. Treating it as not found keeps the
    // loop below from running for ever, since deleting nothing would not shorten the line.
    auto pos = [&](const std::string& marker) {
        return marker.empty() ? std::string::npos : line.find(marker);
    };
    auto between = [&](std::size_t l, std::size_t r) {
        // Signed on purpose: the right marker can stand before the left one or overlap it, and an
        // unsigned difference would wrap to a huge length.
        const long long length = static_cast<long long>(r) - static_cast<long long>(l) -
                                 static_cast<long long>(left.size());
        return length <= 0 ? std::string()
                           : line.substr(l + left.size(), static_cast<std::size_t>(length));
    };
    std::vector<std::string> addresses;
    std::size_t l = pos(left);
    std::size_t r = pos(right);
    // For left "a", right "b" and the line "aabb", the first pass takes "a" and leaves "ab", the
    // second takes an empty address and leaves nothing. Each pass removes at least the left
    // marker, so the loop ends.
    while (l != std::string::npos && r != std::string::npos) {
        addresses.push_back(between(l, r));
        line.erase(l, left.size());
        // Looked up again because deleting the left marker moves the right one and can destroy it:
        // with both markers "ab" and the line "ab", nothing is left to delete.
        if (const std::size_t at = pos(right); at != std::string::npos)
            line.erase(at, right.size());
        // Both searches start from the beginning again, as a deletion can join a new marker:
        // "aabb" without its inner "ab" is "ab".
        l = pos(left);
        r = pos(right);
    }
    return {addresses, line};
}

TEST(DownloadExtraction, DeleteWhileSameAsDeletingFromACopy) {
    // Short markers over two or three letters overlap themselves and each other, and deleting
    // one often makes a new one across the join.
    std::mt19937 rng(7);
    // The seed is fixed, and the remainder is used instead of a library distribution, whose
    // results may differ between implementations. A failing round can thus be repeated anywhere.
    auto word = [&](std::string_view letters, std::size_t length) {
        std::string w;
        for (std::size_t k = 0; k < length; ++k)
            w += letters[rng() % letters.size()];
        return w;
    };
    for (int round = 0; round < 30000; ++round) {
        const std::string_view letters = round % 3 == 0 ? "ab" : "abc";
        plugin p = ExtractionProfile();
        p.Left_str_imgDl = word(letters, rng() % 4);  // now and then empty
        // One to three letters, so the right marker is empty only when the next step copies an
        // empty left one.
        p.Right_str_imgDl = word(letters, 1 + rng() % 3);
        if (round % 5 == 0)
            p.Right_str_imgDl = p.Left_str_imgDl;
        p.re_imgDl_title = "^(.*)$";  // the line as the deletions left it
        const std::string line = word(letters, rng() % 40);
        const auto [addresses, rest] =
            DeleteWhileByCopies(line, p.Left_str_imgDl, p.Right_str_imgDl);
        const PageFinds finds = Extract(p, line);
        // An ASSERT, so the first round that differs ends the test with its line and both markers
        // printed.
        ASSERT_EQ(finds.addresses, addresses)
            << line << " / " << p.Left_str_imgDl << " / " << p.Right_str_imgDl;
        // (an empty line gives no title)
        ASSERT_EQ(finds.titles.empty() ? std::string() : finds.titles.front(), rest)
            << line << " / " << p.Left_str_imgDl << " / " << p.Right_str_imgDl;
    }
}

TEST(DownloadExtraction, ComposedAddressesTitlesAndPhotoIds) {
    plugin p = ExtractionProfile();
    p.re_Url_imgDl_home = "data-base=\"(.+?)\"";
    p.re_Url_imgDl_comb = "data-file=\"(.+?)\"";
    p.re_Url_imgDl_home_str_home = "http://h/";
    p.re_Url_imgDl_home_str_end = "?big";
    EXPECT_EQ(Extract(p, "<b data-base=\"x/\" data-file=\"1.jpg\" data-file=\"2.jpg\">").addresses,
              (std::vector<std::string>{"http://h/x/1.jpg?big", "http://h/x/2.jpg?big"}));

    const plugin q = ExtractionProfile();
    // The empty title stays in the list. Dropping it would move "c" one place up, to the wrong
    // picture.
    EXPECT_EQ(Extract(q, "title=\"a &amp; b\" title=\"\" title=\"c\"").titles,
              (std::vector<std::string>{"a & b", "", "c"}));
    // Xuite titles are UTF-8 and become Big5.
    EXPECT_EQ(Extract(q, "title=\"海邊\"", true).titles, std::vector<std::string>{Big5("海邊")});
    // The id is the sixth argument of the call. Ids are collected when the extractor is told the
    // site is Xuite; the same text without that flag gives none, as the next check shows.
    EXPECT_EQ(Extract(q,
                      "MY_PHOTOS.insert(p1,'t','u',0,160,P1N1,0,0,0,0,0); "
                      "MY_PHOTOS.insert(p2,'t','u',0,160,P1N2,0,0,0,0,0);",
                      true)
                  .photoIds,
              (std::vector<std::string>{"P1N1", "P1N2"}));
    EXPECT_TRUE(Extract(q, "MY_PHOTOS.insert(p1,'t','u',0,160,P1N1,0,0,0,0,0);").photoIds.empty());

    plugin u = ExtractionProfile();
    u.Encode = "utf8";
    // Here the section's encoding alone says UTF-8, without the Xuite flag, and the title comes
    // out in Big5 all the same.
    EXPECT_EQ(Extract(u, "title=\"海邊\"").titles, std::vector<std::string>{Big5("海邊")});
}

// A long base part and many parts on one line: each address repeats the base, so a page line of
// a few hundred kilobytes made gigabytes of addresses. The line's composed addresses now stop
// at a budget in proportion to the line; an ordinary line with many parts keeps all of them.
TEST(DownloadExtraction, ComposedAddressesOfALineAreBounded) {
    plugin p = ExtractionProfile();
    p.re_Url_imgDl_home = "data-thumbs=\"(.+?)\"";
    p.re_Url_imgDl_comb = "data-file=\"(.+?)\"";
    p.re_Url_imgDl_home_str_home = "http://h";
    p.re_Url_imgDl_home_str_end = ".jpg";

    // The line is about 84 KB and its 5000 addresses of some 220 bytes each make about 1.1 MB. The
    // budget has to leave room for that.
    std::string ordinary = "data-thumbs=\"/thumbs/" + std::string(200, 'b') + "/\"";
    for (int k = 0; k < 5000; ++k)
        ordinary += " data-file=\"" + std::to_string(k) + "\"";
    const PageFinds all = Extract(p, ordinary);
    ASSERT_EQ(all.addresses.size(), 5000u);
    EXPECT_EQ(all.addresses[4999], "http://h/thumbs/" + std::string(200, 'b') + "/4999.jpg");

    // The line is about 240 KB, but each of the 10,000 addresses would be 100,013 bytes long, 1 GB
    // together.
    std::string hostile = "data-thumbs=\"" + std::string(100'000, 'x') + "\"";
    for (int k = 0; k < 10'000; ++k)
        hostile += " data-file=\"1\"";
    const PageFinds bounded = Extract(p, hostile);
    std::size_t bytes = 0;
    for (const std::string& address : bounded.addresses) {
        // An address is taken whole or not at all; reaching the budget must not leave a shortened
        // one at the end.
        EXPECT_EQ(address, "http://h" + std::string(100'000, 'x') + "1.jpg");
        bytes += address.size();
    }
    EXPECT_FALSE(bounded.addresses.empty());
    EXPECT_LE(bytes, AddressBudget(hostile.size()));
}

// Nested markers: each pass of the delete-while walk takes the text between the first left and
// the first right marker, which here holds every left marker not yet deleted, so a line of a
// few hundred kilobytes made gigabytes of addresses. The addresses stop at the line's budget;
// the walk still deletes every marker for the steps after it.
TEST(DownloadExtraction, DelimitedAddressesOfALineAreBounded) {
    plugin p = ExtractionProfile();
    p.re_imgDl_title = "^(.*)$";  // the line as the deletions left it
    std::string line;
    for (int k = 0; k < 6000; ++k)
        line += "<img src=\"";
    for (int k = 0; k < 6000; ++k)
        line += "\">";
    line += "rest";
    const PageFinds finds = Extract(p, line);
    std::size_t bytes = 0;
    for (const std::string& address : finds.addresses)
        bytes += address.size();
    ASSERT_FALSE(finds.addresses.empty());
    // The first left marker stands at 0 and the first right one at 60000, so the text between them
    // is the other 5999 left markers of ten characters each. Each further pass would be one marker
    // shorter, about 180 MB in total from a line of 72 KB.
    EXPECT_EQ(finds.addresses[0].size(), 5999u * 10);
    EXPECT_LE(bytes, AddressBudget(line.size()));
    // Only "rest" is left for the title pattern, so the deletions went on to the last marker after
    // the addresses had stopped.
    EXPECT_EQ(finds.titles, std::vector<std::string>{"rest"});

    // Addresses side by side are all taken, however many the line holds.
    std::string many;
    // These addresses together are shorter than the line they stand in, so the budget must not
    // cost any of them.
    for (int k = 0; k < 20000; ++k)
        many += "<img src=\"/p/" + std::to_string(k) + ".jpg\">";
    const PageFinds all = Extract(p, many);
    ASSERT_EQ(all.addresses.size(), 20000u);
    EXPECT_EQ(all.addresses[19999], "/p/19999.jpg");

    // A line longer than patterns see (a page may be tens of megabytes on one line) gets no
    // larger a budget than a line of that length would.
    std::string longLine;
    for (int k = 0; k < 150'000; ++k)
        longLine += "<img src=\"";
    for (int k = 0; k < 150'000; ++k)
        longLine += "\">";
    // The line is 1,800,000 bytes long. The check makes sure it is still past the pattern limit if
    // that constant is ever raised.
    ASSERT_GT(longLine.size(), Pattern::kMaxSubject);
    bytes = 0;
    // The loop walks a member of the temporary result, and that keeps the whole result alive until
    // the loop ends.
    for (const std::string& address : Extract(p, longLine).addresses)
        bytes += address.size();
    EXPECT_GT(bytes, 0u);
    // Bounded by the pattern limit and not by the length of the line, which is the larger of the
    // two here.
    EXPECT_LE(bytes, kAddressBytesPerLineByte * Pattern::kMaxSubject);
}

TEST(DownloadExtraction, PictureAddressTable) {
    struct Case {
        const char* what;
        const char* filter;
        const char* old1;
        const char* new1;
        const char* old2;
        const char* new2;
        const char* home;
        const char* address;
        std::optional<std::string> result;
    };
    // In the row with both replacements "/t/1_s.jpg" first becomes "/t/1.jpg" and then "/b/1.jpg".
    // A nullopt means that the picture is skipped. An empty filter skips each address, while an
    // empty prefix simply adds nothing.
    const Case cases[] = {
        {"filter s_ removed", "s_", "%null%", "", "%null%", "", "%null%", "/p/s_12.jpg",
         "/p/12.jpg"},
        {"filter s_ absent: skipped", "s_", "%null%", "", "%null%", "", "%null%", "/p/12.jpg",
         std::nullopt},
        {"filter %null%: every address", "%null%", "%null%", "", "%null%", "", "%null%",
         "/p/12.jpg", "/p/12.jpg"},
        {"empty filter: every address skipped", "", "%null%", "", "%null%", "", "%null%",
         "/p/12.jpg", std::nullopt},
        {"both replacements", "%null%", "_s.", ".", "/t/", "/b/", "%null%", "/t/1_s.jpg",
         "/b/1.jpg"},
        {"second only when the first is set", "%null%", "%null%", "", "/t/", "/b/", "%null%",
         "/t/1_s.jpg", "/t/1_s.jpg"},
        {"prefix", "%null%", "%null%", "", "%null%", "", "http://h", "/p/1.jpg",
         "http://h/p/1.jpg"},
        {"empty prefix", "%null%", "%null%", "", "%null%", "", "", "/p/1.jpg", "/p/1.jpg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        plugin p = ExtractionProfile();
        p.Image_Url_filter = c.filter;
        p.Image_Url_replace_old = c.old1;
        p.Image_Url_replace_new = c.new1;
        p.Image_Url_replace_old_2 = c.old2;
        p.Image_Url_replace_new_2 = c.new2;
        p.Url_imgDl_home = c.home;
        EXPECT_EQ(PictureAddress(p, c.address), c.result);
    }
}

TEST(DownloadExtraction, PageBufferLines) {
    // A CR LF pair ends one line, not two, and a lone CR or LF ends one as well.
    EXPECT_EQ(PageBufferLines("a\r\nb\rc\nd"), (std::vector<std::string>{"a", "b", "c", "d"}));
    // The length 7 is given so that the string goes on past its zero byte. The lines stop at that
    // byte: "b" is kept, "c" and "d" are not.
    EXPECT_EQ(PageBufferLines(std::string("a\nb\0c\nd", 7)), (std::vector<std::string>{"a", "b"}));
}

TEST(DownloadJpeg, DecodeChecks) {
    const auto pictures = DemoSite::Pictures("demo", "5101");
    const auto image = DecodeJpeg(DemoSite::PictureBytes("demo", "5101", 0));
    // The checks below dereference the result, so the test has to end here if the picture could
    // not be decoded.
    ASSERT_TRUE(image);
    EXPECT_EQ(image->sourceWidth, pictures[0].width);
    EXPECT_EQ(image->sourceHeight, pictures[0].height);
    EXPECT_EQ(image->pixels.size(), std::size_t(image->width) * image->height * 3);
    // Decoded small enough for the preview box, never below its size.
    EXPECT_GE(std::max(image->width, image->height),
              std::min(kPreviewMinSide, std::max(pictures[0].width, pictures[0].height)));
    // Decoding may shrink a picture but must not enlarge one that is already small.
    EXPECT_LE(image->width, pictures[0].width);
    EXPECT_FALSE(DecodeJpeg(""));
    EXPECT_FALSE(DecodeJpeg("not a picture at all"));
    // The first 20 bytes begin like a real JPEG but end within its header, so a correct start
    // alone is not enough. Empty, foreign and cut data all give an empty result.
    EXPECT_FALSE(DecodeJpeg(DemoSite::PictureBytes("demo", "5101", 0).substr(0, 20)));
}
