// Further tries of transfers that failed transiently: which failures are tried again, the pause
// before each try and its end by a stop, the readers' and the download walk's tries, and the
// download walk skipping pictures that were saved before.

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

#include <sys/stat.h>

#include "base/FileIO.h"
#include "base/TextDecoding.h"
#include "download/DownThread.h"
#include "download/DownloadJob.h"
#include "download/PictureRecord.h"
#include "plugin/Plugin.h"
#include "support/EngineRecorder.h"
#include "support/FaultServer.h"
#include "support/LocalSection.h"
#include "support/PictureSamples.h"
#include "support/RecordingReporter.h"
#include "support/TempDir.h"
#include "support/WebpAvifSamples.h"
#include "tools/demo-site/DemoSite.h"
#include "web/AlbumInfoReader.h"
#include "web/AlbumListReader.h"
#include "web/HttpClient.h"
#include "web/Retry.h"

using namespace tarvo;
using tarvo::test::FaultServer;
using Mode = FaultServer::Mode;
using tarvo::test::WriteFileBytes;
namespace fs = std::filesystem;

namespace {

constexpr auto kGuard = std::chrono::seconds(30);

FaultServer::Answer Answer(Mode mode, std::string body = "", int status = 200,
                           std::string headers = "") {
    FaultServer::Answer a;
    a.mode = mode;
    a.body = std::move(body);
    a.status = status;
    a.headers = std::move(headers);
    return a;
}

FaultServer::Answer Busy(int status, const std::string& retryAfter = "") {
    return Answer(Mode::Normal, "busy", status,
                  retryAfter.empty() ? "" : "Retry-After: " + retryAfter + "\r\n");
}

int RetryLines(const std::vector<std::string>& logs) {
    return static_cast<int>(std::count_if(logs.begin(), logs.end(), [](const std::string& line) {
        return line.rfind("retry ", 0) == 0;
    }));
}

int ResumeLines(const std::vector<std::string>& logs) {
    return static_cast<int>(std::count_if(logs.begin(), logs.end(), [](const std::string& line) {
        return line.rfind("resumed at ", 0) == 0;
    }));
}

// ---- the classifier -------------------------------------------------------------------------

struct FailureCase {
    const char* name;
    bool transient;
};

void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

class RetryClassifierTest : public ::testing::TestWithParam<FailureCase> {};

}  // namespace

