/*
 * Answers the requests of the demo's today site from one fixed catalogue of albums, whose pictures
 * are computed instead of stored. ServeTodayPage and ServeTodayPicture split the request path into
 * segments, refuse what does not fit and hand a finished body to Text. The page builders write
 * picture addresses that ServeTodayPicture later takes apart again, so both sides must agree on
 * their form. Page counts, titles and picture colours follow from Catalogue, and encoded pictures
 * are kept in a map under a mutex, since requests may come on several threads.
 */
#include "tools/demo-site/TodaySite.h"

#include "tools/demo-site/SiteText.h"

#include <httplib.h>
#include <png.h>
#include <webp/encode.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>

namespace tarvo::demo {

namespace {

// Holds the title twice, raw for the HTML pages and escaped for ApiPage, which pastes titleInJson
// between quotes as it stands. A changed title has to be changed in both: the quotes in the last
// album's title are plain in one and backslashed in the other.
struct AlbumText {
    TodayAlbum album;
    const char* titleInJson;  // the title as the API writes it (escaped)
};

// An album's position counts: ApiPage cuts its pages by it and Pixels derives colours from it, so
// a reordered list changes pages and picture bytes. The static vector is never changed after it is
// built, which keeps the pointers Find returns valid.
const std::vector<AlbumText>& Catalogue() {
    static const std::vector<AlbumText> albums = {
        {{"hokkaido-2024", "Hokkaid\xC5\x8D 2024", 4}, "Hokkaid\\u014d 2024"},
        {{"taipei.night", "\xE5\x8F\xB0\xE5\x8C\x97\xE5\xA4\x9C\xE6\x99\xAF", 7},
         "\\u53f0\\u5317\\u591c\\u666f"},
        {{"kyoto_autumn", "\xE4\xBA\xAC\xE9\x83\xBD\xE7\xA7\x8B\xE6\xA5\x93", 3},
         "\\u4eac\\u90fd\\u79cb\\u6953"},
        {{"tainan-2023", "\xE5\x8F\xB0\xE5\x8D\x97 \"old street\"", 5},
         "\\u53f0\\u5357 \\\"old street\\\""},
    };
    return albums;
}

const AlbumText* Find(const std::string& slug) {
    for (const AlbumText& a : Catalogue()) {
        if (a.album.slug == slug)
            return &a;
    }
    return nullptr;
}

// The pages of the album list's API, and of an album's pictures.
int ApiPages() {
    // Rounded up, so that a last page that is not full still counts: 4 albums at 2 a page give (4
    // + 1) / 2 = 2 pages.
    return int((Catalogue().size() + kTodayAlbumsPerPage - 1) / kTodayAlbumsPerPage);
}
// Rounds up too: 4 pictures at 3 a page give (4 + 2) / 3 = 2 pages, 3 pictures give 5 / 3 = 1.
int PicturePages(const AlbumText& a) {
    return (a.album.pictures + kTodayPicturesPerPage - 1) / kTodayPicturesPerPage;
}

// A smooth picture whose colours are the album's and the picture's own.
std::vector<std::uint8_t> Pixels(int album, int k, int width, int height) {
    // Rows lie one after the other at 3 bytes a pixel with no padding; both encoders are told so,
    // Webp by the stride width * 3 and Png by the stride 0.
    std::vector<std::uint8_t> rgb(std::size_t(width) * height * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = &rgb[(std::size_t(y) * width + x) * 3];
            p[0] = static_cast<std::uint8_t>(40 + album * 50 + x * 100 / width);
            p[1] = static_cast<std::uint8_t>(30 + k * 25 + y * 120 / height);
            p[2] = static_cast<std::uint8_t>(200 - album * 30 - k * 10);
        }
    }
    return rgb;
}

// Quality 80 is lossy. The library allocates the output, so it is copied into the string before
// WebPFree gives it back.
std::string Webp(const std::vector<std::uint8_t>& rgb, int width, int height) {
    std::uint8_t* out = nullptr;
    const std::size_t size = WebPEncodeRGB(rgb.data(), width, height, width * 3, 80, &out);
    std::string bytes(reinterpret_cast<const char*>(out), size);
    WebPFree(out);
    return bytes;
}

std::string Png(const std::vector<std::uint8_t>& rgb, int width, int height) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGB;
    png_alloc_size_t size = 0;
    // The first call has no buffer and only asks for the size; the second writes into a buffer of
    // that size. A failure of either gives an empty string, which ServeTodayPicture answers with
    // 404.
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgb.data(), 0, nullptr))
        return {};
    std::string bytes(size, '\0');
    if (!png_image_write_to_memory(&image, bytes.data(), &size, 0, rgb.data(), 0, nullptr))
        return {};
    bytes.resize(size);
    return bytes;
}

