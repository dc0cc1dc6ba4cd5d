/*
 * Answers requests under /update/ by matching the rest of the path against two fixed names, then a
 * /ver.txt ending, then an archive name, with 404 as the fall-through. Bodies are built on each
 * request from constants or from the path itself, so nothing is kept between calls. The functions
 * that tests read expected content from also feed the handler.
 */
#include "tools/demo-site/UpdateSite.h"

#include <string_view>

#include "base/TextDecoding.h"

namespace tarvo::demo {

namespace {

constexpr std::string_view kPrefix = "/update/";

std::string Big5Lines(const std::vector<std::string>& utf8Lines) {
    std::string text;
    for (const std::string& line : utf8Lines)
        text += Utf8ToBig5(line) + "\r\n";
    return text;
}

// A slash or capital is refused, so "0.8.6" passes but "a/b" ends in the 404.
bool IsVersionText(std::string_view text) {
    if (text.empty())
        return false;
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || c == '.'))
            return false;
    }
    return true;
}

}  // namespace

std::vector<std::string> UpdateNewsLinesUtf8() {
    return {"Tarvo 0.8.6 更新內容", "1. 新增示範更新網站", "2. 修正下載問題"};
}

std::vector<std::string> UpdateFallbackLinesUtf8() {
    return {"新版本暫時無法下載", "請稍後再試"};
}

std::string UpdateArchiveBytes() {
    // The explicit length keeps the final zero byte, which a plain C string would lose.
    std::string bytes("Rar!\x1a\x07\x00", 7);
    for (int i = 0; i < 4096; ++i)
        bytes.push_back(static_cast<char>(i * 7 % 251));
    return bytes;
}

bool ServeUpdateSite(const httplib::Request& req, httplib::Response& res) {
    const std::string_view path = req.path;
    // substr clamps the length, so a path shorter than the prefix simply compares unequal.
    if (path.substr(0, kPrefix.size()) != kPrefix)
        return false;
    const std::string_view rest = path.substr(kPrefix.size());
    const auto answer = [&res](const std::string& body, const char* type) {
        res.status = 200;
        res.set_content(body, type);
    };
    if (rest == "info.txt") {
        answer(Big5Lines(UpdateNewsLinesUtf8()), "text/plain");
        return true;
    }
    if (rest == "bak.txt") {
        answer(Big5Lines(UpdateFallbackLinesUtf8()), "text/plain");
        return true;
    }
    constexpr std::string_view kVer = "/ver.txt";
    if (rest.size() > kVer.size() && rest.substr(rest.size() - kVer.size()) == kVer) {
        const std::string_view version = rest.substr(0, rest.size() - kVer.size());
        // Tested before IsVersionText, which would accept these lowercase letters and echo the
        // word back.
        if (version == "lineend") {
            answer("0.8.6\r\n", "text/plain");
            return true;
        }
        if (IsVersionText(version)) {
            answer(std::string(version), "text/plain");
            return true;
        }
    }
    constexpr std::string_view kFiles = "files/Tarvo.";
    constexpr std::string_view kRar = ".rar";
    // The size test runs first so the unsigned subtraction cannot wrap: "files/Tarvo.0.8.6.rar"
    // has 21 characters, less 12 and 4 leaves 5 for "0.8.6".
    if (rest.substr(0, kFiles.size()) == kFiles && rest.size() > kFiles.size() + kRar.size() &&
        rest.substr(rest.size() - kRar.size()) == kRar &&
        IsVersionText(rest.substr(kFiles.size(), rest.size() - kFiles.size() - kRar.size()))) {
        answer(UpdateArchiveBytes(), "application/octet-stream");
        return true;
    }
    res.status = 404;
    res.set_content("<html><body><h1>404 Not Found</h1></body></html>\n", "text/html");
    return true;
}

}  // namespace tarvo::demo
