#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

// The bundled demo album site. Everything it serves is fixed: the same accounts, albums, pages and
// pictures every run, so tests can ask the catalogue below what a reader must find.
//
// Addresses, by flavour of the same site (<acc> account, <book> album number, N from 1):
// Big5 pages (CP950), CR LF line ends:
//   /big5/<acc>/                         list page 1
//   /big5/<acc>/?page=N                  list page N
//   /big5/<acc>/album/<book>/            album page = picture page 1
//   /big5/<acc>/album/<book>/?p=N        picture page N
//   /big5/<acc>/album/<book>/unlock      POST pwd=<password>: sets the album's cookie
// UTF-8 pages, LF line ends, picture addresses relative to the site:
//   /utf8/<acc>/                         list page 1
//   /utf8/<acc>/list/N                   list page N (1 too)
//   /utf8/<acc>/album/<book>/            album page = picture page 1
//   /utf8/<acc>/album/<book>/page/N      picture page N
//   /utf8/<acc>/album/<book>/unlock      POST pwd=<password>
// Xuite-like UTF-8 pages, CR LF line ends:
//   /xuite/<acc>                         list page 1, with three Set-Cookie lines (site cookie)
//   /xuite/<acc>/list/N                  list page N; list pages write a thumbnail address in
//                                        two parts: data-thumbs="/thumbs/<acc>/" data-file="<book>"
//   /xuite/<acc>/album/<book>            album page = picture page 1
//   /xuite/<acc>/album/<book>/page/N     picture page N
//   /xuite/<acc>/album/<book>/unlock     POST pwd=<password>; needs the site cookie xuite_sid
//   /xuite/<acc>/<book>/<photoid>.jpg    photo address: Set-Cookie xuite_photo=<photoid>, the
//                                        picture
// Wretch-like pages: the Big5 pages under another prefix, with their own picture addresses:
//   /wretch/<acc>/                       list page 1
//   /wretch/<acc>/?page=N                list page N
//   /wretch/<acc>/album/<book>/          album page = picture page 1
//   /wretch/<acc>/album/<book>/?p=N      picture page N
//   /wretch/<acc>/album/<book>/unlock    POST pwd=<password>
//   /wretch-pics/<acc>/<book>/<n>.jpg    picture n (from 1), the same bytes as /pics/...
//   /wretch-pics/<acc>/<book>/o<n>.jpg   its full-size picture (twice the width and height)
//                                        where HasFullSize(); 404 for the others
// Shared by all flavours:
//   /pics/<acc>/<book>/<n>.jpg           picture n (from 1) of an album
//   /thumbs/<acc>/<book>.jpg             thumbnail of an album (see thumbKind); every answer sets
//                                        the cookie kThumbCookie=<acc> (path /thumbs/)
//   /status/500                          always answers 500
// Anything else answers 404. Album pages and picture pages also answer POST (a posted pwd field
// with the right password opens a protected album for that request).
namespace tarvo::demo {

inline constexpr int kDefaultPort = 8642;
// Pictures per picture page of every album but those of the "size-" accounts.
inline constexpr int kPicturesPerPage = 10;
// The protected album of the demo account and its password.
inline constexpr const char* kProtectedAccount = "demo";
inline constexpr const char* kProtectedAlbum = "5301";
inline constexpr const char* kDemoPassword = "sesame42";
// The cookie every thumbnail answer sets.
inline constexpr const char* kThumbCookie = "demo_thumbs";

enum class PictureKind {
    Jpeg,     // a real JPEG picture
    NotJpeg,  // answers 200 with bytes that are not a JPEG picture
    Missing,  // answers 404
};

struct DemoPicture {
    int index = 0;                // position in the album, from 0: the order a reader finds them in
    int page = 1;                 // picture page it stands on, from 1
    std::string path;             // "/pics/demo/5101/3.jpg" (BaseUrl() in front gives the address)
    std::string wretchPath;       // "/wretch-pics/demo/5101/3.jpg", its address on the Wretch pages
    std::string fullSizePath;     // "/wretch-pics/demo/5101/o3.jpg"; 404 unless hasFullSize
    std::string fileName;         // "3.jpg", the last segment of the address
    std::string photoId;          // "P5101N3", the photo identifier on the Xuite pages
    std::string titleUtf8;        // as a reader shows it (entities decoded); may be empty
    std::string titleOnPageUtf8;  // as written in the pages
    int width = 0;
    int height = 0;
    PictureKind kind = PictureKind::Jpeg;
    // Full-size pictures: odd picture numbers n (index 0, 2, 4, ...) of JPEG pictures.
    bool hasFullSize = false;
    int fullWidth = 0;  // twice width and height
    int fullHeight = 0;
};

struct DemoAlbum {
    std::string number;           // album number (letters and digits only)
    std::string titleUtf8;        // as a reader shows it (entities decoded)
    std::string titleOnPageUtf8;  // as written in the pages ("&amp;" kept)
    int pictures = 0;             // picture count shown on the list page
    int pages = 1;                // picture pages of the album
    std::string password;         // empty: the album is open
    int listPage = 1;             // list page that shows it
    bool countShown = true;       // false: its list page shows no picture count for it
    bool albumPageFails = false;  // its album and picture pages answer 500
    std::string thumbPath;        // "/thumbs/demo/5101.jpg"
    int thumbWidth = 0;           // 0 unless thumbKind is Jpeg
    int thumbHeight = 0;
    PictureKind thumbKind = PictureKind::Jpeg;
};

// One request as the site received it.
struct DemoRequest {
    std::string method;
    std::string path;
    std::string query;  // raw query text without "?"
    std::string referer;
    std::string userAgent;
    int remotePort = 0;  // the client's port: requests with the same one came on one connection
    std::vector<std::string> cookieHeaders;  // every Cookie header line, in order
    std::string body;
    int status = 0;
};

// The bundled demo album site, served on 127.0.0.1 only.
//
// Accounts:
//   "demo"      3 list pages, 8 albums (page 2 holds its three albums on one line); album 5301 is
//               protected with kDemoPassword; album 5302 has 45 pictures on 5 picture pages.
//   "lineup"    1 list page with 12 album numbers, 12 titles and 11 picture counts.
//   "broken"    3 list pages, page 2 answers 500; album 9102's pages answer 500; album 9101 has
//               a picture that is not a JPEG and one that is missing; album 9302's picture
//               titles hold a "/". The thumbnail of 9101 is not a JPEG, that of 9102 is missing.
//   "gen-P-A"   P list pages (1..9999) of A albums each (0..50000), titled "Album n", numbered n.
//   "gen-P-A-K" the same with K pictures (1..1000) in every album.
//   "size-P-K-B" 1 list page with one album "1" of K pictures (1..5000) spread evenly over P
//               picture pages (1..1000, at most K; picture i stands on page i * P / K + 1).
//               Every picture is a real JPEG of the account's width and height, padded with a
//               JPEG comment to a size of its own within 2 % of B bytes (1024..999999). Its
//               full-size pictures are drawn as in the other albums.
// Unknown accounts answer 404.
class DemoSite {
  public:
    DemoSite();
    ~DemoSite();
    DemoSite(const DemoSite&) = delete;
    DemoSite& operator=(const DemoSite&) = delete;