// The parity test must match TodayPictureExtension, or the pages would name a type the bytes do
// not have.
std::string MakePicture(int album, int k, bool small) {
    const int width = small ? 40 : 96;
    const int height = small ? 30 : 72;
    const std::vector<std::uint8_t> rgb = Pixels(album, k, width, height);
    return k % 2 == 0 ? Webp(rgb, width, height) : Png(rgb, width, height);
}

void Text(httplib::Response& res, int status, const std::string& body, const char* type) {
    res.status = status;
    res.set_content(body, type);
}

// The ampersand is written as an entity because the address goes into an HTML attribute. Picture 1
// of hokkaido-2024, small, ends in "/1-small.png?v=1&amp;s=1".
std::string PictureAddress(const std::string& pictureBase, const std::string& slug, int k,
                           bool small) {
    return pictureBase + "/today/img/" + slug + "/" + std::to_string(k) + (small ? "-small" : "") +
           TodayPictureExtension(k) + "?v=1&amp;s=" + std::to_string(k);
}

std::string Shell(const std::string& account) {
    // Minified, as such pages are: one line.
    return "<!doctype html><html><head><meta charset=\"utf-8\"><title>Today</title></head><body>"
           "<div id=\"app\"></div><script>window.__STATE__ = {\"account\":\"" +
           account + "\",\"api\":\"/today/api/" + account +
           "/albums\",\"build\":\"2027.1\"};</script><script src=\"/today/app.js\"></script>"
           "</body></html>";
}

std::string ApiPage(const std::string& pictureBase, const std::string& account, int page) {
    const auto& all = Catalogue();
    const int pages = ApiPages();
    std::string json =
        "{\"account\":\"" + account + "\",\"page\":" + std::to_string(page) + ",\"albums\":[";
    // Page 2 at 2 albums a page covers the indexes 2 and 3; the min cuts a last page that is not
    // full.
    for (int i = (page - 1) * kTodayAlbumsPerPage;
         i < std::min<int>(int(all.size()), page * kTodayAlbumsPerPage); ++i) {
        const AlbumText& a = all[std::size_t(i)];
        // The comma goes before every album but the page's first: none at index 2, one at index 3.
        if (i % kTodayAlbumsPerPage != 0)
            json += ",";
        json += "{\"id\":\"" + a.album.slug + "\",\"title\":\"" + a.titleInJson +
                "\",\"photos\":" + std::to_string(a.album.pictures) + ",\"cover\":\"" +
                pictureBase + "\\/today\\/img\\/" + a.album.slug + "\\/0-small.webp\"}";
    }
    json += "],\"next\":";
    json += page < pages
                ? "\"/today/api/" + account + "/albums?cursor=c" + std::to_string(page + 1) + "\""
                : std::string("null");
    json += "}";
    return json;
}

