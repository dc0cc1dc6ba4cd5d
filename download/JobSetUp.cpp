#include "download/JobSetUp.h"

#include <cstdio>
#include <ctime>

#include "app/AppState.h"
#include "base/FileIO.h"
#include "download/DownThread.h"
#include "download/Naming.h"
#include "plugin/Placeholders.h"
#include "base/TextDecoding.h"

namespace tarvo {

namespace {

// Marks the set-up as running for as long as it lives.
class SetUpMark {
  public:
    explicit SetUpMark(AppState& state) : state_(state) { state_.SetJobSetUpRunning(true); }
    ~SetUpMark() { state_.SetJobSetUpRunning(false); }
    SetUpMark(const SetUpMark&) = delete;
    SetUpMark& operator=(const SetUpMark&) = delete;

  private:
    AppState& state_;
};

}  // namespace

std::string BatchLine(int counter) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[64];
    std::snprintf(text, sizeof text, "----- %02d:%02d:%02d  [%d] -----", local.tm_hour,
                  local.tm_min, local.tm_sec, counter);
    return text;
}

JobSetUpOutcome SetUpJob(AppState& state, JobSetUpPort& port, const JobStartInput& input) {
    if (state.JobSetUpRunning() || state.Downloading())
        return JobSetUpOutcome::Busy;
    const SetUpMark mark(state);
    BatchQueue& queue = state.Queue();

    std::string account = input.account;
    std::string album = input.album;
    std::string password = input.selectedPassword;
    const auto queuedAtStart = static_cast<std::int32_t>(queue.Size());
    if (queue.Empty()) {
        state.SetBatchCounter(0);
    } else {
        state.SetBatchCounter(state.BatchCounter() + 1);
        album = queue.Head().number;
        account = queue.Head().account;
        password = queue.Head().password;
        port.ShowAlbum(account, album);
        port.Log(BatchLine(state.BatchCounter()));
    }
    if (!input.address.empty()) {
        const ParsedAlbumAddress parsed =
            ParseAlbumAddressText(state.Plugin().TemplateCopy().Url_sub, input.address);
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
    if (account.empty()) {
        port.Notice(Big5("網址錯誤！"));
        if (state.BatchCounter() > 0)
            port.Notice(Big5("請輸入相簿ID！"));
        state.SetBatchCounter(0);
        queue.Clear();
        return JobSetUpOutcome::Refused;
    }

    const bool wide = state.Settings().CreateDirWithWCSTR;
    const AlbumInfo info = port.ReadAlbumInfo(account, album, password, wide);
    if (info.pageCount < 1) {
        port.Log(Big5("相片數量錯誤."));
        return JobSetUpOutcome::NoPictures;
    }
    state.History().RecordDownload(account, album);

    DownloadJob& job = state.Job();
    job.Password = password;
    job.QueuedAtStart = queuedAtStart;
    job.PageCount = info.pageCount;
    job.AlbumTitle = info.title;
    job.AlbumTitleWide = info.titleWide;
    job.TargetFolder.clear();
    if (state.Settings().useSaveImg) {
        const AppSettings& s = state.Settings();
        if (s.file_save_to.empty() && IsValidFileNameFormat(s.FileNameFormat))
            port.ChooseSaveFolder();
        const AppSettings& now = state.Settings();
        job.TargetFolder = TargetFolderForJob(
            PathFromBig5(now.file_save_to), state.Folders().startFolder, now.FileNameFormat,
            account, job.AlbumTitle, job.AlbumTitleWide, now.CreateDirWithWCSTR);
    }
    job.Account = account;
    job.AlbumNumber = album;
    if (!state.HasThreads() || !state.Threads().StartJob(job))
        return JobSetUpOutcome::NotStarted;
    return JobSetUpOutcome::Started;
}

}  // namespace tarvo
