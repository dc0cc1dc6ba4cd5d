#include "web/HttpClient.h"

#include <curl/curl.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <charconv>
#include <chrono>
#include <ctime>
#include <exception>
#include <mutex>
#include <string_view>
#include <vector>

#include "web/RequestSetup.h"

namespace tarvo {

namespace {

// curl_global_init is not thread-safe on every platform; a function-local static runs it once.
void InitCurlOnce() {
    static const CURLcode init = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (init != CURLE_OK)
        throw HttpError(curl_easy_strerror(init), 0);
}

// Form encoding of a field value: unreserved characters stay, space becomes "+", every other
// byte becomes %XX.
std::string FormEncode(const std::string& value) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(value.size() * 3);
    for (const char c : value) {
        const auto b = static_cast<unsigned char>(c);
        if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') ||
            b == '-' || b == '_' || b == '.' || b == '~') {
            out += c;
        } else if (b == ' ') {
            out += '+';
        } else {
            out += '%';
            out += kHex[b >> 4];
            out += kHex[b & 0x0F];
        }
    }
    return out;
}

// "name=value" lines joined by "&"; the name as written, the value encoded. A line without "="
// has no value and is sent as written.
std::string FormBody(const std::vector<std::string>& fields) {
    std::string body;
    for (const std::string& field : fields) {
        if (!body.empty())
            body += '&';
        const auto eq = field.find('=');
        if (eq == std::string::npos) {
            body += field;
        } else {
            body.append(field, 0, eq + 1);
            body += FormEncode(field.substr(eq + 1));
        }
    }
    return body;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        const auto a = static_cast<unsigned char>(text[i]);
        const auto b = static_cast<unsigned char>(prefix[i]);
        if (std::tolower(a) != std::tolower(b))
            return false;
    }
    return true;
}

std::string TrimLineEnd(std::string line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n' || line.back() == ' '))
        line.pop_back();
    return line;
}

// The values of the header field `name` (any letter case) in the last response of the header
// text (after interim answers and redirects), in their order, without the blanks after ":".
std::vector<std::string> FieldValues(const std::string& headerText, const std::string& name) {
    std::vector<std::string> values;
    std::size_t at = 0;
    while (at < headerText.size()) {
        std::size_t end = headerText.find('\n', at);
        if (end == std::string::npos)
            end = headerText.size();
        const std::string line = TrimLineEnd(headerText.substr(at, end - at));
        at = end + 1;
        if (StartsWithNoCase(line, "HTTP/")) {
            values.clear();  // a later response's headers begin
            continue;
        }
        if (line.size() <= name.size() || line[name.size()] != ':' || !StartsWithNoCase(line, name))
            continue;
        std::string value = line.substr(name.size() + 1);
        value.erase(0, value.find_first_not_of(" \t"));
        values.push_back(std::move(value));
    }
    return values;
}

struct SList {
    curl_slist* list = nullptr;
    ~SList() { curl_slist_free_all(list); }
    void Add(const std::string& line) {
        curl_slist* next = curl_slist_append(list, line.c_str());
        if (next == nullptr)
            throw HttpError("out of memory building the request header", 0);
        list = next;
    }
};

enum class Method { kGet, kPost, kHead };

// The field name of a header line ("Accept" of "Accept: text/html"); empty when it has no ":".
std::string_view HeaderName(std::string_view line) {
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos)
        return {};
    std::string_view name = line.substr(0, colon);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t'))
        name.remove_suffix(1);
    return name;
}

bool SameNameNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && StartsWithNoCase(a, b);
}

}  // namespace

