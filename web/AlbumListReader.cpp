#include "web/AlbumListReader.h"

#include "app/FileIO.h"
#include "app/History.h"
#include "plugin/Pattern.h"
#include "plugin/Plugin.h"
#include "plugin/TextDecoding.h"
#include "web/HttpClient.h"

namespace tarvo {

ListPageParse ParseListPage(const std::vector<std::string>& lines, const plugin& p,
                            PatternSet& patterns) {
    const Pattern& book = patterns.Get(p.re_book);
    const Pattern& title = patterns.Get(p.re_title);
    const Pattern& pics = patterns.Get(p.re_pics);
    const bool xuite = p.Url.find("xuite") != std::string::npos;
    ListPageParse out;
    for (const std::string& raw : lines) {
        const std::string line = DecodeLine(p.Encode, raw);
        for (std::string& number : book.AllGroup1(line))
            out.numbers.push_back(std::move(number));
        for (const std::string& t : title.AllGroup1(line)) {
            std::string decoded = DecodeHtmlEntities(t);
            out.titles.push_back(xuite ? Utf8ToBig5(decoded) : std::move(decoded));
        }
        for (std::string& count : pics.AllGroup1(line))
            out.counts.push_back(std::move(count));
    }
    return out;
}

std::vector<AlbumEntry> LineUpRows(const ListPageParse& page, std::string_view historyLine) {
    const bool titlesLineUp = page.titles.size() == page.numbers.size();
    const bool countsLineUp = page.counts.size() == page.numbers.size();
    std::vector<AlbumEntry> rows;
    rows.reserve(page.numbers.size());
    for (std::size_t k = 0; k < page.numbers.size(); ++k) {
        AlbumEntry e;
        e.number = page.numbers[k];
        e.title = titlesLineUp ? page.titles[k] : std::string();
        e.pics = countsLineUp ? page.counts[k] : std::string("?");
        e.icon = HistoryList::LineHasAlbum(historyLine, e.number) ? 1 : 0;
        rows.push_back(std::move(e));
    }
    return rows;
}

ListPageResult ReadListPage(TPlugin& plugin, std::string_view account, std::string_view album,
                            int page, std::string_view historyLine, const WebContext& context,
                            PatternSet& patterns) {
    HttpClient client;
    PrepareClient(client, context);
    ApplyProxy(client, context, false);
    RuntimeData rd = plugin.ExpandRuntimeData(account, album);
    const struct plugin& p = rd.Profile();
    client.SetReferer(p.Referer);
    std::string body;
    try {
        client.Get(page == 1 && !p.Url_strPage_0.empty() ? p.Url_strPage_0 : p.Url_strPage, body);
    } catch (const HttpError& e) {
        context.Log(e.what());
    }
    const ListPageParse parsed = ParseListPage(SplitLines(body), p, patterns);
    ListPageResult result;
    result.rows = LineUpRows(parsed, historyLine);
    result.albumNumbers = parsed.numbers.size();
    return result;
}

}  // namespace tarvo

namespace tarvo {

ListReadOutcome ReadAlbumList(TPlugin& plugin, std::string_view account, std::string_view album,
                              std::string_view historyLine, const WebContext& context,
                              const ListPageSink& onPage) {
    const auto cancelled = [&context] { return context.cancel && context.cancel->load(); };
    ListReadOutcome outcome;
    outcome.pages = ReadPageCount(plugin, account, album, context);
    PatternSet patterns;
    for (int page = 1; page <= outcome.pages && !cancelled(); ++page) {
        plugin.SetListPage(page);
        ListPageResult result =
            ReadListPage(plugin, account, album, page, historyLine, context, patterns);
        if (page == outcome.pages) {
            outcome.lastPageAlbums = result.albumNumbers;
            outcome.completed = !cancelled();
        }
        if (onPage)
            onPage(page, std::move(result.rows));
    }
    return outcome;
}

}  // namespace tarvo
