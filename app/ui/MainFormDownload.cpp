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
#include <algorithm>
#include <climits>
#include <map>
#include <utility>

#include "ui/BlockingCall.h"
#include "base/FileIO.h"
#include "app/ui/MainForm.h"
#include "app/ui/MainFormDownload.h"
#include "ui/QtText.h"
#include "download/DownThread.h"
#include "download/JobSetUp.h"
#include "download/Naming.h"
#include "base/TextDecoding.h"

using namespace tarvo;

// ---- what the threads report ------------------------------------------------------------

FormDownloadEnvironment::FormDownloadEnvironment(TTarvoForm* form, const LiveSettings& settings,
                                                 Widgets widgets)
    : form_(form), w_(widgets), settings_(settings) {}

// Defaulted here instead of in the header, so the members are destroyed where this file's includes
// are in view. Destroying rows_ also deletes the idle timers, since each Row owns its QTimer.
FormDownloadEnvironment::~FormDownloadEnvironment() = default;

// Cuts the reports off from the window and frees a thread blocked in CompleteJob. The flag is set
// under completionMutex_ so that the waiter cannot test its condition, miss the change and then
// sleep through the notification. From then on Post, Log and CompleteJob return without queueing.
void FormDownloadEnvironment::Detach() {
    std::lock_guard lock(completionMutex_);
    detached_ = true;
    completionDone_.notify_all();
}

// Turns a callable into a queued report. The log line stays empty, because ApplyQueued tells the
// two kinds of report apart by whether apply is set.
template <typename F>
void FormDownloadEnvironment::Post(F&& apply) {
    if (detached_)
        return;
    Enqueue({{}, std::function<void()>(std::forward<F>(apply))});
}

// Appends a report and makes sure that one event is on its way to the GUI thread. If three reports
// arrive before that event runs, the first finds turnPosted_ false and posts, the other two find
// it true, and a single ApplyTurn serves all three. Callable from any thread, since queueMutex_
// guards both the queue and the flag.
void FormDownloadEnvironment::Enqueue(Report report) {
    bool postTurn = false;
    std::size_t upToThis = 0;
    {
        std::lock_guard lock(queueMutex_);
        queue_.push_back(std::move(report));
        // The position of this report counted from the front. Reports are taken off on the GUI
        // thread, so when the caller is that thread, applying this many reaches exactly this one:
        // with four already waiting, upToThis is 5.
        upToThis = queue_.size();
        postTurn = !std::exchange(turnPosted_, true);
    }
    if (postTurn)
        QMetaObject::invokeMethod(
            form_, [this] { ApplyTurn(); }, Qt::QueuedConnection);
    // From the GUI thread: this report now, after what was queued before it (reports queued
    // after it wait for their turn).
    if (QThread::currentThread() == form_->thread())
        ApplyQueued(static_cast<int>(std::min<std::size_t>(upToThis, INT_MAX)));
}

// Takes at most limit reports in order and stops early when the queue is empty. Neighbouring log
// lines are gathered and handed to the log in one call, which is cheaper than a call for each
// line.
void FormDownloadEnvironment::ApplyQueued(int limit) {
    std::vector<std::string> lines;
    auto writeLines = [&] {
        if (!lines.empty())
            form_->LogLines(lines);
        lines.clear();
    };
    for (int taken = 0; taken < limit; ++taken) {
        // The mutex is held just for taking the report and is free again before apply runs. An
        // apply may queue reports itself or enter an event loop that does, and would lock the same
        // mutex again.
        Report next;
        {
            std::lock_guard lock(queueMutex_);
            if (queue_.empty())
                break;
            next = std::move(queue_.front());
            queue_.pop_front();
        }
        if (!next.apply) {
            lines.push_back(std::move(next.logLine));
            continue;
        }
        // Lines gathered so far go out before the action, so the log and the other displays change
        // in the order in which the reports were made.
        writeLines();
        next.apply();
    }
    writeLines();
}

void FormDownloadEnvironment::ApplyTurn() {
    // This turn is taken: a report queued from now on asks for a turn of its own, so reports
    // still come while one of this turn's waits in an event loop of its own.
    {
        std::lock_guard lock(queueMutex_);
        turnPosted_ = false;
    }
    // The limit keeps a flood of reports from holding the event loop: what is left over waits for
    // another posted turn, and input and painting are served in between.
    ApplyQueued(kReportsPerTurn);
    bool again = false;
    {
        std::lock_guard lock(queueMutex_);
        // The exchange is evaluated just when reports remain, so the flag is not set for an empty
        // queue. If another report has already asked for a turn meanwhile, the exchange returns
        // true and no second event is posted.
        again = !queue_.empty() && !std::exchange(turnPosted_, true);
    }
    if (again)
        QMetaObject::invokeMethod(
            form_, [this] { ApplyTurn(); }, Qt::QueuedConnection);
}