struct HttpClient::Impl {
    CURL* curl = nullptr;
    std::string userAgent = kUserAgent;
    std::string referer;
    bool noCache = false;
    std::vector<std::string> extraHeaders;
    long connectTimeoutMs = 0;
    long readTimeoutMs = 0;
    long deadlineMs = 0;
    long sendBufferSize = 0;
    long receiveBufferSize = kDefaultReceiveBuffer;
    std::string proxyHost;
    int proxyPort = 0;
    TransferEvents events;
    std::int64_t maxBodyBytes = 0;
    int statusCode = 0;
    long appliedBlock = 0;  // CURLOPT_BUFFERSIZE in effect; 0: curl's default
    std::atomic<bool> disconnect{false};
    // The next request's range (see SetNextRange).
    std::int64_t rangeFrom = 0;
    std::string ifRange;
    // What the site section asks of every request (see Apply); the defaults ask nothing.
    RequestOptions options;
    bool sectionClient = false;
    std::function<void(const std::string&)> redirectLog;

    // State of the request in progress.
    std::string* sink = nullptr;  // where a 2xx body goes; nullptr discards it
    std::string headerText;       // every header line as received
    std::string statusLine;       // of the latest response
    std::int64_t headerLength = -1;
    std::int64_t bodySoFar = 0;
    std::int64_t errorBodySoFar = 0;  // of an answer outside 2xx, read and dropped
    std::size_t sinkStart = 0;        // the caller's body size before this request
    // Set when the body passed maxBodyBytes: the announced length, or -1 when the bytes did.
    bool overLimit = false;
    std::int64_t overLimitLength = -1;
    bool begun = false;
    std::chrono::steady_clock::time_point lastTick;
    // The read time-out counts from the moment the connection is ready and restarts with every
    // piece of data; `connected` is false while connecting (the connect time-out's part).
    bool connected = false;
    bool readTimedOut = false;
    std::chrono::steady_clock::time_point lastData;
    // The deadline counts from the start of the request, connecting included, less the time the
    // caller's progress handler held the transfer (a speed limit's waits are the caller's own).
    // `used` is what earlier requests of the same fetch counted (SetNextDeadlineUsed).
    std::chrono::steady_clock::time_point started;
    std::chrono::steady_clock::duration held{};
    std::chrono::steady_clock::duration used{};
    std::chrono::steady_clock::duration nextUsed{};
    std::chrono::steady_clock::duration lastRequestTime{};
    bool PastDeadline(std::chrono::steady_clock::time_point now) const {
        return deadlineMs > 0 &&
               now - started - held + used >= std::chrono::milliseconds(deadlineMs);
    }
    HttpError DeadlineError(const std::string& url) const {
        const std::string limit = deadlineMs % 1000 == 0 ? std::to_string(deadlineMs / 1000) + " s"
                                                         : std::to_string(deadlineMs) + " ms";
        return HttpError("Request took longer than " + limit + ": " + url, statusCode,
                         HttpError::Cause::Deadline);
    }
    bool deadlinePassed = false;
    std::exception_ptr handlerError;
    char errorBuffer[CURL_ERROR_SIZE] = {};

    bool Aborting() const { return disconnect.load() || handlerError != nullptr || overLimit; }

    long CurrentStatus() const {
        long code = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
        return code;
    }

    // Runs an event handler inside a curl callback: an exception must not cross curl's C
    // frames, so it is kept, the transfer is aborted and the exception is thrown afterwards.
    template <typename F>
    void RunHandler(F&& f) {
        try {
            f();
        } catch (...) {
            handlerError = std::current_exception();
        }
    }

    void HeaderLine(const char* data, std::size_t size) {
        std::string line(data, size);
        headerText += line;
        if (StartsWithNoCase(line, "HTTP/")) {
            statusLine = TrimLineEnd(line);
            headerLength = -1;
        } else if (StartsWithNoCase(line, "Content-Length:")) {
            const std::string value = TrimLineEnd(line.substr(15));
            const auto first = value.find_first_not_of(" \t");
            std::int64_t n = 0;
            if (first != std::string::npos &&
                std::from_chars(value.data() + first, value.data() + value.size(), n).ec ==
                    std::errc()) {
                headerLength = n;
            }
        } else if (line == "\r\n" || line == "\n") {
            const long code = CurrentStatus();
            // The end of an interim (1xx) response is not the end of the headers; trailers
            // after a chunked body end with a blank line too.
            if (begun || (code >= 100 && code < 200))
                return;
            begun = true;
            curl_off_t length = -1;
            curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
            if (length < 0)
                length = headerLength;
            const std::int64_t expected = length < 0 ? 0 : static_cast<std::int64_t>(length);
            // A body announced past the limit is refused before any of it is read.
            if (maxBodyBytes > 0 && code >= 200 && code <= 299 && expected > maxBodyBytes) {
                overLimit = true;
                overLimitLength = expected;
                return;
            }
            if (events.begin)
                RunHandler([&] { events.begin(expected); });
        }
    }

