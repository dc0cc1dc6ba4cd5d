#pragma once

#include <QObject>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "ui/BlockingCall.h"

namespace tarvo {

// The one way work of other threads reaches the GUI thread. Every piece is queued and applied on
// the GUI thread in the order it was queued (so the pieces of one thread keep their order); one
// turn of the GUI thread's event loop applies at most kPerTurn pieces before it answers other
// events again, and log lines that follow one another are written at once. A piece queued from
// the GUI thread itself is applied at once, after what was queued before it. Made on the GUI
// thread; pieces still queued when it goes are dropped.
class GuiQueue {
  public:
    static constexpr int kPerTurn = 1000;

    // logLines writes consecutive log lines (Big5) at once.
    explicit GuiQueue(std::function<void(const std::vector<std::string>&)> logLines);
    ~GuiQueue();
    GuiQueue(const GuiQueue&) = delete;
    GuiQueue& operator=(const GuiQueue&) = delete;

    // Any thread.
    void Post(std::function<void()> apply);
    void PostLog(std::string line);
    // GUI thread: applies every piece queued so far.
    void Drain();

  private:
    struct Piece {
        std::string logLine;
        std::function<void()> apply;  // empty: the piece is a log line
    };
    void Enqueue(Piece piece);
    void Apply(std::size_t limit);
    void Turn();

    std::function<void(const std::vector<std::string>&)> logLines_;
    QObject receiver_;  // the turns are posted to it: they go with the queue
    std::mutex mutex_;
    std::deque<Piece> pieces_;
    bool turnPosted_ = false;
};

// RunWhileResponsive whose work hands its results over through the queue: what the work queued
// before it ended is applied before this returns (also when it failed).
template <typename Work>
auto RunWhileResponsive(GuiQueue& results, Work&& work) -> std::invoke_result_t<Work&> {
    struct DrainAtEnd {
        GuiQueue& queue;
        ~DrainAtEnd() { queue.Drain(); }
    } drain{results};
    return RunWhileResponsive(std::forward<Work>(work));
}

}  // namespace tarvo
