/*
 * Turns one press of the start command into a filled job record and started threads. SetUpJob
 * picks the album from the boxes, lets the queue head replace it, then lets a pasted address
 * replace that, reads the album page through the port and fills the job last. The running mark is
 * held across the port calls, during which the window may go on answering, so a second start
 * returns Busy. The batch counter belongs to the context and lives on between calls, while
 * settings are fetched anew where a port call may have changed them.
 */
#include "download/JobSetUp.h"

#include <cstdio>
#include <ctime>

#include "base/FileIO.h"
#include "base/TextDecoding.h"
#include "download/Naming.h"
#include "plugin/Placeholders.h"
#include "plugin/Plugin.h"
#include "web/NextPage.h"

namespace tarvo {

namespace {

// Marks the set-up as running for as long as it lives.
class SetUpMark {
  public:
    // The destructor clears the flag on each way out of SetUpJob, early returns and exceptions
    // included.
    explicit SetUpMark(bool& running) : running_(running) { running_ = true; }
    ~SetUpMark() { running_ = false; }
    SetUpMark(const SetUpMark&) = delete;
    SetUpMark& operator=(const SetUpMark&) = delete;

  private:
    bool& running_;
};

}  // namespace

AlbumInfo UnattendedSetUpPort::ReadAlbumInfo(const std::string& account, const std::string& album,
                                             const std::string& password, bool wide) {
    // The qualifier is needed: inside the class the plain name finds this four-argument member
    // first and hides the free function.
    return tarvo::ReadAlbumInfo(plugin_, account, album, password, wide, context_);
}

std::string BatchLine(int counter) {
    // At 9:05:07 a counter of 3 gives "----- 09:05:07  [3] -----".
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[64];
    std::snprintf(text, sizeof text, "----- %02d:%02d:%02d  [%d] -----", local.tm_hour,
                  local.tm_min, local.tm_sec, counter);
    return text;
}

JobSetUpOutcome SetUpJob(const JobSetUpContext& context, JobSetUpPort& port,
                         const JobStartInput& input) {
    if (context.setUpRunning || context.downloading())
        return JobSetUpOutcome::Busy;
    const SetUpMark mark(context.setUpRunning);
    BatchQueue& queue = context.queue;
    int& counter = context.batchCounter;

    std::string account = input.account;
    std::string album = input.album;
    std::string password = input.selectedPassword;
    // Counted before the first port call, so queue changes made while the window answers do not
    // alter the job's figure.
    const auto queuedAtStart = static_cast<std::int32_t>(queue.Size());
    if (queue.Empty()) {
        counter = 0;
    } else {
        // The first album of a batch turns 0 into 1. The head is only read here, not taken off the
        // queue.
        ++counter;
        album = queue.Head().number;
        account = queue.Head().account;
        password = queue.Head().password;
        port.ShowAlbum(account, album);
        port.Log(BatchLine(counter));
    }
    if (!input.address.empty()) {
        const ParsedAlbumAddress parsed =
            ParseAlbumAddressText(context.plugin.TemplateCopy(), input.address);
        if (parsed.setsBoxes) {
            account = parsed.account;
            album = parsed.album;
            port.ShowAlbum(account, album);
        }
        port.AddressRead(input.address, parsed.matched);
    }
    if (album.empty()) {
        port.Notice(Big5("網址錯誤！"));
        return JobSetUpOutcome::Refused;
    }
    // Unlike a missing album, a missing account ends the whole batch: the counter returns to 0 and
    // the queue is emptied.
    if (account.empty()) {
        port.Notice(Big5("網址錯誤！"));
        if (counter > 0)
            port.Notice(Big5("請輸入相簿ID！"));
        counter = 0;
        queue.Clear();
        return JobSetUpOutcome::Refused;
    }

    const bool wide = context.saveSettings().wideFolderNames;
    const AlbumInfo info = port.ReadAlbumInfo(account, album, password, wide);
    // Tested before the job record is touched, so a failed read leaves the former job's values in
    // place.
    if (info.pageCount < 1) {
        port.Log(Big5("相片數量錯誤."));
        return JobSetUpOutcome::NoPictures;
    }

    DownloadJob& job = context.job;
    job.Password = password;
    job.QueuedAtStart = queuedAtStart;
    // Picture pages followed by their next addresses have no count: one thread walks them all.
    job.PageCount = FollowsNextPages(context.plugin.TemplateCopy().extras.re_imgDl_page_next)
                        ? 1
                        : info.pageCount;
    job.AlbumTitle = info.title;
    job.AlbumTitleWide = info.titleWide;
    // With picture saving off the folder stays empty instead of keeping the previous job's.
    job.TargetFolder.clear();
    if (const JobSaveSettings s = context.saveSettings(); s.savePictures) {
        if (s.saveFolder.empty() && IsValidFileNameFormat(s.fileNameFormat))
            port.ChooseSaveFolder();
        // The chooser may have set the save folder: read the settings again.
        const JobSaveSettings now = context.saveSettings();
        job.TargetFolder = TargetFolderForJob(PathFromBig5(now.saveFolder), context.startFolder,
                                              now.fileNameFormat, account, job.AlbumTitle,
                                              job.AlbumTitleWide, now.wideFolderNames);
    }
    job.Account = account;
    job.AlbumNumber = album;
    // The record must be complete by now, because the threads are started on it.
    if (!context.startThreads(job))
        return JobSetUpOutcome::NotStarted;
    return JobSetUpOutcome::Started;
}

}  // namespace tarvo