    static std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* user) {
        auto* self = static_cast<Impl*>(user);
        if (self->Aborting())
            return 0;
        self->lastData = std::chrono::steady_clock::now();
        self->HeaderLine(data, size * count);
        return self->Aborting() ? 0 : size * count;
    }

    static std::size_t OnWrite(char* data, std::size_t size, std::size_t count, void* user) {
        auto* self = static_cast<Impl*>(user);
        const std::size_t n = size * count;
        if (self->Aborting())
            return 0;
        self->lastData = std::chrono::steady_clock::now();
        const long code = self->CurrentStatus();
        // Only a 2xx body reaches the caller; the page of a failing status is dropped, and read
        // only up to the cap: the transfer then stops and fails with that status.
        if (code < 200 || code > 299) {
            self->errorBodySoFar += static_cast<std::int64_t>(n);
            return self->errorBodySoFar > kErrorBodyCap ? 0 : n;
        }
        // Without a length (or with a false one) the body is stopped once it passes the limit.
        if (self->maxBodyBytes > 0 &&
            self->bodySoFar + static_cast<std::int64_t>(n) > self->maxBodyBytes) {
            self->overLimit = true;
            return 0;
        }
        if (self->sink != nullptr)
            self->sink->append(data, n);
        self->bodySoFar += static_cast<std::int64_t>(n);
        if (self->events.progress) {
            const std::int64_t soFar = self->bodySoFar;
            const auto before = std::chrono::steady_clock::now();
            self->RunHandler([&] { self->events.progress(soFar); });
            self->held += std::chrono::steady_clock::now() - before;
        }
        return self->Aborting() ? 0 : n;
    }

    // curl calls this many times a second during a transfer and at least once a second while it
    // waits; the tick event is throttled to about once a second.
    static int OnXferInfo(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
        auto* self = static_cast<Impl*>(user);
        if (self->Aborting())
            return 1;
        const auto now = std::chrono::steady_clock::now();
        if (self->PastDeadline(now)) {
            self->deadlinePassed = true;
            return 1;
        }
        if (self->connected && self->readTimeoutMs > 0 &&
            now - self->lastData >= std::chrono::milliseconds(self->readTimeoutMs)) {
            self->readTimedOut = true;
            return 1;
        }
        if (now - self->lastTick >= std::chrono::seconds(1)) {
            self->lastTick = now;
            if (self->events.tick)
                self->RunHandler([&] { self->events.tick(); });
        }
        return self->Aborting() ? 1 : 0;
    }

    static int OnConnected(void* user, char*, char*, int, int) {
        auto* self = static_cast<Impl*>(user);
        self->connected = true;
        self->lastData = std::chrono::steady_clock::now();
        return CURL_PREREQFUNC_OK;
    }

    static int OnSocket(void* user, curl_socket_t fd, curlsocktype purpose) {
        auto* self = static_cast<Impl*>(user);
        if (purpose == CURLSOCKTYPE_IPCXN && self->sendBufferSize > 0) {
            const int size = static_cast<int>(std::min<long>(self->sendBufferSize, 0x7FFFFFFF));
            // A refused size leaves the system's buffer; the connection still works.
            setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
        }
        return CURL_SOCKOPT_OK;
    }

    void Check(CURLcode rc) {
        if (rc != CURLE_OK)
            throw HttpError(curl_easy_strerror(rc), 0);
    }

    // Sets every option a request depends on, so nothing of an earlier request carries over
    // except the connections and the cookies.
    void Configure(const std::string& url, Method method, const std::string& postBody,
                   SList& headers) {
        Check(curl_easy_setopt(curl, CURLOPT_URL, url.c_str()));
        const std::string& agent = options.userAgent.empty() ? userAgent : options.userAgent;
        Check(curl_easy_setopt(curl, CURLOPT_USERAGENT, agent.c_str()));
        Check(curl_easy_setopt(curl, CURLOPT_REFERER, referer.empty() ? nullptr : referer.c_str()));

        std::vector<std::string> own;
        if (noCache) {
            own.emplace_back("Pragma: no-cache");
            own.emplace_back("Cache-Control: no-cache");
        }
        own.insert(own.end(), extraHeaders.begin(), extraHeaders.end());
        if (rangeFrom > 0) {
            own.push_back("Range: bytes=" + std::to_string(rangeFrom) + "-");
            if (!ifRange.empty())
                own.push_back("If-Range: " + ifRange);
        }
        // A line of the section's replaces the client's own lines of its name; one that names a
        // field curl writes itself (User-Agent, Referer, Accept, ...) replaces curl's.
        for (const std::string& line : own) {
            const std::string_view name = HeaderName(line);
            const bool replaced = std::any_of(options.headers.begin(), options.headers.end(),
                                              [name](const std::string& given) {
                                                  return SameNameNoCase(HeaderName(given), name);
                                              });
            if (!replaced)
                headers.Add(line);
        }
        for (const std::string& line : options.headers)
            headers.Add(line);
        Check(curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.list));

        switch (method) {
            // GET and HEAD speak HTTP/1.1, also over HTTPS, where curl would otherwise offer
            // HTTP/2: its header names arrive in small letters and the raw header text of
            // FetchHeaders should read as an HTTP/1.1 server writes it.
            case Method::kGet:
                Check(curl_easy_setopt(curl, CURLOPT_NOBODY, 0L));
                Check(curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L));
                Check(curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, long{CURL_HTTP_VERSION_1_1}));
                break;
            case Method::kHead:
                Check(curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L));
                Check(curl_easy_setopt(curl, CURLOPT_NOBODY, 1L));
                Check(curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, long{CURL_HTTP_VERSION_1_1}));
                break;
            case Method::kPost:
                // curl's default content type for a posted body is
                // application/x-www-form-urlencoded.
                Check(curl_easy_setopt(curl, CURLOPT_NOBODY, 0L));
                Check(curl_easy_setopt(curl, CURLOPT_POST, 1L));
                Check(curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                                       static_cast<curl_off_t>(postBody.size())));
                Check(curl_easy_setopt(curl, CURLOPT_COPYPOSTFIELDS, postBody.c_str()));
                Check(curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, long{CURL_HTTP_VERSION_1_0}));
                break;
        }

        Check(curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, connectTimeoutMs));
        // Nothing received for the read time-out. curl's low-speed check (less than 1 byte a
        // second for that many whole seconds, rounded up) averages over the last few seconds, so
        // after some data it fires up to about 5 s late; OnXferInfo ends the request on time and
        // the low-speed check stays as the backstop.
        const long lowSpeedTime = readTimeoutMs > 0 ? (readTimeoutMs + 999) / 1000 : 0;
        Check(curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, lowSpeedTime > 0 ? 1L : 0L));
        Check(curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, lowSpeedTime));
        // OnXferInfo ends a request at its deadline (curl calls it at least once a second). curl's
        // own total time-out would also count the waits of the caller's progress handler.
        Check(curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 0L));
        // curl takes receive blocks of 1024 bytes up to CURL_MAX_READ_SIZE; a smaller request
        // uses 1024, a larger one the maximum. curl refuses a new size while the handle still
        // holds its receive buffer, which a request that failed before connecting (a bad
        // address, an unknown host) leaves behind; the request then runs with the old size and
        // the new one is applied to a later request.
        const long block =
            std::clamp<long>(receiveBufferSize, 1024, static_cast<long>(CURL_MAX_READ_SIZE));
        if (block != appliedBlock && curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, block) == CURLE_OK)
            appliedBlock = block;

        // An empty proxy text turns proxies off, also those of the environment (http_proxy).
        // The no-proxy list is set empty so that no_proxy from the environment is not read: a
        // proxy that is set carries every request.
        const bool useProxy = !proxyHost.empty() && proxyPort != 0;
        Check(curl_easy_setopt(curl, CURLOPT_PROXY, useProxy ? proxyHost.c_str() : ""));
        Check(curl_easy_setopt(curl, CURLOPT_PROXYPORT, useProxy ? long{proxyPort} : 0L));
        Check(curl_easy_setopt(curl, CURLOPT_PROXYTYPE, long{CURLPROXY_HTTP}));
        Check(curl_easy_setopt(curl, CURLOPT_NOPROXY, ""));
    }

    // What a failed transfer's curl outcome says about its cause.
    HttpError::Cause CauseOf(CURLcode rc) const {
        if (disconnect.load())
            return HttpError::Cause::Stopped;
        switch (rc) {
            case CURLE_COULDNT_CONNECT:
                return HttpError::Cause::Refused;
            case CURLE_RECV_ERROR:
            case CURLE_SEND_ERROR:
            case CURLE_GOT_NOTHING:
                return HttpError::Cause::Reset;
            case CURLE_PARTIAL_FILE:
                return HttpError::Cause::CutBody;
            case CURLE_OPERATION_TIMEDOUT:
                return HttpError::Cause::TimedOut;
            case CURLE_ABORTED_BY_CALLBACK:
            case CURLE_WRITE_ERROR:
                return HttpError::Cause::Stopped;
            default:
                return HttpError::Cause::Other;
        }
    }

    // The Retry-After of the latest response: delta seconds or an HTTP date; -1 when it has
    // none or it cannot be read.
    int RetryAfter() const {
        int seconds = -1;
        for (const std::string& value : FieldValues(headerText, "Retry-After")) {
            long long n = 0;
            const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
            if (ec == std::errc() && end == value.data() + value.size() && n >= 0) {
                seconds = static_cast<int>(std::min<long long>(n, 0x7FFFFFFF));
            } else if (const time_t when = curl_getdate(value.c_str(), nullptr); when >= 0) {
                const time_t now = std::time(nullptr);
                seconds =
                    when > now ? static_cast<int>(std::min<time_t>(when - now, 0x7FFFFFFF)) : 0;
            }
        }
        return seconds;
    }

    // One request, its redirects followed when the section asks for it: each hop is a request
    // of its own with the same body limit, and the deadline counts over all of them. The header
    // text holds the answers of every hop; the range goes with every hop.
    void Perform(const std::string& url, Method method, const std::string& postBody,
                 std::string* body) {
        struct RangeReset {
            Impl& impl;
            ~RangeReset() {
                impl.rangeFrom = 0;
                impl.ifRange.clear();
            }
        } rangeReset{*this};
        headerText.clear();
        const std::chrono::steady_clock::duration given = nextUsed;
        std::chrono::steady_clock::duration total{};
        struct TotalTime {
            Impl& impl;
            std::chrono::steady_clock::duration& total;
            ~TotalTime() { impl.lastRequestTime = total; }
        } totalTime{*this, total};
        std::string at = url;
        std::string posted = postBody;
        for (int hop = 0;; ++hop) {
            std::string next;
            try {
                next = PerformOnce(at, method, posted, body);
            } catch (...) {
                total += lastRequestTime;
                throw;
            }
            total += lastRequestTime;
            if (next.empty())
                return;
            if (hop == kMaxRedirects) {
                throw HttpError("Too many redirects: more than " + std::to_string(kMaxRedirects) +
                                    ", the last from " + at + " to " + next,
                                statusCode, HttpError::Cause::Other);
            }
            if (redirectLog)
                redirectLog("redirect " + std::to_string(hop + 1) + ": " + at + " -> " + next);
            // A form posted to an address that moved is asked for again by GET, as browsers do,
            // except where the answer (307, 308) asks for the same request.
            if (method == Method::kPost && statusCode != 307 && statusCode != 308) {
                method = Method::kGet;
                posted.clear();
            }
            nextUsed = given + total;
            at = std::move(next);
        }
    }

    // One hop: the address a redirect that is followed leads to, or empty for an answer.
    std::string PerformOnce(const std::string& url, Method method, const std::string& postBody,
                            std::string* body) {
        disconnect = false;
        statusCode = 0;
        sink = body;
        statusLine.clear();
        headerLength = -1;
        bodySoFar = 0;
        errorBodySoFar = 0;
        sinkStart = body != nullptr ? body->size() : 0;
        overLimit = false;
        overLimitLength = -1;
        begun = false;
        connected = false;
        readTimedOut = false;
        deadlinePassed = false;
        handlerError = nullptr;
        errorBuffer[0] = '\0';
        lastRequestTime = {};
        used = nextUsed;
        nextUsed = {};

        SList headers;
        if (deadlineMs > 0 && used >= std::chrono::milliseconds(deadlineMs))
            throw DeadlineError(url);
        Configure(url, method, postBody, headers);
        started = lastTick = std::chrono::steady_clock::now();
        held = {};
        const CURLcode rc = curl_easy_perform(curl);
        const auto ended = std::chrono::steady_clock::now();
        lastRequestTime = ended - started - held;
        const bool pastDeadline =
            deadlinePassed || (rc == CURLE_OPERATION_TIMEDOUT && PastDeadline(ended));
        // The header list dies with this call; the handle must not point to it afterwards.
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
        sink = nullptr;
        statusCode = static_cast<int>(CurrentStatus());

        if (begun && events.end)
            events.end();
        if (handlerError)
            std::rethrow_exception(handlerError);
        // Only http and https are allowed (see the constructor): curl refuses any other scheme
        // before it connects.
        if (rc == CURLE_UNSUPPORTED_PROTOCOL)
            throw AddressRefusedError(url);
        if (overLimit) {
            // What arrived of the body is dropped and its memory given back.
            if (body != nullptr) {
                body->resize(sinkStart);
                body->shrink_to_fit();
            }
            const std::string limit = std::to_string(maxBodyBytes);
            throw BodyLimitError(
                overLimitLength >= 0
                    ? "Response body too large: Content-Length " + std::to_string(overLimitLength) +
                          " bytes is over the limit of " + limit + " bytes"
                    : "Response body too large: more than the limit of " + limit + " bytes",
                statusCode);
        }

        if (statusCode != 0 && (statusCode < 200 || statusCode > 299)) {
            std::string message =
                statusLine.empty() ? "HTTP " + std::to_string(statusCode) : statusLine;
            if (sectionClient && statusCode >= 300 && statusCode <= 399) {
                char* next = nullptr;
                curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &next);
                if (options.followRedirects && next != nullptr && *next != '\0')
                    return next;
                // A redirect that is not followed says where it led.
                const std::vector<std::string> location = FieldValues(headerText, "Location");
                if (!location.empty())
                    message += " (Location: " + location.front() + ")";
            }
            throw HttpError(message, statusCode, HttpError::Cause::Status, RetryAfter());
        }
        if (pastDeadline)
            throw DeadlineError(url);
        if (readTimedOut) {
            throw HttpError(
                "Read timed out: nothing received for " + std::to_string(readTimeoutMs) + " ms",
                statusCode, HttpError::Cause::TimedOut);
        }
        if (rc != CURLE_OK) {
            throw HttpError(errorBuffer[0] != '\0' ? errorBuffer : curl_easy_strerror(rc),
                            statusCode, CauseOf(rc));
        }
        if (statusCode == 0)
            throw HttpError("no HTTP response", 0, HttpError::Cause::Reset);
        return {};
    }
};

