#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "plugin/Pattern.h"
#include "web/AlbumListCache.h"
#include "web/RequestSetup.h"

namespace tarvo {

struct plugin;
class HttpClient;
class TPlugin;

// What the patterns of a site section pick out of one album-list page.
struct ListPageParse {
    std::vector<std::string> numbers;
    std::vector<std::string> titles;
    std::vector<std::string> counts;
};

// Applies re_book, re_title and re_pics (every match of every line) of an expanded profile to
// the lines of one list page. Titles are entity-decoded, and converted from UTF-8 when the
// profile's Url names the Xuite site. Throws PatternError. `trace` hears every line's picks.
ListPageParse ParseListPage(const std::vector<std::string>& lines, const plugin& expanded,
                            PatternSet& patterns, const PatternTrace& trace = {});

// The rows of a page: titles and counts are used only when they line up with the album numbers
// (else empty titles and "?" counts); icon 1 marks albums the history line holds.
std::vector<AlbumEntry> LineUpRows(const ListPageParse& page, std::string_view historyLine);

// The address of list page `page` of an expanded profile: Url_strPage_0 for page 1 when it is not
// empty, otherwise Url_strPage.
const std::string& ListPageAddress(const plugin& expanded, int page);

// GETs list page `page` of an expanded profile with the client, appending the body to `body`. A
// failed request is logged with its message and whatever arrived stays.
void FetchListPage(HttpClient& client, const plugin& expanded, int page, const WebContext& context,
                   std::string& body);

struct ListPageResult {
    std::vector<AlbumEntry> rows;
    std::size_t albumNumbers = 0;
};

// Fetches list page `page` of the account and returns its rows. The current list page number of
// the registry must already be `page`. A failed request is logged and the page gives the rows of
// whatever arrived. Throws PatternError.
// `patterns` keeps the compiled patterns from page to page of one read.
ListPageResult ReadListPage(TPlugin& plugin, std::string_view account, std::string_view album,
                            int page, std::string_view historyLine, const WebContext& context,
                            PatternSet& patterns);

}  // namespace tarvo

namespace tarvo {

// How the page loop of a list read ended.
struct ListPageLoopOutcome {
    int pages = 0;           // list pages the account has
    bool completed = false;  // every page was visited and no cancel came
};

// The page loop of every read of an account's list pages (the album list, the thumbnails): the
// page count (ReadPageCount with the album number), then visit(page, pages) for every page from 1
// in turn, each after the current list page number of the registry is set to it. The cancel flag
// of the context is looked at before every page and after the last. Throws ConversionError (page
// count) and whatever visit throws.
ListPageLoopOutcome ForEachListPage(TPlugin& plugin, std::string_view account,
                                    std::string_view album, const WebContext& context,
                                    const std::function<void(int page, int pages)>& visit);

// How a whole list read ended.
struct ListReadOutcome {
    int pages = 0;                   // list pages the account has
    bool completed = false;          // every page was read (no cancel)
    std::size_t lastPageAlbums = 0;  // album numbers found on the last page
};

// The rows of one list page as they arrive (page from 1).
using ListPageSink = std::function<void(int page, std::vector<AlbumEntry> rows)>;

// The list read of an account: the page count, then every list page in turn, each page's rows
// handed to onPage. The cancel flag of the context is looked at before every page. historyLine
// marks the albums downloaded before. Runs on any one thread; the patterns are compiled once.
// onPageCount hears the page count once, before the first page is read (not when there are no
// pages), so that room for a large list can be made at once.
// Throws ConversionError (page count) and PatternError.
ListReadOutcome ReadAlbumList(TPlugin& plugin, std::string_view account, std::string_view album,
                              std::string_view historyLine, const WebContext& context,
                              const ListPageSink& onPage,
                              const std::function<void(int pages)>& onPageCount = {});

}  // namespace tarvo
