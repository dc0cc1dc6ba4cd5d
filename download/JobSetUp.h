#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "download/DownloadJob.h"
#include "plugin/Plugin.h"
#include "queue/BatchQueue.h"
#include "web/AlbumInfoReader.h"

namespace tarvo {

// What the job set-up takes from the window, once, when the start is pressed. Big5.
struct JobStartInput {
    std::string account;           // the account box
    std::string album;             // the album box
    std::string address;           // the address box's text (a pasted album address)
    std::string selectedPassword;  // the password of the first selected album row
};

// What the job set-up asks of the window while it runs.
class JobSetUpPort {
  public:
    virtual ~JobSetUpPort() = default;
    virtual void Log(const std::string& line) = 0;
    // A transient notice for refused input; returns when it has ended.
    virtual void Notice(const std::string& text) = 0;
    // The account and album boxes show the album the set-up took (the queue head's, or a
    // pasted address's).
    virtual void ShowAlbum(const std::string& account, const std::string& album) = 0;
    // The address box's text was read as an album address; matched: it names an album of the
    // section (it joins the remembered addresses). The address box is emptied.
    virtual void AddressRead(const std::string& address, bool matched) = 0;
    // The album's title and picture page count (posting the password first when one is given).
    // The window keeps answering meanwhile.
    virtual AlbumInfo ReadAlbumInfo(const std::string& account, const std::string& album,
                                    const std::string& password, bool wide) = 0;
    // The folder chooser for the save folder; the choice goes into the settings.
    virtual void ChooseSaveFolder() = 0;
};

// The set-up's questions where nobody is there to answer them (a command line, a test): the
// album page is read at once with the context given, nothing is shown, no folder is chosen, and
// the lines and notices the set-up gives are kept.
class UnattendedSetUpPort : public JobSetUpPort {
  public:
    UnattendedSetUpPort(TPlugin& plugin, WebContext context)
        : plugin_(plugin), context_(std::move(context)) {}
    void Log(const std::string& line) override { said_.push_back(line); }
    void Notice(const std::string& text) override { said_.push_back(text); }
    void ShowAlbum(const std::string&, const std::string&) override {}
    void AddressRead(const std::string&, bool) override {}
    AlbumInfo ReadAlbumInfo(const std::string& account, const std::string& album,
                            const std::string& password, bool wide) override;
    void ChooseSaveFolder() override {}
    // What the set-up logged and noticed, in order (Big5).
    const std::vector<std::string>& Said() const { return said_; }

  private:
    TPlugin& plugin_;
    WebContext context_;
    std::vector<std::string> said_;
};

// The save settings the job set-up reads. Big5.
struct JobSaveSettings {
    bool wideFolderNames = false;  // folder names from the album's wide title (CreateDirWithWCSTR)
    bool savePictures = false;     // useSaveImg
    std::string saveFolder;        // file_save_to
    int fileNameFormat = 0;        // FileNameFormat, the naming scheme
};

// What the job set-up reads and changes of the program's state. The references stay valid for
// the whole set-up; the functions are called when the set-up needs their answer, so each call
// sees the state of that moment (the save folder chooser changes the settings, for one).
struct JobSetUpContext {
    bool& setUpRunning;  // true from a start's press to its threads' start (or its refusal)
    std::function<bool()> downloading;
    BatchQueue& queue;
    int& batchCounter;  // the position of the current album in a running batch (0: no batch)
    const TPlugin& plugin;
    std::function<JobSaveSettings()> saveSettings;
    DownloadJob& job;
    const std::filesystem::path& startFolder;
    // Starts the threads on the job; false when there are none or they could not be started.
    std::function<bool(DownloadJob&)> startThreads;
};

enum class JobSetUpOutcome {
    Started,
    Busy,        // a set-up or a download is running: nothing was done
    Refused,     // no album or no account (the notice was shown)
    NoPictures,  // the album page gave no picture page ("相片數量錯誤." was logged)
    NotStarted,  // the threads could not be started
};

// The job set-up of the start command: takes the album from the boxes, the pasted address or
// the head of the batch queue, reads the album's title and page count, prepares the target folder
// and starts the threads. The download history is not touched here: an album counts as
// downloaded only when its walk has ended complete (AppState::JobEnded). Refuses to run while
// another set-up or a download runs, so one job record never carries two jobs.
JobSetUpOutcome SetUpJob(const JobSetUpContext& context, JobSetUpPort& port,
                         const JobStartInput& input);

// "----- HH:mm:ss  [n] -----", the log line of the n-th album of a batch.
std::string BatchLine(int counter);

}  // namespace tarvo