// ---- TransferShare ------------------------------------------------------------------------------

struct TransferShare::Impl {
    CURLSH* share = nullptr;
    // One lock per kind of shared data, as libcurl asks.
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

    static void Lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
        static_cast<Impl*>(user)->locks[static_cast<std::size_t>(data)].lock();
    }
    static void Unlock(CURL*, curl_lock_data data, void* user) {
        static_cast<Impl*>(user)->locks[static_cast<std::size_t>(data)].unlock();
    }
};

TransferShare::TransferShare() : impl_(std::make_unique<Impl>()) {
    InitCurlOnce();
    CURLSH* share = curl_share_init();
    if (share == nullptr)
        throw HttpError("curl_share_init failed", 0);
    impl_->share = share;
    curl_share_setopt(share, CURLSHOPT_USERDATA, impl_.get());
    curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &Impl::Lock);
    curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &Impl::Unlock);
    // Never CURL_LOCK_DATA_COOKIE: every client keeps its own cookies.
    for (const curl_lock_data data :
         {CURL_LOCK_DATA_CONNECT, CURL_LOCK_DATA_DNS, CURL_LOCK_DATA_SSL_SESSION}) {
        const CURLSHcode rc = curl_share_setopt(share, CURLSHOPT_SHARE, data);
        if (rc != CURLSHE_OK) {
            curl_share_cleanup(share);
            throw HttpError(curl_share_strerror(rc), 0);
        }
    }
}

