#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/AppFolders.h"
#include "app/History.h"
#include "app/Settings.h"
#include "base/TemporaryJournal.h"
#include "download/DownloadJob.h"
#include "download/LiveSettings.h"
#include "download/PictureRecord.h"
#include "favorites/FavoritesExport.h"
#include "favorites/FavoritesStore.h"
#include "favorites/ThumbTabs.h"
#include "plugin/Plugin.h"
#include "plugin/ProfileFile.h"
#include "queue/BatchQueue.h"
#include "queue/QueueFile.h"
#include "web/AlbumList.h"
#include "web/AlbumListCache.h"
#include "web/RequestSetup.h"

namespace tarvo {

class DownloadEnvironment;
class DownloadThreads;
struct JobSetUpContext;

// The remembered lists the window shows in its combo boxes: typed album addresses and proxies.
struct RememberedLists {
    std::vector<std::string> addresses;
    std::vector<std::string> proxies;
};

// Where the main window stands when the program ends, and the favorites manager's tab rows. The
// size and the album list's column widths go to "Tarvo.ini" only when given (see AppSettings).
struct WindowPlace {
    int top = 0;
    int left = 0;
    bool multiLine = false;
    std::optional<std::int32_t> width = std::nullopt;
    std::optional<std::int32_t> height = std::nullopt;
    std::optional<std::string> albumColumns = std::nullopt;
};

// The program state: the folders, the site profile, the settings with their file, the download
// history and history menu, the album list cache, the current proxy, the album list and the
// batch queue as data, and the download job with its threads. One for the program; the windows
// take it by reference. Everything here belongs to the GUI thread, except what the download
// threads share through the job record, the proxy and the live settings.
class AppState {
  public:
    explicit AppState(AppFolders folders);
    ~AppState();
    AppState(const AppState&) = delete;
    AppState& operator=(const AppState&) = delete;

    const AppFolders& Folders() const { return folders_; }
    // The "data" tree of the start folder, or one of its folders.
    std::filesystem::path DataFolder(const char* sub = nullptr) const;

    // ---- start-up steps, in the order the main window runs them (its own steps between) ----
    // "urllist.kx", "proxylist.kx" and "history.kx" of the start folder; the history is kept
    // here, the two lists go to the window.
    RememberedLists LoadRememberedLists();
    // "data" with "albumList", "UI", "thumbCache" and "favorites" under it.
    void CreateWorkingFolders();
    // Removes the temporary files that interrupted saves left (RemoveStaleTemporaries) in the
    // folders written at start-up, shut-down and queue changes: the start folder, "data" and its
    // "albumList", "UI", "thumbCache" and "favorites", and each folder directly in the last two
    // (linked folders are not entered). Only for the holder of the start folder's lock:
    // another program's saves in progress would go too.
    void RemoveLeftoverTemporaries();
    // "Tarvo.ini", from the program folder or the per-user configuration folder (see
    // ChooseSettingsFile); the leftover temporary files of the folder it is saved to go first.
    // UseFlatThumbTab, read from "style.ini" before, is kept. Then, once the save folder is
    // known, the temporaries that the journal of temporaries names (the pictures of a killed
    // download) go, those in the start folder or the save folder or below them
    // (TemporaryJournal::RemoveLeftovers). Run once, at start-up, by the lock's holder.
    void ReadSettings(const std::filesystem::path& userConfigFolder);
    // The section that TYPE of MAIN names.
    void LoadCurrentSection();
    // "plugin.ini", as LoadCurrentSection read it, was saved as UTF-8 rather than in code page 950
    // (IsUtf8ProfileText): its Chinese texts read as other characters.
    bool PluginIniSavedAsUtf8() const { return pluginIniUtf8_; }
    // Lists the sections of "plugin.ini". Throws FileError (and lists none) when it cannot be
    // read. Right after LoadCurrentSection it lists them from that step's reading of the file.
    void ListSections();
    void BuildHistoryMenu();
    void LoadAlbumListCache();

    // ---- shut-down ----
    // Saves the remembered lists, the history, the album list cache, the history menu files,
    // "Tarvo.ini" and the favorites state, in that order. Every step runs; the texts of the steps
    // that failed are returned (Big5).
    std::vector<std::string> SaveAll(const RememberedLists& lists, const WindowPlace& place);
    // The history and "Tarvo.ini" are also written as they change (JobEnded, ChangeSettings), so
    // that a program killed before its exit save keeps them; a failed write of one of them, as of
    // the queue file, gives a line to this sink and nothing else.
    void SetSaveLogSink(std::function<void(const std::string&)> sink) {
        saveLog_ = std::move(sink);
    }

