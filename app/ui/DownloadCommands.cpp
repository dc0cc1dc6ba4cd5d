// The download commands: start, cancel, the job set-up and its questions, the completion and the
// next queued album, the stop of a shut-down and the save folder.

#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QWidget>

#include "app/AppState.h"
#include "app/DownloadBatch.h"
#include "app/ui/AlbumListView.h"
#include "app/ui/Commands.h"
#include "app/ui/LogView.h"
#include "app/ui/Notices.h"
#include "app/ui/Pages.h"
#include "app/ui/TopRow.h"
#include "app/ui/Tray.h"
#include "base/FileIO.h"
#include "base/TextDecoding.h"
#include "download/DownThread.h"
#include "download/JobSetUp.h"
#include "download/Naming.h"
#include "ui/GuiQueue.h"
#include "ui/Prompts.h"
#include "ui/QtText.h"

namespace tarvo {

namespace {

// The job set-up's questions, answered by the window's parts.
class FormJobSetUpPort final : public JobSetUpPort {
  public:
    FormJobSetUpPort(const MainParts& parts, DownloadCommands& commands)
        : p_(parts), commands_(commands) {}

    void Log(const std::string& line) override { p_.log.LogLine(line); }
    void Notice(const std::string& text) override { p_.notices.ShowNotice(FromBig5(text)); }
    void ShowAlbum(const std::string& account, const std::string& album) override {
        p_.top.ShowAlbum(account, album);
    }
    void AddressRead(const std::string& address, bool matched) override {
        p_.top.RememberAddress(FromBig5(address), matched);
    }
    AlbumInfo ReadAlbumInfo(const std::string& account, const std::string& album,
                            const std::string& password, bool wide) override {
        const WebContext context = p_.ReadContext();
        TPlugin& plugin = p_.state.Plugin();
        return RunWhileResponsive(p_.gui, [&] {
            return tarvo::ReadAlbumInfo(plugin, account, album, password, wide, context);
        });
    }
    void ChooseSaveFolder() override { commands_.ChooseSaveFolder(); }

