#include <gtest/gtest.h>

#include <QCoreApplication>
#include <string>
#include <thread>
#include <vector>

#include "ui/GuiQueue.h"

using tarvo::GuiQueue;

// A waiting command's worker may hand over more pieces than one turn applies: all of them are
// applied, in order, before the command goes on after the wait.
TEST(GuiQueue, EverythingTheWorkQueuedIsAppliedBeforeTheWaitReturns) {
    constexpr int kPieces = 3 * GuiQueue::kPerTurn + 7;
    std::vector<std::string> log;
    std::vector<int> applied;
    GuiQueue queue([&](const std::vector<std::string>& lines) {
        log.insert(log.end(), lines.begin(), lines.end());
    });
    const int result = tarvo::RunWhileResponsive(queue, [&] {
        for (int i = 0; i < kPieces; ++i) {
            queue.PostLog("line " + std::to_string(i));
            queue.Post([&applied, i] { applied.push_back(i); });
        }
        return 42;
    });
    EXPECT_EQ(result, 42);
    ASSERT_EQ(static_cast<int>(applied.size()), kPieces);
    ASSERT_EQ(static_cast<int>(log.size()), kPieces);
    for (int i = 0; i < kPieces; ++i) {
        ASSERT_EQ(applied[static_cast<std::size_t>(i)], i);
        ASSERT_EQ(log[static_cast<std::size_t>(i)], "line " + std::to_string(i));
    }
}

// Pieces still queued when the queue goes are dropped, not applied into a queue that is gone.
TEST(GuiQueue, PiecesOfAQueueThatIsGoneAreDropped) {
    int applied = 0;
    {
        GuiQueue queue({});
        std::thread worker([&] { queue.Post([&applied] { ++applied; }); });
        worker.join();
    }
    QCoreApplication::sendPostedEvents(nullptr, 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(applied, 0);
}