TransferShare::~TransferShare() {
    // Closes the connections left in the share; every client of it has ended by now.
    curl_share_cleanup(impl_->share);
}

// ---- HttpClient ---------------------------------------------------------------------------------

HttpClient::HttpClient(TransferShare* share) : impl_(std::make_unique<Impl>()) {
    InitCurlOnce();
    CURL* curl = curl_easy_init();
    if (curl == nullptr)
        throw HttpError("curl_easy_init failed", 0);
    impl_->curl = curl;
    Impl* impl = impl_.get();
    if (share != nullptr &&
        curl_easy_setopt(curl, CURLOPT_SHARE, share->impl_->share) != CURLE_OK) {
        curl_easy_cleanup(curl);
        impl_->curl = nullptr;
        throw HttpError("the connection share cannot be used", 0);
    }
    // An empty cookie file name turns on this handle's own cookie engine without reading a file.
    curl_easy_setopt(curl, CURLOPT_COOKIEFILE, "");
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    // Nothing but http and https, for a request and for any redirect; an address without a
    // scheme is http (curl would otherwise guess ftp for "ftp.host/...").
    if (curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https") != CURLE_OK ||
        curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") != CURLE_OK ||
        curl_easy_setopt(curl, CURLOPT_DEFAULT_PROTOCOL, "http") != CURLE_OK) {
        curl_easy_cleanup(curl);
        impl_->curl = nullptr;
        throw HttpError("the client cannot be limited to http and https", 0);
    }
    // The headers of a proxy's CONNECT answer are not those of the response.
    curl_easy_setopt(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, impl->errorBuffer);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Impl::OnWrite);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, impl);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &Impl::OnHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, impl);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &Impl::OnXferInfo);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, impl);
    curl_easy_setopt(curl, CURLOPT_PREREQFUNCTION, &Impl::OnConnected);
    curl_easy_setopt(curl, CURLOPT_PREREQDATA, impl);
    curl_easy_setopt(curl, CURLOPT_SOCKOPTFUNCTION, &Impl::OnSocket);
    curl_easy_setopt(curl, CURLOPT_SOCKOPTDATA, impl);
}