std::string AlbumPage(const std::string& pictureBase, const AlbumText& a, int page) {
    const int pages = PicturePages(a);
    std::string html = "<!doctype html>\n<html><head><meta charset=\"utf-8\"><title>" +
                       a.album.titleUtf8 + "</title></head><body>\n";
    html += "<h1 class=\"album-title\">" + a.album.titleUtf8 + "</h1>\n";
    for (int k = (page - 1) * kTodayPicturesPerPage;
         k < std::min(a.album.pictures, page * kTodayPicturesPerPage); ++k) {
        // The widths 480w and 1080w are labels for choosing a candidate, not the real widths,
        // which MakePicture sets to 40 and 96.
        html += "<img class=\"lazy\" src=\"/today/blank.gif\" data-srcset=\"" +
                PictureAddress(pictureBase, a.album.slug, k, true) + " 480w, " +
                PictureAddress(pictureBase, a.album.slug, k, false) + " 1080w\" alt=\"\">\n";
    }
    if (page < pages)
        html += "<a class=\"next\" href=\"?page=" + std::to_string(page + 1) + "\">next</a>\n";
    html += "</body></html>\n";
    return html;
}

// Splits each Cookie header at its semicolons and compares whole name=value pairs, so a longer
// value or another cookie ending in the same text does not count as the login.
bool LoggedIn(const httplib::Request& req) {
    const std::string wanted = std::string(kTodayLoginCookie) + "=" + kTodayLoginValue;
    for (std::size_t i = 0; i < req.get_header_value_count("Cookie"); ++i) {
        const std::string cookies = req.get_header_value("Cookie", i);
        std::size_t from = 0;
        while (from < cookies.size()) {
            std::size_t end = cookies.find(';', from);
            if (end == std::string::npos)
                end = cookies.size();
            std::string one = cookies.substr(from, end - from);
            one.erase(0, one.find_first_not_of(' '));
            if (one == wanted)
                return true;
            from = end + 1;
        }
    }
    return false;
}

}  // namespace

const std::vector<TodayAlbum>& TodayAlbums() {
    static const std::vector<TodayAlbum> albums = [] {
        std::vector<TodayAlbum> all;
        for (const AlbumText& a : Catalogue())
            all.push_back(a.album);
        return all;
    }();
    return albums;
}

const char* TodayPictureExtension(int k) {
    return k % 2 == 0 ? ".webp" : ".png";
}

std::string TodayPictureBytes(const std::string& slug, int k, bool small) {
    const auto& all = Catalogue();
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (all[i].album.slug != slug)
            continue;
        if (k < 0 || k >= all[i].album.pictures)
            return {};
        // Made once: the encoders are deterministic, and the site answers the same bytes.
        static std::mutex mutex;
        // The picture is encoded while the lock is held, so two requests for the same one cannot
        // both make it. The returned copy is also made before the lock goes.
        static std::map<std::string, std::string> made;
        const std::string key = slug + "/" + std::to_string(k) + (small ? "s" : "");
        std::lock_guard lock(mutex);
        auto it = made.find(key);
        if (it == made.end())
            it = made.emplace(key, MakePicture(int(i), k, small)).first;
        return it->second;
    }
    return {};
}

std::string TodayCookiesFile() {
    return "# Netscape HTTP Cookie File\n"
           "# The login of the demo's today site, as a browser's export add-on writes it.\n"
           "127.0.0.1\tFALSE\t/today/\tFALSE\t0\t" +
           std::string(kTodayLoginCookie) + "\t" + kTodayLoginValue + "\n";
}