// Each failure is made for real against the fault server and the client's own error is judged.
TEST_P(RetryClassifierTest, TransientFailuresAreTriedAgainFinalOnesAreNot) {
    const FailureCase& c = GetParam();
    const std::string name = c.name;
    FaultServer server;
    const std::string part = "<html>part of the page\r\n";
    HttpClient client;
    client.SetConnectTimeoutMs(2000);
    client.SetReadTimeoutMs(name == "Deadline" ? 0 : 300);
    std::string url = server.Url("/page");
    if (name == "Refused") {
        url = FaultServer::RefusedUrl("/page");
    } else if (name == "Reset") {
        server.Set("/page", Answer(Mode::Reset, part));
    } else if (name == "NoAnswer") {
        server.Set("/page", Answer(Mode::NoAnswer));
    } else if (name == "CutBody") {
        server.Set("/page", Answer(Mode::ShortBody, part));
    } else if (name == "CutChunk") {
        server.Set("/page", Answer(Mode::TruncatedChunk, part));
    } else if (name == "ReadTimeOut") {
        server.Set("/page", Answer(Mode::Stall, part));
    } else if (name.rfind("Status", 0) == 0) {
        server.Set("/page", Busy(std::stoi(name.substr(6))));
    } else if (name == "Redirect") {
        FaultServer::Answer a = Answer(Mode::Redirect);
        a.location = "/page";
        server.Set("/page", a);
    } else if (name == "BodyLimit") {
        server.Set("/page", Answer(Mode::HugeLength, part));
        client.SetMaxBodyBytes(1 << 20);
    } else if (name == "OtherScheme") {
        url = "gopher://127.0.0.1:" + std::to_string(server.Port()) + "/page";
    } else if (name == "Deadline") {
        FaultServer::Answer a = Answer(Mode::Drip, part);
        a.dripMs = 20;
        server.Set("/page", a);
        client.SetDeadlineMs(300);
    } else if (name == "Stopped") {
        server.Set("/page", Answer(Mode::Stall, part));
        TransferEvents events;
        events.progress = [&client](std::int64_t) { client.Disconnect(); };
        client.SetEvents(events);
    } else {
        FAIL() << "unknown case";
    }

    std::optional<bool> transient;
    auto done = std::async(std::launch::async, [&] {
        std::string body;
        try {
            client.Get(url, body);
        } catch (const HttpError& e) {
            transient = IsTransient(e);
        }
    });
    if (done.wait_for(kGuard) != std::future_status::ready) {
        server.Release();
        done.wait();
        FAIL() << "the request hung";
    }
    server.Release();
    ASSERT_TRUE(transient.has_value()) << "the request did not fail";
    EXPECT_EQ(*transient, c.transient);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, RetryClassifierTest,
    ::testing::Values(FailureCase{"Refused", true}, FailureCase{"Reset", true},
                      FailureCase{"NoAnswer", true}, FailureCase{"CutBody", true},
                      FailureCase{"CutChunk", true}, FailureCase{"ReadTimeOut", true},
                      FailureCase{"Status500", true}, FailureCase{"Status502", true},
                      FailureCase{"Status503", true}, FailureCase{"Status429", true},
                      FailureCase{"Status400", false}, FailureCase{"Status403", false},
                      FailureCase{"Status404", false}, FailureCase{"Redirect", false},
                      FailureCase{"BodyLimit", false}, FailureCase{"OtherScheme", false},
                      FailureCase{"Deadline", false}, FailureCase{"Stopped", false}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

TEST(RetryPause, DoublesFromOneSecondAndTakesRetryAfterUpToAMinute) {
    struct Case {
        int retry;
        int retryAfter;
        int seconds;
    };
    const Case cases[] = {
        {1, -1, 1}, {2, -1, 2}, {3, -1, 4},  {4, -1, 8},  {7, -1, 60},   {40, -1, 60},
        {1, 0, 0},  {3, 5, 5},  {1, 60, 60}, {1, 61, 60}, {2, 3600, 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.retry) + " after " + std::to_string(c.retryAfter));
        EXPECT_EQ(RetryPauseSeconds(c.retry, c.retryAfter), c.seconds);
    }
    EXPECT_EQ(RetryLine(2, 3, 2, "HTTP/1.1 503 Status"), "retry 2/3 in 2 s: HTTP/1.1 503 Status");
}

TEST(RetryPause, RetryAfterIsReadAsSecondsOrADate) {
    FaultServer server;
    struct Case {
        const char* header;
        int seconds;
    };
    const Case cases[] = {
        {"", -1},
        {"Retry-After: 7\r\n", 7},
        {"retry-after:   12\r\n", 12},
        {"Retry-After: Wed, 21 Oct 2015 07:28:00 GMT\r\n", 0},  // a date gone by
        {"Retry-After: soon\r\n", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        server.Set("/busy", Answer(Mode::Normal, "busy", 503, c.header));
        HttpClient client;
        std::string body;
        try {
            client.Get(server.Url("/busy"), body);
            ADD_FAILURE() << "a 503 was taken as whole";
        } catch (const HttpError& e) {
            EXPECT_EQ(e.Status(), 503);
            EXPECT_EQ(e.RetryAfterSeconds(), c.seconds);
        }
    }
}

TEST(RetryLoop, AStopEndsThePauseAndLeavesNoFurtherTry) {
    FaultServer server;
    server.Set("/busy", Busy(503, "60"));
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::condition_variable logged;
    std::vector<std::string> lines;
    RetryPolicy policy;
    policy.retries = 3;
    policy.stops = {nullptr, &stop};
    policy.log = [&](const std::string& line) {
        std::lock_guard lock(mutex);
        lines.push_back(line);
        logged.notify_all();
    };
    auto done = std::async(std::launch::async, [&] {
        HttpClient client;
        std::string body;
        RunWithRetries(policy, [&] { client.Get(server.Url("/busy"), body); });
    });
    {
        // The loop is in its 60 s pause once it has said so.
        std::unique_lock lock(mutex);
        ASSERT_TRUE(logged.wait_for(lock, kGuard, [&] { return !lines.empty(); }));
    }
    stop = true;
    ASSERT_EQ(done.wait_for(kGuard), std::future_status::ready) << "the stop did not end the pause";
    EXPECT_THROW(done.get(), HttpError);
    EXPECT_EQ(server.Requests("/busy"), 1);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "retry 1/3 in 60 s: HTTP/1.1 503 Status");
}

// ---- a cut transfer taken up again ------------------------------------------------------------

namespace {

const std::string kBody = [] {
    std::string body;
    for (int i = 0; body.size() < 1000; ++i)
        body += std::to_string(i) + ",";
    return body.substr(0, 1000);
}();

// Another body of the same size at the same address (the picture changed).
const std::string kOther = [] {
    std::string other = kBody;
    std::replace(other.begin(), other.end(), ',', ';');
    return other;
}();

// The strong validator every answer of kBody names unless a case says otherwise.
const std::string kTag = "ETag: \"k1\"\r\n";

// An answer that brings kBody[from, to) and is then reset: from 0 a 200 announcing the whole
// body, further on a 206 for the rest.
FaultServer::Answer Cut(std::size_t from, std::size_t to, const std::string& body = kBody,
                        const std::string& validator = kTag) {
    FaultServer::Answer a = Answer(Mode::Reset, body.substr(from, to - from));
    a.announced = static_cast<std::int64_t>(body.size() - from);
    a.headers = validator;
    if (from > 0) {
        a.status = 206;
        a.headers += "Content-Range: bytes " + std::to_string(from) + "-" +
                     std::to_string(body.size() - 1) + "/" + std::to_string(body.size()) + "\r\n";
    }
    return a;
}

// kBody from a server that answers ranges and ignores If-Range.
FaultServer::Answer Ranged(const std::string& validator = kTag) {
    FaultServer::Answer a = Answer(Mode::Normal, kBody, 200, validator);
    a.ranges = true;
    return a;
}

FaultServer::Answer Partial(const std::string& contentRange, std::string body,
                            const std::string& validator = kTag) {
    return Answer(Mode::Normal, std::move(body), 206,
                  validator + "Content-Range: " + contentRange + "\r\n");
}

// The first 300 bytes of kBody in an answer of unknown size, then a break: a chunked body cut off
// or a body ended by the close that is reset.
FaultServer::Answer UnknownSize(bool chunked) {
    FaultServer::Answer a =
        Answer(chunked ? Mode::TruncatedChunk : Mode::Reset, kBody.substr(0, 300), 200, kTag);
    a.noLength = true;
    return a;
}

struct ResumeCase {
    const char* name;
    int retries;
    std::vector<FaultServer::Answer> answers;
    bool whole;                       // false: the request fails in the end
    std::vector<std::string> ranges;  // the Range field of each request
    int retryLines;
    int resumeLines;
    std::int64_t limit = 0;  // the client's body limit
};

void PrintTo(const ResumeCase& c, std::ostream* os) {
    *os << c.name;
}

class ResumeTest : public ::testing::TestWithParam<ResumeCase> {};

}  // namespace

TEST_P(ResumeTest, ACutBodyIsTakenUpWhereItStoppedAndOnlyFailuresWithoutBytesUseTries) {
    const ResumeCase& c = GetParam();
    FaultServer server;
    server.SetSequence("/pic", c.answers);
    std::vector<std::string> lines;
    RetryPolicy policy;
    policy.retries = c.retries;
    policy.log = [&](const std::string& line) { lines.push_back(line); };
    HttpClient client;
    client.SetReadTimeoutMs(5000);
    client.SetMaxBodyBytes(c.limit);
    std::string body = "kept|";
    bool failed = false;
    try {
        GetWithRetries(client, server.Url("/pic"), body, policy);
    } catch (const HttpError&) {
        failed = true;
    }
    EXPECT_EQ(failed, !c.whole);
    if (c.whole)
        EXPECT_EQ(body, "kept|" + kBody);
    else
        // What arrived stays after what the caller held, and is a true start of the body.
        EXPECT_EQ(kBody.rfind(body.substr(5), 0), 0u) << body;
    EXPECT_EQ(server.RangesAsked("/pic"), c.ranges);
    EXPECT_EQ(RetryLines(lines), c.retryLines);
    EXPECT_EQ(ResumeLines(lines), c.resumeLines);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, ResumeTest,
    ::testing::Values(
        ResumeCase{"CutThenTheRest", 1, {Cut(0, 300), Ranged()}, true, {"", "bytes=300-"}, 0, 1},
        // Cuts that bring bytes use no try, however many.
        ResumeCase{"ThreeCuts",
                   1,
                   {Cut(0, 300), Cut(300, 500), Cut(500, 900), Ranged()},
                   true,
                   {"", "bytes=300-", "bytes=500-", "bytes=900-"},
                   0,
                   3},
        // A server that ignores the range sends the body whole, which replaces the part.
        ResumeCase{"RangeIgnored",
                   1,
                   {Cut(0, 300), Answer(Mode::Normal, kBody)},
                   true,
                   {"", "bytes=300-"},
                   0,
                   1},
        // A 206 that does not start where the part ends, or names another total, is not
        // appended: the body is asked for whole again, without a range.
        ResumeCase{"WrongStart",
                   1,
                   {Cut(0, 300), Partial("bytes 0-999/1000", std::string(1000, 'X')),
                    Answer(Mode::Normal, kBody)},
                   true,
                   {"", "bytes=300-", ""},
                   0,
                   1},
        ResumeCase{"OtherTotal",
                   1,
                   {Cut(0, 300), Partial("bytes 300-1199/1200", std::string(900, 'Y')),
                    Answer(Mode::Normal, kBody)},
                   true,
                   {"", "bytes=300-", ""},
                   0,
                   1},
        ResumeCase{"MoreThanTheRange",
                   1,
                   {Cut(0, 300), Partial("bytes 300-399/1000", std::string(700, 'W')),
                    Answer(Mode::Normal, kBody)},
                   true,
                   {"", "bytes=300-", ""},
                   0,
                   1},
        ResumeCase{"NoContentRange",
                   1,
                   {Cut(0, 300), Answer(Mode::Normal, std::string(700, 'Z'), 206, kTag),
                    Answer(Mode::Normal, kBody)},
                   true,
                   {"", "bytes=300-", ""},
                   0,
                   1},
        // Failures that bring nothing use tries and are final once they are used up.
        ResumeCase{"BusyThenCut",
                   1,
                   {Busy(503, "0"), Cut(0, 300), Ranged()},
                   true,
                   {"", "", "bytes=300-"},
                   1,
                   1},
        ResumeCase{"CutThenBusy",
                   1,
                   {Cut(0, 300), Busy(503, "0"), Ranged()},
                   true,
                   {"", "bytes=300-", "bytes=300-"},
                   1,
                   1},
        ResumeCase{"ResetBeforeAnyByte", 1, {Cut(0, 0), Ranged()}, true, {"", ""}, 1, 0},
        ResumeCase{"TriesUsedUp",
                   1,
                   {Cut(0, 300), Busy(503, "0"), Busy(503, "0"), Ranged()},
                   false,
                   {"", "bytes=300-", "bytes=300-"},
                   1,
                   1},
        // The body limit is the whole body's: a server that ignores the range may send the
        // whole body again up to the limit, and a rest that would pass it is refused.
        ResumeCase{"RangeIgnoredAtTheLimit",
                   1,
                   {Cut(0, 300), Answer(Mode::Normal, kBody)},
                   true,
                   {"", "bytes=300-"},
                   0,
                   1,
                   1000},
        ResumeCase{
            "RestPastTheLimit",
            1,
            {UnknownSize(true), Partial("bytes 300-1199/1200", std::string(900, 'Y')), Ranged()},
            false,
            {"", "bytes=300-"},
            0,
            1,
            1000},
        // Parts of two bodies are never combined: a 206 of a server that ignored If-Range
        // (another strong ETag, another Last-Modified, a weak ETag or none where the first
        // answer named a strong one) is dropped with what was held, and the body asked for whole.
        ResumeCase{"OtherETag",
                   1,
                   {Cut(0, 300, kOther, "ETag: \"k0\"\r\n"), Ranged()},
                   true,
                   {"", "bytes=300-", ""},
                   0,
                   1},
        ResumeCase{"OtherLastModified",
                   1,
                   {Cut(0, 300, kOther, "Last-Modified: Tue, 01 Dec 2026 10:00:00 GMT\r\n"),
                    Ranged("Last-Modified: Wed, 02 Dec 2026 10:00:00 GMT\r\n")},
                   true,
                   {"", "bytes=300-", ""},
                   0,
                   1},
        ResumeCase{"WeakETagInThe206",
                   1,
                   {Cut(0, 300, kOther), Ranged("ETag: W/\"k1\"\r\n")},
                   true,
                   {"", "bytes=300-", ""},
                   0,
                   1},
        ResumeCase{"NoValidatorInThe206",
                   1,
                   {Cut(0, 300, kOther), Ranged("")},
                   true,
                   {"", "bytes=300-", ""},
                   0,
                   1},
        // The same Last-Modified joins the parts (a weak ETag does not stand in the way).
        ResumeCase{"SameLastModified",
                   1,
                   {Cut(0, 300, kBody,
                        "ETag: W/\"k1\"\r\nLast-Modified: Tue, 01 Dec 2026 10:00:00 GMT\r\n"),
                    Ranged("Last-Modified: Tue, 01 Dec 2026 10:00:00 GMT\r\n")},
                   true,
                   {"", "bytes=300-"},
                   0,
                   1},
        // A first answer without a validator gets no range: the body is asked for whole again,
        // and an answer that brings no more than was held uses up a try.
        ResumeCase{
            "NoValidatorNoRange", 1, {Cut(0, 300, kBody, ""), Ranged()}, true, {"", ""}, 0, 1},
        ResumeCase{"NoValidatorShorterAgain",
                   1,
                   {Cut(0, 300, kBody, ""), Cut(0, 200, kBody, ""), Ranged()},
                   true,
                   {"", "", ""},
                   1,
                   1},
        // A body of unknown size is whole only when an answer ends cleanly with all of it, or a
        // 206 names its total: a rest of total "*" is dropped and the body asked for whole.
        ResumeCase{
            "UnknownSizeChunkedRestOfNoTotal",
            1,
            {UnknownSize(true), Partial("bytes 300-499/*", kBody.substr(300, 200)), Ranged()},
            true,
            {"", "bytes=300-", ""},
            0,
            1},
        ResumeCase{
            "UnknownSizeClosedRestOfNoTotal",
            1,
            {UnknownSize(false), Partial("bytes 300-499/*", kBody.substr(300, 200)), Ranged()},
            true,
            {"", "bytes=300-", ""},
            0,
            1},
        ResumeCase{"UnknownSizeRestOfATotal",
                   1,
                   {UnknownSize(true), Ranged()},
                   true,
                   {"", "bytes=300-"},
                   0,
                   1},
        ResumeCase{
            "UnknownSizeRestEndsEarly",
            1,
            {UnknownSize(false), Partial("bytes 300-499/1000", kBody.substr(300, 200)), Ranged()},
            true,
            {"", "bytes=300-", "bytes=500-"},
            0,
            2},
        // Without retries the first failure is final, as it always was.
        ResumeCase{"NoRetries", 0, {Cut(0, 300), Ranged()}, false, {""}, 0, 0}),
    [](const ::testing::TestParamInfo<ResumeCase>& info) { return std::string(info.param.name); });

// The rest is asked for only as long as the body is the same: a strong ETag of the first answer,
// or else its Last-Modified, goes with the range as If-Range (a weak ETag may not).
TEST(ResumeValidator, TheFirstAnswersValidatorGoesWithTheRange) {
    struct Case {
        const char* name;
        std::string headers;  // of the first answer
        std::string ifRange;  // sent with the range
    };
    const Case cases[] = {
        {"strong ETag", "ETag: \"v1\"\r\nLast-Modified: Tue, 01 Dec 2026 10:00:00 GMT\r\n",
         "\"v1\""},
        {"weak ETag", "ETag: W/\"v1\"\r\nLast-Modified: Tue, 01 Dec 2026 10:00:00 GMT\r\n",
         "Tue, 01 Dec 2026 10:00:00 GMT"},
        {"none", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FaultServer server;
        server.SetSequence("/pic", {Cut(0, 300, kBody, c.headers), Ranged(c.headers)});
        RetryPolicy policy;
        policy.retries = 1;
        HttpClient client;
        client.SetReadTimeoutMs(5000);
        std::string body;
        GetWithRetries(client, server.Url("/pic"), body, policy);
        EXPECT_EQ(body, kBody);
        EXPECT_EQ(server.IfRangesAsked("/pic"), (std::vector<std::string>{"", c.ifRange}));
        // Without a validator the body is asked for whole again.
        EXPECT_EQ(server.RangesAsked("/pic"),
                  (std::vector<std::string>{"", c.ifRange.empty() ? "" : "bytes=300-"}));
        // The range is the next request's only: a later request asks for the whole body.
        std::string again;
        client.Get(server.Url("/pic"), again);
        EXPECT_EQ(server.RangesAsked("/pic").back(), "");
        EXPECT_EQ(again, kBody);
    }
}

// ---- a fetch that takes up breaks is bounded -------------------------------------------------

namespace {

// A site that drips a byte every `dripMs` and resets after `bytes` of them, answering ranges:
// every break brings a little.
FaultServer::Answer Trickle(int dripMs, std::size_t bytes) {
    FaultServer::Answer a = Answer(Mode::Drip, "", 200, kTag);
    a.dripMs = dripMs;
    a.dripReset = bytes;
    a.announced = 1 << 20;
    a.ranges = true;
    return a;
}

struct Outcome {
    bool ended = false;  // false: still fetching after kGuard
    std::optional<HttpError> error;
    std::vector<std::string> lines;
};

// GetWithRetries of /pic on the client; a fetch that does not end within kGuard is stopped.
Outcome Fetch(FaultServer& server, HttpClient& client, int retries) {
    std::atomic<bool> stop{false};
    std::mutex mutex;
    Outcome outcome;
    RetryPolicy policy;
    policy.retries = retries;
    policy.stops = {&stop};
    policy.log = [&](const std::string& line) {
        std::lock_guard lock(mutex);
        outcome.lines.push_back(line);
    };
    auto done = std::async(std::launch::async, [&] {
        std::string body;
        try {
            GetWithRetries(client, server.Url("/pic"), body, policy);
        } catch (const HttpError& e) {
            outcome.error = e;
        }
    });
    outcome.ended = done.wait_for(kGuard) == std::future_status::ready;
    stop = true;
    client.Disconnect();
    done.wait();
    return outcome;
}

}  // namespace

// A site that answers every request with a few bytes and a reset: the request deadline bounds
// the whole fetch, its resumes' time added up, and ends it with the deadline's final failure.
TEST(ResumeBound, TheRequestDeadlineBoundsTheWholeFetchAcrossItsResumes) {
    FaultServer server;
    server.Set("/pic", Trickle(20, 10));
    HttpClient client;
    client.SetReadTimeoutMs(5000);
    client.SetDeadlineMs(1000);
    const Outcome outcome = Fetch(server, client, 3);
    ASSERT_TRUE(outcome.ended) << "the fetch went on after " << server.Requests("/pic")
                               << " requests";
    ASSERT_TRUE(outcome.error.has_value());
    EXPECT_EQ(outcome.error->How(), HttpError::Cause::Deadline);
    EXPECT_EQ(std::string(outcome.error->what()),
              "Request took longer than 1 s: " + server.Url("/pic"));
    EXPECT_GE(server.Requests("/pic"), 2);
    EXPECT_GE(ResumeLines(outcome.lines), 1);
}

// Without a deadline, breaks that bring little are free only a few times; after that each one
// uses up a try and its pause.
TEST(ResumeBound, BreaksThatBringLittleAreFreeOnlyAFewTimes) {
    FaultServer server;
    server.Set("/pic", Trickle(5, 5));
    HttpClient client;
    client.SetReadTimeoutMs(5000);
    const Outcome outcome = Fetch(server, client, 1);
    ASSERT_TRUE(outcome.ended) << "the fetch went on after " << server.Requests("/pic")
                               << " requests";
    ASSERT_TRUE(outcome.error.has_value());
    EXPECT_EQ(outcome.error->How(), HttpError::Cause::Reset) << outcome.error->what();
    EXPECT_EQ(ResumeLines(outcome.lines), kFreeSmallResumes);
    EXPECT_EQ(RetryLines(outcome.lines), 1);
    EXPECT_EQ(server.Requests("/pic"), kFreeSmallResumes + 2);
    const auto ranges = server.RangesAsked("/pic");
    ASSERT_EQ(ranges.size(), static_cast<std::size_t>(kFreeSmallResumes + 2));
    EXPECT_EQ(ranges.back(), "bytes=" + std::to_string(5 * (kFreeSmallResumes + 1)) + "-");
}

// What the deadline counts is the site's time: the pauses between tries and the time the
// caller's progress handler (the speed limit) holds a transfer are left out, also across resumes.
TEST(ResumeBound, PausesAndTheProgressHandlersWaitsDoNotCountAgainstTheDeadline) {
    FaultServer server;
    server.SetSequence("/pic", {Cut(0, 300), Busy(503, "1"), Cut(300, 500), Ranged()});
    HttpClient client;
    client.SetReadTimeoutMs(5000);
    client.SetDeadlineMs(1000);
    TransferEvents events;
    events.progress = [](std::int64_t) {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
    };
    client.SetEvents(events);
    RetryPolicy policy;
    policy.retries = 1;
    std::string body;
    GetWithRetries(client, server.Url("/pic"), body, policy);
    EXPECT_EQ(body, kBody);
    EXPECT_EQ(server.RangesAsked("/pic"),
              (std::vector<std::string>{"", "bytes=300-", "bytes=300-", "bytes=500-"}));
}

// ---- the readers ----------------------------------------------------------------------------

namespace {

class ReaderRetryTest : public ::testing::Test {
  protected:
    ReaderRetryTest() {
        registry =
            std::make_unique<TPlugin>(test::WriteSection(dir.path(), "site",
                                                         {{"Url", "@site@/home/%id%"},
                                                          {"Referer", "@site@/"},
                                                          {"Encode", "big5"},
                                                          {"re_page", "pages=(\\d+)"},
                                                          {"Url_strPage", "@site@/list"},
                                                          {"re_book", "<b>(\\d+)</b>"},
                                                          {"re_title", "<t>(.+?)</t>"},
                                                          {"re_pics", "<p>(\\d+)</p>"},
                                                          {"Url_sub", "@site@/album"},
                                                          {"re_title_sub", "<h1>(.+?)</h1>"},
                                                          {"re_page_sub", "pics pages=(\\d+)"}},
                                                         server.Url("")));
        registry->LoadSection("ini");
        context.reporter = &reporter;
    }

    test::TempDir dir;
    FaultServer server;
    test::RecordingReporter reporter;
    WebContext context;
    std::unique_ptr<TPlugin> registry;
};

}  // namespace

TEST_F(ReaderRetryTest, ListPagesAndTheAlbumPageAreTriedAgainOnlyWhenRetriesAreOn) {
    const std::string list = "<b>11</b><t>one</t><p>3</p>\r\n";
    const std::string album = "<h1>Title</h1>\r\npics pages=4\r\n";
    for (const int retries : {0, 2}) {
        SCOPED_TRACE(retries);
        test::RecordingReporter caseReporter;
        context.reporter = &caseReporter;
        context.retryCount = retries;
        // The first page fails once with a cut body, the list page once with a reset, the
        // album page once with a 429 that asks for no wait; each try after is whole.
        server.SetSequence(
            "/home/acc", {Answer(Mode::ShortBody, "pages="), Answer(Mode::Normal, "pages=1\r\n")});
        server.SetSequence("/list", {Answer(Mode::Reset, "<b>1"), Answer(Mode::Normal, list)});
        server.SetSequence("/album", {Busy(429, "0"), Answer(Mode::Normal, album)});

        std::vector<AlbumEntry> rows;
        const ListReadOutcome outcome =
            ReadAlbumList(*registry, "acc", "", "", context,
                          [&](int, std::vector<AlbumEntry> r) { rows = std::move(r); });
        const AlbumInfo info = ReadAlbumInfo(*registry, "acc", "5", "", false, context);

        const auto logs = caseReporter.Logs();
        if (retries == 0) {
            // As without retries: each failure is logged once and what it cut off is missing.
            EXPECT_EQ(RetryLines(logs), 0);
            EXPECT_TRUE(rows.empty());
            EXPECT_EQ(info.pageCount, -1);
            EXPECT_EQ(server.Requests("/list"), 1);
            EXPECT_EQ(server.Requests("/album"), 1);
        } else {
            // The cut page and the reset list page brought bytes: each is taken up again at
            // once (this server ignores the range and sends the page whole, which replaces what
            // came before); only the 429 uses up a try.
            EXPECT_EQ(RetryLines(logs), 1);
            EXPECT_EQ(ResumeLines(logs), 2);
            EXPECT_EQ(outcome.pages, 1);
            ASSERT_EQ(rows.size(), 1u);
            EXPECT_EQ(rows[0].number, "11");
            EXPECT_EQ(rows[0].title, "one");
            EXPECT_EQ(info.title, "Title");
            EXPECT_EQ(info.pageCount, 4);
            EXPECT_EQ(server.Requests("/list"), 3);  // 1 of the round before, then 2
            EXPECT_EQ(server.Requests("/album"), 3);
            EXPECT_NE(std::find(logs.begin(), logs.end(), "retry 1/2 in 0 s: HTTP/1.1 429 Status"),
                      logs.end());
        }
    }
}

// ---- the download walk ----------------------------------------------------------------------

namespace {

class DownloadRetryTest : public ::testing::Test {
  protected:
    DownloadRetryTest() {
        registry = std::make_unique<TPlugin>(test::WriteSection(
            dir.path(), "local", test::LocalSiteKeys(server.Url(""), "/site/%id%/")));
        registry->LoadSection("ini");
    }

    void SetAlbum(const std::vector<std::string>& paths) {
        std::string page;
        for (const std::string& path : paths)
            page += "<img src=\"" + server.Url(path) + "\" />\r\n";
        server.Set("/album/7/", Mode::Normal, page);
    }

    struct Job {
        Job(int retries, bool skip, int format = 5) : env(retries, skip, format) {}
        test::EngineRecorder env;
        DownloadJob job;
        std::unique_ptr<DownloadThreads> threads;
    };
    void Start(Job& j, const fs::path& folder, int pageCount = 1) {
        j.job.Account = "acc";
        j.job.AlbumNumber = "7";
        j.job.PageCount = pageCount;
        j.job.TargetFolder = folder;
        j.threads = std::make_unique<DownloadThreads>(*registry, j.env, context);
        ASSERT_TRUE(j.threads->StartJob(j.job));
    }

    const std::string good = demo::DemoSite::PictureBytes("demo", "5101", 0);
    test::TempDir dir;
    FaultServer server;
    CurrentProxy proxy;
    WebContext context{&proxy, nullptr, nullptr, FaultServer::RefusedUrl("/xuite/")};
    std::unique_ptr<TPlugin> registry;
};

}  // namespace

TEST_F(DownloadRetryTest, OnlyTransientFailuresAreTriedAgainUpToTheCount) {
    const std::string part = good.substr(0, good.size() / 2);
    struct Case {
        int retries;
        int goneRequests, busyRequests, flakyRequests;
        bool flakySaved;
        int retryLines;
    };
    // gone: 404; busy: 503 every time (no wait asked); flaky: a reset, a 503, then whole.
    const Case cases[] = {
        {0, 1, 1, 1, false, 0},
        {2, 1, 3, 3, true, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.retries);
        FaultServer::Answer whole = Answer(Mode::Normal, good, 200);
        whole.contentType = "image/jpeg";
        server.Set("/gone.jpg", Answer(Mode::Normal, "gone", 404));
        server.Set("/busy.jpg", Busy(503, "0"));
        server.SetSequence("/flaky.jpg", {Answer(Mode::Reset, part), Busy(503, "0"), whole});
        const int before[] = {server.Requests("/gone.jpg"), server.Requests("/busy.jpg"),
                              server.Requests("/flaky.jpg")};
        SetAlbum({"/gone.jpg", "/busy.jpg", "/flaky.jpg"});
        test::TempDir save;
        Job j(c.retries, false);
        Start(j, save.path());
        ASSERT_TRUE(j.env.WaitForCompletion()) << "the job hung";
        j.threads->Wait();

        EXPECT_EQ(server.Requests("/gone.jpg") - before[0], c.goneRequests);
        EXPECT_EQ(server.Requests("/busy.jpg") - before[1], c.busyRequests);
        EXPECT_EQ(server.Requests("/flaky.jpg") - before[2], c.flakyRequests);
        const auto logs = j.env.Logs();
        EXPECT_EQ(RetryLines(logs), c.retryLines);
        const JobEnd end = SummariseJob(*j.job.Run);
        EXPECT_EQ(end.found, 3);
        EXPECT_EQ(end.failed, c.flakySaved ? 2 : 3);
        EXPECT_EQ(j.env.Count("... connect failed."), c.flakySaved ? 2 : 3);
        if (c.flakySaved) {
            // The picture that failed twice is saved whole: the reset brought bytes, so it is
            // taken up again at once, and only the 503 uses up a try.
            EXPECT_EQ(ReadFileBytes(save / "a_2.jpg"), std::optional<std::string>(good));
            const auto flaky = std::find(logs.begin(), logs.end(), server.Url("/flaky.jpg"));
            ASSERT_NE(flaky, logs.end());
            ASSERT_GE(logs.end() - flaky, 3);
            EXPECT_EQ(flaky[1].rfind("resumed at " + std::to_string(part.size()) + " bytes: ", 0),
                      0u)
                << flaky[1];
            EXPECT_EQ(flaky[2], "retry 1/2 in 0 s: HTTP/1.1 503 Status");
        }
    }
}

TEST_F(DownloadRetryTest, AStopEndsTheRetryPauseOfAPictureAndOfAnAlbumPage) {
    for (const bool albumPage : {false, true}) {
        SCOPED_TRACE(albumPage ? "album page" : "picture");
        // A picture waiting out its pause is put aside while the thread goes on with the next
        // one, so both pictures ask for a long wait; the thread then waits for the first.
        server.Set("/busy.jpg", Busy(503, "60"));
        server.Set("/next.jpg", Busy(503, "60"));
        SetAlbum({"/busy.jpg", "/next.jpg"});
        if (albumPage)
            server.Set("/album/7/", Busy(503, "60"));
        const int before[] = {server.Requests(albumPage ? "/album/7/" : "/busy.jpg"),
                              server.Requests("/next.jpg")};
        test::TempDir save;
        Job j(3, false);
        Start(j, save.path());
        // Held in the 60 s pause; the stop must end it long before.
        ASSERT_TRUE(j.env.WaitForLogs([&](const std::vector<std::string>& logs) {
            return RetryLines(logs) >= (albumPage ? 1 : 2);
        }));
        j.job.RequestStop();
        ASSERT_TRUE(j.env.WaitForCompletion()) << "the stop did not end the pause";
        j.threads->Wait();
        EXPECT_EQ(server.Requests(albumPage ? "/album/7/" : "/busy.jpg") - before[0], 1);
        EXPECT_EQ(RetryLines(j.env.Logs()), albumPage ? 1 : 2);
        EXPECT_EQ(server.Requests("/next.jpg") - before[1], albumPage ? 0 : 1);
        const JobEnd end = SummariseJob(*j.job.Run);
        EXPECT_EQ(end.kind, JobEndKind::Cancelled);
        if (!albumPage) {
            // Both pictures put aside end as failed ones: each said so and left its file.
            EXPECT_EQ(j.env.Count("... connect failed."), 2);
            EXPECT_EQ(end.failed, 2);
            EXPECT_TRUE(fs::exists(save / "a_0.jpg"));
            EXPECT_TRUE(fs::exists(save / "a_1.jpg"));
        }
    }
}

TEST_F(DownloadRetryTest, ACutPictureIsTakenUpByRangeAndSavedWhole) {
    const std::size_t half = good.size() / 2;
    FaultServer::Answer cut = Answer(Mode::Reset, good.substr(0, half), 200, kTag);
    cut.announced = static_cast<std::int64_t>(good.size());
    FaultServer::Answer rest = Answer(Mode::Normal, good, 200, kTag);
    rest.ranges = true;
    server.SetSequence("/cut.jpg", {cut, rest});
    SetAlbum({"/cut.jpg"});
    test::TempDir save;
    // One try only: the cut brought bytes, so it does not use it.
    Job j(1, false);
    Start(j, save.path());
    ASSERT_TRUE(j.env.WaitForCompletion()) << "the job hung";
    j.threads->Wait();
    EXPECT_EQ(server.RangesAsked("/cut.jpg"),
              (std::vector<std::string>{"", "bytes=" + std::to_string(half) + "-"}));
    EXPECT_EQ(ReadFileBytes(save / "a_0.jpg"), std::optional<std::string>(good));
    EXPECT_EQ(RetryLines(j.env.Logs()), 0);
    const JobEnd end = SummariseJob(*j.job.Run);
    EXPECT_EQ(end.kind, JobEndKind::Done);
    EXPECT_EQ(end.failed, 0);
}

// A picture whose site sends a few bytes and resets, over and over: the request deadline ends
// its fetch, and the walk goes on.
TEST_F(DownloadRetryTest, ThePictureOfASiteThatTricklesAndResetsEndsAtTheRequestDeadline) {
    server.Set("/trickle.jpg", Trickle(20, 10));
    server.Set("/next.jpg", Answer(Mode::Normal, good));
    SetAlbum({"/trickle.jpg", "/next.jpg"});
    context.requestDeadlineMs = 1000;
    test::TempDir save;
    Job j(3, false);
    Start(j, save.path());
    if (!j.env.WaitForCompletion()) {
        j.job.RequestStop();
        j.env.WaitForCompletion();
        j.threads->Wait();
        FAIL() << "the picture was still fetched after " << server.Requests("/trickle.jpg")
               << " requests";
    }
    j.threads->Wait();
    EXPECT_GE(server.Requests("/trickle.jpg"), 2);
    EXPECT_EQ(ReadFileBytes(save / "a_1.jpg"), std::optional<std::string>(good));
    const JobEnd end = SummariseJob(*j.job.Run);
    EXPECT_EQ(end.found, 2);
    EXPECT_EQ(end.failed, 1);
}

TEST_F(DownloadRetryTest, APictureWaitingOutItsPauseLetsTheNextOnesGoFirst) {
    FaultServer::Answer whole = Answer(Mode::Normal, good);
    const std::string other = demo::DemoSite::PictureBytes("demo", "5101", 1);
    FaultServer::Answer second = Answer(Mode::Normal, other);
    // Scheme 5 names every picture apart; under scheme 3 both busy.jpg addresses make one name,
    // and the later picture waits behind the earlier one, so its bytes are the file's in the end.
    for (const int format : {5, 3}) {
        SCOPED_TRACE(format);
        test::TempDir save;
        // The first picture waits twice, so it must keep its place before the second one.
        server.SetSequence("/x/busy.jpg", {Busy(503, "1"), Busy(503, "0"), whole});
        server.Set("/y/busy.jpg", second);
        server.Set("/next.jpg", whole);
        SetAlbum({"/x/busy.jpg", "/y/busy.jpg", "/next.jpg"});
        Job j(3, false, format);
        Start(j, save.path());
        ASSERT_TRUE(j.env.WaitForCompletion()) << "the job hung";
        j.threads->Wait();
        const auto logs = j.env.Logs();
        std::vector<std::string> order;
        for (const std::string& line : logs) {
            if (line.rfind("http://", 0) == 0)
                order.push_back(line.substr(line.find('/', 7)));
        }
        if (format == 5) {
            EXPECT_EQ(order, (std::vector<std::string>{"/x/busy.jpg", "/y/busy.jpg", "/next.jpg"}));
            EXPECT_EQ(ReadFileBytes(save / "a_0.jpg"), std::optional<std::string>(good));
            EXPECT_EQ(ReadFileBytes(save / "a_1.jpg"), std::optional<std::string>(other));
        } else {
            EXPECT_EQ(order, (std::vector<std::string>{"/x/busy.jpg", "/next.jpg", "/y/busy.jpg"}));
            EXPECT_EQ(ReadFileBytes(save / "busy.jpg"), std::optional<std::string>(other));
        }
        // The waiting picture came back after the others had gone.
        const auto retry = std::find_if(logs.begin(), logs.end(), [](const std::string& line) {
            return line.rfind("retry 1/3 in 1 s: ", 0) == 0;
        });
        EXPECT_NE(retry, logs.end());
        EXPECT_EQ(ReadFileBytes(save / "a_2.jpg").value_or(good), good);
        EXPECT_EQ(SummariseJob(*j.job.Run).kind, JobEndKind::Done);
    }
}

// A page waiting out its pause is put aside while the thread fetches its next page; the pages
// still make one text in page order, so the pictures keep their numbers.
TEST_F(DownloadRetryTest, APageWaitingOutItsPauseLetsTheNextPageGoFirst) {
    const std::string other = demo::DemoSite::PictureBytes("demo", "5101", 1);
    server.Set("/p1.jpg", Answer(Mode::Normal, good));
    server.Set("/p2.jpg", Answer(Mode::Normal, other));
    server.SetSequence("/album/7/",
                       {Busy(503, "1"),
                        Answer(Mode::Normal, "<img src=\"" + server.Url("/p1.jpg") + "\" />\r\n")});
    server.Set("/album/7/p2",
               Answer(Mode::Normal, "<img src=\"" + server.Url("/p2.jpg") + "\" />\r\n"));
    // Four pages: thread 1 has pages 1 and 2, thread 2 pages 3 and 4 (empty ones).
    server.Set("/album/7/p3", Answer(Mode::Normal, "\r\n"));
    server.Set("/album/7/p4", Answer(Mode::Normal, "\r\n"));
    test::TempDir save;
    Job j(3, false);
    Start(j, save.path(), 4);
    ASSERT_TRUE(j.env.WaitForCompletion()) << "the job hung";
    j.threads->Wait();
    std::vector<std::string> firstThread;
    for (const std::string& status : j.env.Statuses()) {
        if (status == server.Url("/album/7/") || status == server.Url("/album/7/p2"))
            firstThread.push_back(status.substr(status.find("/album")));
    }
    EXPECT_EQ(firstThread, (std::vector<std::string>{"/album/7/", "/album/7/p2", "/album/7/"}));
    EXPECT_EQ(RetryLines(j.env.Logs()), 1);
    EXPECT_EQ(ReadFileBytes(save / "a_0.jpg"), std::optional<std::string>(good));
    EXPECT_EQ(ReadFileBytes(save / "a_1.jpg"), std::optional<std::string>(other));
    EXPECT_EQ(SummariseJob(*j.job.Run).kind, JobEndKind::Done);
}

TEST_F(DownloadRetryTest, SkippingLeavesPicturesSavedBeforeAndCountsThem) {
    for (const bool skip : {false, true}) {
        SCOPED_TRACE(skip ? "skipping on" : "skipping off");
        FaultServer::Answer whole = Answer(Mode::Normal, good);
        for (const char* path : {"/0.jpg", "/1.jpg", "/2.jpg"})
            server.Set(path, whole);
        SetAlbum({"/0.jpg", "/1.jpg", "/2.jpg"});
        const int before[] = {server.Requests("/0.jpg"), server.Requests("/1.jpg"),
                              server.Requests("/2.jpg")};
        test::TempDir save;
        // a_0 was saved before (a whole picture, by another program); a_1 is an empty file,
        // which does not count; a_2 is missing.
        const std::string old = demo::DemoSite::PictureBytes("demo", "5101", 1);
        std::ofstream(save / "a_0.jpg", std::ios::binary) << old;
        std::ofstream(save / "a_1.jpg", std::ios::binary);
        Job j(0, skip);
        Start(j, save.path());
        ASSERT_TRUE(j.env.WaitForCompletion()) << "the job hung";
        j.threads->Wait();

        EXPECT_EQ(server.Requests("/0.jpg") - before[0], skip ? 0 : 1);
        EXPECT_EQ(server.Requests("/1.jpg") - before[1], 1);
        EXPECT_EQ(server.Requests("/2.jpg") - before[2], 1);
        EXPECT_EQ(j.env.Count(server.Url("/0.jpg")), skip ? 0 : 1);
        EXPECT_EQ(ReadFileBytes(save / "a_0.jpg"), std::optional<std::string>(skip ? old : good));
        EXPECT_EQ(ReadFileBytes(save / "a_1.jpg"), std::optional<std::string>(good));
        EXPECT_EQ(ReadFileBytes(save / "a_2.jpg"), std::optional<std::string>(good));
        const JobEnd end = SummariseJob(*j.job.Run);
        EXPECT_EQ(end.kind, JobEndKind::Done);
        EXPECT_EQ(end.found, 3);
        EXPECT_EQ(end.skipped, skip ? 1 : 0);
        EXPECT_EQ(JobEndText(end, false),
                  skip ? Big5("處理完成，略過 1 張已下載的圖片.") : Big5("處理完成."));
    }
}

// Only a picture known to be whole is skipped: one this program recorded as written whole and
// unchanged since, or one it did not write whose bytes end as a whole picture. What a failed or
// stopped transfer left is fetched again, whatever its bytes.
TEST_F(DownloadRetryTest, SkippingTakesOnlyWholePicturesForSaved) {
    const std::string half = good.substr(0, good.size() / 2);
    const std::string other = demo::DemoSite::PictureBytes("demo", "5101", 1);
    struct Case {
        const char* what;
        std::string bytes;  // the file before the run
        PictureRecord::Mark recorded;
        bool changedSince;
        bool skipped;
        const char* extension = ".jpg";  // of the file there before
    };
    const Case cases[] = {
        {"recorded whole, no JPEG", "a picture of another format", PictureRecord::Mark::Whole,
         false, true},
        {"another program's whole JPEG", other, PictureRecord::Mark::Unknown, false, true},
        {"another program's cut JPEG", half, PictureRecord::Mark::Unknown, false, false},
        {"recorded partial, bytes that read whole", other, PictureRecord::Mark::Partial, false,
         false},
        {"recorded whole, cut since", other, PictureRecord::Mark::Whole, true, false},
        {"a JPEG without its end", good.substr(0, good.size() - 2), PictureRecord::Mark::Unknown,
         false, false},
        {"another program's whole PNG under .png", test::PngSample(16, 16),
         PictureRecord::Mark::Unknown, false, true, ".png"},
        {"a whole PNG under .jpg, as saved before names took the format", test::PngSample(16, 16),
         PictureRecord::Mark::Unknown, false, true},
        {"a cut WebP under .webp", test::WebpSample(test::WebpKind::Lossless, 16, 16).substr(0, 30),
         PictureRecord::Mark::Unknown, false, false, ".webp"},
    };
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        paths.push_back("/" + std::to_string(i) + ".jpg");
        server.Set(paths.back(), Answer(Mode::Normal, good));
    }
    SetAlbum(paths);
    test::TempDir save;
    PictureRecord record(dir / "pictures");
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const std::string name = "a_" + std::to_string(i) + cases[i].extension;
        ASSERT_TRUE(WriteFileBytes(save / name, cases[i].bytes));
        if (cases[i].recorded != PictureRecord::Mark::Unknown) {
            ASSERT_TRUE(record.Record(save.path(), name, cases[i].recorded));
        }
        if (cases[i].changedSince) {
            ASSERT_TRUE(WriteFileBytes(save / name, cases[i].bytes.substr(1)));
        }
    }
    Job j(0, true);
    j.job.Pictures = &record;
    Start(j, save.path());
    ASSERT_TRUE(j.env.WaitForCompletion()) << "the job hung";
    j.threads->Wait();
    int skipped = 0;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        skipped += c.skipped;
        EXPECT_EQ(server.Requests(paths[i]), c.skipped ? 0 : 1);
        const std::string name = "a_" + std::to_string(i) + (c.skipped ? c.extension : ".jpg");
        EXPECT_EQ(ReadFileBytes(save / name),
                  std::optional<std::string>(c.skipped ? c.bytes : std::string(good)));
        // What was fetched is recorded whole now.
        struct stat st {};
        ASSERT_EQ(::stat((save / name).c_str(), &st), 0);
        if (!c.skipped) {
            EXPECT_EQ(record.Lookup(save.path(), name, st), PictureRecord::Mark::Whole);
        }
    }
    EXPECT_EQ(SummariseJob(*j.job.Run).skipped, skipped);
    EXPECT_TRUE(AlbumComplete(*j.job.Run));
}

