#include "web/RequestSetup.h"

#include <algorithm>

#include "base/FieldText.h"
#include "base/FileIO.h"
#include "base/TextDecoding.h"
#include "plugin/PageLines.h"
#include "plugin/Pattern.h"
#include "plugin/Plugin.h"
#include "plugin/ProfileFile.h"
#include "web/HttpClient.h"
#include "web/Retry.h"

namespace tarvo {

namespace {

// A character a header name may hold (an HTTP token character).
bool IsTokenChar(char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
        return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// A header line with its name in the usual spelling, each word capitalised ("set-cookie" and
// "SET-COOKIE" become "Set-Cookie"). Header names are case-insensitive and HTTP/2 hands them over
// in small letters, while the cookie patterns spell "Set-Cookie". The value, and a line that is
// no header line (the status line), stay as received.
std::string WithUsualHeaderName(std::string line) {
    const std::size_t colon = line.find(':');
    if (colon == 0 || colon == std::string::npos)
        return line;
    // The whole name is checked before a letter is changed, so a line with a blank or another
    // non-token character ahead of its first colon comes back untouched.
    for (std::size_t i = 0; i < colon; ++i) {
        if (!IsTokenChar(line[i]))
            return line;
    }
    // For "SET-cookie" the S starts a word and stays, "ET" becomes "et", the "-" makes the next
    // letter a word start, and "cookie" becomes "Cookie".
    bool wordStart = true;
    for (std::size_t i = 0; i < colon; ++i) {
        char& c = line[i];
        if (wordStart && c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        else if (!wordStart && c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        wordStart = c == '-';
    }
    return line;
}

}  // namespace

RequestOptions RequestOptionsOf(const plugin& section, const std::filesystem::path& programFolder) {
    const SectionExtras& keys = section.extras;
    RequestOptions options;
    options.userAgent = std::string(TrimBlanks(keys.User_agent));
    constexpr std::string_view kLineBreak = "%crlf%";
    std::string_view rest = keys.Request_headers;
    while (!rest.empty()) {
        const std::size_t end = rest.find(kLineBreak);
        const std::string_view line = TrimBlanks(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view()
                                             : rest.substr(end + kLineBreak.size());
        const std::size_t colon = line.find(':');
        if (colon != std::string_view::npos && !TrimBlanks(line.substr(0, colon)).empty())
            options.headers.emplace_back(line);
    }
    if (const std::string_view file = TrimBlanks(keys.Cookies_file); !file.empty()) {
        const std::filesystem::path path = PathFromBig5(file);
        options.cookiesFile = path.is_absolute() ? path : programFolder / path;
        options.writeCookiesBack = SwitchedOn(keys, &SectionExtras::Cookies_write_back);
    }
    options.followRedirects = SwitchedOn(keys, &SectionExtras::Follow_redirects);
    return options;
}

RequestOptions RequestOptionsOf(const TPlugin& plugin) {
    return RequestOptionsOf(plugin.TemplateCopy(), plugin.PluginIniPath().parent_path());
}

void ApplyRequestOptions(HttpClient& client, const RequestOptions& options,
                         const WebContext& context) {
    WebReporter* reporter = context.reporter;
    client.Apply(options, [reporter](const std::string& line) {
        if (reporter != nullptr)
            reporter->Log(line);
    });
}

int ToInteger(std::string_view text) {
    const std::string_view trimmed = TrimBlanks(text);
    if (const auto value = ParseProfileInteger(trimmed))
        return *value;
    throw ConversionError("'" + std::string(trimmed) + "' is not a valid integer value");
}

// The share is put into this object's own copy of the context, so the caller's context keeps its
// nullptr. Clients must take their context from Context() to use the share.
SharedTransfers::SharedTransfers(const WebContext& context) : context_(context) {
    if (context_.share == nullptr) {
        own_ = std::make_unique<TransferShare>();
        context_.share = own_.get();
    }
}

// Defined here because the header only declares TransferShare, and destroying the unique_ptr needs
// the complete type.
SharedTransfers::~SharedTransfers() = default;

void WebContext::Log(const std::string& line) const {
    if (reporter)
        reporter->Log(line);
}

void WebContext::Status(const std::string& text) const {
    if (reporter)
        reporter->Status(text);
}

bool ApplyProxy(HttpClient& client, const WebContext& context, bool showStatus) {
    if (context.proxy == nullptr)
        return false;
    // One Get() takes host and port under one lock. The test and SetProxy then work on the same
    // pair, even when the window sets another proxy meanwhile.
    const ProxyValue proxy = context.proxy->Get();
    if (!proxy.InUse())
        return false;
    client.SetProxy(proxy.host, proxy.port);
    if (showStatus)
        context.Status(Big5("使用者透過代理伺服器連線。"));
    return true;
}

void PrepareClient(HttpClient& client, const WebContext& context) {
    PrepareClient(client, context, TransferEvents{});
}

void PrepareClient(HttpClient& client, const WebContext& context, TransferEvents events) {
    client.SetUserAgent(HttpClient::kUserAgent);
    client.SetConnectTimeoutMs(kRequestTimeoutMs);
    client.SetReadTimeoutMs(kRequestTimeoutMs);
    client.SetDeadlineMs(context.requestDeadlineMs);
    client.SetMaxBodyBytes(context.pageBodyLimit);
    if (context.cancel != nullptr) {
        const std::atomic<bool>* cancel = context.cancel;
        // The tick refers to the client and to the cancel flag, so the client must stay where it
        // is and the flag must live as long as the events are in use. The caller's own tick is
        // moved into the lambda first, before events.tick is replaced.
        events.tick = [&client, cancel, own = std::move(events.tick)] {
            if (own)
                own();
            if (cancel->load())
                client.Disconnect();
        };
    }
    client.SetEvents(std::move(events));
}

std::optional<ProxyValue> ParseProxyText(std::string_view text) {
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos)
        return std::nullopt;
    // ToInteger trims the blanks around the port, while the host is taken as written. ":8080" is
    // accepted and gives an empty host, which InUse() reports as not in use.
    ProxyValue value;
    value.port = ToInteger(text.substr(colon + 1));
    value.host = std::string(text.substr(0, colon));
    return value;
}

std::string ProxyAppliedLine(const ProxyValue& proxy) {
    return Big5("代理伺服器設定已套用：") + proxy.host + ":" + std::to_string(proxy.port);
}

std::string ProxyResetLine() {
    return Big5("設定已重置，不使用代理伺服器。");
}

std::string XuiteBaseAddressOf(const plugin& section, const WebContext& context) {
    return section.XuiteBaseAddress.empty() ? context.xuiteBaseAddress : section.XuiteBaseAddress;
}

std::string CookieLineFromHeaders(std::string_view rawHeaders, std::string_view pattern) {
    const Pattern re(pattern);
    std::string collected;
    for (const std::string& line : SplitLines(rawHeaders)) {
        // Each value goes in with a ";" ahead of it: the values "a=1" and "b=2" collect to
        // ";a=1;b=2".
        for (const std::string& value : re.AllGroup1(WithUsualHeaderName(line))) {
            collected += ';';
            collected += value;
        }
    }
    std::string result = "Cookie: " + collected;
    // "Cookie: " holds no semicolon, so the first one found is the separator ahead of the first
    // value: "Cookie: ;a=1;b=2" becomes "Cookie: a=1;b=2". Without a match the result is the bare
    // "Cookie: ", not an empty string.
    if (const std::size_t semicolon = result.find(';'); semicolon != std::string::npos) {
        result.erase(semicolon, 1);
    }
    return result;
}

std::string CaptureCookies(const std::string& address, const std::string& referer, int kind,
                           std::string_view pattern, const WebContext& context,
                           const RequestOptions& options) {
    std::string headers;
    if (kind == 0 || kind == 1) {
        HttpClient client(context.share);
        PrepareClient(client, context);
        ApplyRequestOptions(client, options, context);
        ApplyProxy(client, context, false);
        client.SetReferer(referer);
        headers = client.FetchHeaders(address, kind == 1);
    }
    return CookieLineFromHeaders(headers, pattern);
}

std::string DecodeLine(std::string_view encode, std::string_view line) {
    // The comparison is exact: "UTF8" or "utf-8" leaves the line unconverted.
    if (encode == "utf8")
        return Utf8ToBig5(line);
    return std::string(line);
}

PageLog LogTo(const WebContext& context) {
    return [&context](const std::string& line) { context.Log(line); };
}

int ReadPageCount(TPlugin& plugin, std::string_view account, std::string_view album,
                  const WebContext& context) {
    HttpClient client(context.share);
    PrepareClient(client, context);
    ApplyRequestOptions(client, RequestOptionsOf(plugin), context);
    ApplyProxy(client, context, true);
    RuntimeData rd = plugin.ExpandRuntimeData(account, album);
    const struct plugin& p = rd.Profile();
    client.SetReferer(p.Referer);
    std::string body;
    try {
        GetWithRetries(client, p.Url, body, context);
    } catch (const HttpError& e) {
        context.Log(e.what());
    }
    // A count that is not a number throws; the working copy is closed on the way out.
    return PageCountOfLines(PageLines(body, p, LogTo(context)), p);
}

int LargestPageCount(const std::vector<std::string>& lines, const std::string& pattern,
                     const char* key, std::string_view encode, const PatternTrace& trace) {
    if (encode != "utf8" && encode != "big5")
        return 1;
    const Pattern re(pattern);
    int largest = 0;
    bool found = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string line = DecodeLine(encode, lines[i]);
        std::vector<Pick> counts = re.AllPicks(line);
        trace.Walked(key, i + 1, re, line.size());
        std::erase_if(counts, [](const Pick& pick) { return pick.text.empty(); });
        if (counts.empty())
            continue;
        trace.Took(key, i + 1, counts);
        for (const Pick& count : counts) {
            const int value = ToInteger(count.text);
            largest = found ? std::max(largest, value) : value;
            found = true;
        }
    }
    return found ? largest : 1;
}

int PageCountOfLines(const std::vector<std::string>& lines, const plugin& p,
                     const PatternTrace& trace) {
    if (SwitchedOn(p.extras, &SectionExtras::Page_count))
        return LargestPageCount(lines, p.re_page, "re_page", p.Encode, trace);
    std::string countText;
    if (p.Encode == "utf8" || p.Encode == "big5") {
        const Pattern re(p.re_page);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const std::string line = DecodeLine(p.Encode, lines[i]);
            const auto match = re.MatchOnce(line);
            trace.Walked("re_page", i + 1, re, line.size());
            if (match && match->count > 0) {
                countText = match->Group(1);
                trace.Took("re_page", i + 1, {match->PickOf(1)});
                break;
            }
        }
    }
    if (countText.empty())
        return 1;
    return ToInteger(countText);
}

}  // namespace tarvo