// Queues plain text without an apply function, which is what lets ApplyQueued gather neighbouring
// lines into one write.
void FormDownloadEnvironment::Log(const std::string& line) {
    if (detached_)
        return;
    Enqueue({line, {}});
}

// The text is captured by value because the report runs later, when the caller's string may be
// gone. Conversion from Big5 also happens then, on the GUI thread.
void FormDownloadEnvironment::Status(const std::string& text) {
    Post([this, text] { form_->SetStatusText(FromBig5(text)); });
}

void FormDownloadEnvironment::PictureTitle(const std::string& title) {
    Post([this, title] { w_.title->setText(FromBig5(title)); });
}

// The shared pointer travels with the report and keeps the pixels alive until the GUI thread has
// drawn them. A null image or one without a positive size leaves the previous preview standing.
void FormDownloadEnvironment::Preview(std::shared_ptr<const DecodedImage> image) {
    Post([this, image] {
        if (!image || image->width <= 0 || image->height <= 0)
            return;
        // QImage built on a foreign buffer does not copy it, so image must outlive picture. The
        // explicit stride of three bytes a pixel (300 for a width of 100) is needed because QImage
        // otherwise expects lines padded to four bytes.
        const QImage picture(image->pixels.data(), image->width, image->height, image->width * 3,
                             QImage::Format_RGB888);
        // The scaled copy fits inside the label with its proportions kept: a 400x300 picture in a
        // 200x200 label becomes 200x150.
        w_.preview->setPixmap(QPixmap::fromImage(
            picture.scaled(w_.preview->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    });
}

void FormDownloadEnvironment::StartButton(bool enabled) {
    Post([this, enabled] { w_.startButton->setEnabled(enabled); });
}

// Adds the thread's line to the list and starts its idle check. The tree owns the item and rows_
// owns the timer, so ClearRows has to let go of both.
void FormDownloadEnvironment::ThreadRowAdded(int threadNo, std::shared_ptr<ThreadFigures> figures) {
    Post([this, threadNo, figures] {
        auto* item = new QTreeWidgetItem(QStringList{QString(), QString::number(threadNo)});
        w_.threads->addTopLevelItem(item);
        Row& row = rows_[threadNo];
        row.item = item;
        SetRowPicture(row, 2);
        row.timer = std::make_unique<QTimer>();
        row.timer->setInterval(2000);
        // The row is looked up again at each tick instead of being captured, since the entry may
        // have been removed from rows_ in the meantime. The captured figures stay alive as long as
        // the timer's connection.
        QObject::connect(row.timer.get(), &QTimer::timeout, form_, [this, threadNo, figures] {
            auto it = rows_.find(threadNo);
            if (it == rows_.end() || it->second.item == nullptr)
                return;
            // Reading and clearing the flag in one step means that a row shows zero after one full
            // interval without activity. Activity at 1 s is cleared by the tick at 2 s; if nothing
            // follows, the tick at 4 s writes the zero.
            if (!figures->Active.exchange(false)) {
                it->second.item->setText(0, QStringLiteral("0 KBps"));
            }
        });
        row.timer->start();
    });
}

// Merges changes to a row until the GUI thread gets to them. An empty caption or a negative
// picture index means "leave as it is". Caption "a", then picture 1, then caption "b" before the
// turn comes make one report that shows "b" with picture 1.
void FormDownloadEnvironment::ThreadRow(int threadNo, std::string caption, int pictureIndex) {
    std::lock_guard lock(pendingMutex_);
    PendingRow& pending = pendingRows_[threadNo];
    if (!caption.empty())
        pending.caption = std::move(caption);
    if (pictureIndex >= 0)
        pending.picture = pictureIndex;
    // A report for this row is already queued and will read the merged values when it runs, so a
    // fast thread cannot fill the queue with outdated captions.
    if (pending.posted)
        return;
    pending.posted = true;
    Post([this, threadNo] { ApplyPendingRow(threadNo); });
}

void FormDownloadEnvironment::ApplyPendingRow(int threadNo) {
    PendingRow pending;
    {
        std::lock_guard lock(pendingMutex_);
        // Swapping in a fresh PendingRow takes the values and clears posted in one step under the
        // lock. A change made right after this therefore posts a new report and is not lost.
        pending = std::exchange(pendingRows_[threadNo], PendingRow{});
    }
    auto it = rows_.find(threadNo);
    // The row may have been cleared since the report was queued; the change is then dropped.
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
        if (it != rows_.end() && it->second.timer)
            it->second.timer->stop();
    });
}

// Keeps just the newest text for the monitor: lines handed in while a report is still queued
// replace the older ones, and that report shows them.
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
        // Cleared under the same lock that takes the lines, so the next Monitor call queues a
        // report again.
        monitorPosted_ = false;
    }
    QStringList text;
    for (const auto& line : lines)
        text << FromBig5(line);
    w_.monitor->setPlainText(text.join(QLatin1Char('\n')));
}

