// The transfer arithmetic of the download threads: speed, speed-limit sleep, receive buffer,
// speed text, thread monitor lines and the page split.

#include <gtest/gtest.h>

#include "download/DownloadJob.h"
#include "download/SpeedLimit.h"
#include "plugin/TextDecoding.h"

using namespace tarvo;

TEST(DownloadSpeed, ProgressTable) {
    struct Case {
        const char* what;
        double bytes;
        std::uint32_t elapsedMs;
        int limit;
        int started;
        int finished;
        int e;
        double speed;
        int p;
        double t;
        long sleepMs;
    };
    const Case cases[] = {
        {"no limit never sleeps", 20480, 300, 0, 1, 0, 1, 20, 0, 0, 0},
        {"limit 10, 20 KB after 0.3 s", 20480, 300, 10, 1, 0, 1, 20, 10, 2, 1000},
        {"limit 10, 20 KB after 2.5 s", 20480, 2500, 10, 1, 0, 2, 10, 10, 2, 0},
        {"limit 10, 20 KB after 1.9 s", 20480, 1900, 10, 1, 0, 1, 20, 10, 2, 1000},
        {"below a second counts as one", 10240, 999, 0, 1, 0, 1, 10, 0, 0, 0},
        {"two whole seconds", 10240, 2000, 0, 1, 0, 2, 5, 0, 0, 0},
        {"limit 30, two threads: 15 each", 30720, 500, 30, 2, 0, 1, 30, 15, 2, 1000},
        {"limit 30, one of two ended: 30", 30720, 500, 30, 2, 1, 1, 30, 30, 1, 0},
        {"limit 1, two threads: P 0 becomes 1", 2048, 0, 1, 2, 0, 1, 2, 1, 2, 1000},
        {"limit 100, two threads: 50 each", 153600, 1000, 100, 2, 0, 1, 150, 50, 3, 2000},
        {"a part of a second, towards zero", 5120, 100, 3, 1, 0, 1, 5, 3, 5.0 / 3, 666},
        {"nothing yet", 0, 0, 10, 1, 0, 1, 0, 10, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ProgressStep step =
            ComputeProgress(c.bytes, c.elapsedMs, c.limit, c.started, c.finished);
        EXPECT_EQ(step.elapsedSec, c.e);
        EXPECT_DOUBLE_EQ(step.speedKBps, c.speed);
        EXPECT_EQ(step.perThreadLimit, c.p);
        EXPECT_DOUBLE_EQ(step.allowedSec, c.t);
        EXPECT_EQ(step.sleepMs, c.sleepMs);
    }
}

TEST(DownloadSpeed, MillisecondClockWrapsAround) {
    EXPECT_EQ(TicksSince(0xFFFFFF00u, 0x100u), 0x200u);
    EXPECT_EQ(TicksSince(1000u, 1500u), 500u);
}

TEST(DownloadSpeed, ReceiveBufferTable) {
    struct Case {
        const char* what;
        bool perPicture;
        int limitAtStart;  // start form only
        int limitNow;
        int started;
        int finished;
        std::optional<long> size;
    };
    const Case cases[] = {
        {"picture, limit 0: full buffer", true, 0, 0, 1, 0, 32768},
        {"picture, limit 0, two threads", true, 0, 0, 2, 0, 32768},
        {"picture, limit 30, two running", true, 0, 30, 2, 0, 7680},
        {"picture, limit 30, one of two ended", true, 0, 30, 2, 1, 15360},
        {"picture, limit 1, two threads: at least 512", true, 0, 1, 2, 0, 512},
        {"picture, limit 2, two threads", true, 0, 2, 2, 0, 512},
        {"picture, limit 4, two threads", true, 0, 4, 2, 0, 1024},
        {"picture, limit 100, two threads: unchanged", true, 0, 100, 2, 0, std::nullopt},
        {"picture, limit 31: unchanged", true, 0, 31, 2, 0, std::nullopt},
        {"picture, one thread: unchanged", true, 0, 10, 1, 0, std::nullopt},
        {"start, limit at start 0", false, 0, 10, 2, 0, std::nullopt},
        {"start, limit 10, two threads", false, 10, 10, 2, 0, 2560},
        {"start, limit 30, two threads", false, 30, 30, 2, 0, 7680},
        {"start, limit read now is 0", false, 10, 0, 2, 0, 512},
        {"start, limit now too large for the rule", false, 10, 600, 2, 0, std::nullopt},
        {"start, limit at start above 30", false, 40, 10, 2, 0, std::nullopt},
        {"start, one thread", false, 10, 10, 1, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<long> size =
            c.perPicture ? PictureReceiveBuffer(c.limitNow, c.started, c.finished)
                         : StartReceiveBuffer(c.limitAtStart, c.limitNow, c.started, c.finished);
        EXPECT_EQ(size, c.size);
    }
}

TEST(DownloadSpeed, SpeedText) {
    EXPECT_EQ(SpeedText(0), "0.00 KBps");
    EXPECT_EQ(SpeedText(1.5), "1.50 KBps");
    EXPECT_EQ(SpeedText(20), "20.00 KBps");
    EXPECT_EQ(SpeedText(1234.567), "1234.57 KBps");
    EXPECT_STREQ(kIdleSpeedText, "0 KBps");
}

TEST(DownloadSpeed, MonitorLines) {
    struct Case {
        const char* what;
        MonitorFigures figures;
        std::vector<const char*> lines;  // UTF-8
    };
    const Case cases[] = {
        {"half done",
         {2, 10240, 20480, 1, 10, 3, 9},
         {"執行緒：2", "已傳輸：10240/20480KB", "費時：1秒", "速度：10.00 KBps", "剩餘：1秒",
          "已完成：3/9"}},
        {"no speed yet: remaining 0",
         {1, 0, 5000, 1, 0, 0, 4},
         {"執行緒：1", "已傳輸：0/5000KB", "費時：1秒", "速度：0.00 KBps", "剩餘：0秒",
          "已完成：0/4"}},
        {"fractional figures",
         {1, 1536.5, 4096, 3, 0.5, 1, 1},
         {"執行緒：1", "已傳輸：1536.5/4096KB", "費時：3秒", "速度：0.50 KBps", "剩餘：5秒",
          "已完成：1/1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::string> lines = MonitorLines(c.figures);
        ASSERT_EQ(lines.size(), 6u);
        for (std::size_t i = 0; i < 6; ++i)
            EXPECT_EQ(Big5ToUtf8(lines[i]), c.lines[i]) << i;
    }
    const std::vector<std::string> end = MonitorEndLines();
    ASSERT_EQ(end.size(), 2u);
    EXPECT_EQ(Big5ToUtf8(end[0]), "執行緒：");
    EXPECT_EQ(Big5ToUtf8(end[1]), "已傳輸：已完成");
}

TEST(DownloadSpeed, GeneralNumber) {
    EXPECT_EQ(GeneralNumber(0), "0");
    EXPECT_EQ(GeneralNumber(20480), "20480");
    EXPECT_EQ(GeneralNumber(0.25), "0.25");
    EXPECT_EQ(GeneralNumber(123456789012345.0), "123456789012345");
}

TEST(DownloadJob, SplitPagesTable) {
    struct Case {
        int pages;
        std::vector<PageRange> ranges;
    };
    const Case cases[] = {
        {0, {}},
        {-1, {}},
        {1, {{1, 1}}},
        {2, {{1, 1}, {2, 2}}},
        {3, {{1, 1}, {2, 3}}},
        {5, {{1, 2}, {3, 5}}},
        {100, {{1, 50}, {51, 100}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SplitPages(c.pages), c.ranges) << c.pages;
}
