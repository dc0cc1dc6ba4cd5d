#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarvo {

inline constexpr long kFullReceiveBuffer = 32768;
inline constexpr long kSmallestReceiveBuffer = 512;

// One transfer progress event worked out: the figures a thread keeps and the sleep that holds
// the transfer to the speed limit.
struct ProgressStep {
    int elapsedSec = 1;      // E: whole seconds since the measurement start, at least 1
    double speedKBps = 0;    // B / E / 1024
    int perThreadLimit = 0;  // P: L / running threads, at least 1 (0 when L is 0)
    double allowedSec = 0;   // T: (B / 1024) / P (0 when L is 0)
    long sleepMs = 0;        // (T - E) * 1000 rounded towards zero when T > E, else 0
};

// bytes: B, the bytes of the current transfer so far; elapsedMs: milliseconds since StartTick;
// limit: L in KBps (0: none); threadsStarted - threadsFinished: the job's running threads
// (taken as 1 when below 1).
ProgressStep ComputeProgress(double bytes, std::uint32_t elapsedMs, int limit, int threadsStarted,
                             int threadsFinished);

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

// The six monitor lines of a thread's figures (Big5).
struct MonitorFigures {
    int threadNo = 0;
    double bytesNow = 0;
    double totalBytes = 0;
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
