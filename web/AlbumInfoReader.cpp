#include "web/AlbumInfoReader.h"

#include <algorithm>

#include "base/FileIO.h"
#include "base/TextDecoding.h"
#include "plugin/PageLines.h"
#include "plugin/Pattern.h"
#include "plugin/Plugin.h"
#include "web/HttpClient.h"
#include "web/Retry.h"

namespace tarvo {

AlbumInfo ParseAlbumPage(const std::vector<std::string>& lines, const plugin& p, bool wide,
                         const WebContext& context, const PatternTrace& trace) {
    const Pattern titleRe(p.re_title_sub);
    const Pattern pageRe(p.re_page_sub);
    const bool utf8 = p.Encode == "utf8";
    const bool xuite = p.Url.find("xuite") != std::string::npos;
    // Page_count "max": every line's matches count, and the largest is the page count.
    const bool largest = SwitchedOn(p.extras, &SectionExtras::Page_count);
    AlbumInfo info;
    bool titleFound = false;
    bool countFound = false;
    std::string countText;
    int largestCount = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (titleFound && countFound && !largest)
            break;
        const std::string& raw = lines[i];
        std::string line = utf8 && !wide ? Utf8ToBig5(raw) : raw;
        const auto m = titleRe.MatchOnce(line);
        trace.Walked("re_title_sub", i + 1, titleRe, line.size());
        if (m && m->count >= 1) {
            trace.Took("re_title_sub", i + 1, {m->PickOf(1)});
            std::string text = DecodeHtmlEntities(m->Group(1));
            if (wide && (utf8 || xuite)) {
                info.titleWide = Utf8ToWide(text);
                text = Utf8ToBig5(text);
            } else if (wide) {
                info.titleWide = Big5ToWide(text);
            } else if (xuite) {
                text = Utf8ToBig5(text);
            }
            info.title = text;
            context.Log("album title..." + text);
            titleFound = true;
        }
        if (utf8 && wide && !xuite)
            line = Utf8ToBig5(line);
        if (largest) {
            std::vector<Pick> counts = pageRe.AllPicks(line);
            trace.Walked("re_page_sub", i + 1, pageRe, line.size());
            std::erase_if(counts, [](const Pick& pick) { return pick.text.empty(); });
            trace.Took("re_page_sub", i + 1, counts);
            for (const Pick& count : counts) {
                const int value = ToInteger(count.text);
                largestCount = countFound ? std::max(largestCount, value) : value;
                countFound = true;
            }
        } else {
            const auto count = pageRe.MatchOnce(line);
            trace.Walked("re_page_sub", i + 1, pageRe, line.size());
            if (count && count->count >= 1) {
                countText = count->Group(1);
                trace.Took("re_page_sub", i + 1, {count->PickOf(1)});
                countFound = true;
            }
        }
    }
    if (largest)
        info.pageCount = countFound ? largestCount : 1;
    else
        info.pageCount = countText.empty() ? 1 : ToInteger(countText);
    return info;
}

AlbumInfo ReadAlbumInfo(TPlugin& plugin, std::string_view account, std::string_view album,
                        std::string_view password, bool wide, const WebContext& context) {
    HttpClient client;
    PrepareClient(client, context);
    const RequestOptions options = RequestOptionsOf(plugin);
    ApplyRequestOptions(client, options, context);
    ApplyProxy(client, context, true);
    RuntimeData rd = plugin.ExpandRuntimeData(account, album);
    std::string body;
    if (!password.empty()) {
        const struct plugin& p = rd.Profile();
        if (p.Url.find("xuite") != std::string::npos) {
            client.ClearExtraHeaders();
            if (p.Cookie_method == 0 || p.Cookie_method == 1) {
                const std::string address = XuiteBaseAddressOf(p, context) + std::string(account);
                client.AddExtraHeader(CaptureCookies(address, address, p.Cookie_method,
                                                     kCookiePattern, context, options));
            }
        }
        client.SetReferer(p.Pwd_Referer_post);
        rd.ReplaceInMember(&plugin::Pwd_Header_str, "%pwd%", password);
        try {
            const std::vector<std::string> fields{rd.Profile().Pwd_Header_str};
            if (p.Pwd_Store_post) {
                client.Post(p.Pwd_Url_post, fields, body);
            } else {
                client.Post(p.Pwd_Url_post, fields);
            }
        } catch (const HttpError& e) {
            context.Log(e.what());
        }
        client.SetReferer(std::string());
    }
    const struct plugin& p = rd.Profile();
    client.SetReferer(p.Referer);
    try {
        GetWithRetries(client, p.Url_sub, body, context);
    } catch (const HttpError& e) {
        context.Log(e.what());
        context.Log(Big5("取得子相簿數目失敗。"));
        AlbumInfo failed;
        failed.pageCount = -1;
        return failed;
    }
    return ParseAlbumPage(PageLines(body, p, LogTo(context)), p, wide, context);
}

}  // namespace tarvo
