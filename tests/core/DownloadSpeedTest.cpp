// The transfer arithmetic of the download threads: speed, speed-limit sleep, receive buffer,
// speed text, thread monitor lines and the page split.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "base/TextDecoding.h"
#include "download/DownloadJob.h"
#include "download/SpeedLimit.h"

using namespace tarvo;

// Checks the five figures ComputeProgress returns for one call. The limit is shared among the
// running threads, started minus finished but at least one. The allowed time is the KB so far
// divided by that share, and the sleep is what is left of it after the elapsed time, or 0 when
// none is left. A limit of 0 gives 0 for the share, the allowed time and the sleep.
TEST(DownloadSpeed, ProgressTable) {
    struct Case {
        const char* what;
        double bytes;
        double elapsedMs;
        int limit;
        int started;
        int finished;
        // Compared below with elapsedSec. Likewise p is the expected perThreadLimit and t the
        // expected allowedSec, so sleep should equal t minus e wherever that is positive.
        double e;
        double speed;
        double p;
        double t;
        double sleep;
    };
    // Example, one of two threads ended at limit 30: one runs, so its share is 30 KBps; 30720
    // bytes are 30 KB and may take 1 s; 0.5 s have passed, so 0.5 s of sleep remain. With both
    // running the share is 15, the allowed time 2 s and the sleep 1.5 s.
    const Case cases[] = {
        {"no limit never sleeps", 20480, 300, 0, 1, 0, 0.3, 20 / 0.3, 0, 0, 0},
        {"limit 10, 20 KB after 0.3 s", 20480, 300, 10, 1, 0, 0.3, 20 / 0.3, 10, 2, 1.7},
        {"limit 10, 20 KB after 2.5 s", 20480, 2500, 10, 1, 0, 2.5, 8, 10, 2, 0},
        {"limit 10, 20 KB after 1.9 s: the rest of the second", 20480, 1900, 10, 1, 0, 1.9,
         20 / 1.9, 10, 2, 0.1},
        {"limit 200, 100 KB after 10 ms", 102400, 10, 200, 1, 0, 0.01, 10000, 200, 0.5, 0.49},
        {"limit 1000, two threads, 100 KB after 20 ms", 102400, 20, 1000, 2, 0, 0.02, 5000, 500,
         0.2, 0.18},
        {"limit 30, two threads: 15 each", 30720, 500, 30, 2, 0, 0.5, 60, 15, 2, 1.5},
        {"limit 30, one of two ended: 30", 30720, 500, 30, 2, 1, 0.5, 60, 30, 1, 0.5},
        {"limit 1, two threads: half each", 2048, 1000, 1, 2, 0, 1, 2, 0.5, 4, 3},
        {"limit 25, two threads: not rounded down", 12800, 0, 25, 2, 0, 0, 12500, 12.5, 1, 1},
        {"limit 100, two threads: 50 each", 153600, 1000, 100, 2, 0, 1, 150, 50, 3, 2},
        {"limit 3, a part of a second", 5120, 100, 3, 1, 0, 0.1, 50, 3, 5.0 / 3, 5.0 / 3 - 0.1},
        {"under a millisecond: speed over one", 1024, 0, 0, 1, 0, 0, 1000, 0, 0, 0},
        {"nothing yet", 0, 0, 10, 1, 0, 0, 0, 10, 0, 0},
        {"no running thread counts as one", 10240, 500, 10, 1, 1, 0.5, 20, 10, 1, 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ProgressStep step =
            ComputeProgress(c.bytes, c.elapsedMs, c.limit, c.started, c.finished);
        EXPECT_DOUBLE_EQ(step.elapsedSec, c.e);
        // Speed and sleep get a tolerance because they come from divisions and differences that
        // are inexact in binary, such as 2 - 1.9. The speed divides by at least 0.001 s, so 1 KB
        // at 0 ms gives 1000 and not infinity.
        EXPECT_NEAR(step.speedKBps, c.speed, 1e-9);
        EXPECT_DOUBLE_EQ(step.perThreadLimit, c.p);
        EXPECT_DOUBLE_EQ(step.allowedSec, c.t);
        EXPECT_NEAR(step.sleepSec, c.sleep, 1e-9);
    }
}

// Transfers one after the other on one thread, with the clock's readings: how the measurement
// starts, continues and counts the time between transfers.
TEST(DownloadSpeed, MeasurementAcrossTransfers) {
    // One step of a scripted clock. Begin and end events leave the last three fields at their
    // defaults, since those are compared after progress events alone.
    struct Event {
        char kind;  // 'b' begin (value: expected bytes), 'p' progress (value: bytes), 'e' end
        double value;
        std::uint32_t now;
        // After a progress event: the measurement's start, bytes and sleep at limit 10.
        std::uint32_t start = 0;
        double measured = 0;
        double sleep = 0;
    };
    struct Case {
        const char* what;
        std::vector<Event> events;
    };
    // Trace of the row with a new size: the second transfer begins at 2200 but is measured from
    // the end at 2000. At 2300 that is 0.3 s for 20 KB, which may take 2 s at limit 10, so 1.7 s
    // of sleep remain. After a longer gap the start is the begin minus 1000 ms: a begin at 9000
    // gives 8000.
    const Case cases[] = {
        {"first transfer without a size: from its begin, not from the clock's zero",
         {{'b', 0, 5000}, {'p', 10240, 5500, 5000, 10240, 0.5}}},
        {"first transfer with a size: from its begin",
         {{'b', 20480, 700}, {'p', 20480, 1000, 700, 20480, 1.7}}},
        {"a new size starts at the previous end: the time between counts",
         {{'b', 10240, 1000},
          {'p', 10240, 1010, 1000, 10240, 0.99},
          {'e', 0, 2000},
          {'b', 20480, 2200},
          {'p', 20480, 2300, 2000, 20480, 1.7}}},
        {"at most a second between transfers counts",
         {{'b', 10240, 1000},
          {'e', 0, 2000},
          {'b', 20480, 9000},
          {'p', 20480, 9100, 8000, 20480, 0.9}}},
        {"the same size continues, with the earlier bytes",
         {{'b', 10240, 1000},
          {'p', 10240, 1010, 1000, 10240, 0.99},
          {'e', 0, 2000},
          {'b', 10240, 2100},
          {'p', 5120, 2200, 1000, 15360, 0.3}}},
        {"transfers without a size continue one another",
         {{'b', 0, 1000},
          {'p', 4096, 1100, 1000, 4096, 0.3},
          {'e', 0, 1400},
          {'b', 0, 1450},
          {'p', 4096, 1500, 1000, 8192, 0.3}}},
        {"the same size after a long pause starts anew",
         {{'b', 10240, 1000},
          {'p', 10240, 2000, 1000, 10240, 0},
          {'e', 0, 2000},
          {'b', 10240, 5000},
          {'p', 2048, 5000, 4000, 2048, 0}}},
        {"a transfer that began and ended without data",
         {{'b', 10240, 1000},
          {'e', 0, 1050},
          {'b', 20480, 1100},
          {'p', 10240, 1100, 1050, 10240, 0.95}}},
        {"the clock wraps around",
         {{'b', 10240, 0xFFFFFF00u},
          {'e', 0, 0xFFFFFFF0u},
          {'b', 20480, 0x10u},
          {'p', 20480, 0x20u, 0xFFFFFFF0u, 20480, 2 - 0.048}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // One object lives through the events of a row, because what is tested is the state
        // carried from one transfer to the next; a new row needs a new object.
        TransferMeasurement m;
        for (const Event& e : c.events) {
            if (e.kind == 'b') {
                m.Begin(e.value, e.now);
                EXPECT_EQ(m.TotalBytes(), e.value);
            } else if (e.kind == 'e') {
                m.End(e.now);
            } else {
                // With limit 10 and one running thread the expected sleep is the measured KB over
                // 10, less the elapsed time. In the row that continues with the same size, 15360
                // bytes allow 1.5 s; 1.2 s have passed since tick 1000, which leaves 0.3.
                const ProgressStep step = m.Progress(e.value, e.now, 10, 1, 0);
                EXPECT_EQ(m.StartTick(), e.start) << e.now;
                EXPECT_EQ(m.MeasuredBytes(), e.measured) << e.now;
                EXPECT_NEAR(step.sleepSec, e.sleep, 1e-9) << e.now;
                // The speed must cover the bytes of the whole measurement, not those of the
                // current transfer alone, and uses the same lower bound of 0.001 s as
                // ComputeProgress.
                EXPECT_NEAR(step.speedKBps, e.measured / 1024 / std::max(step.elapsedSec, 0.001),
                            1e-9);
            }
        }
    }
}

// The difference is taken in unsigned 32-bit arithmetic, so a later reading that is numerically
// smaller still gives the right distance: 0x100 - 0xFFFFFF00 is 0x200, or 512 ms.
TEST(DownloadSpeed, MillisecondClockWrapsAround) {
    EXPECT_EQ(TicksSince(0xFFFFFF00u, 0x100u), 0x200u);
    EXPECT_EQ(TicksSince(1000u, 1500u), 500u);
}

// The sizes given for a limit are half a second of one thread's share, with a floor of 512 bytes.
// Limit 30 with two running threads: 30720 / 2 / 2 = 7680; with one of them ended, 15360. Limit 1
// would give 256 and is raised to 512.
TEST(DownloadSpeed, ReceiveBufferTable) {
    struct Case {
        const char* what;
        bool perPicture;
        int limitAtStart;  // start form only
        int limitNow;
        int started;
        int finished;
        // No value means that the buffer size is to be left as it is, which is different from
        // asking for the full 32768.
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
        // The two forms differ in what they look at. The start form takes the limit twice: the
        // value at the start decides whether the rule applies, and the value read now gives the
        // size, so 10 at the start and 0 now ends at the floor of 512.
        const std::optional<long> size =
            c.perPicture ? PictureReceiveBuffer(c.limitNow, c.started, c.finished)
                         : StartReceiveBuffer(c.limitAtStart, c.limitNow, c.started, c.finished);
        EXPECT_EQ(size, c.size);
    }
}

// Two decimals are kept even for whole numbers. The idle text is a constant of its own without
// decimals, so it can be told from the text of a measured speed of 0.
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
        // In order: threads, bytes so far, total bytes, elapsed seconds, speed in KBps, pictures
        // finished and pictures in all.
        MonitorFigures figures;
        std::vector<const char*> lines;  // UTF-8
    };
    // The remaining time is the missing KB over the speed, in whole seconds. In the large transfer
    // 9216 KB at 230.4 KBps give 40; in the row of about 100 KB the quotient is just under 0.25
    // and shows as 0. A speed of 0 gives 0 instead of a division by zero.
    const Case cases[] = {
        {"half done",
         {2, 10240, 20480, 1, 10, 3, 9},
         {"執行緒：2", "已傳輸：10/20KB", "費時：1秒", "速度：10.00 KBps", "剩餘：1秒",
          "已完成：3/9"}},
        {"no speed yet: remaining 0",
         {1, 0, 5000, 0, 0, 0, 4},
         {"執行緒：1", "已傳輸：0/4.9KB", "費時：0秒", "速度：0.00 KBps", "剩餘：0秒",
          "已完成：0/4"}},
        {"fractional figures",
         {1, 1536, 4096, 0.25, 0.5, 1, 1},
         {"執行緒：1", "已傳輸：1.5/4KB", "費時：0.25秒", "速度：0.50 KBps", "剩餘：5秒",
          "已完成：1/1"}},
        {"a picture of about 100 KB at 200 KBps",
         {1, 51200, 102000, 0.25, 200, 0, 60},
         {"執行緒：1", "已傳輸：50/99.6KB", "費時：0.25秒", "速度：200.00 KBps", "剩餘：0秒",
          "已完成：0/60"}},
        {"a large transfer",
         {2, 1048576, 10485760, 4.5, 230.4, 7, 8},
         {"執行緒：2", "已傳輸：1/10MB", "費時：4.5秒", "速度：230.40 KBps", "剩餘：40秒",
          "已完成：7/8"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::string> lines = MonitorLines(c.figures);
        // Stops here on a wrong count, since the loop below indexes both vectors up to 5.
        ASSERT_EQ(lines.size(), 6u);
        for (std::size_t i = 0; i < 6; ++i)
            EXPECT_EQ(Big5ToUtf8(lines[i]), c.lines[i]) << i;
    }
    // The end text has just two lines, so a display of six lines has to deal with the other four
    // itself.
    const std::vector<std::string> end = MonitorEndLines();
    ASSERT_EQ(end.size(), 2u);
    EXPECT_EQ(Big5ToUtf8(end[0]), "執行緒：");
    EXPECT_EQ(Big5ToUtf8(end[1]), "已傳輸：已完成");
}

// Both figures share one unit, chosen by the total: KB while the total rounds to at most 9999 KB,
// else MB. Below 100 a figure has one decimal, dropped when it is zero; from 100 on it is whole.
TEST(DownloadSpeed, TransferredFigures) {
    struct Case {
        double bytesNow;
        double totalBytes;
        const char* text;
    };
    // The pairs sit on the rounding edges. 102348 bytes are 99.949 KB and show as 99.9, while
    // 102349 are 99.9502 and show as 100. A total of 10239488 bytes is 9999.5 KB, which would
    // round to 10000, so that row changes to MB.
    const Case cases[] = {
        {0, 0, "0/0KB"},
        {51, 52, "0/0.1KB"},
        {1536, 5000, "1.5/4.9KB"},
        {10240, 102000, "10/99.6KB"},
        {102348, 102349, "99.9/100KB"},
        {103000, 1048576, "101/1024KB"},
        {3456789, 10238975, "3376/9999KB"},
        {3456789, 10239488, "3.3/9.8MB"},
        {30719999, 31457280, "29.3/30MB"},
        {104900000, 2e9, "100/1907MB"},
        {20480, 0, "20/0KB"},  // the size was not announced
    };
    for (const Case& c : cases)
        EXPECT_EQ(TransferredFigures(c.bytesNow, c.totalBytes), c.text) << c.totalBytes;
}

// The shown speed of one thread: events with the clock's readings and the speed after each
// progress event.
TEST(DownloadSpeed, ShownSpeedOverTheLastSecond) {
    struct Event {
        char kind;  // 'b' begin, 'p' progress (value: bytes of the transfer so far)
        double value;
        std::uint32_t now;
        double speed = 0;  // KBps after a progress event
    };
    struct Case {
        const char* what;
        std::vector<Event> events;
    };
    // In the second row the block at 1002 sees the blocks at 502 and 1002, 8 KB together; the one
    // at 2 is exactly 1000 ms old and no longer counts. In the pause row 10 KB arrive 5 s after
    // the block before, which gives 2 KBps.
    const Case cases[] = {
        {"the first block a few milliseconds after the begin counts over a second",
         {{'b', 0, 1000}, {'p', 4096, 1002, 4}}},
        {"8 KBps held by the limit, 8 KB pictures: 8 KBps at each picture's start too",
         {{'b', 0, 0},
          {'p', 4096, 2, 4},
          {'p', 8192, 502, 8},
          {'b', 0, 1000},
          {'p', 4096, 1002, 8},
          {'p', 8192, 1502, 8},
          {'b', 0, 2000},
          {'p', 4096, 2002, 8}}},
        {"a pause: the bytes over the whole time since the last block before the window",
         {{'b', 0, 0}, {'p', 10240, 500, 10}, {'p', 20480, 5500, 2}}},
        {"a count that goes back adds nothing",
         {{'b', 0, 0}, {'p', 8192, 100, 8}, {'p', 2048, 200, 8}, {'p', 4096, 300, 10}}},
        {"the clock wraps around",
         {{'b', 0, 0xFFFFFF00u}, {'p', 4096, 0xFFFFFFF0u, 4}, {'p', 8192, 0x100u, 8}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Kept across the begin events of a row: a begin restarts the byte count of the transfer,
        // but the blocks of the last second stay in the window.
        ShownSpeed speed;
        for (const Event& e : c.events) {
            if (e.kind == 'b')
                speed.Begin(e.now);
            else
                EXPECT_NEAR(speed.Progress(e.value, e.now), e.speed, 1e-9) << e.now;
        }
    }

    // A fast transfer, 32 KB every 10 ms for three seconds: 3200 KBps over the last second,
    // and only the last second's samples are kept.
    ShownSpeed fast;
    fast.Begin(0);
    double last = 0;
    // The byte count is cumulative, as Progress expects, so each call adds 32 KB.
    for (std::uint32_t t = 10; t <= 3000; t += 10)
        last = fast.Progress(32768.0 * (t / 10), t);
    // The window holds the blocks from 2010 to 3000, 100 of 32 KB each.
    EXPECT_NEAR(last, 3200, 1e-9);
}

// Decimals appear only where the value has them, and 15 digits come out in full without an
// exponent.
TEST(DownloadSpeed, GeneralNumber) {
    EXPECT_EQ(GeneralNumber(0), "0");
    EXPECT_EQ(GeneralNumber(20480), "20480");
    EXPECT_EQ(GeneralNumber(0.25), "0.25");
    EXPECT_EQ(GeneralNumber(123456789012345.0), "123456789012345");
}

// The first range takes half of the pages rounded down and the second the rest, so 5 pages give 1
// to 2 and 3 to 5. One page gives a single range and no empty second one; zero or less gives no
// range.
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
