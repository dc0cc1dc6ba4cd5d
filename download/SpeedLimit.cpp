/*
 * Turns the byte counts and clock times of transfer events into the sleep that keeps a thread
 * within the speed limit, and into receive-buffer sizes and display texts. Two measurements run on
 * the same events: TransferMeasurement averages since its start and feeds ComputeProgress, while
 * ShownSpeed looks at a sliding window for display only. Both expect Begin before a transfer's
 * Progress calls, with byte counts that are totals of the current transfer; TransferMeasurement
 * also needs End to link transfers. Neither takes a lock. Clock differences are unsigned, so a
 * wrap of the 32-bit clock does no harm.
 */
#include "download/SpeedLimit.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "base/TextDecoding.h"

namespace tarvo {

ProgressStep ComputeProgress(double bytes, double elapsedMs, int limit, int threadsStarted,
                             int threadsFinished) {
    ProgressStep step;
    step.elapsedSec = elapsedMs / 1000;
    // The clock counts whole milliseconds: none since the start means less than one, and the
    // speed is taken over one. That is a lower bound of the true speed, and finite.
    const double speedSec = step.elapsedSec > 0 ? step.elapsedSec : 0.001;
    step.speedKBps = bytes / speedSec / 1024;
    if (limit > 0) {
        // At least one, so that the division below never meets zero or a negative count.
        int running = threadsStarted - threadsFinished;
        if (running < 1)
            running = 1;
        step.perThreadLimit = static_cast<double>(limit) / running;
        // With 102400 bytes in 2000 ms, a limit of 50 and two running threads, each may use 25
        // KBps: 100 KB may take 4 s, 2 s have passed, so the sleep is 2 s.
        step.allowedSec = (bytes / 1024) / step.perThreadLimit;
        if (step.allowedSec > step.elapsedSec)
            step.sleepSec = step.allowedSec - step.elapsedSec;
    }
    return step;
}

void TransferMeasurement::Begin(double expected, std::uint32_t now) {
    const std::uint32_t gap = ended_ ? TicksSince(endTick_, now) : 0;
    // Transfers of unknown size all have 0 here and so continue one another. A gap above
    // kCountedGapMs starts a new measurement even when the sizes match.
    if (begun_ && ended_ && expected == totalBytes_ && gap <= kCountedGapMs) {
        earlierBytes_ += bytesNow_;
    } else {
        // After an end at 5000, a begin at 5300 starts the measurement at 5000, and a begin at
        // 8000 starts it at 7000.
        startTick_ = begun_ && ended_ ? now - std::min(gap, kCountedGapMs) : now;
        earlierBytes_ = 0;
    }
    totalBytes_ = expected;
    bytesNow_ = 0;
    begun_ = true;
    ended_ = false;
}

ProgressStep TransferMeasurement::Progress(double bytes, std::uint32_t now, int limit,
                                           int threadsStarted, int threadsFinished) {
    // Progress without a begin event starts a measurement of unknown size at this moment.
    if (!begun_)
        Begin(0, now);
    bytesNow_ = bytes;
    return ComputeProgress(MeasuredBytes(), TicksSince(startTick_, now), limit, threadsStarted,
                           threadsFinished);
}

// bytesNow_ stays, because the next Begin may add it to earlierBytes_.
void TransferMeasurement::End(std::uint32_t now) {
    endTick_ = now;
    ended_ = true;
}

// Only the per-transfer count is reset; samples and total live on, so the window reaches across
// pictures.
void ShownSpeed::Begin(std::uint32_t now) {
    transferBytes_ = 0;
    if (samples_.empty())
        samples_.push_back({now, received_});
}

double ShownSpeed::Progress(double bytesSoFar, std::uint32_t now) {
    if (samples_.empty())
        samples_.push_back({now, received_});
    // A count that goes back (the transfer started over) adds nothing.
    if (bytesSoFar > transferBytes_)
        received_ += bytesSoFar - transferBytes_;
    // Also set when the count went back, so that later growth is counted from the lower value.
    transferBytes_ = bytesSoFar;
    // One sample a millisecond is enough: a fast transfer reports many blocks in one.
    if (samples_.size() > 1 && samples_.back().tick == now)
        samples_.back().received = received_;
    else
        samples_.push_back({now, received_});
    // The front sample goes only when the one after it is old enough to open the window. With
    // samples at 0, 400, 1100 and 1500 and now 1500, the one at 0 goes and 400 stays, a span of
    // 1100 ms.
    while (samples_.size() > 2 && TicksSince(samples_[1].tick, now) >= kShownSpeedWindowMs)
        samples_.pop_front();
    const Sample& from = samples_.front();
    // Dividing by at least the whole window keeps early figures calm: 10 KB in the first 20 ms
    // show as 10 KBps, not 500.
    const std::uint32_t span = std::max(TicksSince(from.tick, now), kShownSpeedWindowMs);
    return (received_ - from.received) / 1024 / (static_cast<double>(span) / 1000);
}

std::uint32_t TickCountMs() {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    // The cast keeps the low 32 bits, which is the modulo that TicksSince relies on.
    return static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

namespace {

std::optional<long> LimitedBuffer(int limitNow, int threadsStarted, int threadsFinished) {
    int running = threadsStarted - threadsFinished;
    if (running < 1)
        running = 1;
    // The division is whole: a limit of 30 for two threads gives 15 * 512 = 7680, and a limit of 1
    // gives 0, which the last line raises to the smallest size.
    const long size = static_cast<long>(limitNow / running) * 512;
    if (size > kFullReceiveBuffer)
        return std::nullopt;
    return size <= kSmallestReceiveBuffer ? kSmallestReceiveBuffer : size;
}

}  // namespace

std::optional<long> StartReceiveBuffer(int limitAtStart, int limitNow, int threadsStarted,
                                       int threadsFinished) {
    // The limit at the start decides whether the rule applies, the present one sets the size. The
    // latter may have risen far above 30, hence the nullopt in LimitedBuffer.
    if (limitAtStart != 0 && limitAtStart <= 30 && threadsStarted > 1)
        return LimitedBuffer(limitNow, threadsStarted, threadsFinished);
    return std::nullopt;
}

std::optional<long> PictureReceiveBuffer(int limitNow, int threadsStarted, int threadsFinished) {
    std::optional<long> size;
    if (limitNow != 0 && limitNow <= 30 && threadsStarted > 1)
        size = LimitedBuffer(limitNow, threadsStarted, threadsFinished);
    // Without a limit the full size is set explicitly, which undoes a smaller buffer from an
    // earlier picture.
    if (limitNow == 0)
        size = kFullReceiveBuffer;
    return size;
}

std::string SpeedText(double speedKBps) {
    char text[64];
    std::snprintf(text, sizeof text, "%.2f KBps", speedKBps);
    return text;
}

std::string GeneralNumber(double value) {
    char text[64];
    // Fifteen digits hide binary rounding: 0.1 + 0.2 shows as 0.3.
    std::snprintf(text, sizeof text, "%.15g", value);
    return text;
}

std::string ShortFigure(double value) {
    char text[64];
    // The switch is at 99.95 because one decimal would round values from about there up to
    // "100.0".
    std::snprintf(text, sizeof text, value < 99.95 ? "%.1f" : "%.0f", value);
    std::string figure = text;
    if (figure.size() > 2 && figure.compare(figure.size() - 2, 2, ".0") == 0)
        figure.resize(figure.size() - 2);
    return figure;
}

std::string TransferredFigures(double bytesNow, double totalBytes) {
    constexpr double kKilobyte = 1024;
    constexpr double kMegabyte = 1024 * 1024;
    // Four whole digits of KB are as wide as the monitor allows.
    const bool large = std::max(bytesNow, totalBytes) >= 9999.5 * kKilobyte;
    // Both figures share the unit chosen by the larger one. From 9999.5 KB on, rounding would give
    // the five digits "10000".
    const double unit = large ? kMegabyte : kKilobyte;
    return ShortFigure(bytesNow / unit) + "/" + ShortFigure(totalBytes / unit) +
           (large ? "MB" : "KB");
}

std::vector<std::string> MonitorLines(const MonitorFigures& f) {
    char speed[64];
    std::snprintf(speed, sizeof speed, "%.2f KBps", f.speedKBps);
    // Without any speed yet the remaining time is unknown; it shows as 0.
    const double remaining = (f.totalBytes - f.bytesNow) / 1024 / f.speedKBps;
    char rest[64];
    // A speed of 0 gives infinity, or NaN when no bytes remain either; isfinite catches both.
    std::snprintf(rest, sizeof rest, "%.0f", std::isfinite(remaining) ? remaining : 0.0);
    return {
        Big5("執行緒：") + std::to_string(f.threadNo),
        Big5("已傳輸：") + TransferredFigures(f.bytesNow, f.totalBytes),
        Big5("費時：") + GeneralNumber(f.elapsedSec) + Big5("秒"),
        Big5("速度：") + speed,
        Big5("剩餘：") + rest + Big5("秒"),
        Big5("已完成：") + std::to_string(f.picturesDone) + "/" + std::to_string(f.picturesTotal),
    };
}

std::vector<std::string> MonitorEndLines() {
    return {Big5("執行緒："), Big5("已傳輸：已完成")};
}

}  // namespace tarvo
