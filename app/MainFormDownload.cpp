// Album downloads: the start and cancel commands, the job set-up and completion, and what the
// download threads show (log, status, title, preview, start button, thread rows, monitor).

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QEventLoop>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QSystemTrayIcon>
#include <QThread>
#include <QTime>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <map>
#include <utility>

#include "app/FileIO.h"
#include "app/MainForm.h"
#include "app/MainFormDownload.h"
#include "app/QtText.h"
#include "download/DownThread.h"
#include "download/Naming.h"
#include "plugin/TextDecoding.h"

using namespace tarvo;

// ---- what the threads report ------------------------------------------------------------

FormDownloadEnvironment::FormDownloadEnvironment(TTarvoForm* form, Widgets widgets)
    : form_(form), w_(widgets) {}

FormDownloadEnvironment::~FormDownloadEnvironment() = default;

// Blocks later posts only. Calls already queued have the form as their receiver, and Qt discards
// them when the form is destroyed.
void FormDownloadEnvironment::Detach() {
    detached_ = true;
}

// Carries a change from a download thread to the window's thread, where widgets may be touched.
// The call runs later, even when posted from the window's own thread, so callers capture their
// data by value. Calls run in the order they were posted.
template <typename F>
void FormDownloadEnvironment::Post(F&& apply) {
    if (detached_)
        return;
    QMetaObject::invokeMethod(form_, std::forward<F>(apply), Qt::QueuedConnection);
}

void FormDownloadEnvironment::Log(const std::string& line) {
    Post([this, line] { form_->LogBig5(line); });
}

void FormDownloadEnvironment::Status(const std::string& text) {
    Post([this, text] { form_->SetStatusText(FromBig5(text)); });
}

void FormDownloadEnvironment::PictureTitle(const std::string& title) {
    Post([this, title] { w_.title->setText(FromBig5(title)); });
}