  private:
    const MainParts& p_;
    DownloadCommands& commands_;
};

}  // namespace

QString DefaultSaveFolder() {
    return QDir::toNativeSeparators(
        QStandardPaths::writableLocation(QStandardPaths::PicturesLocation) +
        QStringLiteral("/Tarvo"));
}

void DownloadCommands::Start() {
    AppState& state = p_.state;
    if (state.ListReadRunning()) {
        p_.notices.SetStatusText(QStringLiteral("相簿列表讀取中，請稍候...."));
        return;
    }
    // One job at a time: a start while the album is being read or downloaded does nothing.
    if (state.Downloading() || state.JobSetUpRunning())
        return;
    if (state.Plugin().MissingRequiredPattern()) {
        p_.log.LogLine(Big5(kMissingPatternMessageUtf8));
        return;
    }
    p_.log.Clear();
    p_.notices.SetStatusText(QString());
    if (clearRows_)
        clearRows_();
    p_.log.NormalLook();
    p_.log.ScrollBarsOff();
    p_.albums.SetMultiSelect(true);
    SetUp();
}

void DownloadCommands::Cancel() {
    p_.state.Job().RequestStop();
}

void DownloadCommands::StopAll() {
    // Emptied first: the stopped album's completion then finds no next album to start.
    p_.state.Queue().Clear();
    p_.queue.Show();
    p_.state.Job().RequestStop();
}

void DownloadCommands::ShowProgress(const JobProgress& progress) {
    // Only an album of the batch has a row to show it on. The reports of a job all come before
    // its completion, which takes the figures off again.
    AppState& state = p_.state;
    const bool batch = state.Job().QueuedAtStart > 0;
    if (batch)
        p_.queue.ShowHeadProgress(progress);
    // The albums of the batch: those done before this one, this one and those still queued
    // behind it (the queue's head is this one).
    const int position = batch ? state.BatchCounter() : 0;
    const int size = batch ? position - 1 + static_cast<int>(state.Queue().Size()) : 0;
    const std::string line =
        ProgressLine(position, size, progress, SecondsLeft(progress, albumClock_.elapsed()));
    if (!line.empty())
        p_.notices.SetStatus(line);
    p_.tray.SetToolTip(RunningToolTip(progress));
}

QString DownloadCommands::RunningToolTip(const JobProgress& progress) const {
    QString tip = QStringLiteral("下載中：") + JobCaption();
    if (progress.total > 0)
        tip += QStringLiteral("（%1/%2）").arg(progress.done).arg(progress.total);
    return tip;
}

void DownloadCommands::OfferToGoOn(const std::vector<QueueRow>& albums) {
    AppState& state = p_.state;
    if (albums.empty())
        return;
    const QString text =
        QStringLiteral("上次結束時還有 %1 本相簿沒有下載完成（第一本：%2 %3）。\n是否繼續下載？")
            .arg(albums.size())
            .arg(FromBig5(albums.front().account), FromBig5(albums.front().number));
    if (!p_.prompts.Ask(p_.window, QStringLiteral("繼續下載"), text)) {
        state.ForgetSavedAlbums();
        return;
    }
    state.GoOnWithSavedAlbums(albums);
    p_.queue.Show();
    p_.pages.ShowQueuePage();
    Start();
}

void DownloadCommands::SetUp() {
    AppState& state = p_.state;
    if (switchTo_)
        switchTo_(p_.top.AddressText());
    JobStartInput input;
    input.account = p_.top.Account();
    input.album = p_.top.Album();
    input.address = p_.top.AddressText();
    const std::vector<std::size_t> selected = p_.albums.SelectedRows();
    if (!selected.empty())
        input.selectedPassword = state.Albums().Row(selected.front()).password;
    FormJobSetUpPort port(p_, *this);
    if (SetUpJob(state.SetUpContext(), port, input) != JobSetUpOutcome::Started)
        return;
    // Where the pictures go, before the threads' first lines.
    if (!state.Job().TargetFolder.empty())
        p_.log.Log(QStringLiteral("存檔資料夾：") + PathToQString(state.Job().TargetFolder));
    // The thread monitor comes alive now: a hint left over it from the start goes.
    p_.notices.HideHints();
    p_.tray.SetDownloadingIcon();
    albumClock_.start();
    p_.tray.SetToolTip(RunningToolTip(JobProgress{}));
}

QString DownloadCommands::JobCaption() const {
    const DownloadJob& job = p_.state.Job();
    return FromBig5(job.Account) + QLatin1Char(':') + FromBig5(job.AlbumTitle);
}

void DownloadCommands::JobCompletion() {
    AppState& state = p_.state;
    const DownloadJob& job = state.Job();
    const AlbumEndReport report = ReportAlbumEnd(state);
    const QString endText = FromBig5(report.text);
    p_.tray.SetIdleIcon();
    p_.tray.SetToolTip(FromBig5(report.trayPrefix) + JobCaption());
    p_.notices.SetStatusText(endText);
    if (state.Settings().show_OK_Message && state.Queue().Size() <= 1) {
        p_.notices.ShowPopupNotice(
            QStringLiteral("%1：%2\n").arg(FromBig5(job.Account), FromBig5(job.AlbumTitle)) +
                endText,
            6500, false, QColor(192, 220, 192), Qt::AlignHCenter);
    }
    // The head row's figures go while the row is still there.
    p_.queue.ShowHeadProgress(std::nullopt);
    const QueueAdvance advance = state.CompleteQueuedJob(terminating_);
    if (!advance.fromQueue)
        return;
    p_.queue.Show();
    p_.top.ClearAccountAndAlbum();
    if (clearRows_)
        clearRows_();
    if (advance.startNext) {
        // The next album starts as soon as this thread has finished its hand-over.
        QTimer::singleShot(0, p_.window, [this] { p_.Guarded([this] { SetUp(); }); });
    }
}

void DownloadCommands::StopAndWait() {
    AppState& state = p_.state;
    state.Job().RequestStop();
    if (!state.HasThreads())
        return;
    // The last thread hands the completion over to this thread: keep answering while waiting.
    while (!state.Threads().Idle()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(10);
    }
    state.Threads().Wait();
}

void DownloadCommands::ChooseSaveFolder() {
    AppState& state = p_.state;
    // Without a save folder yet, the user's pictures folder is offered; it is made when chosen.
    const QString offered = state.Settings().file_save_to.empty()
                                ? DefaultSaveFolder()
                                : FromBig5(state.Settings().file_save_to);
    const auto chosen =
        p_.prompts.ChooseFolder(p_.window, QStringLiteral("請選擇預設的存檔資料夾:"), offered);
    if (!chosen)
        return;
    const std::string folder = ToBig5(*chosen);
    if (FromBig5(folder) != *chosen) {
        // "Tarvo.ini" is Big5: a name it cannot hold would come back as another folder.
        p_.prompts.Message(p_.window, QStringLiteral("警告"),
                           QStringLiteral("資料夾名稱含有Big5無法表示的字元，無法儲存此設定：\n%1\n"
                                          "請選擇其他資料夾。")
                               .arg(*chosen));
        return;
    }
    // The dialog chooses folders that exist; the offered pictures folder may not yet.
    if (*chosen == DefaultSaveFolder())
        EnsureFolder(QStringToPath(*chosen));
    state.ChangeSettings([&folder](AppSettings& s) { s.file_save_to = folder; });
    p_.notices.SetHint(p_.top.SaveFolderButton(), *chosen);
}

void DownloadCommands::OpenSaveFolder() {
    OpenWithDesktop(
        p_.prompts, p_.window,
        QUrl::fromLocalFile(PathToQString(PathFromBig5(p_.state.Settings().file_save_to))));
}

}  // namespace tarvo
