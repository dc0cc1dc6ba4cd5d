#include "web/AlbumListReader.h"

#include "base/FileIO.h"
#include "base/TextDecoding.h"
#include "plugin/PageLines.h"
#include "plugin/Pattern.h"
#include "plugin/Plugin.h"
#include "web/AlbumList.h"
#include "web/HttpClient.h"
#include "web/NextPage.h"
#include "web/Retry.h"

namespace tarvo {

ListPageParse ParseListPage(const std::vector<std::string>& lines, const plugin& p,
                            PatternSet& patterns, const PatternTrace& trace) {
    const Pattern& book = patterns.Get(p.re_book);
    const Pattern& title = patterns.Get(p.re_title);
    const Pattern& pics = patterns.Get(p.re_pics);
    const bool xuite = p.Url.find("xuite") != std::string::npos;
    ListPageParse out;
    // Each pattern's matches of a line, told to the trace with where they stand.
    const auto walk = [&trace](const char* key, const Pattern& re, const std::string& line,
                               std::size_t number) {
        std::vector<std::string> texts;
        if (!trace) {
            texts = re.AllGroup1(line);
            return texts;
        }
        const std::vector<Pick> picks = re.AllPicks(line);
        trace.Walked(key, number, re, line.size());
        trace.Took(key, number, picks);
        texts.reserve(picks.size());
        for (const Pick& pick : picks)
            texts.push_back(pick.text);
        return texts;
    };
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string line = DecodeLine(p.Encode, lines[i]);
        for (std::string& number : walk("re_book", book, line, i + 1))
            out.numbers.push_back(std::move(number));
        for (const std::string& t : walk("re_title", title, line, i + 1)) {
            std::string decoded = DecodeHtmlEntities(t);
            out.titles.push_back(xuite ? Utf8ToBig5(decoded) : std::move(decoded));
        }
        for (std::string& count : walk("re_pics", pics, line, i + 1))
            out.counts.push_back(std::move(count));
    }
    return out;
}

std::vector<AlbumEntry> LineUpRows(const ListPageParse& page, std::string_view historyLine) {
    // Pairing is by index, so a single missing title would shift those after it onto the wrong
    // albums. With 20 numbers, 19 titles and 20 counts, every title is left empty while the counts
    // are still used.
    const bool titlesLineUp = page.titles.size() == page.numbers.size();
    const bool countsLineUp = page.counts.size() == page.numbers.size();
    std::vector<AlbumEntry> rows;
    rows.reserve(page.numbers.size());
    for (std::size_t k = 0; k < page.numbers.size(); ++k) {
        AlbumEntry e;
        e.number = page.numbers[k];
        e.title = titlesLineUp ? page.titles[k] : std::string();
        e.pics = countsLineUp ? page.counts[k] : std::string("?");
        e.icon = AlbumLineHasAlbum(historyLine, e.number) ? 1 : 0;
        rows.push_back(std::move(e));
    }
    return rows;
}

const std::string& ListPageAddress(const plugin& p, int page) {
    return page == 1 && !p.Url_strPage_0.empty() ? p.Url_strPage_0 : p.Url_strPage;
}

bool FetchListPage(HttpClient& client, const plugin& p, int page, const WebContext& context,
                   std::string& body, const std::string& address) {
    try {
        GetWithRetries(client, address.empty() ? ListPageAddress(p, page) : address, body, context);
        return true;
    } catch (const HttpError& e) {
        context.Log(e.what());
        return false;
    }
}

ListPageResult ReadListPage(TPlugin& plugin, std::string_view account, std::string_view album,
                            int page, std::string_view historyLine, const WebContext& context,
                            PatternSet& patterns, const std::string& address) {
    HttpClient client(context.share);
    PrepareClient(client, context);
    ApplyRequestOptions(client, RequestOptionsOf(plugin), context);
    ApplyProxy(client, context, false);
    RuntimeData rd = plugin.ExpandRuntimeData(account, album);
    const struct plugin& p = rd.Profile();
    client.SetReferer(p.Referer);
    std::string body;
    const bool fetched = FetchListPage(client, p, page, context, body, address);
    const ListPageParse parsed = ParseListPage(PageLines(body, p, LogTo(context)), p, patterns);
    ListPageResult result;
    result.rows = LineUpRows(parsed, historyLine);
    result.albumNumbers = parsed.numbers.size();
    result.fetched = fetched;
    if (!address.empty())
        result.body = std::move(body);
    return result;
}

}  // namespace tarvo

