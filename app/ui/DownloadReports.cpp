// What the download threads report, queued for the GUI thread and applied there in order: log
// lines, status texts, the picture title and preview, the start button, the thread rows, the
// thread monitor and the album's progress.

#include "app/ui/DownloadReports.h"

#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <algorithm>
#include <climits>
#include <utility>

#include "app/ui/Controls.h"
#include "image/Image.h"
#include "ui/QtText.h"

namespace tarvo {

// Log lines come back from the queue in batches through this callback; the other reports are
// queued as functions that touch the widgets on the GUI thread.
FormDownloadEnvironment::FormDownloadEnvironment(QObject* context, const LiveSettings& settings,
                                                 Widgets widgets, const IconLists& icons,
                                                 Outlets outlets)
    : context_(context),
      w_(widgets),
      icons_(icons),
      outlets_(std::move(outlets)),
      queue_([this](const std::vector<std::string>& lines) { outlets_.logLines(lines); }),
      settings_(settings) {}

FormDownloadEnvironment::~FormDownloadEnvironment() = default;

// The flag changes under the mutex CompleteJob waits with, so a thread just about to sleep cannot
// miss the wake-up.
void FormDownloadEnvironment::Detach() {
    std::lock_guard lock(completionMutex_);
    detached_ = true;
    completionDone_.notify_all();
}

template <typename F>
void FormDownloadEnvironment::Post(F&& apply) {
    // Reports made after Detach are dropped here; those already in the queue are not taken back.
    if (detached_)
        return;
    queue_.Post(std::function<void()>(std::forward<F>(apply)));
}

void FormDownloadEnvironment::Log(const std::string& line) {
    if (detached_)
        return;
    queue_.PostLog(line);
}

void FormDownloadEnvironment::Status(const std::string& text) {
    Post([this, text] { outlets_.status(text); });
}

void FormDownloadEnvironment::PictureTitle(const std::string& title) {
    Post([this, title] { w_.title->setText(FromBig5(title)); });
}

void FormDownloadEnvironment::Preview(std::shared_ptr<const DecodedImage> image) {
    // The shared pointer is captured by value and keeps the pixels alive until the GUI thread has
    // drawn them.
    Post([this, image] {
        // An empty picture leaves the last preview standing, unlike DownloadPanel::ShowPicture,
        // which empties the box.
        if (!image || image->width <= 0 || image->height <= 0)
            return;
        const QImage picture(image->pixels.data(), image->width, image->height, image->width * 3,
                             QImage::Format_RGB888);
        w_.preview->setPixmap(QPixmap::fromImage(
            picture.scaled(w_.preview->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    });
}

void FormDownloadEnvironment::StartButton(bool enabled) {
    Post([this, enabled] { w_.startButton->setEnabled(enabled); });
}

void FormDownloadEnvironment::ThreadRowAdded(int threadNo, std::shared_ptr<ThreadFigures> figures) {
    Post([this, threadNo, figures] {
        auto* item = new QTreeWidgetItem(QStringList{QString(), QString::number(threadNo)});
        w_.threads->addTopLevelItem(item);
        Row& row = rows_[threadNo];
        row.item = item;
        SetRowPicture(row, 2);
        // Made inside the posted function so that the timer belongs to the GUI thread, whose event
        // loop drives it.
        row.timer = std::make_unique<QTimer>();
        row.timer->setInterval(2000);
        // The row is looked up by number at each tick, as it may have gone since. With context_ as
        // receiver, the connection ends when that object does.
        QObject::connect(row.timer.get(), &QTimer::timeout, context_, [this, threadNo, figures] {
            auto it = rows_.find(threadNo);
            if (it == rows_.end() || it->second.item == nullptr)
                return;
            // Reads the flag and clears it in one step. If it was last set at 1 s, the tick at 2 s
            // clears it and the tick at 4 s finds it still clear and shows 0 KBps.
            if (!figures->Active.exchange(false)) {
                it->second.item->setText(0, QStringLiteral("0 KBps"));
            }
        });
        row.timer->start();
    });
}

// Gathers a thread's reports so that at most one is queued for its row at a time. Captions 10, 12
// and 15 sent before the GUI thread gets its turn cost one post, and only 15 is shown. An empty
// caption or a negative picture index leaves that part as it was.
void FormDownloadEnvironment::ThreadRow(int threadNo, std::string caption, int pictureIndex) {
    {
        std::lock_guard lock(pendingMutex_);
        PendingRow& pending = pendingRows_[threadNo];
        if (!caption.empty())
            pending.caption = std::move(caption);
        if (pictureIndex >= 0)
            pending.picture = pictureIndex;
        if (std::exchange(pending.posted, true))
            return;
    }
    // Posted outside the lock: on the GUI thread the queue applies the report at once.
    Post([this, threadNo] { ApplyPendingRow(threadNo); });
}

void FormDownloadEnvironment::ApplyPendingRow(int threadNo) {
    PendingRow pending;
    {
        std::lock_guard lock(pendingMutex_);
        // Takes the values and resets posted under the same lock. A report that comes later then
        // posts again; with two separate steps it could be left waiting with nothing queued to
        // show it.
        pending = std::exchange(pendingRows_[threadNo], PendingRow{});
    }
    auto it = rows_.find(threadNo);
    // The row may have been cleared while the report waited; its values are then dropped.
    if (it == rows_.end() || it->second.item == nullptr)
        return;
    if (!pending.caption.empty())
        it->second.item->setText(0, FromBig5(pending.caption));
    if (pending.picture >= 0)
        SetRowPicture(it->second, pending.picture);
}

void FormDownloadEnvironment::IdleTimerOff(int threadNo) {
    Post([this, threadNo] {
        auto it = rows_.find(threadNo);
        // The caption shown last then stays, since no later tick writes 0 KBps over it.
        if (it != rows_.end() && it->second.timer)
            it->second.timer->stop();
    });
}

void FormDownloadEnvironment::Monitor(std::vector<std::string> lines) {
    {
        std::lock_guard lock(pendingMutex_);
        // Each report is the monitor's whole text, so a newer one replaces one still waiting
        // instead of being added to it.
        pendingMonitor_ = std::move(lines);
        if (std::exchange(monitorPosted_, true))
            return;
    }
    Post([this] { ApplyPendingMonitor(); });
}

void FormDownloadEnvironment::ApplyPendingMonitor() {
    std::vector<std::string> lines;
    {
        std::lock_guard lock(pendingMutex_);
        // Only the hand-over happens under the lock; converting and showing the text come after
        // it, so a reporting thread is not held up by the drawing.
        lines = std::move(pendingMonitor_);
        monitorPosted_ = false;
    }
    QStringList text;
    for (const auto& line : lines)
        text << FromBig5(line);
    w_.monitor->setPlainText(text.join(QLatin1Char('\n')));
}

void FormDownloadEnvironment::Progress(JobProgress progress) {
    {
        std::lock_guard lock(pendingMutex_);
        // The figures only grow during a job; two threads may hand theirs over in either order.
        pendingProgress_.done = std::max(pendingProgress_.done, progress.done);
        pendingProgress_.total = std::max(pendingProgress_.total, progress.total);
        pendingProgress_.failed = std::max(pendingProgress_.failed, progress.failed);
        if (std::exchange(progressPosted_, true))
            return;
    }
    // Posted outside the lock, as the rows and the monitor are.
    Post([this] { ApplyPendingProgress(); });
}

void FormDownloadEnvironment::ApplyPendingProgress() {
    JobProgress progress;
    {
        std::lock_guard lock(pendingMutex_);
        // Starts afresh after each hand-over, so the figures of one job do not enter the maximum
        // of the next.
        progress = std::exchange(pendingProgress_, JobProgress{});
        progressPosted_ = false;
    }
    if (outlets_.progress)
        outlets_.progress(progress);
}

// Called on the GUI thread it does not block: the queue runs the function at once, and done is
// already true at the wait. No lock is held while posting, so the function can take the mutex.
void FormDownloadEnvironment::CompleteJob() {
    // The last thread waits here until the window has run the completion, or until the window
    // goes away (it may be waiting for this very thread then).
    auto done = std::make_shared<bool>(false);
    {
        std::lock_guard lock(completionMutex_);
        if (detached_)
            return;
    }
    // After every report the threads made before.
    queue_.Post([this, done] {
        // Tested again because Detach may have come while this waited in the queue. The completion
        // runs before the lock is taken, so Detach can still get the mutex meanwhile.
        if (!detached_)
            outlets_.completeJob();
        std::lock_guard lock(completionMutex_);
        *done = true;
        completionDone_.notify_all();
    });
    std::unique_lock lock(completionMutex_);
    // The condition covers a completion that finished before the wait began and wake-ups without
    // cause. After Detach this call may return while the queued function still exists, which is
    // why done is shared and not a local variable.
    completionDone_.wait(lock, [&] { return *done || detached_.load(); });
}

// Runs on the GUI thread, like everything that touches rows_. The rows go before the list deletes
// their items, so none keeps a pointer to a deleted item; reports still waiting find no row and do
// nothing.
void FormDownloadEnvironment::ClearRows() {
    for (auto& [no, row] : rows_) {
        if (row.timer)
            row.timer->stop();
    }
    rows_.clear();
    w_.threads->clear();
}

void FormDownloadEnvironment::SetRowPicture(Row& row, int index) {
    // An index outside the loaded icons leaves the row's picture unchanged, as the list is shorter
    // when picture files are missing.
    if (index >= 0 && static_cast<std::size_t>(index) < icons_.rows.size())
        row.item->setIcon(0, icons_.rows[static_cast<std::size_t>(index)]);
}

}  // namespace tarvo
