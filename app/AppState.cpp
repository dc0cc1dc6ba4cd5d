/*
 * Holds the program's state together and runs the steps that load it, change it and write it back
 * to disk. The window drives the start-up steps in a fixed order, because later ones use what
 * earlier ones set: the section list feeds the history menu, and the current section picks the
 * album list cache. Queue changes reach the queue file through a callback set in the constructor,
 * and setting changes reach the download threads through the live settings. At an album's end the
 * history is written before the queue file. Failed writes of the queue, the history or the
 * settings during the run are logged rather than thrown.
 */
#include "app/AppState.h"

#include <exception>
#include <utility>

#include "base/FileIO.h"
#include "base/TextDecoding.h"
#include "download/DownThread.h"
#include "download/JobSetUp.h"
#include "plugin/Placeholders.h"
#include "plugin/ProfileFile.h"

namespace tarvo {

namespace {

// A picture of the res folder: the start folder's when it is there, else the program folder's.
std::filesystem::path ResFile(const AppFolders& folders, const char* name) {
    // An error while looking counts as "not there". The program folder's path is returned
    // unchecked, so the caller can get the name of a picture that does not exist.
    const auto inStart = folders.startFolder / "res" / name;
    std::error_code ec;
    if (std::filesystem::exists(inStart, ec))
        return inStart;
    return folders.programFolder / "res" / name;
}

}  // namespace

// The initialisers read folders_, not the moved-from parameter, which works because folders_ is
// declared first in the class. The callbacks below capture this, which stays valid since the state
// can be neither copied nor moved.
AppState::AppState(AppFolders folders)
    : folders_(std::move(folders)),
      plugin_(std::make_unique<TPlugin>(folders_.programFolder / "plugin.ini")),
      temporaries_(folders_.startFolder / "data" / TemporaryJournal::kFileName),
      pictures_(folders_.startFolder / "data" / PictureRecord::kFolderName),
      favorites_(folders_.startFolder / "data", ResFile(folders_, "favorites_empty.jpg")) {
    plugin_->SetThreadsStartedSource([this] { return job_.ThreadsStarted.load(); });
    job_.Temporaries = &temporaries_;
    job_.Pictures = &pictures_;
    PublishSettings();
    // From here on a reported queue change rewrites the queue file, unless queueWriteHeld_ is set.
    queue_.SetOnChange([this] { SaveQueueFile(); });
}

// The stop request inside DetachDownloads comes before the wait, and the wait ends before the job,
// journal and picture record that the threads share are destroyed.
AppState::~AppState() {
    DetachDownloads();
}

// Without a sub-folder name the "data" folder itself is returned; nothing is created here.
std::filesystem::path AppState::DataFolder(const char* sub) const {
    auto data = folders_.startFolder / "data";
    return sub ? data / sub : data;
}

// ---- start-up -----------------------------------------------------------------------------

RememberedLists AppState::LoadRememberedLists() {
    // A list whose file gives no lines stays empty, and the start-up goes on; history_ is replaced
    // only when its file could be read.
    RememberedLists lists;
    if (auto lines = LoadLines(folders_.startFolder / kUrlListFile))
        lists.addresses = std::move(*lines);
    if (auto lines = LoadLines(folders_.startFolder / kProxyListFile))
        lists.proxies = std::move(*lines);
    if (auto lines = LoadLines(folders_.startFolder / kHistoryFile))
        history_ = HistoryList(std::move(*lines));
    return lists;
}

void AppState::CreateWorkingFolders() {
    // Without "data" none of the sub-folders could be made, so they are not tried. A sub-folder
    // that fails does not stop the others.
    if (!EnsureFolder(DataFolder()))
        return;
    for (const char* sub : {"albumList", "UI", "thumbCache", "favorites"})
        EnsureFolder(DataFolder(sub));
}

void AppState::RemoveLeftoverTemporaries() {
    RemoveStaleTemporaries(folders_.startFolder);
    RemoveStaleTemporaries(DataFolder());  // the queue file's
    for (const char* sub : {"albumList", "UI", PictureRecord::kFolderName})
        RemoveStaleTemporaries(DataFolder(sub));
    // These two trees hold folders of their own, so the sweep goes exactly one level deeper:
    // "favorites/x" is swept, "favorites/x/y" is not. An error while listing ends the loop for
    // that root only.
    for (const char* sub : {"thumbCache", "favorites"}) {
        const std::filesystem::path root = DataFolder(sub);
        RemoveStaleTemporaries(root);
        std::error_code ec;
        for (std::filesystem::directory_iterator it(root, ec), end; !ec && it != end;
             it.increment(ec)) {
            // symlink_status looks at the entry itself, so a link to a folder has the type symlink
            // and is passed over. typeError is kept apart from ec, so one unreadable entry does
            // not end the listing.
            std::error_code typeError;
            if (it->symlink_status(typeError).type() == std::filesystem::file_type::directory)
                RemoveStaleTemporaries(it->path());
        }
    }
}

void AppState::ReadSettings(const std::filesystem::path& userConfigFolder) {
    settingsFile_ = ChooseSettingsFile(folders_.programFolder, userConfigFolder,
                                       IsFolderWritable(folders_.programFolder));
    // The settings file's folder (the program folder or the user's configuration folder) is
    // shared by the programs of every start folder, and the lock held is the start folder's
    // only: there a temporary goes only once it is old enough to be left over.
    const std::filesystem::path settingsFolder = settingsFile_.writeTo.parent_path();
    // When the comparison fails, for instance because the settings folder does not exist yet,
    // equivalent returns false and the cautious branch with the minimum age is taken.
    std::error_code ec;
    if (std::filesystem::equivalent(settingsFolder, folders_.startFolder, ec))
        RemoveStaleTemporaries(settingsFolder);
    else
        RemoveStaleTemporaries(settingsFolder, kSharedTemporaryAge);
    // The assignment below replaces the whole record, so the flag has to be carried across it.
    const bool flatTabs = settings_.UseFlatThumbTab;  // from "style.ini", read before
    settings_ = ReadAppSettings(ProfileFile::Load(settingsFile_.readFrom));
    settings_.UseFlatThumbTab = flatTabs;
    // From now on ChangeSettings may write the file; before this point it would not know where to.
    settingsRead_ = true;
    settingsPlace_ = WindowPlace{settings_.top,   settings_.Left,   settings_.MultiLine,
                                 settings_.Width, settings_.Height, settings_.AlbumColumns};
    PublishSettings();
    // The pictures of a killed download, named in the journal: only those in the folders
    // pictures go to, which the settings just read name.
    temporaries_.RemoveLeftovers({folders_.startFolder, PathFromBig5(settings_.file_save_to)});
}

void AppState::LoadCurrentSection() {
    // The old reading is dropped first, so a failed read leaves neither an earlier file's contents
    // nor its UTF-8 flag behind.
    pluginRead_.reset();
    pluginIniUtf8_ = false;
    if (auto bytes = ReadFileBytes(plugin_->PluginIniPath())) {
        pluginRead_ = ProfileFile::Parse(*bytes);
        pluginIniUtf8_ = IsUtf8ProfileText(*bytes);
    }
    // An unreadable file is treated as an empty profile, so the section is still loaded, from
    // nothing.
    currentSection_ = plugin_->LoadSection("ini", pluginRead_ ? *pluginRead_ : ProfileFile{});
}

void AppState::ListSections() {
    // Cleared before the listing, so that an exception from it leaves no names rather than
    // outdated ones.
    sectionNames_.clear();
    // Start-up lists the sections of the reading the section was loaded from; any later listing,
    // or one after that reading failed, reads the file (and reports when it cannot).
    const std::optional<ProfileFile> read = std::exchange(pluginRead_, std::nullopt);
    sectionNames_ = read ? plugin_->ListSections(*read) : plugin_->ListSections();
}

void AppState::BuildHistoryMenu() {
    // Uses the names from ListSections, which therefore has to run first.
    historyMenu_.Build(sectionNames_, DataFolder("UI"));
}

void AppState::LoadAlbumListCache() {
    albumCache_.Load(DataFolder("albumList"), currentSection_);
}

// ---- shut-down ----------------------------------------------------------------------------

std::vector<std::string> AppState::SaveAll(const RememberedLists& lists, const WindowPlace& place) {
    std::vector<std::string> errors;
    // Wraps each save so that an exception becomes a text in the result and the next save still
    // runs.
    auto step = [&errors](const std::function<void()>& body) {
        try {
            body();
        } catch (const std::exception& e) {
            errors.emplace_back(e.what());
        }
    };
    step([&] { SaveLines(folders_.startFolder / kUrlListFile, lists.addresses); });
    step([&] { SaveLines(folders_.startFolder / kProxyListFile, lists.proxies); });
    step([&] { SaveLines(folders_.startFolder / kHistoryFile, history_.Lines()); });
    step([&] { SaveAlbumListCacheFile(); });
    step([&] { historyMenu_.Save(DataFolder("UI")); });
    step([&] {
        WriteSettingsFile(place);
        // Reached only when the write succeeded, so settingsPlace_ keeps matching what the file
        // holds.
        settingsPlace_ = place;
    });
    // The favorites state: the tab session, the account tabs (with ThumbSaveImgOnClose) and
    // the favorites folders.
    std::vector<const ThumbTabContent*> tabs;
    // The pointers refer to the tabs inside thumbs_ and are used only during the call below, which
    // returns its failures as texts instead of needing a step.
    for (const ThumbTabContent& t : thumbs_.Tabs())
        tabs.push_back(&t);
    for (auto& e : favorites_.SaveAtExit(tabs, settings_.ThumbSaveImgOnClose))
        errors.push_back(std::move(e));
    return errors;
}

// ---- sections, settings and lists ---------------------------------------------------------

void AppState::SwitchSection(const std::string& name) {
    // The cache file is named by currentSection_, so it must be saved before that changes;
    // afterwards the old section's albums would go under the new section's name.
    SaveAlbumListCacheFile();
    currentSection_ = plugin_->LoadSection(name);
    LoadAlbumListCache();
}

bool AppState::ReloadSection(const std::string& name) {
    if (!SameProfileName(name, currentSection_))
        return false;
    // Loads by the name already held, not by the caller's spelling, which may differ in letter
    // case.
    currentSection_ = plugin_->LoadSection(currentSection_);
    return true;
}

namespace {

// A section's own file in the folder takes the new name, unless one of that name is there.
void RenameSectionFile(const std::filesystem::path& folder, const std::string& from,
                       const std::string& to) {
    // The error code is never reported: a section that has no file yet simply has nothing to
    // rename.
    std::error_code ec;
    const std::filesystem::path target = folder / PathFromBig5(to);
    if (std::filesystem::exists(target, ec))
        return;
    std::filesystem::rename(folder / PathFromBig5(from), target, ec);
}

}  // namespace

std::string AppState::SectionListChanged(const std::string& from, const std::string& to) {
    // Both saves come before the renames, so the files that move to the new name hold the latest
    // contents.
    SaveAlbumListCacheFile();
    try {
        historyMenu_.Save(DataFolder("UI"));
    } catch (const FileError& e) {
        LogSaveError(e.what());
    }
    std::string activate;
    if (!from.empty() && !to.empty()) {
        RenameSectionFile(DataFolder("albumList"), AlbumListCache::FileName(from),
                          AlbumListCache::FileName(to));
        RenameSectionFile(DataFolder("UI"), HistoryMenu::FileName(from),
                          HistoryMenu::FileName(to));
        // The current section follows the rename before the listing below, which can throw, so
        // later saves already use the new file name.
        if (SameProfileName(from, currentSection_)) {
            currentSection_ = plugin_->LoadSection(to);
            activate = to;
        }
    }
    ListSections();
    BuildHistoryMenu();
    // Adding "B" returns "B". Deleting the active "A" from "A", "B" returns "B", or "" when no
    // section is left. Deleting another section returns "".
    if (from.empty())
        activate = to;
    else if (to.empty() && SameProfileName(from, currentSection_))
        activate = sectionNames_.empty() ? std::string() : sectionNames_.front();
    return activate;
}

std::string AppState::AlbumBoxPattern() const {
    // The star allows an empty text too: under the digit pattern "" and "123" fit, "12a" does not.
    if (HasSlugAlbums(plugin_->TemplateCopy()))
        return std::string(kSlugCharacters) + "*";
    return "[0-9]*";
}

void AppState::ChangeSettings(const std::function<void(AppSettings&)>& change) {
    // The copy lets the change be compared afterwards, so a call that alters nothing causes no
    // disk write. Publishing happens either way.
    const AppSettings before = settings_;
    change(settings_);
    PublishSettings();
    // Before ReadSettings there is no file to write yet (only the style's flag is set then).
    if (!settingsRead_ || settings_ == before)
        return;
    // Only size and column widths are taken from the window; top, left and the tab rows stay as
    // last read or saved.
    if (windowSize_) {
        const WindowPlace now = windowSize_();
        settingsPlace_.width = now.width;
        settingsPlace_.height = now.height;
        settingsPlace_.albumColumns = now.albumColumns;
    }
    try {
        WriteSettingsFile(settingsPlace_);
    } catch (const FileError& e) {
        LogSaveError(e.what());
    }
}

void AppState::WriteSettingsFile(const WindowPlace& place) const {
    // Starts from the file's present contents rather than an empty profile, so entries that the
    // settings do not write over are carried along. The size goes into a copy, leaving settings_
    // as it is.
    ProfileFile ini = ProfileFile::Load(settingsFile_.readFrom);
    AppSettings written = settings_;
    written.Width = place.width;
    written.Height = place.height;
    written.AlbumColumns = place.albumColumns;
    WriteAppSettings(ini, written, place.top, place.left, place.multiLine);
    EnsureFolder(settingsFile_.writeTo.parent_path());
    ini.Save(settingsFile_.writeTo);
}

void AppState::LogSaveError(const std::string& text) const {
    if (saveLog_)
        saveLog_(text);
}

void AppState::PublishSettings() {
    // The download threads read these values from live_, never from settings_, which belongs to
    // the GUI thread.
    live_.Publish(settings_.useSaveImg, settings_.FileNameFormat, settings_.UseGetWretchOrgPic);
    live_.PublishRetries(settings_.Retries(), settings_.SkipsSavedPictures());
}

bool AppState::AddAccountToHistoryMenu(const std::string& account) {
    return historyMenu_.AddAccount(plugin_->IndexOfActiveSection(currentSection_), account);
}

bool AppState::RemoveAccountFromHistoryMenu(const std::string& account) {
    return historyMenu_.RemoveAccount(plugin_->IndexOfActiveSection(currentSection_), account);
}

void AppState::StoreAlbumList(const std::string& account) {
    albumCache_.Store(account, albums_.Rows());
}

bool AppState::LoadCachedAlbumList(const std::string& account) {
    // Emptied before the lookup, so a miss does not leave another account's albums on show.
    albums_.Clear();
    auto rows = albumCache_.Find(account);
    if (!rows)
        return false;
    albums_.Set(std::move(*rows));
    return true;
}

void AppState::SaveAlbumListCacheFile() const {
    albumCache_.Save(DataFolder("albumList"), currentSection_);
}

// ---- web access and downloads -------------------------------------------------------------

WebContext AppState::SettingsContext() const {
    WebContext context;
    // The context points at proxy_, so it must not outlive this state.
    context.proxy = &proxy_;
    context.xuiteBaseAddress = settings_.XuiteBaseAddress;
    context.pageBodyLimit = settings_.PageBodyLimit();
    context.pictureBodyLimit = settings_.PictureBodyLimit();
    context.requestDeadlineMs = settings_.RequestDeadlineMs();
    context.retryCount = settings_.Retries();
    return context;
}

WebContext AppState::ReadContext(WebReporter* reporter) const {
    WebContext context = SettingsContext();
    context.reporter = reporter;
    // Only reads get this flag. The context for download threads is built without it, so
    // cancelling a list read does not stop a download.
    context.cancel = &readCancel_;
    return context;
}

JobSetUpContext AppState::SetUpContext() {
    return JobSetUpContext{
        .setUpRunning = jobSetUpRunning_,
        .downloading = [this] { return Downloading(); },
        .queue = queue_,
        .batchCounter = batchCounter_,
        .plugin = *plugin_,
        .saveSettings =
            [this] {
                return JobSaveSettings{settings_.CreateDirWithWCSTR, settings_.useSaveImg,
                                       settings_.file_save_to, settings_.FileNameFormat};
            },
        .job = job_,
        .startFolder = folders_.startFolder,
        .startThreads =
            [this](DownloadJob& job) {
                // Refused before anything is recorded, so the queue file needs no correction.
                if (!HasThreads())
                    return false;
                // Written before the threads start, so the write never holds up a stop.
                runningAlbum_ =
                    QueueRow{job.AlbumNumber, job.Account, job.AlbumTitle, job.Password};
                SaveQueueFile();
                if (threads_->StartJob(job))
                    return true;
                // The threads did not start, so the album is taken back and the file written
                // again; otherwise the next run would find it listed as running.
                runningAlbum_.reset();
                SaveQueueFile();
                return false;
            },
    };
}

void AppState::RecordEndedAlbum() {
    // A job without a run record, or one that ended incomplete, leaves the history untouched.
    if (!job_.Run || !AlbumComplete(*job_.Run))
        return;
    history_.RecordDownload(job_.Account, job_.AlbumNumber);
    try {
        SaveLines(folders_.startFolder / kHistoryFile, history_.Lines());
    } catch (const FileError& e) {
        LogSaveError(e.what());
    }
}

void AppState::JobEnded() {
    // The history comes first: if the program is killed between the two writes, the album is
    // marked as downloaded and still in the queue file, never missing from both.
    RecordEndedAlbum();
    runningAlbum_.reset();
    SaveQueueFile();
}

QueueAdvance AppState::CompleteQueuedJob(bool terminating) {
    const bool stopped = job_.Run && SummariseJob(*job_.Run).kind == JobEndKind::Cancelled;
    // The history is on disk before the album can leave the queue file: a kill at any point
    // leaves the album either marked or offered again.
    RecordEndedAlbum();
    runningAlbum_.reset();
    // Advancing may change the queue, and each reported change would write the file through the
    // callback. Holding those writes keeps half-advanced states off the disk.
    queueWriteHeld_ = true;
    const QueueAdvance advance = AdvanceQueue(queue_, job_.QueuedAtStart, terminating, stopped);
    queueWriteHeld_ = false;
    SaveQueueFile();
    return advance;
}

void AppState::GoOnWithSavedAlbums(const std::vector<QueueRow>& albums) {
    // No write is asked for here; the queue's change callback does it.
    queue_.Clear();
    queue_.Append(albums);
}

void AppState::ForgetSavedAlbums() {
    queue_.Clear();
    // Written explicitly because the queue in memory may already be empty at start-up while the
    // file still lists the last run's albums.
    SaveQueueFile();
}

SavedQueueRead AppState::ReadSavedQueue() const {
    return ReadQueueFile(QueueFilePath());
}

void AppState::SaveQueueFile() {
    if (queueWriteHeld_)
        return;
    // Passwords are blanked in this separate record only, so the running batch can still use them.
    SavedQueue saved{runningAlbum_, queue_.Rows()};
    if (!withheldPassword_.empty()) {
        const auto withhold = [this](QueueRow& row) {
            // Compares the exact text: with "abc" withheld, a row holding "abc" is written with
            // none, while a row holding "abcd" keeps its own.
            if (row.password == withheldPassword_)
                row.password.clear();
        };
        if (saved.running)
            withhold(*saved.running);
        for (QueueRow& row : saved.rows)
            withhold(row);
    }
    try {
        WriteQueueFile(QueueFilePath(), saved);
    } catch (const FileError& e) {
        LogSaveError(e.what());
        // The hook below reports completed writes only, so a failure leaves before it.
        return;
    }
    if (queueFileWritten_)
        queueFileWritten_();
}

void AppState::AttachDownloads(DownloadEnvironment& env,
                               const std::function<void(WebContext&)>& adjust) {
    // The old threads must have ended before new ones take over, since they report to the earlier
    // environment.
    DetachDownloads();
    // The settings are read once, at this point; adjust has the last word before the threads
    // receive the context.
    WebContext context = SettingsContext();
    if (adjust)
        adjust(context);
    threads_ = std::make_unique<DownloadThreads>(*plugin_, env, std::move(context));
}

void AppState::DetachDownloads() {
    // Makes a second call harmless, such as the destructor's after an explicit detach.
    if (!threads_)
        return;
    // The request must come before the wait, or the wait could last as long as the running job.
    job_.RequestStop();
    threads_.reset();  // waits for every thread
}

}  // namespace tarvo