namespace tarvo {

namespace {

bool Cancelled(const WebContext& context) {
    // A context without a cancel flag can't be cancelled.
    return context.cancel != nullptr && context.cancel->load();
}

}  // namespace

namespace {

// The loop over list pages that each name the next one.
ListPageLoopOutcome FollowListPages(TPlugin& plugin, std::string_view account,
                                    std::string_view album, const WebContext& context,
                                    const std::string& nextPattern, const ListPageVisitor& visit) {
    const Pattern next(nextPattern);
    ListPageLoopOutcome outcome;
    plugin.SetListPage(1);
    // The next address is looked for in the lines the patterns see (JSON lines too).
    struct plugin expanded;
    {
        RuntimeData rd = plugin.ExpandRuntimeData(account, album);
        expanded = rd.Profile();
    }
    PageFollow follow(ListPageAddress(expanded, 1));
    for (;;) {
        if (Cancelled(context))
            return outcome;
        const int page = follow.Visited();
        plugin.SetListPage(page);
        const std::string address = follow.Address();
        const std::string text = visit(page, 0, address);
        outcome.pages = page;
        if (!follow.Advance(
                NextPageAddress(PageLines(text, expanded), next, expanded.Encode, address)))
            break;
    }
    if (follow.BoundReached())
        context.Log(FollowBoundLine());
    outcome.completed = !Cancelled(context);
    return outcome;
}

}  // namespace

ListPageLoopOutcome ForEachListPage(TPlugin& plugin, std::string_view account,
                                    std::string_view album, const WebContext& context,
                                    const ListPageVisitor& visit) {
    if (const std::string nextPattern = plugin.TemplateCopy().extras.re_page_next;
        FollowsNextPages(nextPattern))
        return FollowListPages(plugin, account, album, context, nextPattern, visit);
    ListPageLoopOutcome outcome;
    outcome.pages = ReadPageCount(plugin, account, album, context);
    int page = 1;
    for (; page <= outcome.pages && !Cancelled(context); ++page) {
        plugin.SetListPage(page);
        visit(page, outcome.pages, std::string());
    }
    outcome.completed = page > outcome.pages && !Cancelled(context);
    return outcome;
}

ListReadOutcome ReadAlbumList(TPlugin& plugin, std::string_view account, std::string_view album,
                              std::string_view historyLine, const WebContext& context,
                              const ListPageSink& onPage,
                              const std::function<void(int pages)>& onPageCount) {
    ListReadOutcome outcome;
    PatternSet patterns;
    // A client per page as before, but the page count request and every page after it go over
    // the connection the first one opened, unless the caller's operation already has a share.
    const SharedTransfers transfers(context);
    const WebContext& shared = transfers.Context();
    // Followed pages (no page count) end where the loop ends: each page read is the last so far.
    bool followed = false;
    std::size_t followedAlbums = 0;
    const auto readPage = [&](int page, int pages, const std::string& address) {
        if (page == 1 && pages > 0 && onPageCount)
            onPageCount(pages);
        ListPageResult result =
            ReadListPage(plugin, account, album, page, historyLine, shared, patterns, address);
        ++(result.fetched ? outcome.pagesFetched : outcome.pagesFailed);
        if (pages == 0) {
            followed = true;
            followedAlbums = result.albumNumbers;
        } else if (page == pages) {
            outcome.lastPageAlbums = result.albumNumbers;
            outcome.completed = !Cancelled(context);
        }
        if (onPage)
            onPage(page, std::move(result.rows));
        return std::move(result.body);
    };
    const ListPageLoopOutcome loop = ForEachListPage(plugin, account, album, shared, readPage);
    outcome.pages = loop.pages;
    if (followed && loop.completed) {
        outcome.completed = true;
        outcome.lastPageAlbums = followedAlbums;
    }
    return outcome;
}

std::string ListReadEndLine(const ListReadOutcome& outcome) {
    if (outcome.Failed())
        return Big5("相簿列表讀取失敗：") + std::to_string(outcome.pagesFailed) +
               Big5(" 頁都無法取得.");
    return Big5("相簿列表完成.");
}

}  // namespace tarvo
