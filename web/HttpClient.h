#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace tarvo {

struct RequestOptions;

// A request that failed: no connection, a time-out, the request's deadline, a transfer stopped by
// Disconnect(), or a response status outside 2xx (redirects are followed only when the section's
// request options ask for it, see HttpClient::Apply). what() is the message the log shows.
class HttpError : public std::runtime_error {
  public:
    // How the transfer ended when there was no failing status to tell.
    enum class Cause {
        Other,     // anything not named below (an unknown host, a bad address, a TLS failure, ...)
        Status,    // the response's status is outside 2xx (Status() has it)
        Refused,   // the connection was refused
        Reset,     // the connection was reset, or closed before an answer came
        CutBody,   // the body ended before the length it announced (also a broken chunk)
        TimedOut,  // the connect or the read time-out
        Deadline,  // the request's total deadline
        Stopped,   // Disconnect() or the body limit ended it
    };

    HttpError(const std::string& message, int status, Cause cause = Cause::Other,
              int retryAfterSeconds = -1)
        : std::runtime_error(message),
          status_(status),
          cause_(status != 0 && (status < 200 || status > 299) && cause == Cause::Other
                     ? Cause::Status
                     : cause),
          retryAfter_(retryAfterSeconds) {}
    // Status code of the response, 0 when there was none.
    int Status() const { return status_; }
    Cause How() const { return cause_; }
    // The response's Retry-After in seconds (a number, or a date taken from now); -1: none.
    int RetryAfterSeconds() const { return retryAfter_; }

  private:
    int status_;
    Cause cause_;
    int retryAfter_;
};

// A response body past the client's body limit: refused at its Content-Length, or stopped once
// the received bytes pass the limit. Nothing of that body is kept.
class BodyLimitError : public HttpError {
  public:
    BodyLimitError(const std::string& message, int status)
        : HttpError(message, status, Cause::Stopped) {}
};

// An address whose scheme is neither http nor https: refused before any connection is made.
class AddressRefusedError : public HttpError {
  public:
    explicit AddressRefusedError(const std::string& url)
        : HttpError("Address refused: only http and https addresses are fetched: " + url, 0,
                    Cause::Stopped) {}
};

// Transfer events of one request. They run on the thread that makes the request, inside the
// transfer: a handler that sleeps holds the transfer.
struct TransferEvents {
    // Headers are in: the expected body size (Content-Length), 0 when unknown.
    std::function<void(std::int64_t expected)> begin;
    // A block of the body arrived: the body bytes of this request so far.
    std::function<void(std::int64_t soFar)> progress;
    // The request ended (also after a failure that began a transfer).
    std::function<void()> end;
    // About once a second while a request runs, also while it waits without data.
    std::function<void()> tick;
};

// The open connections, DNS answers and TLS sessions that the clients of one operation pass on
// from one to the next (the page clients of a list read, the clients of a thumbnail fetch, those
// of one download thread), so that a new client does not open a new connection to a server the
// operation already reached. Nothing else is shared: every client keeps its own cookies, header
// fields, time-outs, limits and proxy, and a connection is taken up again only by a request to
// the same scheme, host and port through the same proxy (or none). The operation owns it and it
// must outlive every client made with it; its connections close with it.
// For the clients of one thread: libcurl does not support a connection cache that clients on
// concurrent threads use (a second thread needs a share of its own).
class TransferShare {
  public:
    TransferShare();
    ~TransferShare();
    TransferShare(const TransferShare&) = delete;
    TransferShare& operator=(const TransferShare&) = delete;

  private:
    friend class HttpClient;
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// One HTTP client per operation: a cookie engine of its own (cookies set by its responses are
// sent with its later requests; clients share no cookies) and its own connections, or those of
// the operation's TransferShare. Not for use by two threads at once.
// It speaks http and https only: an address of any other scheme (file, ftp, gopher, ...) fails
// with AddressRefusedError, and an address without a scheme is taken as http.
class HttpClient {
  public:
    static constexpr const char* kUserAgent = "Mozilla/4.0 (compatible; MSIE 6.00; Windows 98)";
    static constexpr long kDefaultReceiveBuffer = 32768;
    // The most bytes read of the body of an answer outside 2xx (it is never kept); past it the
    // transfer stops and fails with the answer's status as usual.
    static constexpr std::int64_t kErrorBodyCap = 64 * 1024;