// Returns false just for paths outside /today/ and for methods other than GET; from then on every
// branch sets an answer, errors included, and returns true.
bool ServeTodayPage(const std::string& pictureBase, const httplib::Request& req,
                    httplib::Response& res) {
    const std::vector<std::string> s = Segments(req.path);
    if (s.empty() || s[0] != "today" || req.method != "GET")
        return false;
    if (s.size() < 2 || s[1] == "img") {
        Text(res, 404, "not here", "text/plain");
        return true;
    }
    if (s[1] == "api") {
        // /today/api/<acc>/albums[?cursor=cN]
        const std::string cursor = req.get_param_value("cursor");
        const int pages = ApiPages();
        int page = 1;
        if (!cursor.empty()) {
            // The cursor "c2" gives page 2. A cursor without the "c" or with a bad number becomes
            // page 0, which the range test below turns into a 404.
            const auto n = cursor[0] == 'c' ? ParseNumber(cursor.substr(1), 0, 9999) : std::nullopt;
            page = n.value_or(0);
        }
        // The size is tested first, since s[2] and s[3] exist only in a path of 4 segments.
        if (s.size() != 4 || s[2] != kTodayAccount || s[3] != "albums" || page < 1 ||
            page > pages) {
            Text(res, 404, "{\"error\":\"not found\"}", "application/json");
            return true;
        }
        Text(res, 200, ApiPage(pictureBase, s[2], page), "application/json");
        return true;
    }
    if (s[1] != kTodayAccount) {
        Text(res, 404, "no such account", "text/plain");
        return true;
    }
    if (s.size() == 2) {
        Text(res, 200, Shell(s[1]), "text/html; charset=utf-8");
        return true;
    }
    if (s.size() == 4 && s[2] == "album" && Find(s[3])) {
        res.status = 302;
        res.set_header("Location", "/today/" + s[1] + "/a/" + s[3] + "/");
        return true;
    }
    const AlbumText* album = s.size() == 4 && s[2] == "a" ? Find(s[3]) : nullptr;
    if (!album) {
        Text(res, 404, "no such page", "text/plain");
        return true;
    }
    // Comes after the album lookup, so an unknown slug gets 404 even without a login, and 401
    // means that the album exists.
    if (!LoggedIn(req)) {
        Text(res, 401,
             "<html><body><form action=\"/today/login\">Log in first</form></body></html>",
             "text/html");
        return true;
    }
    const std::string pageText = req.get_param_value("page");
    const int pages = PicturePages(*album);
    const int page = pageText.empty() ? 1 : ParseNumber(pageText, 0, 9999).value_or(0);
    if (page < 1 || page > pages) {
        Text(res, 404, "no such page", "text/plain");
        return true;
    }
    Text(res, 200, AlbumPage(pictureBase, *album, page), "text/html; charset=utf-8");
    return true;
}

void ServeTodayPicture(const std::string& pageBase, const httplib::Request& req,
                       httplib::Response& res) {
    const std::vector<std::string> s = Segments(req.path);
    // The search from position 0 backwards finds a match at the start alone. A request without a
    // Referer gives an empty text and is refused as well.
    if (req.get_header_value("Referer").rfind(pageBase + "/today/", 0) != 0) {
        Text(res, 403, "no pictures for other sites", "text/plain");
        return;
    }
    if (s.size() != 4 || s[0] != "today" || s[1] != "img") {
        Text(res, 404, "no such picture", "text/plain");
        return;
    }
    std::string file = s[3];
    const std::size_t dot = file.rfind('.');
    const std::string extension = dot == std::string::npos ? "" : file.substr(dot);
    file.erase(dot == std::string::npos ? file.size() : dot);
    // Takes "3-small.png" apart: the extension ".png" is already cut, "-small" goes next and "3"
    // is left to parse. The length test wants at least one character before the suffix.
    const bool small = file.size() > 6 && file.compare(file.size() - 6, 6, "-small") == 0;
    if (small)
        file.erase(file.size() - 6);
    const auto k = ParseNumber(file, 0, 9999);
    const std::string bytes = k ? TodayPictureBytes(s[2], *k, small) : std::string();
    // The order of the two tests matters: without a number the bytes are empty, so *k is not read.
    // The extension must fit the picture's parity, so "0.png" is not found.
    if (bytes.empty() || extension != TodayPictureExtension(*k)) {
        Text(res, 404, "no such picture", "text/plain");
        return;
    }
    // Sent as a generic type, as such hosts often do.
    Text(res, 200, bytes, "application/octet-stream");
}

}  // namespace tarvo::demo
