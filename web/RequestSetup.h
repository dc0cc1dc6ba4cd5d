#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "plugin/PageLines.h"
#include "plugin/Pattern.h"

namespace tarvo {

class HttpClient;
class TPlugin;
class TransferShare;
struct TransferEvents;
struct plugin;

// A text that should have been a whole number ("'abc' is not a valid integer value").
class ConversionError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Trims blanks and reads a whole number (decimal, or "0x" hexadecimal); throws ConversionError.
int ToInteger(std::string_view text);

// The proxy requests go through: a host and a port, in use only when the host is not empty and
// the port is not 0.
struct ProxyValue {
    std::string host;
    int port = 0;
    bool InUse() const { return !host.empty() && port != 0; }
};

// What a site section asks of every request of its clients, made once from its keys
// (RequestOptionsOf) and put on each client by HttpClient::Apply (ApplyRequestOptions). The
// defaults ask for nothing: the requests go as without it.
struct RequestOptions {
    // The User-Agent; empty: the client's own (HttpClient::kUserAgent).
    std::string userAgent;
    // Whole header lines "Name: value"; each replaces the client's own line of that name.
    std::vector<std::string> headers;
    // A cookies file in the Netscape "cookies.txt" format; empty: none.
    std::filesystem::path cookiesFile;
    // The cookies the client holds at its end are written into cookiesFile.
    bool writeCookiesBack = false;
    // Redirects are followed, at most kMaxRedirects hops.
    bool followRedirects = false;

    bool operator==(const RequestOptions&) const = default;
};

inline constexpr int kMaxRedirects = 10;

// The request options of a section: User_agent; Request_headers split at "%crlf%" (blank and
// nameless lines dropped, blanks around each line trimmed); Cookies_file (a relative name taken
// in programFolder); Cookies_write_back and Follow_redirects when they are "true".
RequestOptions RequestOptionsOf(const plugin& section, const std::filesystem::path& programFolder);
// Those of the registry's active section, with plugin.ini's folder as the program folder.
RequestOptions RequestOptionsOf(const TPlugin& plugin);

// The current proxy, written by the window and read by every thread that sets up a request;
// host and port are always read and written together.
class CurrentProxy {
  public:
    ProxyValue Get() const {
        std::lock_guard lock(mutex_);
        return value_;
    }
    void Set(ProxyValue value) {
        std::lock_guard lock(mutex_);
        value_ = std::move(value);
    }

  private:
    mutable std::mutex mutex_;
    ProxyValue value_;
};

// Where requests report: log lines and status texts (Big5). Must be safe to call from any thread.
class WebReporter {
  public:
    virtual ~WebReporter() = default;
    virtual void Log(const std::string& line) = 0;
    virtual void Status(const std::string& text) = 0;
};

inline constexpr std::int64_t kDefaultPageBodyLimit = std::int64_t{64} << 20;
inline constexpr std::int64_t kDefaultPictureBodyLimit = std::int64_t{256} << 20;
inline constexpr long kDefaultRequestDeadlineMs = 300000;

// What a read needs besides the site profile.
struct WebContext {
    const CurrentProxy* proxy = nullptr;
    WebReporter* reporter = nullptr;
    // Set to stop a read: the running request is disconnected within about a second.
    const std::atomic<bool>* cancel = nullptr;
    // The Xuite site's base address; the account appended gives the account's address.
    std::string xuiteBaseAddress = "http://photo.xuite.net/";
    // The most bytes one page (list, album, picture page, board or update text) and one picture
    // (also a thumbnail or an update archive) may bring; a larger body fails its request.
    std::int64_t pageBodyLimit = kDefaultPageBodyLimit;
    std::int64_t pictureBodyLimit = kDefaultPictureBodyLimit;
    // The longest one request may take, however steadily its data comes (the read time-out only
    // ends a request that receives nothing).
    long requestDeadlineMs = kDefaultRequestDeadlineMs;
    // Further tries of a list or album page that failed transiently (see Retry.h); 0: none.
    int retryCount = 0;
    // The connections the clients of the running operation pass on to each other (see
    // TransferShare); set by the operation for its own clients, on the thread that runs it.
    // nullptr: every client opens its own.
    TransferShare* share = nullptr;