    // ---- site sections ----
    TPlugin& Plugin() { return *plugin_; }
    const TPlugin& Plugin() const { return *plugin_; }
    const std::vector<std::string>& SectionNames() const { return sectionNames_; }
    const std::string& CurrentSection() const { return currentSection_; }
    // Saves the current section's album list cache, loads the section and its cache.
    void SwitchSection(const std::string& name);
    // Loads the current section again from "plugin.ini" when it is the named one (letter case
    // ignored); false, and nothing loaded, for another section.
    bool ReloadSection(const std::string& name);
    // "plugin.ini" had a section added (from ""), renamed, or deleted (to ""). The sections are
    // listed anew and the history menu built again (saved first, so nothing of it is lost); a
    // renamed section's album list cache and history menu files take its new name (a deleted
    // one's stay). Returns the section to make active, as the site switch makes one active: the
    // added one; the renamed one by its new name when it was the active one (the current section
    // is that name at once); the first one left when the active one was deleted; "" when the
    // active one stays. Throws FileError when the file cannot be listed.
    std::string SectionListChanged(const std::string& from, const std::string& to);
    // What the album box takes under the active section: a pattern of the whole text, digits
    // ("[0-9]*"), or slugs for a section of Album_id "slug".
    std::string AlbumBoxPattern() const;

    // ---- settings ----
    const AppSettings& Settings() const { return settings_; }
    // Every change of the settings goes through here, so the download threads see it. Once
    // ReadSettings has run, a change that alters the record writes "Tarvo.ini" at once (as the
    // exit save would, with the window place last read or saved).
    void ChangeSettings(const std::function<void(AppSettings&)>& change);
    const SettingsFileLocation& SettingsFile() const { return settingsFile_; }
    // Where the writes of changed settings take the window's size and column widths from
    // (nullopt in the place given: not to be written); its top and left are not used.
    void SetWindowSizeSource(std::function<WindowPlace()> source) {
        windowSize_ = std::move(source);
    }
    // What the download threads read while they run.
    LiveSettings& Live() { return live_; }
    const LiveSettings& Live() const { return live_; }

    // ---- lists ----
    HistoryList& History() { return history_; }
    HistoryMenu& HistoryMenuModel() { return historyMenu_; }
    // Adds or removes the account under the current section; true when the menu changed.
    bool AddAccountToHistoryMenu(const std::string& account);
    bool RemoveAccountFromHistoryMenu(const std::string& account);
    AlbumListCache& AlbumCache() { return albumCache_; }
    // The account's cache line from the album list's rows.
    void StoreAlbumList(const std::string& account);
    // The album list from the account's cache line; false (and an empty list) when there is none.
    bool LoadCachedAlbumList(const std::string& account);
    void SaveAlbumListCacheFile() const;
    AlbumList& Albums() { return albums_; }
    const AlbumList& Albums() const { return albums_; }
    BatchQueue& Queue() { return queue_; }
    const BatchQueue& Queue() const { return queue_; }
    // "data/queue.kx": the queue and the running album, written at every change of either
    // (a failed write gives a line to the save log sink).
    std::filesystem::path QueueFilePath() const { return DataFolder(kQueueFile); }
    // The queue the last run left (at start-up, before the queue changes).
    SavedQueueRead ReadSavedQueue() const;
    void SaveQueueFile();
    // A password given for one run only, which must not reach the disk: the albums that hold it
    // are written to the queue file without it (the rows in memory keep it). Empty: none.
    void WithholdPasswordFromQueueFile(std::string password) {
        withheldPassword_ = std::move(password);
    }
    // Called after each write of the queue file, for a look at the files on disk between steps.
    void SetQueueFileWritten(std::function<void()> hook) { queueFileWritten_ = std::move(hook); }
    // The position of the current album in a running batch (0: no batch).
    int BatchCounter() const { return batchCounter_; }
    void SetBatchCounter(int counter) { batchCounter_ = counter; }

    // ---- web access ----
    CurrentProxy& Proxy() { return proxy_; }
    // Set to end a running list read or album read at its next tick.
    std::atomic<bool>& ReadCancel() { return readCancel_; }
    // The proxy, the Xuite address, the reporter and the read cancel flag for a read.
    WebContext ReadContext(WebReporter* reporter) const;
    bool ListReadRunning() const { return listReadRunning_; }
    void SetListReadRunning(bool on) { listReadRunning_ = on; }

