#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "base/TextDecoding.h"
#include "download/DownloadJob.h"

namespace tarvo {
namespace {

TEST(SecondsLeft, FromTheAlbumsRateSoFar) {
    struct Case {
        JobProgress progress;
        std::int64_t elapsedMs;
        std::optional<int> seconds;
    };
    const Case cases[] = {
        {{12, 40, 0}, 30000, 70},            // 2.5 s a picture, 28 left
        {{10, 40, 0}, 10000, 30},            // 1 s a picture
        {{3, 4, 0}, 2000, 1},                // 667 ms rounds up
        {{2, 40, 0}, 2000, 38},              // just enough known
        {{1, 40, 0}, 60000, std::nullopt},   // one picture says too little
        {{5, 40, 0}, 1999, std::nullopt},    // too short a time
        {{0, 0, 0}, 10000, std::nullopt},    // pictures not counted yet
        {{40, 40, 0}, 10000, std::nullopt},  // all done
        {{12, 40, 3}, 30000, 70},            // failed pictures have ended as well
        {{2, 1000000, 0}, 3600000, 1799996400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.progress.done) + "/" + std::to_string(c.progress.total) +
                     " in " + std::to_string(c.elapsedMs));
        EXPECT_EQ(SecondsLeft(c.progress, c.elapsedMs), c.seconds);
    }
}

TEST(ProgressLine, BatchPicturesAndEstimate) {
    struct Case {
        int position, size;
        JobProgress progress;
        std::optional<int> seconds;
        const char* utf8;
    };
    const Case cases[] = {
        {2, 5, {12, 40, 0}, 80, "批次 2/5，圖片 12/40，約剩 1 分 20 秒"},
        {2, 5, {12, 40, 0}, std::nullopt, "批次 2/5，圖片 12/40"},
        {0, 0, {12, 40, 0}, 45, "圖片 12/40，約剩 45 秒"},
        {0, 0, {0, 40, 0}, std::nullopt, "圖片 0/40"},
        {1, 1, {3, 9, 0}, 60, "批次 1/1，圖片 3/9，約剩 1 分"},
        {3, 2, {3, 9, 0}, std::nullopt, "批次 3/3，圖片 3/9"},  // never fewer than the position
        {1, 4, {3, 9, 0}, 3600, "批次 1/4，圖片 3/9，約剩 1 小時"},
        {1, 4, {3, 9, 0}, 7500, "批次 1/4，圖片 3/9，約剩 2 小時 5 分"},
        {1, 4, {3, 9, 0}, 0, "批次 1/4，圖片 3/9，約剩 0 秒"},
        {2, 5, {0, 0, 0}, std::nullopt, ""},  // the pages are still being read
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(ProgressLine(c.position, c.size, c.progress, c.seconds), Big5(c.utf8));
    }
}

}  // namespace
}  // namespace tarvo
