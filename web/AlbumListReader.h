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
// failed request is logged with its message and whatever arrived stays. A page followed by its
// next address gives that `address` (empty: the page's own, ListPageAddress). False when the
// request failed.
bool FetchListPage(HttpClient& client, const plugin& expanded, int page, const WebContext& context,
                   std::string& body, const std::string& address = {});

struct ListPageResult {
    std::vector<AlbumEntry> rows;
    std::size_t albumNumbers = 0;
    std::string body;     // the page's text, for a page followed by its next address only
    bool fetched = true;  // false: the page's request failed
};

// Fetches list page `page` of the account and returns its rows. The current list page number of
// the registry must already be `page`. A failed request is logged and the page gives the rows of
// whatever arrived. Throws PatternError.
// `patterns` keeps the compiled patterns from page to page of one read. `address`: that of a page
// followed by its next address (see FetchListPage).
ListPageResult ReadListPage(TPlugin& plugin, std::string_view account, std::string_view album,
                            int page, std::string_view historyLine, const WebContext& context,
                            PatternSet& patterns, const std::string& address = {});

}  // namespace tarvo

namespace tarvo {

// How the page loop of a list read ended.
struct ListPageLoopOutcome {
    int pages = 0;           // list pages the account has (followed pages: those visited)
    bool completed = false;  // every page was visited and no cancel came
};

// One page of the loop. pages: the page count, 0 when the pages are followed by their next
// addresses; address: then the page's address (otherwise empty: the numbered page). The visitor
// returns the text of a followed page, where the next address is looked for (otherwise anything).
using ListPageVisitor = std::function<std::string(int page, int pages, const std::string& address)>;

// The page loop of every read of an account's list pages (the album list, the thumbnails): the
// page count (ReadPageCount with the album number), then visit for every page from 1 in turn,
// each after the current list page number of the registry is set to it. When the section's
// re_page_next names a pattern, there is no page count: the loop starts at the first list page
// and follows sub-expression 1 of the pattern's first match on each page (see NextPageAddress)
// until a page gives none, gives one visited before, or kMaxFollowedPages were read (logged).
// The cancel flag of the context is looked at before every page and after the last. Throws
// ConversionError (page count), PatternError (re_page_next) and whatever visit throws.
ListPageLoopOutcome ForEachListPage(TPlugin& plugin, std::string_view account,
                                    std::string_view album, const WebContext& context,
                                    const ListPageVisitor& visit);

// How a whole list read ended.
struct ListReadOutcome {
    int pages = 0;                   // list pages the account has (followed pages: those read)
    bool completed = false;          // every page was read (no cancel)
    std::size_t lastPageAlbums = 0;  // album numbers found on the last page
    int pagesFetched = 0;            // list pages whose request succeeded
    int pagesFailed = 0;             // list pages whose request failed (logged)

    // Pages were asked for and not one came: nothing of the account was read.
    bool Failed() const { return pagesFetched == 0 && pagesFailed > 0; }
};

// The line that ends a completed list read, in Big5: that the list is complete, or, when every
// page failed, that the read failed and how many pages could not be fetched.
std::string ListReadEndLine(const ListReadOutcome& outcome);

// The rows of one list page as they arrive (page from 1).
using ListPageSink = std::function<void(int page, std::vector<AlbumEntry> rows)>;

// The list read of an account: the page count, then every list page in turn, each page's rows
// handed to onPage. The cancel flag of the context is looked at before every page. historyLine
// marks the albums downloaded before. Runs on any one thread; the patterns are compiled once.
// onPageCount hears the page count once, before the first page is read (not when there are no
// pages, nor when the pages are followed by their next addresses), so that room for a large list
// can be made at once.
// Throws ConversionError (page count) and PatternError.
ListReadOutcome ReadAlbumList(TPlugin& plugin, std::string_view account, std::string_view album,
                              std::string_view historyLine, const WebContext& context,
                              const ListPageSink& onPage,
                              const std::function<void(int pages)>& onPageCount = {});

}  // namespace tarvo
