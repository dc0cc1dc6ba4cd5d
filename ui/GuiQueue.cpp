#include "ui/GuiQueue.h"

#include <QMetaObject>
#include <QThread>

namespace tarvo {

GuiQueue::GuiQueue(std::function<void(const std::vector<std::string>&)> logLines)
    : logLines_(std::move(logLines)) {}

GuiQueue::~GuiQueue() = default;

void GuiQueue::Post(std::function<void()> apply) {
    Enqueue({{}, std::move(apply)});
}

void GuiQueue::PostLog(std::string line) {
    Enqueue({std::move(line), {}});
}

void GuiQueue::Enqueue(Piece piece) {
    bool postTurn = false;
    std::size_t upToThis = 0;
    {
        std::lock_guard lock(mutex_);
        pieces_.push_back(std::move(piece));
        upToThis = pieces_.size();
        postTurn = !std::exchange(turnPosted_, true);
    }
    if (postTurn)
        QMetaObject::invokeMethod(
            &receiver_, [this] { Turn(); }, Qt::QueuedConnection);
    // From the GUI thread: this piece now, after what was queued before it (pieces queued after
    // it wait for their turn).
    if (QThread::currentThread() == receiver_.thread())
        Apply(upToThis);
}

void GuiQueue::Drain() {
    std::size_t queued = 0;
    {
        std::lock_guard lock(mutex_);
        queued = pieces_.size();
    }
    Apply(queued);
}

void GuiQueue::Apply(std::size_t limit) {
    std::vector<std::string> lines;
    auto writeLines = [&] {
        if (!lines.empty() && logLines_)
            logLines_(lines);
        lines.clear();
    };
    for (std::size_t taken = 0; taken < limit; ++taken) {
        Piece next;
        {
            std::lock_guard lock(mutex_);
            if (pieces_.empty())
                break;
            next = std::move(pieces_.front());
            pieces_.pop_front();
        }
        if (!next.apply) {
            lines.push_back(std::move(next.logLine));
            continue;
        }
        writeLines();
        next.apply();
    }
    writeLines();
}

void GuiQueue::Turn() {
    // This turn is taken: a piece queued from now on asks for a turn of its own, so pieces still
    // come while one of this turn's waits in an event loop of its own.
    {
        std::lock_guard lock(mutex_);
        turnPosted_ = false;
    }
    Apply(kPerTurn);
    bool again = false;
    {
        std::lock_guard lock(mutex_);
        again = !pieces_.empty() && !std::exchange(turnPosted_, true);
    }
    if (again)
        QMetaObject::invokeMethod(
            &receiver_, [this] { Turn(); }, Qt::QueuedConnection);
}

}  // namespace tarvo