// The shared pointer in the lambda keeps the pixels alive until the window has drawn them.
void FormDownloadEnvironment::Preview(std::shared_ptr<const DecodedImage> image) {
    Post([this, image] {
        // An absent or empty picture leaves the previous preview in place.
        if (!image || image->width <= 0 || image->height <= 0)
            return;
        // QImage wraps the pixel buffer without copying it. The row length is passed because
        // QImage would otherwise expect rows padded to four bytes: a picture 101 wide has 303
        // bytes per row here, not 304.
        const QImage picture(image->pixels.data(), image->width, image->height, image->width * 3,
                             QImage::Format_RGB888);
        w_.preview->setPixmap(QPixmap::fromImage(
            picture.scaled(w_.preview->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    });
}

void FormDownloadEnvironment::StartButton(bool enabled) {
    Post([this, enabled] { w_.startButton->setEnabled(enabled); });
}

// The row and its timer are created inside the posted call, so the timer lives on the window's
// thread. rows_ is used only there and needs no lock, unlike the pending data.
void FormDownloadEnvironment::ThreadRowAdded(int threadNo, std::shared_ptr<ThreadFigures> figures) {
    Post([this, threadNo, figures] {
        auto* item = new QTreeWidgetItem(QStringList{QString(), QString::number(threadNo)});
        w_.threads->addTopLevelItem(item);
        Row& row = rows_[threadNo];
        row.item = item;
        SetRowPicture(row, 2);
        row.timer = std::make_unique<QTimer>();
        row.timer->setInterval(2000);
        QObject::connect(row.timer.get(), &QTimer::timeout, form_, [this, threadNo, figures] {
            auto it = rows_.find(threadNo);
            if (it == rows_.end() || it->second.item == nullptr)
                return;
            // Reads and clears the activity flag in one atomic step. If nothing has set it again
            // by the next tick, the thread was idle for a whole interval: activity at 1.5 s is
            // consumed by the tick at 2 s, and without more the tick at 4 s shows 0 KBps.
            if (!figures->Active.exchange(false)) {
                it->second.item->setText(0, QStringLiteral("0 KBps"));
            }
        });
        row.timer->start();
    });
}

// Merges frequent updates so that each row has at most one call waiting in the event queue. An
// empty caption or a negative picture means no change. If "10 KBps", picture 3 and "12 KBps"
// arrive before the window gets to them, it applies "12 KBps" and picture 3 once.
void FormDownloadEnvironment::ThreadRow(int threadNo, std::string caption, int pictureIndex) {
    std::lock_guard lock(pendingMutex_);
    PendingRow& pending = pendingRows_[threadNo];
    if (!caption.empty())
        pending.caption = std::move(caption);
    if (pictureIndex >= 0)
        pending.picture = pictureIndex;
    if (pending.posted)
        return;
    pending.posted = true;
    // Posting under the lock cannot deadlock, because the queued call takes the mutex later, from
    // the event loop.
    Post([this, threadNo] { ApplyPendingRow(threadNo); });
}

void FormDownloadEnvironment::ApplyPendingRow(int threadNo) {
    PendingRow pending;
    {
        std::lock_guard lock(pendingMutex_);
        // Takes the update and resets the posted mark under one lock, so an update arriving from
        // now on posts a new call and is not lost. The widgets are changed after the lock is
        // released, which keeps the threads from waiting on drawing.
        pending = std::exchange(pendingRows_[threadNo], PendingRow{});
    }
    auto it = rows_.find(threadNo);
    // ClearRows may have removed the row since the update was posted.
    if (it == rows_.end() || it->second.item == nullptr)
        return;
    if (!pending.caption.empty())
        it->second.item->setText(0, FromBig5(pending.caption));
    if (pending.picture >= 0)
        SetRowPicture(it->second, pending.picture);
}

// Stops the idle check so that it no longer replaces the row's last caption with 0 KBps. The row
// itself stays.
void FormDownloadEnvironment::IdleTimerOff(int threadNo) {
    Post([this, threadNo] {
        auto it = rows_.find(threadNo);
        if (it != rows_.end() && it->second.timer)
            it->second.timer->stop();
    });
}

// Only the newest set of lines matters, so it overwrites one not yet shown, and a single queued
// call is enough.
void FormDownloadEnvironment::Monitor(std::vector<std::string> lines) {
    std::lock_guard lock(pendingMutex_);
    pendingMonitor_ = std::move(lines);
    if (monitorPosted_)
        return;
    monitorPosted_ = true;
    Post([this] { ApplyPendingMonitor(); });
}

void FormDownloadEnvironment::ApplyPendingMonitor() {
    std::vector<std::string> lines;
    {
        std::lock_guard lock(pendingMutex_);
        lines = std::move(pendingMonitor_);
        monitorPosted_ = false;
    }
    QStringList text;
    for (const auto& line : lines)
        text << FromBig5(line);
    w_.monitor->setPlainText(text.join(QLatin1Char('\n')));
}

// Blocks the calling thread until JobCompletion has returned. It must not be called from the
// window's thread, which would wait for itself, and the window has to keep processing events for
// it to finish.
void FormDownloadEnvironment::CompleteJob() {
    if (detached_)
        return;
    QMetaObject::invokeMethod(
        form_, [this] { form_->JobCompletion(); }, Qt::BlockingQueuedConnection);
}

// Runs on the window's thread. The map goes before the tree deletes its items, so no entry is left
// pointing to a deleted item; updates still queued then find no row and do nothing.
void FormDownloadEnvironment::ClearRows() {
    for (auto& [no, row] : rows_) {
        if (row.timer)
            row.timer->stop();
    }
    rows_.clear();
    w_.threads->clear();
}

void FormDownloadEnvironment::SetRowPicture(Row& row, int index) {
    const auto& icons = form_->RowIcons();
    // The sign is tested before the cast, which would turn a negative index into a huge one. An
    // index outside the list leaves the row's icon unchanged.
    if (index >= 0 && static_cast<std::size_t>(index) < icons.size()) {
        row.item->setIcon(0, icons[static_cast<std::size_t>(index)]);
    }
}

// ---- commands ----------------------------------------------------------------------------

void TTarvoForm::SpeedButton1Click() {
    // The checks come before anything is cleared, so a refused start keeps the log and thread rows
    // of the previous job.
    if (readInProgress_) {
        SetStatusText(QStringLiteral("相簿列表讀取中，請稍候...."));
        return;
    }
    if (job_.Downloading)
        return;
    if (plugin_->MissingRequiredPattern()) {
        LogBig5(Big5(kMissingPatternMessageUtf8));
        return;
    }
    Memo1->clear();
    SetStatusText(QString());
    downloadEnv_->ClearRows();
    QPalette p = Memo1->palette();
    p.setColor(QPalette::Text, palette().color(QPalette::WindowText));
    Memo1->setPalette(p);
    QFont f = Memo1->font();
    f.setBold(false);
    Memo1->setFont(f);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ListView1->setSelectionMode(QAbstractItemView::ExtendedSelection);
    JobSetUp();
}

void TTarvoForm::SpeedButton3Click() {
    // Returns at once; the threads notice the request at their own next check.
    job_.RequestStop();
}

void TTarvoForm::JobSetUp() {
    // Prepares a job from the boxes or the head of the queue and starts it. The password comes
    // from the first selected album row, but a queued album's own password replaces it, even with
    // an empty one.
    job_.Password.clear();
    if (ListView1->topLevelItemCount() > 0 && !ListView1->selectedItems().isEmpty()) {
        job_.Password = ToBig5(ListView1->selectedItems().front()->text(3));
    }
    const std::vector<QueueRow> queue = QueueRows();
    // Remembered because the queue can change during the download; JobCompletion uses it to tell a
    // queued job from a single one.
    job_.QueuedAtStart = static_cast<std::int32_t>(queue.size());
    if (queue.empty()) {
        batchCounter_ = 0;
    } else {
        // Counts the albums of one batch run for the log heading, so the third shows [3]. A start
        // with an empty queue sets it back to 0.
        ++batchCounter_;
        Edit2->setText(FromBig5(queue.front().number));
        Edit1->setText(FromBig5(queue.front().account));
        job_.Password = queue.front().password;
        Log(QStringLiteral("----- %1  [%2] -----")
                .arg(QTime::currentTime().toString(QStringLiteral("HH:mm:ss")))
                .arg(batchCounter_));
    }
    // Comes before the checks below, so that an account and album taken from a pasted address
    // count as filled in.
    if (!ComboBox1->currentText().isEmpty())
        ParseAlbumAddress(ComboBox1->currentText());
    if (Edit2->text().isEmpty()) {
        ShowNotice(QStringLiteral("網址錯誤！"));
        return;
    }
    if (Edit1->text().isEmpty()) {
        ShowNotice(QStringLiteral("網址錯誤！"));
        if (batchCounter_ > 0)
            ShowNotice(QStringLiteral("請輸入相簿ID！"));
        // A missing account ends the batch: the queue is emptied along with the counter.
        batchCounter_ = 0;
        ClearQueue();
        return;
    }

    const AlbumInfo info = ReadAlbumInfo(job_.Password);
    job_.PageCount = info.pageCount;
    job_.AlbumTitle = info.title;
    job_.AlbumTitleWide = info.titleWide;
    // Tested before RecordDownload, so an album whose pages could not be counted does not enter
    // the history.
    if (job_.PageCount < 1) {
        LogBig5(Big5("相片數量錯誤."));
        return;
    }
    RecordDownload(ToBig5(Edit1->text()), ToBig5(Edit2->text()));
    job_.TargetFolder.clear();
    if (settings_.useSaveImg) {
        // Runs before the target folder is worked out, so a folder set by this call is used for
        // the present job.
        if (settings_.file_save_to.empty() && IsValidFileNameFormat(settings_.FileNameFormat)) {
            SpBtnFileSaveToClick();
        }
        job_.TargetFolder =
            TargetFolderForJob(PathFromBig5(settings_.file_save_to), folders_.startFolder,
                               settings_.FileNameFormat, ToBig5(Edit1->text()), job_.AlbumTitle,
                               job_.AlbumTitleWide, settings_.CreateDirWithWCSTR);
    }
    job_.Account = ToBig5(Edit1->text());
    job_.AlbumNumber = ToBig5(Edit2->text());
    // The threads read the environment's copies, so these are refreshed just before the start.
    downloadEnv_->SyncSettings(*this);
    if (!threads_->StartJob(job_))
        return;
    if (statusIcons_.size() > 1)
        tray_->setIcon(statusIcons_[1]);
    tray_->setToolTip(QStringLiteral("下載中：") + Edit1->text() + QLatin1Char(':') +
                      FromBig5(job_.AlbumTitle));
}

void TTarvoForm::JobCompletion() {
    tray_->setIcon(statusIcons_[0]);
    tray_->setToolTip(
        QStringLiteral("下載已完成：%1:%2").arg(Edit1->text(), FromBig5(job_.AlbumTitle)));
    // The finished album is still in the queue at this point, so a count of one means it was the
    // last. With three queued albums the counts are 3, 2 and 1, and only the third brings the
    // notice.
    if (settings_.show_OK_Message && ListViewQueue->topLevelItemCount() <= 1) {
        ShowPopupNotice(
            QStringLiteral("%1：%2\n處理完成.").arg(Edit1->text(), FromBig5(job_.AlbumTitle)), 6500,
            false, QColor(192, 220, 192), Qt::AlignHCenter);
    }
    if (job_.QueuedAtStart > 0) {
        // The head is removed only now, after its download, and the queue may have been emptied in
        // the meantime.
        if (ListViewQueue->topLevelItemCount() > 0)
            RemoveQueueHead();
        Edit1->clear();
        Edit2->clear();
        downloadEnv_->ClearRows();
        if (ListViewQueue->topLevelItemCount() > 0 && !terminating_) {
            // The next album starts as soon as this thread has finished its hand-over.
            QTimer::singleShot(0, this, [this] { Guarded([this] { JobSetUp(); }); });
        }
    }
}

void TTarvoForm::StopDownloadAndWait() {
    job_.RequestStop();
    // The last thread hands the completion over to this thread: keep answering while waiting.
    while (!threads_->Idle()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        // A short pause keeps the loop from using a full processor core while it waits.
        QThread::msleep(10);
    }
    threads_->Wait();
}

void TTarvoForm::ListViewThreadListSelectItem() {
    QTreeWidgetItem* item = ListViewThreadList->currentItem();
    if (item == nullptr || item->columnCount() < 2)
        return;
    const QString number = item->text(1);
    if (number.isEmpty())
        return;
    // Text that is not a number leaves the earlier selection in force.
    bool ok = false;
    const int value = number.toInt(&ok);
    if (ok) {
        selectedThread_ = value;
        // Passes the new selection on at once, so a running job sees it too.
        downloadEnv_->SyncSettings(*this);
    }
}

void TTarvoForm::EditLimitSpeedKeyUp() {
    if (EditLimitSpeed->text().isEmpty())
        EditLimitSpeed->setText(QStringLiteral("0"));
}

// ---- settings the threads read ------------------------------------------------------------

void FormDownloadEnvironment::SyncSettings(TTarvoForm& form) {
    // Must run on the window's thread, since it reads a widget; the threads then use these copies
    // and need not touch the form.
    const AppSettings& s = form.Settings();
    useSaveImg_ = s.useSaveImg;
    fileNameFormat_ = s.FileNameFormat;
    useWretchOrgPic_ = s.UseGetWretchOrgPic;
    selectedThread_ = form.SelectedThread();
    // toInt() gives 0 for empty text and for numbers too large for an int, such as 99999999999,
    // and 0 is the value the box's hint gives for no limit.
    speedLimit_ = w_.speed->text().toInt();
}