HttpClient::~HttpClient() {
    if (impl_ && impl_->curl != nullptr)
        curl_easy_cleanup(impl_->curl);
}

void HttpClient::SetUserAgent(std::string agent) {
    impl_->userAgent = std::move(agent);
}
void HttpClient::SetReferer(std::string referer) {
    impl_->referer = std::move(referer);
}
void HttpClient::SetNoCache(bool on) {
    impl_->noCache = on;
}
void HttpClient::ClearExtraHeaders() {
    impl_->extraHeaders.clear();
}
void HttpClient::AddExtraHeader(std::string line) {
    impl_->extraHeaders.push_back(std::move(line));
}
const std::vector<std::string>& HttpClient::ExtraHeaders() const {
    return impl_->extraHeaders;
}

void HttpClient::SetConnectTimeoutMs(long ms) {
    impl_->connectTimeoutMs = std::max(0L, ms);
}
void HttpClient::SetReadTimeoutMs(long ms) {
    impl_->readTimeoutMs = std::max(0L, ms);
}
void HttpClient::SetDeadlineMs(long ms) {
    impl_->deadlineMs = std::max(0L, ms);
}
long HttpClient::DeadlineMs() const {
    return impl_->deadlineMs;
}
void HttpClient::SetNextDeadlineUsed(std::chrono::steady_clock::duration used) {
    impl_->nextUsed = std::max(used, std::chrono::steady_clock::duration::zero());
}
std::chrono::steady_clock::duration HttpClient::LastRequestTime() const {
    return impl_->lastRequestTime;
}
void HttpClient::SetSendBufferSize(long bytes) {
    impl_->sendBufferSize = std::max(0L, bytes);
}
void HttpClient::SetReceiveBufferSize(long bytes) {
    impl_->receiveBufferSize = bytes;
}
long HttpClient::ReceiveBufferSize() const {
    return impl_->receiveBufferSize;
}