    // Starts serving on 127.0.0.1 in a background thread; port 0 picks a free port.
    // Returns false when the port cannot be bound (or the site already runs).
    bool Start(int port = 0);
    // How long a connection lives, for the next Start: the requests answered on one connection
    // before the site closes it (5 unless set, the web library's default) and the seconds it
    // waits for the next request on an idle connection (1 unless set).
    void SetConnectionLimits(std::size_t requestsPerConnection, int idleSeconds);
    // The scheme, host and port the pages write in their absolute addresses (picture and
    // thumbnail addresses), for the next Start: another server in front of the site (a relay)
    // that the readers must go through. Empty (the default): "http://127.0.0.1:<port>". BaseUrl()
    // stays the site's own address.
    void SetPageBaseUrl(std::string base);
    void Stop();
    int Port() const;
    std::string BaseUrl() const;  // "http://127.0.0.1:<port>"
    // The today site's picture host (TodaySite.h), on a free port of its own.
    std::string PictureHostUrl() const;

    // Requests served so far (for tests that check no request was made).
    std::int64_t RequestCount() const;
    // The requests served so far, oldest first (the last 100000 are kept).
    std::vector<DemoRequest> Requests() const;
    void ClearRequests();

    // The catalogue: what the pages show. It needs no running site.
    static bool IsAccount(const std::string& account);
    // Number of list pages; 0 for an unknown account.
    static int ListPages(const std::string& account);
    // The albums of every list page in order, or of one list page (from 1).
    static std::vector<DemoAlbum> Albums(const std::string& account);
    static std::vector<DemoAlbum> Albums(const std::string& account, int listPage);
    // One album; number empty when the account has no such album.
    static DemoAlbum Album(const std::string& account, const std::string& number);
    // The pictures of an album in the order its picture pages show them.
    static std::vector<DemoPicture> Pictures(const std::string& account, const std::string& number);
    // The bytes served for picture `index` (from 0) of an album (empty for a missing one), and for
    // an album's thumbnail. Generated once and kept.
    static std::string PictureBytes(const std::string& account, const std::string& number,
                                    int index);
    static std::string ThumbnailBytes(const std::string& account, const std::string& number);
    // Whether picture `index` (from 0) has a full-size picture at its fullSizePath, and its bytes
    // (empty when it has none). Generated once and kept.
    static bool HasFullSize(const std::string& account, const std::string& number, int index);
    static std::string FullSizeBytes(const std::string& account, const std::string& number,
                                     int index);

    // The cookie the unlock post sets for an album, as name and value.
    static std::string UnlockCookieName(const std::string& number);
    static std::string UnlockCookieValue(const std::string& account, const std::string& number);
    // The site cookie the Xuite account address sets first (name=value).
    static std::string XuiteSessionCookie(const std::string& account);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The text of a plugin.ini whose demo sections name the demo site at its usual address
// (http://127.0.0.1:8642), with that address replaced by base (a running site's BaseUrl(), or a
// server in front of it); empty when the file cannot be read.
std::string DemoPluginIni(const std::filesystem::path& shippedIni, const std::string& base);

}  // namespace tarvo::demo