// Called on a download thread, this hands the end of the job to the GUI thread and blocks until
// JobCompletion has run there. The GUI thread must keep handling events meanwhile, which is why
// StopDownloadAndWait pumps them.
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
    Enqueue({{}, [this, done] {
                 if (!detached_)
                     form_->JobCompletion();
                 std::lock_guard lock(completionMutex_);
                 *done = true;
                 completionDone_.notify_all();
             }});
    std::unique_lock lock(completionMutex_);
    // The condition is tested before sleeping, so a completion that ran before this point is
    // noticed too.
    completionDone_.wait(lock, [&] { return *done || detached_.load(); });
}

// The timers stop and the entries go first, then the tree deletes its items. In this order rows_
// never holds a pointer to a deleted item.
void FormDownloadEnvironment::ClearRows() {
    for (auto& [no, row] : rows_) {
        if (row.timer)
            row.timer->stop();
    }
    rows_.clear();
    w_.threads->clear();
}

// An index outside the icon list leaves the present icon in place, so a caller need not know how
// many icons are loaded.
void FormDownloadEnvironment::SetRowPicture(Row& row, int index) {
    const auto& icons = form_->RowIcons();
    if (index >= 0 && static_cast<std::size_t>(index) < icons.size()) {
        row.item->setIcon(0, icons[static_cast<std::size_t>(index)]);
    }
}

// ---- the job set-up's questions to the window ----------------------------------------------

namespace tarvo {

// Lets SetUpJob talk to the window without knowing it. The members touch widgets directly, so the
// set-up has to run on the GUI thread. JobSetUp makes one on its stack for each start, and the
// form outlives it.
class FormJobSetUpPort final : public JobSetUpPort {
  public:
    explicit FormJobSetUpPort(TTarvoForm& form) : form_(form) {}

    void Log(const std::string& line) override { form_.LogLine(line); }
    void Notice(const std::string& text) override { form_.ShowNotice(FromBig5(text)); }
    void ShowAlbum(const std::string& account, const std::string& album) override {
        form_.Edit2->setText(FromBig5(album));
        form_.Edit1->setText(FromBig5(account));
    }
    void AddressRead(const std::string& address, bool matched) override {
        form_.RememberAddress(FromBig5(address), matched);
    }
    AlbumInfo ReadAlbumInfo(const std::string& account, const std::string& album,
                            const std::string& password, bool wide) override {
        // Context and plugin are fetched from the form before the read begins, so the callable
        // itself does not reach into the window. It captures by reference, which holds because its
        // result is what this function returns.
        const WebContext context = form_.ReadContext();
        TPlugin& plugin = form_.state_.Plugin();
        // The tarvo:: in front of the inner call is needed: without it the name would find this
        // member function instead of the free one.
        return RunWhileResponsive(
            [&] { return tarvo::ReadAlbumInfo(plugin, account, album, password, wide, context); });
    }
    void ChooseSaveFolder() override { form_.SpBtnFileSaveToClick(); }

  private:
    TTarvoForm& form_;
};

}  // namespace tarvo

// ---- commands ----------------------------------------------------------------------------

