#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <vector>

namespace tarvo {

class HttpClient;
class HttpError;
struct WebContext;

// Further tries of a transfer that failed transiently, unless the settings say otherwise.
inline constexpr int kDefaultRetryCount = 3;
// The longest pause before a further try, also when a Retry-After asks for more.
inline constexpr int kLongestRetryPauseSeconds = 60;

// 5xx and 429 (too many requests): the server may answer next time. Any other status is final.
bool IsTransientStatus(int status);
// A refused or reset connection, a cut body, a time-out, a 5xx or a 429. Final: any other status
// (4xx, 3xx), a body over its limit, a refused scheme, a request past its total deadline, a
// transfer stopped on purpose and whatever else the client could not do.
bool IsTransient(const HttpError& error);

// Seconds to wait before further try `retry` (1 for the first): 1, 2, 4, ... doubling, at most
// kLongestRetryPauseSeconds; a Retry-After of the failed answer (retryAfterSeconds >= 0) instead,
// held to the same bound.
int RetryPauseSeconds(int retry, int retryAfterSeconds);

// "retry 2/3 in 2 s: <reason>".
std::string RetryLine(int retry, int retries, int seconds, const std::string& reason);

// Waits `pause`; a set flag of `stops` ends the wait at once. False when a stop ended it (also
// when one was set before).
bool PauseUnlessStopped(std::chrono::milliseconds pause,
                        const std::vector<const std::atomic<bool>*>& stops);

struct RetryPolicy {
    // Further tries after the first; 0: the first failure is final.
    int retries = 0;
    // Flags that stop the work: a set flag ends a pause and leaves no further try.
    std::vector<const std::atomic<bool>*> stops;
    // Gets one line before each further try (RetryLine).
    std::function<void(const std::string& line)> log;
};

// Runs `attempt`; when it throws a transient HttpError and tries remain and no stop is set, logs
// the try, pauses and runs it again. The last failure (or any other exception) goes on to the
// caller. `attempt` starts each time from a clean slate (it empties what an earlier try left).
void RunWithRetries(const RetryPolicy& policy, const std::function<void()>& attempt);

// A break taken up that brought at least this many new bytes is always free; one that brought
// fewer is free only kFreeSmallResumes times for one body.
inline constexpr std::size_t kAmpleResumeBytes = 64 * 1024;
inline constexpr int kFreeSmallResumes = 8;

// One GET whose body may come in several answers. A transfer that breaks off (reset, cut body,
// read time-out) after it brought new body bytes is taken up again at once and uses up no try:
// the server was answering. Parts are combined only under one strong validator: when the first
// answer named a strong ETag (not W/) or else a Last-Modified, the next request asks for the rest
// ("Range: bytes=N-" with that validator as "If-Range"), and a 206 answer is appended only when it
// names the same validator (the same strong ETag, or the same Last-Modified) and its
// Content-Range starts at that byte (and names the same total). A first answer that named no
// validator gets no range: the body is asked for whole again, and that answer counts as progress
// only when it brings more than was held. A 200 answer is the body again from its start. A 206 of
// another validator (or of none), of another range, or that brings more than its range names, is
// dropped with what was held, and the body asked for whole once more, without a range. A body of
// unknown size (no Content-Length) is whole only when a transfer ends cleanly with the body from
// its start, or when a 206 names its total: a 206 whose total is "*" while the total is unknown
// is dropped (what was held stays) and the body asked for whole again. The client's body limit
// holds for the whole body: a rest that would take it past the limit fails as a BodyLimitError
// (and nothing of the body is kept).
// A break that brought fewer than kAmpleResumeBytes new bytes is free only kFreeSmallResumes
// times per body; after that, as a transient failure that brought nothing new, it uses up one of
// the retries and asks for a pause before the next try. With no retries the first failure is
// final and nothing is resumed.
// The client's request deadline (HttpClient::SetDeadlineMs) bounds the whole fetch: the time of
// its requests adds up (pauses between tries, time between Run calls and the time the progress
// handler holds a transfer aside), and the request that passes it fails with the client's
// deadline error, which is final.
class ResumingGet {
  public:
    // The policy's retries and stops; its log gets the resume lines (the caller logs PauseLine).
    explicit ResumingGet(const RetryPolicy& policy);
    ~ResumingGet();
    ResumingGet(const ResumingGet&) = delete;
    ResumingGet& operator=(const ResumingGet&) = delete;
    ResumingGet(ResumingGet&&) noexcept;
    ResumingGet& operator=(ResumingGet&&) noexcept;

    enum class Step {
        Done,   // Body() is the whole answer
        Pause,  // a failure without progress; call Run again after PauseSeconds()
    };
    // Requests until the body is whole or a try must wait. Throws the final failure (a final
    // one, the last try's, or any failure while a stop is set); Body() keeps what arrived.
    // `before` runs before every request (a cookie to ask for); what it throws counts as that
    // request's failure.
    Step Run(HttpClient& client, const std::string& url,
             const std::function<void()>& before = {});
    // Throws the failure that asked for the pause (after a Pause step only).
    [[noreturn]] void RethrowLast() const;

    std::string& Body() { return body_; }
    // The pause the last Pause step asked for.
    int PauseSeconds() const { return pauseSeconds_; }
    // The RetryLine of the last Pause step.
    std::string PauseLine() const;

    // Gets one line for each transfer taken up again ("resumed at 51200 bytes: <reason>").
    std::function<void(const std::string& line)> log;

  private:
    int retries_;
    std::vector<const std::atomic<bool>*> stops_;
    std::string body_;
    // The whole body's size as its first answer gave it (-1: unknown) and that answer's
    // validator for If-Range.
    std::int64_t total_ = -1;
    std::string validator_;
    // validator_ is an ETag (otherwise a Last-Modified date).
    bool tagValidator_ = false;
    bool noRange_ = false;
    // Breaks taken up that brought little (below kAmpleResumeBytes).
    int smallResumes_ = 0;
    // The time the requests of this fetch counted against the client's deadline.
    std::chrono::steady_clock::duration spent_{};
    int retry_ = 0;
    int pauseSeconds_ = 0;
    std::string reason_;
    std::exception_ptr last_;
};

// "resumed at 51200 bytes: <reason>".
std::string ResumeLine(std::size_t bytes, const std::string& reason);

// The policy of a read: the context's retry count, its cancel as the stop, its log.
RetryPolicy RetryPolicyOf(const WebContext& context);

// GET with the context's retries (a ResumingGet, its pauses waited out here): `body` gets the
// whole answer appended to what it held before. Throws the last failure (with what arrived of
// the body appended).
void GetWithRetries(HttpClient& client, const std::string& url, std::string& body,
                    const WebContext& context);
// The same with a policy of the caller's.
void GetWithRetries(HttpClient& client, const std::string& url, std::string& body,
                    const RetryPolicy& policy);

}  // namespace tarvo