    // share: where the client takes its connections from and leaves them when it ends; nullptr:
    // connections of its own, closed with it.
    explicit HttpClient(TransferShare* share = nullptr);
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    void SetUserAgent(std::string agent);  // kUserAgent unless set
    void SetReferer(std::string referer);  // empty: no Referer field
    // "Pragma: no-cache" and "Cache-Control: no-cache".
    void SetNoCache(bool on);
    // Extra header lines, sent as written ("Cookie: a=1;b=2").
    void ClearExtraHeaders();
    void AddExtraHeader(std::string line);
    const std::vector<std::string>& ExtraHeaders() const;

    // 0: no time-out. The read time-out ends a request that receives nothing for that long.
    void SetConnectTimeoutMs(long ms);
    void SetReadTimeoutMs(long ms);
    // 0: none. The deadline ends a request that has not ended that long after it began, however
    // steadily its data comes ("Request took longer than ...").
    void SetDeadlineMs(long ms);
    long DeadlineMs() const;
    // The next request (only that one) begins with `used` of its deadline already counted: the
    // time earlier requests of one fetch took (a body taken up again after a break). When that is
    // the whole deadline, the request fails at once with the deadline's error, before it
    // connects. No effect without a deadline.
    void SetNextDeadlineUsed(std::chrono::steady_clock::duration used);
    // The time the last request counted against its deadline: from its start to its end,
    // connecting included, less the time the progress handler held the transfer, and without
    // what SetNextDeadlineUsed gave it. Zero for a request that was never made.
    std::chrono::steady_clock::duration LastRequestTime() const;
    // Socket send buffer in bytes (0: the system's).
    void SetSendBufferSize(long bytes);
    // Receive block size in bytes; values below the library's minimum (1024) use the minimum.
    void SetReceiveBufferSize(long bytes);
    long ReceiveBufferSize() const;
    // HTTP proxy; an empty host or port 0 means none.
    void SetProxy(std::string host, int port);

    void SetEvents(TransferEvents events);

    // Makes this a client of a site section, with the section's request options (see
    // RequestOptions): its user agent and header lines go with every request (a line replaces
    // the client's own line of its name), its cookies file is read into this client's cookies
    // now (and written back when the client ends, only when the options say so), and a redirect
    // is followed (up to kMaxRedirects hops, each reported to `redirectLog` as "redirect N:
    // <from> -> <to>", http and https only) or, when it is not, fails naming its Location.
    // Call it once, before the first request.
    void Apply(const RequestOptions& options,
               std::function<void(const std::string&)> redirectLog = {});

    // The most body bytes one response may bring; 0: no limit (the default). A 2xx response
    // whose Content-Length is larger is refused when its headers arrive, one that sends more is
    // stopped when the bytes pass the limit; either throws BodyLimitError and leaves the caller's
    // body as it was before the request.
    void SetMaxBodyBytes(std::int64_t bytes);
    std::int64_t MaxBodyBytes() const;

    // GET: the body is appended to `body`. Throws HttpError.
    void Get(const std::string& url, std::string& body);
    // POST of form field lines "name=value": joined by "&", values URL-encoded, content type
    // application/x-www-form-urlencoded, HTTP/1.0. The body is appended. Throws HttpError.
    void Post(const std::string& url, const std::vector<std::string>& fields, std::string& body);
    std::string Post(const std::string& url, const std::vector<std::string>& fields);
    // GET (or HEAD) returning the raw header text of the response, all header lines as received
    // (each ending in CR LF). Throws HttpError only when there is no response at all.
    std::string FetchHeaders(const std::string& url, bool head);

    // Status code of the last response, also after a failed request (0 when none).
    int StatusCode() const;
    // The value of a header field of the last response (the first field of that name, case
    // ignored, leading and trailing blanks removed); empty when it has none.
    std::string ResponseHeader(const std::string& name) const;

    // The next request (only that one) asks for the body from byte `from` on ("Range:
    // bytes=from-"), with "If-Range: ifRange" when that is not empty. from 0: the whole body.
    void SetNextRange(std::int64_t from, std::string ifRange = std::string());

    // Called from a transfer event: stops the current transfer, which then fails.
    void Disconnect();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace tarvo
