#include "web/Retry.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <thread>

#include "web/HttpClient.h"
#include "web/RequestSetup.h"

namespace tarvo {

namespace {

// The stops are plain flags that cannot wake a sleeping thread, so a pause is slept in slices of
// at most this length with a look at the flags in between.
constexpr std::chrono::milliseconds kStopPoll{20};

bool AnyStop(const std::vector<const std::atomic<bool>*>& stops) {
    return std::any_of(stops.begin(), stops.end(), [](const std::atomic<bool>* stop) {
        // A null entry in the list counts as a flag that is not set.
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
    // A Retry-After of 0 is a valid answer and means no pause; only a negative value means that
    // none was given.
    if (retryAfterSeconds >= 0)
        return std::min(retryAfterSeconds, kLongestRetryPauseSeconds);
    int seconds = 1;
    // Retry 3 doubles twice and gives 4 s. Retry 7 reaches 64, which the last line cuts to 60. The
    // loop ends once the bound is reached, so a high retry number cannot overflow the int.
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
        // The flags are looked at before the clock, so a pause of zero still returns false when a
        // stop is already set.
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
            // retry is the number of the further try that would come next: with 3 retries the
            // fourth failure finds 4 > 3 and is thrown, after four runs in all.
            if (retry > policy.retries || !IsTransient(e) || AnyStop(policy.stops))
                throw;
            const int seconds = RetryPauseSeconds(retry, e.RetryAfterSeconds());
            if (policy.log)
                policy.log(RetryLine(retry, policy.retries, seconds, e.what()));
            // A stop during the pause rethrows the failure that led to it, so the caller sees the
            // HttpError and not a separate signal for the stop.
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
    // The lambda keeps a reference to the context, so the context must outlive the policy and its
    // copies.
    policy.log = [&context](const std::string& line) { context.Log(line); };
    return policy;
}

// ---- ResumingGet ----------------------------------------------------------------------------

namespace {

struct ContentRange {
    std::int64_t first = -1;
    std::int64_t last = -1;
    std::int64_t total = -1;  // -1: "*"
};

// "bytes 100-199/200" or "bytes 100-199/*".
std::optional<ContentRange> ParseContentRange(const std::string& value) {
    ContentRange r;
    const char* p = value.c_str();
    const char* const end = p + value.size();
    if (value.compare(0, 6, "bytes ") != 0)
        return std::nullopt;
    p += 6;
    // Reads one number at p and moves p behind it. from_chars accepts a minus sign, hence the test
    // for negative values; an overflowing number is refused through ec.
    const auto number = [&](std::int64_t& n) {
        const auto [next, ec] = std::from_chars(p, end, n);
        if (ec != std::errc() || n < 0)
            return false;
        p = next;
        return true;
    };
    // For "bytes 100-199/200" this reads 100, steps over "-", reads 199 and steps over "/", which
    // leaves p at the total. The order matters, as each part starts where the one before it ended.
    if (!number(r.first) || p == end || *p++ != '-' || !number(r.last) || p == end ||
        *p++ != '/')
        return std::nullopt;
    if (p != end && *p == '*' && p + 1 == end)
        r.total = -1;
    else if (!number(r.total) || p != end)
        return std::nullopt;
    // The last position is inclusive and counted from 0, so with a total of 200 it can be 199 at
    // most.
    if (r.last < r.first || (r.total >= 0 && r.last >= r.total))
        return std::nullopt;
    return r;
}

std::int64_t LengthOf(const HttpClient& client) {
    const std::string value = client.ResponseHeader("Content-Length");
    std::int64_t n = -1;
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
    // A missing header, trailing characters or a negative number give -1, the same "unknown" that
    // total_ uses.
    return ec == std::errc() && end == value.data() + value.size() && n >= 0 ? n : -1;
}

// What If-Range may name: a strong ETag, or else the Last-Modified date. `tag` tells which.
std::string ValidatorOf(const HttpClient& client, bool& tag) {
    const std::string etag = client.ResponseHeader("ETag");
    tag = !etag.empty() && etag.compare(0, 2, "W/") != 0;
    return tag ? etag : client.ResponseHeader("Last-Modified");
}

// Whether the last answer names the validator of the first: the same strong ETag (a weak one
// never matches), or the same Last-Modified date.
bool SameValidator(const HttpClient& client, const std::string& validator, bool tag) {
    return !validator.empty() && client.ResponseHeader(tag ? "ETag" : "Last-Modified") == validator;
}

}  // namespace

std::string ResumeLine(std::size_t bytes, const std::string& reason) {
    return "resumed at " + std::to_string(bytes) + " bytes: " + reason;
}

ResumingGet::ResumingGet(const RetryPolicy& policy)
    : log(policy.log), retries_(std::max(0, policy.retries)), stops_(policy.stops) {}
ResumingGet::~ResumingGet() = default;
ResumingGet::ResumingGet(ResumingGet&&) noexcept = default;
ResumingGet& ResumingGet::operator=(ResumingGet&&) noexcept = default;

std::string ResumingGet::PauseLine() const {
    return RetryLine(retry_, retries_, pauseSeconds_, reason_);
}

void ResumingGet::RethrowLast() const {
    // last_ is set only by a Pause step. The throw below keeps the [[noreturn]] promise when there
    // was none.
    if (last_)
        std::rethrow_exception(last_);
    throw HttpError("no failure to report", 0);
}

ResumingGet::Step ResumingGet::Run(HttpClient& client, const std::string& url,
                                   const std::function<void()>& before) {
    std::string part;
    for (;;) {
        const std::size_t have = body_.size();
        // The rest is asked for only under a validator of the first answer.
        const bool ranged = have > 0 && !noRange_ && !validator_.empty();
        const std::int64_t limit = client.MaxBodyBytes();
        part.clear();
        // The failure of this request, when it failed.
        std::exception_ptr failure;
        bool transient = false;
        int retryAfter = -1;
        std::string reason;
        bool asked = false;
        try {
            if (before)
                before();
            if (ranged)
                client.SetNextRange(static_cast<std::int64_t>(have), validator_);
            // The deadline is the whole fetch's: this request has what the earlier ones left.
            client.SetNextDeadlineUsed(spent_);
            asked = true;
            client.Get(url, part);
        } catch (const HttpError& e) {
            failure = std::current_exception();
            transient = IsTransient(e);
            retryAfter = e.RetryAfterSeconds();
            reason = e.what();
        }
        if (asked)
            spent_ += client.LastRequestTime();
        // What `before` threw leaves no answer of this request to look at.
        const int status = asked ? client.StatusCode() : 0;
        bool progress = false;
        bool whole = failure == nullptr;
        if (ranged && status == 206) {
            const auto range = ParseContentRange(client.ResponseHeader("Content-Range"));
            if (!range || range->first != static_cast<std::int64_t>(have) ||
                (total_ >= 0 && range->total >= 0 && range->total != total_) ||
                static_cast<std::int64_t>(part.size()) > range->last - range->first + 1 ||
                !SameValidator(client, validator_, tagValidator_)) {
                // Not the rest of this body (another range, or the range of another body: a
                // server that ignored If-Range): dropped with what was held, and the body asked
                // for whole, once.
                body_.clear();
                total_ = -1;
                validator_.clear();
                noRange_ = true;
                if (failure == nullptr || transient)
                    continue;
            } else if (total_ < 0 && range->total < 0) {
                // The rest of a body of unknown size that names no total either: however cleanly
                // it ends, it cannot tell that the body is whole. Dropped; what was held stays,
                // and the body is asked for whole, once.
                noRange_ = true;
                if (failure == nullptr || transient)
                    continue;
            } else {
                // The client's limit is the whole body's: the rest may not take it past it.
                if (limit > 0 && (range->total > limit ||
                                  static_cast<std::int64_t>(have + part.size()) > limit)) {
                    body_.clear();
                    body_.shrink_to_fit();
                    throw BodyLimitError(
                        "Response body too large: more than the limit of " +
                            std::to_string(limit) + " bytes",
                        status);
                }
                progress = !part.empty();
                body_ += part;
                if (range->total >= 0)
                    total_ = range->total;
                // A range that ends before the body does is not yet the whole body.
                if (whole && static_cast<std::int64_t>(body_.size()) < total_) {
                    // An answer that ended cleanly before the body did: the rest is asked for
                    // at once when it brought bytes, as after a break.
                    whole = false;
                    reason = progress ? "the answer ended before the body"
                                      : "the ranged answer brought nothing: " + url;
                    failure = std::make_exception_ptr(
                        HttpError(reason, status, HttpError::Cause::CutBody));
                    transient = true;
                }
            }
        } else if (status >= 200 && status <= 299) {
            // The body from its start: taken when whole, or when it brought more than was held.
            if (whole || part.size() > have) {
                progress = part.size() > have;
                body_.swap(part);
                total_ = LengthOf(client);
                validator_ = ValidatorOf(client, tagValidator_);
            }
        }
        if (whole)
            return Step::Done;
        if (retries_ == 0 || !transient || AnyStop(stops_))
            std::rethrow_exception(failure);
        // A break that brought enough is taken up at once; one that brought little only a few
        // times, then it counts as a failure without progress.
        if (progress &&
            (body_.size() - have >= kAmpleResumeBytes || ++smallResumes_ <= kFreeSmallResumes)) {
            if (log)
                log(ResumeLine(body_.size(), reason));
            continue;
        }
        if (retry_ >= retries_)
            std::rethrow_exception(failure);
        ++retry_;
        pauseSeconds_ = RetryPauseSeconds(retry_, retryAfter);
        reason_ = reason;
        last_ = failure;
        return Step::Pause;
    }
}

void GetWithRetries(HttpClient& client, const std::string& url, std::string& body,
                    const WebContext& context) {
    GetWithRetries(client, url, body, RetryPolicyOf(context));
}

void GetWithRetries(HttpClient& client, const std::string& url, std::string& body,
                    const RetryPolicy& policy) {
    // The bytes are gathered in the ResumingGet and not in body, because the range offset is the
    // size of what is held; text already in body would shift it.
    ResumingGet get(policy);
    try {
        while (get.Run(client, url) == ResumingGet::Step::Pause) {
            if (policy.log)
                policy.log(get.PauseLine());
            // RethrowLast throws into the handler below, so a stopped pause also hands over the
            // part that arrived.
            if (!PauseUnlessStopped(std::chrono::seconds(get.PauseSeconds()), policy.stops))
                get.RethrowLast();
        }
    } catch (...) {
        body += get.Body();
        throw;
    }
    body += get.Body();
}

}  // namespace tarvo