    void Log(const std::string& line) const;
    void Status(const std::string& text) const;
};

// The context of an operation whose clients pass their connections on to each other: the
// caller's share when its context has one, otherwise a share of its own that lives as long as
// this object.
class SharedTransfers {
  public:
    explicit SharedTransfers(const WebContext& context);
    ~SharedTransfers();
    SharedTransfers(const SharedTransfers&) = delete;
    SharedTransfers& operator=(const SharedTransfers&) = delete;

    const WebContext& Context() const { return context_; }

  private:
    std::unique_ptr<TransferShare> own_;
    WebContext context_;
};

// The Xuite base address a section's requests use: its own XuiteBaseAddress when it names one,
// otherwise the context's (the setting).
std::string XuiteBaseAddressOf(const plugin& section, const WebContext& context);

inline constexpr long kRequestTimeoutMs = 60000;

// Puts the current proxy on the client when one is in use; with showStatus the status line says
// so. Returns whether a proxy was applied.
bool ApplyProxy(HttpClient& client, const WebContext& context, bool showStatus);

// A client with the user agent, the 60 s connect and read time-outs, the context's request
// deadline, the page body limit and the cancel flag wired to its tick. `events` are the caller's
// own transfer events (their tick runs before the cancel check).
void PrepareClient(HttpClient& client, const WebContext& context);
void PrepareClient(HttpClient& client, const WebContext& context, TransferEvents events);

// Puts the section's request options on the client (HttpClient::Apply); the redirects it follows
// are logged to the context.
void ApplyRequestOptions(HttpClient& client, const RequestOptions& options,
                         const WebContext& context);

// The proxy text "host:port" the user applies. nullopt when it holds no ":"; throws
// ConversionError when the port is not a whole number.
std::optional<ProxyValue> ParseProxyText(std::string_view text);
// "代理伺服器設定已套用：" host ":" port.
std::string ProxyAppliedLine(const ProxyValue& proxy);
// "設定已重置，不使用代理伺服器。"
std::string ProxyResetLine();

inline constexpr const char* kCookiePattern = "Set-Cookie:\\s(.*)";
inline constexpr const char* kPictureCookiePattern = "Set-Cookie:\\s(.*[^path=/]);";

// Requests the address (kind 0: GET, 1: HEAD, other: nothing) with a client of its own (on the
// context's share) and joins sub-expression 1 of every match of the pattern in the response
// headers into one "Cookie: a;b;c" line. `options` are the section's (RequestOptionsOf).
std::string CaptureCookies(const std::string& address, const std::string& referer, int kind,
                           std::string_view pattern, const WebContext& context,
                           const RequestOptions& options = {});
// The joining alone, for a raw header text. Header names are matched in their usual spelling
// whatever letter case the response wrote them in ("set-cookie:" is found as "Set-Cookie:").
std::string CookieLineFromHeaders(std::string_view rawHeaders, std::string_view pattern);

// A page line as the patterns see it: converted from UTF-8 when encode is "utf8".
std::string DecodeLine(std::string_view encode, std::string_view line);

// Where PageLines tells about a page that is no JSON: the context's log.
PageLog LogTo(const WebContext& context);

// The number of album-list pages that the lines of an account's first page (Url) give: re_page
// on each line, decoded by Encode, until a line gives sub-expression 1; 1 when none does or it is
// empty, also for an Encode other than "utf8" and "big5" (no line is searched). Throws
// ConversionError when the count is not a whole number, PatternError for a bad pattern.
// With Page_count "max" the count is the largest sub-expression 1 of all the matches of re_page
// on all the lines (see LargestPageCount).
int PageCountOfLines(const std::vector<std::string>& lines, const plugin& expanded,
                     const PatternTrace& trace = {});

// The largest sub-expression 1 of every match of the pattern on every line (decoded by encode as
// for PageCountOfLines: none searched for an Encode other than "utf8" and "big5"); empty ones
// are passed over; 1 when there is none. `key` names the pattern to the trace. Throws
// ConversionError when a count is not a whole number, PatternError for a bad pattern.
int LargestPageCount(const std::vector<std::string>& lines, const std::string& pattern,
                     const char* key, std::string_view encode, const PatternTrace& trace = {});

// The number of album-list pages of the account (1 when the page shows none, also when the
// request failed). Throws ConversionError when the count is not a whole number.
int ReadPageCount(TPlugin& plugin, std::string_view account, std::string_view album,
                  const WebContext& context);

}  // namespace tarvo