void HttpClient::SetProxy(std::string host, int port) {
    impl_->proxyHost = std::move(host);
    impl_->proxyPort = port;
}

void HttpClient::Apply(const RequestOptions& options,
                       std::function<void(const std::string&)> redirectLog) {
    Impl& impl = *impl_;
    impl.options = options;
    impl.sectionClient = true;
    impl.redirectLog = std::move(redirectLog);
    if (options.cookiesFile.empty())
        return;
    // The file's cookies join this client's own cookie engine at once ("RELOAD" reads the files
    // named so far); a file that cannot be read adds none. The file is written (with every
    // cookie the client then holds) when the client ends, and only when that is asked for.
    const std::string file = options.cookiesFile.string();
    curl_easy_setopt(impl.curl, CURLOPT_COOKIEFILE, file.c_str());
    curl_easy_setopt(impl.curl, CURLOPT_COOKIELIST, "RELOAD");
    if (options.writeCookiesBack)
        curl_easy_setopt(impl.curl, CURLOPT_COOKIEJAR, file.c_str());
}

void HttpClient::SetEvents(TransferEvents events) {
    impl_->events = std::move(events);
}

void HttpClient::SetMaxBodyBytes(std::int64_t bytes) {
    impl_->maxBodyBytes = std::max<std::int64_t>(0, bytes);
}
std::int64_t HttpClient::MaxBodyBytes() const {
    return impl_->maxBodyBytes;
}