void TTarvoForm::SpeedButton1Click() {
    if (state_.ListReadRunning()) {
        SetStatusText(QStringLiteral("相簿列表讀取中，請稍候...."));
        return;
    }
    // One job at a time: a start while the album is being read or downloaded does nothing.
    if (state_.Downloading() || state_.JobSetUpRunning())
        return;
    // Checked before anything is cleared, so a refused start keeps the previous log and rows and
    // just adds its message.
    if (state_.Plugin().MissingRequiredPattern()) {
        LogLine(Big5(kMissingPatternMessageUtf8));
        return;
    }
    Memo1->clear();
    SetStatusText(QString());
    // The rows of the previous job go before the set-up can start threads that add their own.
    downloadEnv_->ClearRows();
    // Colour, weight and scroll bars of the log are put back to plain here, whatever an earlier
    // display in the same box left behind.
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

// Only asks the job to stop and returns at once; the threads end in their own time and the usual
// completion follows. StopDownloadAndWait is the variant that stays until they are done.
void TTarvoForm::SpeedButton3Click() {
    state_.Job().RequestStop();
}

// Collects what the boxes and the album list hold and starts a job from it. It runs from the start
// button and again from JobCompletion for the next queued album, and that second path does not
// pass the button's checks.
void TTarvoForm::JobSetUp() {
    JobStartInput input;
    input.account = ToBig5(Edit1->text());
    input.album = ToBig5(Edit2->text());
    input.address = ToBig5(ComboBox1->currentText());
    const std::vector<std::size_t> selected = SelectedAlbumRows();
    // With several rows selected, the password of the first one is used; without a selection it
    // stays empty.
    if (!selected.empty())
        input.selectedPassword = state_.Albums().Row(selected.front()).password;
    FormJobSetUpPort port(*this);
    // Any outcome but Started leaves the tray icon and its tip as they were.
    if (SetUpJob(state_.SetUpContext(), port, input) != JobSetUpOutcome::Started)
        return;
    // The thread monitor comes alive now: a hint left over it from the start goes.
    HideHints();
    if (statusIcons_.size() > 1)
        tray_->setIcon(statusIcons_[1]);
    tray_->setToolTip(QStringLiteral("下載中：") + JobCaption());
}

QString TTarvoForm::JobCaption() const {
    const DownloadJob& job = state_.Job();
    return FromBig5(job.Account) + QLatin1Char(':') + FromBig5(job.AlbumTitle);
}

// Runs on the GUI thread as the report queued by CompleteJob, while the last download thread waits
// for it to return. It shows how the job ended and then moves the queue on.
void TTarvoForm::JobCompletion() {
    const DownloadJob& job = state_.Job();
    // Without a run there is nothing to summarise, and a default JobEnd stands in for it.
    const JobEnd end = job.Run ? SummariseJob(*job.Run) : JobEnd{};
    // The password hint needs all three: no pictures came, no password was given, and the current
    // site template posts album passwords.
    const bool mayNeedPassword = end.kind == JobEndKind::NoPictures && job.Password.empty() &&
                                 PostsAlbumPasswords(state_.Plugin().TemplateCopy());
    const QString endText = FromBig5(JobEndText(end, mayNeedPassword));
    tray_->setIcon(statusIcons_[0]);
    tray_->setToolTip(FromBig5(JobEndTrayPrefix(end)) + JobCaption());
    SetStatusText(endText);
    // The size is read before AdvanceQueue changes the queue. With several albums queued the popup
    // stays away, so it does not appear after each one.
    if (state_.Settings().show_OK_Message && state_.Queue().Size() <= 1) {
        ShowPopupNotice(
            QStringLiteral("%1：%2\n").arg(FromBig5(job.Account), FromBig5(job.AlbumTitle)) +
                endText,
            6500, false, QColor(192, 220, 192), Qt::AlignHCenter);
    }
    const QueueAdvance advance = AdvanceQueue(state_.Queue(), job.QueuedAtStart, terminating_);
    // A job that did not come from the queue ends here, and its account, album and thread rows
    // stay on display.
    if (!advance.fromQueue)
        return;
    ShowQueue();
    Edit1->clear();
    Edit2->clear();
    downloadEnv_->ClearRows();
    if (advance.startNext) {
        // The next album starts as soon as this thread has finished its hand-over.
        QTimer::singleShot(0, this, [this] { Guarded([this] { JobSetUp(); }); });
    }
}

// Asks for the stop and returns when the threads are finished. Events are handled throughout, so
// other commands can run inside this call.
void TTarvoForm::StopDownloadAndWait() {
    state_.Job().RequestStop();
    if (!state_.HasThreads())
        return;
    // The last thread hands the completion over to this thread: keep answering while waiting.
    while (!state_.Threads().Idle()) {
        // Handles events for up to 50 ms, then sleeps 10 ms so that the loop does not keep a
        // processor busy.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(10);
    }
    // Comes after the loop on purpose: a plain wait while threads still run would keep this thread
    // from running the completion that the last of them waits for.
    state_.Threads().Wait();
}

// Reads the thread number from column 1, where ThreadRowAdded wrote it; column 0 holds the
// changing caption. With no current item, or text that is not a number, the earlier choice stays.
void TTarvoForm::ListViewThreadListSelectItem() {
    QTreeWidgetItem* item = ListViewThreadList->currentItem();
    if (item == nullptr || item->columnCount() < 2)
        return;
    const QString number = item->text(1);
    if (number.isEmpty())
        return;
    bool ok = false;
    const int value = number.toInt(&ok);
    if (ok)
        state_.Live().SetSelectedThread(value);
}

// An emptied box is filled with "0" at once, so after a key press the field holds some text.
void TTarvoForm::EditLimitSpeedKeyUp() {
    if (EditLimitSpeed->text().isEmpty())
        EditLimitSpeed->setText(QStringLiteral("0"));
}
