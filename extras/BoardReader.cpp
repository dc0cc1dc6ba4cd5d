/*
 * Reads a bulletin board's index and posts over HTTP and shows a post as log lines plus the
 * pictures it links to. Fetching and parsing are kept apart: the parsers work on page text already
 * in memory and do no requests, while the readers fill a body and hand it to them. A failed
 * request is logged rather than thrown on, so parsing goes ahead with whatever arrived, possibly
 * nothing. No state outlives a call, and each fetching function sets up its own client.
 */
#include "extras/BoardReader.h"

#include "base/FileIO.h"
#include "base/TextDecoding.h"
#include "image/Picture.h"
#include "plugin/Pattern.h"
#include "web/HttpClient.h"
#include "web/RequestSetup.h"

namespace tarvo {

namespace {

constexpr long kBoardSendBuffer = 8192;

void PrepareBoardClient(HttpClient& client, const WebContext& context) {
    PrepareClient(client, context);
    client.SetSendBufferSize(kBoardSendBuffer);
}

// GET into `body`; a failure is logged and whatever arrived is kept. Returns the status code.
int GetLogged(HttpClient& client, const std::string& address, std::string& body,
              const WebContext& context) {
    // Both ways out give a status, so a caller can test for 404 whether the client reports it by
    // throwing or by returning normally.
    try {
        client.Get(address, body);
    } catch (const HttpError& e) {
        context.Log(e.what());
        return e.Status();
    }
    return client.StatusCode();
}

}  // namespace

std::string BoardAddresses::IndexAddress() const {
    return board + kBoardIndexPath;
}

std::string BoardAddresses::PicturePagePrefix() const {
    return albumSite + "/album/show.php?i=";
}

std::string BoardAddresses::PictureReferer() const {
    return albumSite + "/album/";
}

std::vector<AlbumEntry> ParseBoardIndex(std::string_view page, const std::string& boardBase) {
    const Pattern row(kBoardIndexRowPattern);
    std::vector<AlbumEntry> rows;
    for (const std::string& line : SplitLines(page)) {
        for (const Pattern::Match& m : row.MatchAll(line)) {
            AlbumEntry e;
            e.title = ReplacePostEntities(m.Group(2));
            e.pics = "?";
            e.number = boardBase + m.Group(1) + ".html";
            rows.push_back(std::move(e));
        }
    }
    return rows;
}

std::string ReplacePostEntities(std::string line) {
    // The six replacements, each until none is left, in one walk over the line (replacing in
    // place from the line's start each time is quadratic in a long line of references).
    return DecodeHtmlEntities(line);
}

std::vector<PostLine> ParsePostPage(std::string_view page, const BoardAddresses& addresses) {
    const Pattern start(kBoardPostStartPattern);
    const std::string prefix = addresses.PicturePagePrefix();
    std::vector<PostLine> out;
    bool started = false;
    for (const std::string& line : SplitLines(page)) {
        if (!started) {
            if (const auto m = start.MatchOnce(line)) {
                // The start line is taken as matched: its entities stay as they are and it never
                // counts as a picture line.
                out.push_back(PostLine{m->Group(1), false});
                started = true;
            }
            continue;
        }
        // Compared before entities are replaced and as a whole line; if no line equals it, the
        // post runs to the end of the page.
        if (line == kBoardPostEnd)
            break;
        // Replacement precedes the prefix test because the resulting text doubles as the address
        // to fetch, where "&amp;" has to be a plain "&".
        std::string text = ReplacePostEntities(line);
        const bool picture = text.find(prefix) != std::string::npos;
        out.push_back(PostLine{std::move(text), picture});
    }
    return out;
}

std::string FindPictureAddress(std::string_view page) {
    const Pattern picture(kBoardPicturePattern);
    for (const std::string& line : SplitLines(page)) {
        const std::vector<Pattern::Match> all = picture.MatchAll(line);
        if (!all.empty())
            return all.back().Group(1);
    }
    return {};
}

std::vector<AlbumEntry> ReadBoardIndex(const BoardAddresses& addresses, const WebContext& context) {
    HttpClient client;
    PrepareBoardClient(client, context);
    client.SetNoCache(true);
    std::string body;
    GetLogged(client, addresses.IndexAddress(), body, context);
    return ParseBoardIndex(body, addresses.board);
}

void ReadBoardPost(const std::string& address, const BoardAddresses& addresses,
                   const WebContext& context,
                   const std::function<void(std::shared_ptr<DecodedImage>)>& showPicture) {
    std::string body;
    {
        HttpClient client;
        PrepareBoardClient(client, context);
        if (GetLogged(client, address, body, context) == 404) {
            // Drops the 404 answer's text, so that it cannot be taken for the post if the second
            // request brings nothing.
            body.clear();
            GetLogged(client, address, body, context);
        }
    }
    for (PostLine& line : ParsePostPage(body, addresses)) {
        context.Log(line.text);
        // Without a callback no picture is fetched. Otherwise the fetch runs right here, so the
        // next line is logged after the callback returns.
        if (line.picturePage && showPicture)
            showPicture(FetchBoardPicture(line.text, addresses, context));
    }
}

std::shared_ptr<DecodedImage> FetchBoardPicture(const std::string& pageAddress,
                                                const BoardAddresses& addresses,
                                                const WebContext& context) {
    HttpClient client;
    PrepareBoardClient(client, context);
    ApplyProxy(client, context, true);
    std::string page;
    GetLogged(client, pageAddress, page, context);
    const std::string pictureAddress = FindPictureAddress(page);
    // The referer and the picture body limit are set after the page request, so they apply to the
    // picture request alone.
    client.SetReferer(addresses.PictureReferer());
    client.SetMaxBodyBytes(context.pictureBodyLimit);
    std::string bytes;
    GetLogged(client, pictureAddress, bytes, context);
    return DecodePicture(bytes);
}

}  // namespace tarvo