void HttpClient::Get(const std::string& url, std::string& body) {
    impl_->Perform(url, Method::kGet, {}, &body);
}

void HttpClient::Post(const std::string& url, const std::vector<std::string>& fields,
                      std::string& body) {
    impl_->Perform(url, Method::kPost, FormBody(fields), &body);
}

std::string HttpClient::Post(const std::string& url, const std::vector<std::string>& fields) {
    std::string body;
    Post(url, fields, body);
    return body;
}

std::string HttpClient::FetchHeaders(const std::string& url, bool head) {
    try {
        impl_->Perform(url, head ? Method::kHead : Method::kGet, {}, nullptr);
    } catch (const HttpError&) {
        // Any response will do, whatever its status; only no response at all is a failure.
        if (impl_->headerText.empty())
            throw;
    }
    return impl_->headerText;
}

int HttpClient::StatusCode() const {
    return impl_->statusCode;
}

std::string HttpClient::ResponseHeader(const std::string& name) const {
    const std::vector<std::string> values = FieldValues(impl_->headerText, name);
    return values.empty() ? std::string() : values.front();
}

void HttpClient::SetNextRange(std::int64_t from, std::string ifRange) {
    impl_->rangeFrom = std::max<std::int64_t>(0, from);
    impl_->ifRange = std::move(ifRange);
}

void HttpClient::Disconnect() {
    impl_->disconnect = true;
}

}  // namespace tarvo
