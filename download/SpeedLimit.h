#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace tarvo {

inline constexpr long kFullReceiveBuffer = 32768;
inline constexpr long kSmallestReceiveBuffer = 512;

// One transfer progress event worked out: the figures a thread keeps and the sleep that holds
// the transfer to the speed limit.
struct ProgressStep {
    double elapsedSec = 0;      // E: seconds since the measurement start (milliseconds / 1000)
    double speedKBps = 0;       // B / E / 1024 (E taken as one millisecond while it is 0)
    double perThreadLimit = 0;  // P: L / running threads (0 when L is 0)
    double allowedSec = 0;      // T: (B / 1024) / P, the seconds B may take (0 when L is 0)
    double sleepSec = 0;        // T - E when T > E, else 0
};

// bytes: B, the bytes of the measurement so far; elapsedMs: milliseconds since its start;
// limit: L in KBps (0: none); threadsStarted - threadsFinished: the job's running threads
// (taken as 1 when below 1).
ProgressStep ComputeProgress(double bytes, double elapsedMs, int limit, int threadsStarted,
                             int threadsFinished);

// At most this much of the time between two transfers of a thread counts for the next one.
inline constexpr std::uint32_t kCountedGapMs = 1000;

// The measurement a download thread holds its transfers to the limit by, fed with the times of
// the transfer events (a millisecond clock, modulo 2^32).
//
// A transfer whose expected size differs from the previous one's starts a new measurement; one
// of the same size continues the previous measurement, with its time and its bytes. A new
// measurement starts where the thread's previous transfer ended, so that the time between two
// transfers (the next request's round trip, the walk's own work between pictures) counts
// against the limit as well, but at most kCountedGapMs of it: after a longer pause (a failed
// request, a slow server) the next transfer may run ahead of the limit by at most that much. The
// first transfer of a thread is measured from its begin event, whatever its size.
class TransferMeasurement {
  public:
    // Transfer begin: expected, the expected byte count (0 when unknown).
    void Begin(double expected, std::uint32_t now);
    // Transfer progress: bytes of the current transfer so far.
    ProgressStep Progress(double bytes, std::uint32_t now, int limit, int threadsStarted,
                          int threadsFinished);
    // Transfer end.
    void End(std::uint32_t now);

    // Expected size of the current transfer.
    double TotalBytes() const { return totalBytes_; }
    // Start of the current measurement.
    std::uint32_t StartTick() const { return startTick_; }
    // Bytes of the current measurement: earlier transfers it continues and the current one.
    double MeasuredBytes() const { return earlierBytes_ + bytesNow_; }

  private:
    bool begun_ = false;  // a measurement has been started
    bool ended_ = false;  // a transfer has ended, at endTick_
    double totalBytes_ = 0;
    std::uint32_t startTick_ = 0;
    double earlierBytes_ = 0;
    double bytesNow_ = 0;
    std::uint32_t endTick_ = 0;
};

// What a thread's speed shows over: about the last second.
inline constexpr std::uint32_t kShownSpeedWindowMs = 1000;

// The speed a download thread shows (its row, the monitor): the bytes it received over about the
// last kShownSpeedWindowMs, across its transfers, divided by that time (never by less than the
// window). The first block of a picture, which arrives a few milliseconds after its request,
// counts with the bytes and the time before it instead of making a speed of its own; the waits
// of the speed limit count as time.
class ShownSpeed {
  public:
    // Transfer begin: the next transfer's byte counts start at 0.
    void Begin(std::uint32_t now);
    // Transfer progress: bytes of the current transfer so far; returns the speed in KBps.
    double Progress(double bytesSoFar, std::uint32_t now);

  private:
    struct Sample {
        std::uint32_t tick;
        double received;  // every byte the thread received up to tick
    };
    // The samples of the window and the last one before it (the window's start).
    std::deque<Sample> samples_;
    double received_ = 0;
    double transferBytes_ = 0;  // of the current transfer, counted into received_
};

// Milliseconds from startTick to nowTick on a 32-bit millisecond clock (modulo 2^32).
inline std::uint32_t TicksSince(std::uint32_t startTick, std::uint32_t nowTick) {
    return nowTick - startTick;
}
// The thread's millisecond clock (steady_clock, modulo 2^32).
std::uint32_t TickCountMs();

// Receive-buffer rule, start form: the new size, or nullopt to keep the buffer as it is.
std::optional<long> StartReceiveBuffer(int limitAtStart, int limitNow, int threadsStarted,
                                       int threadsFinished);
// Receive-buffer rule, per-picture form (limitNow read before each picture).
std::optional<long> PictureReceiveBuffer(int limitNow, int threadsStarted, int threadsFinished);

// "12.34 KBps".
std::string SpeedText(double speedKBps);
inline constexpr const char* kIdleSpeedText = "0 KBps";

// A figure as the monitor shows it: one decimal below 100, whole from there, without a ".0"
// ("0", "4.9", "99.6", "1024").
std::string ShortFigure(double value);

// What the monitor's "已傳輸" line shows of a transfer: "50/99.6KB"; from 10000 KB on the
// figures are MB ("29.3/30MB"), so that the line keeps to the monitor's width.
std::string TransferredFigures(double bytesNow, double totalBytes);

// The six monitor lines of a thread's figures (Big5), each short enough for the monitor's width.
struct MonitorFigures {
    int threadNo = 0;
    double bytesNow = 0;    // bytes of the current transfer so far
    double totalBytes = 0;  // its expected size in bytes
    double elapsedSec = 0;
    double speedKBps = 0;
    int picturesDone = 0;
    int picturesTotal = 0;
};
std::vector<std::string> MonitorLines(const MonitorFigures& figures);
// The two lines the last thread of a job leaves in the monitor (Big5).
std::vector<std::string> MonitorEndLines();

// A figure in the shortest general form of up to 15 significant digits ("20480", "0.5").
std::string GeneralNumber(double value);

}  // namespace tarvo
