#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "image/Image.h"
#include "web/AlbumListCache.h"

namespace tarvo {

struct WebContext;

// Where the board reader goes: the bulletin board's scheme and host, and the album site's
// (neither ends with "/").
struct BoardAddresses {
    std::string board = "http://www.ptt.cc";
    std::string albumSite = "http://www.wretch.cc";

    std::string IndexAddress() const;       // board + "/bbs/Beauty/index.html"
    std::string PicturePagePrefix() const;  // albumSite + "/album/show.php?i="
    std::string PictureReferer() const;     // albumSite + "/album/"
};

inline constexpr const char* kBoardIndexPath = "/bbs/Beauty/index.html";
// The groups are lazy so that a line holding several links (or pictures) gives one match each;
// greedy groups would run from the first link of a line to its last.
inline constexpr const char* kBoardIndexRowPattern = "<a href=\"(.+?).html\">(.*?)</a></td>";
inline constexpr const char* kBoardPostStartPattern = "<pre>(.*)";
inline constexpr const char* kBoardPicturePattern = "<img id='DisplayImage' src='(.+?)' border";
inline constexpr const char* kBoardPostEnd = "</pre></div>";

// The post rows of an index page: title (entities replaced as in the post lines), "?" and the
// post address (board base + path + ".html"),
// every match of every line, in order. The icon is left at 0.
std::vector<AlbumEntry> ParseBoardIndex(std::string_view page, const std::string& boardBase);

// Replaces "&amp;", "&gt;", "&#039;", "&quot;", "&lt;" and "&quot" in that order, each until
// none is left.
std::string ReplacePostEntities(std::string line);

// One line a post shows in the log; `picturePage` when the line names a single-picture page
// (the whole line is then the page address).
struct PostLine {
    std::string text;
    bool picturePage = false;
};

// The lines of a post page that the log shows: group 1 of the first line matching the post
// start, then every later line (entities replaced) up to the line that is exactly the post end.
std::vector<PostLine> ParsePostPage(std::string_view page, const BoardAddresses& addresses);

// Group 1 of the last match on the first line of a picture page that holds the picture pattern;
// empty when no line does.
std::string FindPictureAddress(std::string_view page);

// Reads the board index (failures are logged; whatever arrived is read).
std::vector<AlbumEntry> ReadBoardIndex(const BoardAddresses& addresses, const WebContext& context);

// Reads one post: its lines go to the log as they are walked, and every picture line's picture
// (nullptr when it could not be fetched or decoded) goes to `showPicture`. A 404 answer is asked
// for once more.
void ReadBoardPost(const std::string& address, const BoardAddresses& addresses,
                   const WebContext& context,
                   const std::function<void(std::shared_ptr<DecodedImage>)>& showPicture);

// Fetches a single-picture page (through the proxy when one is in use) and its picture.
std::shared_ptr<DecodedImage> FetchBoardPicture(const std::string& pageAddress,
                                                const BoardAddresses& addresses,
                                                const WebContext& context);

}  // namespace tarvo
