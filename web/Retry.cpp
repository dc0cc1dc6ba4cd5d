#include "web/Retry.h"

#include <algorithm>
#include <thread>

#include "web/HttpClient.h"
#include "web/RequestSetup.h"

namespace tarvo {

namespace {

constexpr std::chrono::milliseconds kStopPoll{20};

bool AnyStop(const std::vector<const std::atomic<bool>*>& stops) {
    return std::any_of(stops.begin(), stops.end(), [](const std::atomic<bool>* stop) {
        return stop != nullptr && stop->load();
    });
}

}  // namespace

bool IsTransientStatus(int status) {
    return status == 429 || (status >= 500 && status <= 599);
}

bool IsTransient(const HttpError& error) {
    switch (error.How()) {
        case HttpError::Cause::Status:
            return IsTransientStatus(error.Status());
        case HttpError::Cause::Refused:
        case HttpError::Cause::Reset:
        case HttpError::Cause::CutBody:
        case HttpError::Cause::TimedOut:
            return true;
        case HttpError::Cause::Deadline:
        case HttpError::Cause::Stopped:
        case HttpError::Cause::Other:
            return false;
    }
    return false;
}

int RetryPauseSeconds(int retry, int retryAfterSeconds) {
    if (retryAfterSeconds >= 0)
        return std::min(retryAfterSeconds, kLongestRetryPauseSeconds);
    int seconds = 1;
    for (int i = 1; i < retry && seconds < kLongestRetryPauseSeconds; ++i)
        seconds *= 2;
    return std::min(seconds, kLongestRetryPauseSeconds);
}

std::string RetryLine(int retry, int retries, int seconds, const std::string& reason) {
    return "retry " + std::to_string(retry) + "/" + std::to_string(retries) + " in " +
           std::to_string(seconds) + " s: " + reason;
}

bool PauseUnlessStopped(std::chrono::milliseconds pause,
                        const std::vector<const std::atomic<bool>*>& stops) {
    const auto until = std::chrono::steady_clock::now() + pause;
    for (;;) {
        if (AnyStop(stops))
            return false;
        const auto now = std::chrono::steady_clock::now();
        if (now >= until)
            return true;
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(until - now, kStopPoll));
    }
}

void RunWithRetries(const RetryPolicy& policy, const std::function<void()>& attempt) {
    for (int retry = 1;; ++retry) {
        try {
            attempt();
            return;
        } catch (const HttpError& e) {
            if (retry > policy.retries || !IsTransient(e) || AnyStop(policy.stops))
                throw;
            const int seconds = RetryPauseSeconds(retry, e.RetryAfterSeconds());
            if (policy.log)
                policy.log(RetryLine(retry, policy.retries, seconds, e.what()));
            if (!PauseUnlessStopped(std::chrono::seconds(seconds), policy.stops))
                throw;
        }
    }
}

RetryPolicy RetryPolicyOf(const WebContext& context) {
    RetryPolicy policy;
    policy.retries = std::max(0, context.retryCount);
    if (context.cancel != nullptr)
        policy.stops.push_back(context.cancel);
    policy.log = [&context](const std::string& line) { context.Log(line); };
    return policy;
}

void GetWithRetries(HttpClient& client, const std::string& url, std::string& body,
                    const WebContext& context) {
    const std::size_t start = body.size();
    RunWithRetries(RetryPolicyOf(context), [&] {
        body.resize(start);
        client.Get(url, body);
    });
}

}  // namespace tarvo
