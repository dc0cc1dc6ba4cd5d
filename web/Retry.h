#pragma once

#include <atomic>
#include <chrono>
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

// The policy of a read: the context's retry count, its cancel as the stop, its log.
RetryPolicy RetryPolicyOf(const WebContext& context);

// GET with the context's retries: `body` gets the answer of the try that succeeded, appended to
// what it held before (a failed try's bytes are dropped before the next). Throws the last
// failure.
void GetWithRetries(HttpClient& client, const std::string& url, std::string& body,
                    const WebContext& context);

}  // namespace tarvo