    // ---- downloads ----
    DownloadJob& Job() { return job_; }
    // "temporaries.kx" of the "data" folder: the temporary files being written outside the
    // program's own folders. The download threads name their pictures' temporaries there.
    TemporaryJournal& Temporaries() { return temporaries_; }
    // "pictures" of the "data" folder: which picture files the downloads wrote whole and which
    // they left partial (the skip of saved pictures reads it).
    PictureRecord& Pictures() { return pictures_; }
    bool Downloading() const { return job_.Downloading.load(); }
    // True from a start's press to its threads' start (or its refusal).
    bool JobSetUpRunning() const { return jobSetUpRunning_; }
    void SetJobSetUpRunning(bool on) { jobSetUpRunning_ = on; }
    // What the job set-up (SetUpJob) reads and changes here; valid while this state lives.
    JobSetUpContext SetUpContext();
    // The job's last thread has ended (GUI thread): an album that ended complete (AlbumComplete)
    // is recorded in the download history, and "history.kx" written; then the queue file has no
    // running album any more.
    void JobEnded();
    // The end of a job as the batch sees it (GUI thread, after the last thread has ended): as
    // JobEnded, with the queue advanced (AdvanceQueue; an album stopped while the program is
    // ending keeps its row) before the queue file's one write, so the file goes from the running
    // album with the rows straight to the rows left, and the history holds a complete album
    // before its row leaves the file. The caller starts the next album when it says so.
    QueueAdvance CompleteQueuedJob(bool terminating);
    // The albums the last run left unfinished (AlbumsToGoOn) become the queue, in order, to be
    // started like any batch; Forget empties the queue and its file instead.
    void GoOnWithSavedAlbums(const std::vector<QueueRow>& albums);
    void ForgetSavedAlbums();
    // The download threads report to env from now on; env must stay until DetachDownloads.
    // adjust, when given, changes the web context the threads get from the settings (a front
    // end's own retry count).
    void AttachDownloads(DownloadEnvironment& env,
                         const std::function<void(WebContext&)>& adjust = {});
    // Stops a running job and waits for its threads; nothing reaches the environment after.
    void DetachDownloads();
    DownloadThreads& Threads() { return *threads_; }
    bool HasThreads() const { return threads_ != nullptr; }

    // ---- favorites manager ----
    // The manager's tabs as data (the favorites menu is built from them).
    ThumbTabs& Thumbs() { return thumbs_; }
    const ThumbTabs& Thumbs() const { return thumbs_; }
    // The favorites folders, the thumbnail cache and the tab session under the "data" folder;
    // its placeholder cover is "favorites_empty.jpg" of the res folder (of the start folder when
    // there, otherwise of the program folder).
    FavoritesStore& Favorites() { return favorites_; }
    const FavoritesStore& Favorites() const { return favorites_; }
    // The caption column of the text export, set by the run's first text export.
    FavlistTextColumn& FavlistColumn() { return favlistColumn_; }

  private:
    void PublishSettings();
    // "Tarvo.ini" as the exit save writes it: the file read at start-up with the settings and
    // this window place written over it. Throws FileError.
    void WriteSettingsFile(const WindowPlace& place) const;
    // Records a complete album of the ended job in the history and writes "history.kx" (a failed
    // write is logged).
    void RecordEndedAlbum();
    void LogSaveError(const std::string& text) const;
    // The proxy, the Xuite address and the body limits of the settings.
    WebContext SettingsContext() const;

    AppFolders folders_;
    std::unique_ptr<TPlugin> plugin_;
    std::vector<std::string> sectionNames_;
    std::string currentSection_;
    // "plugin.ini" as LoadCurrentSection read it, until ListSections takes it.
    std::optional<ProfileFile> pluginRead_;
    bool pluginIniUtf8_ = false;
    SettingsFileLocation settingsFile_;
    AppSettings settings_;
    bool settingsRead_ = false;
    // The window place "Tarvo.ini" holds: as read at start-up, then as the exit save wrote it.
    WindowPlace settingsPlace_;
    LiveSettings live_;
    HistoryList history_;
    HistoryMenu historyMenu_;
    AlbumListCache albumCache_;
    AlbumList albums_;
    BatchQueue queue_;
    std::optional<QueueRow> runningAlbum_;
    std::function<void(const std::string&)> saveLog_;
    std::function<void()> queueFileWritten_;
    std::function<WindowPlace()> windowSize_;
    // Set while the queue advances at an album's end: its changes wait for the one write after.
    bool queueWriteHeld_ = false;
    std::string withheldPassword_;
    int batchCounter_ = 0;
    CurrentProxy proxy_;
    std::atomic<bool> readCancel_{false};
    bool listReadRunning_ = false;
    TemporaryJournal temporaries_;
    PictureRecord pictures_;
    DownloadJob job_;
    bool jobSetUpRunning_ = false;
    std::unique_ptr<DownloadThreads> threads_;
    ThumbTabs thumbs_;
    FavoritesStore favorites_;
    FavlistTextColumn favlistColumn_;
};

}  // namespace tarvo
