#pragma once

#include <string>
#include <vector>

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

// The demo's album site of today's kind: an empty page shell filled from a JSON API, albums
// named by slugs, album pages behind a login cookie, lazy-loaded pictures in WebP and PNG on a
// second host that refuses requests without the site's Referer, and one redirect.
//
// On the demo site's own host (<acc> is kTodayAccount):
//   /today/<acc>/                     the shell: one line, a script whose state names the API
//   /today/api/<acc>/albums           the album list as JSON, kTodayAlbumsPerPage albums a page,
//   /today/api/<acc>/albums?cursor=C  "next" naming the next page's address (relative), null on
//                                     the last; titles with escaped Unicode ("\u53f0\u5317")
//   /today/<acc>/album/<slug>         302 to /today/<acc>/a/<slug>/ (the one redirect)
//   /today/<acc>/a/<slug>/            the album's picture page 1, /today/<acc>/a/<slug>/?page=N
//                                     page N: kTodayPicturesPerPage pictures a page as srcset
//                                     candidates (a small and the whole picture), a next link
//                                     ("?page=N+1") but on the last page; only with the login
//                                     cookie kTodayLoginCookie=kTodayLoginValue (401 without)
// On the picture host (another port of 127.0.0.1, DemoSite::PictureHostUrl):
//   /today/img/<slug>/<k>.<ext>       picture k (from 0) of the album, WebP for even k, PNG for
//   /today/img/<slug>/<k>-small.<ext> odd; "-small" a smaller one; with a query "?v=1&s=k" as
//                                     the pages write it (with "&amp;"); 403 unless the Referer
//                                     is an address of the site's /today/ pages
namespace tarvo::demo {

inline constexpr const char* kTodayAccount = "wanderer";
inline constexpr const char* kTodayLoginCookie = "today_login";
inline constexpr const char* kTodayLoginValue = "let-me-in-42";
inline constexpr int kTodayAlbumsPerPage = 2;
inline constexpr int kTodayPicturesPerPage = 3;

struct TodayAlbum {
    std::string slug;       // "hokkaido-2024"
    std::string titleUtf8;  // as a reader shows it
    int pictures = 0;
};

// The account's albums, in the order of the API's pages.
const std::vector<TodayAlbum>& TodayAlbums();
// Picture k (from 0) of an album: WebP for even k, PNG for odd; small: the srcset's narrow
// candidate. Empty for an unknown album or picture.
std::string TodayPictureBytes(const std::string& slug, int k, bool small = false);
// ".webp" or ".png".
const char* TodayPictureExtension(int k);
// A cookies file in the Netscape format holding the login cookie for the host 127.0.0.1.
std::string TodayCookiesFile();

// The pages of the site's own host; false for any other address. pictureBase: the picture host's
// "http://127.0.0.1:<port>".
bool ServeTodayPage(const std::string& pictureBase, const httplib::Request& req,
                    httplib::Response& res);
// The picture host. pageBase: the site's own "http://127.0.0.1:<port>" (what the Referer must
// start with, followed by "/today/").
void ServeTodayPicture(const std::string& pageBase, const httplib::Request& req,
                       httplib::Response& res);

}  // namespace tarvo::demo
