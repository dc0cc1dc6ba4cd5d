#pragma once

#include <atomic>
#include <chrono>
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

// One GET whose body may come in several answers. A transfer that breaks off (reset, cut body,
// read time-out) after it brought new body bytes is taken up again at once where it stopped and
// uses up no try: the server was answering. The next request asks for the rest ("Range:
// bytes=N-", with "If-Range" when the first answer named its ETag or Last-Modified); a 206
// answer whose Content-Range starts at that byte (and names the same total) is appended, a 200
// answer is the body again from its start, and any other range is dropped and the body asked for
// whole once more, without a range (as is a 206 that brings more than its range names). The
// client's body limit holds for the whole body: a rest that would take it past the limit fails
// as a BodyLimitError (and nothing of the body is kept). A transient failure that brought nothing
// new uses up one of the retries and asks for a pause before the next try. With no retries the
// first failure is final and nothing is resumed.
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
    bool noRange_ = false;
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