// A picture that breaks off keeps its bytes under its name, as always, but they are recorded as
// partial and named at the end; the next run with skipping on fetches it again, and only then is
// the album complete.
TEST_F(DownloadRetryTest, APictureLeftPartialIsFetchedAgainByTheNextRun) {
    const std::string cut = good.substr(0, good.size() / 2);
    server.Set("/0.jpg", Answer(Mode::Normal, good));
    server.Set("/1.jpg", Answer(Mode::Reset, cut));
    // A whole answer that is no picture (a page in its place) is no saved picture either.
    server.Set("/2.jpg", Answer(Mode::Normal, "<html>try again later</html>"));
    SetAlbum({"/0.jpg", "/1.jpg", "/2.jpg"});
    test::TempDir save;
    PictureRecord record(dir / "pictures");
    {
        Job j(0, true);
        j.job.Pictures = &record;
        Start(j, save.path());
        ASSERT_TRUE(j.env.WaitForCompletion()) << "the job hung";
        j.threads->Wait();
        EXPECT_EQ(ReadFileBytes(save / "a_1.jpg"), std::optional<std::string>(cut));
        EXPECT_EQ(
            j.env.Count("#partial file kept: a_1.jpg (" + std::to_string(cut.size()) + " bytes)"),
            1);
        const JobEnd end = SummariseJob(*j.job.Run);
        EXPECT_EQ(end.partial, 1);
        EXPECT_EQ(JobEndText(end, false),
                  Big5("處理完成，2/3 張圖片下載失敗，1 張圖片只下載了一部分."));
        EXPECT_FALSE(AlbumComplete(*j.job.Run));
    }
    server.Set("/1.jpg", Answer(Mode::Normal, good));
    server.Set("/2.jpg", Answer(Mode::Normal, good));
    // The record is read anew, as by the next program.
    PictureRecord next(dir / "pictures");
    Job j(0, true);
    j.job.Pictures = &next;
    Start(j, save.path());
    ASSERT_TRUE(j.env.WaitForCompletion()) << "the job hung";
    j.threads->Wait();
    EXPECT_EQ(server.Requests("/0.jpg"), 1);
    EXPECT_EQ(server.Requests("/1.jpg"), 2);
    EXPECT_EQ(server.Requests("/2.jpg"), 2);
    EXPECT_EQ(ReadFileBytes(save / "a_1.jpg"), std::optional<std::string>(good));
    EXPECT_EQ(ReadFileBytes(save / "a_2.jpg"), std::optional<std::string>(good));
    EXPECT_EQ(SummariseJob(*j.job.Run).skipped, 1);
    EXPECT_TRUE(AlbumComplete(*j.job.Run));
}

TEST(JobEndTextTest, SkippedPicturesAreNamedBesideTheOutcome) {
    struct Case {
        JobEnd end;
        const char* text;  // UTF-8
    };
    const Case cases[] = {
        {{JobEndKind::Done, 5, 0, 0}, "處理完成."},
        {{JobEndKind::Done, 5, 0, 5}, "處理完成，略過 5 張已下載的圖片."},
        {{JobEndKind::SomeFailed, 5, 1, 0}, "處理完成，1/5 張圖片下載失敗."},
        {{JobEndKind::SomeFailed, 5, 1, 3}, "處理完成，1/5 張圖片下載失敗，略過 3 張已下載的圖片."},
        {{JobEndKind::Cancelled, 5, 0, 3}, "下載已取消."},
        {{JobEndKind::Cancelled, 5, 2, 0, 2}, "下載已取消，2 張圖片只下載了一部分."},
        {{JobEndKind::AllFailed, 5, 5, 0, 1},
         "下載失敗：5 張圖片都無法取得，1 張圖片只下載了一部分."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(JobEndText(c.end, false), Big5(c.text));
    }
}
