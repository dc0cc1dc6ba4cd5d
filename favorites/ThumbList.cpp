#include "favorites/ThumbList.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "base/FileIO.h"
#include "base/TextDecoding.h"
#include "download/Extraction.h"
#include "image/EntryPicture.h"
#include "plugin/PageLines.h"
#include "plugin/Pattern.h"
#include "plugin/Plugin.h"
#include "web/AlbumListReader.h"
#include "web/RequestSetup.h"

namespace tarvo {

static_assert(kEntryPictureSide == kThumbPictureSide);

namespace {

bool Cancelled(const WebContext& context) {
    return context.cancel != nullptr && context.cancel->load();
}

bool IsXuite(const plugin& p) {
    return p.Url.find("xuite") != std::string::npos;
}

// The client's transfer events that move the progress bar: 0 at the begin of a transfer, then the
// share received while the expected size is known.
TransferEvents PositionEvents(const std::function<void(int)>& position) {
    TransferEvents events;
    if (!position)
        return events;
    auto expected = std::make_shared<std::int64_t>(0);
    events.begin = [position, expected](std::int64_t size) {
        *expected = size;
        position(0);
    };
    events.progress = [position, expected](std::int64_t soFar) {
        if (const auto at = TransferPosition(soFar, *expected))
            position(*at);
    };
    return events;
}

// Makes the entry pictures of downloaded thumbnails (ThumbPicture::Thumbnail: the bytes checked,
// and a large one drawn and encoded) on a thread of its own, in the order they are added, so that
// this overlaps the request of the next. Each picture is handed to `drawn` on that thread as soon
// as it is made (with its position in the order of adding), then kept for Take.
class PictureDrawer {
  public:
    explicit PictureDrawer(std::function<void(std::size_t index, const ThumbPicture&)> drawn)
        : onDrawn_(std::move(drawn)), thread_([this] { Run(); }) {}
    ~PictureDrawer() {
        {
            std::lock_guard lock(mutex_);
            closing_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    PictureDrawer(const PictureDrawer&) = delete;
    PictureDrawer& operator=(const PictureDrawer&) = delete;

    void Add(std::string thumbnailBytes) {
        {
            std::lock_guard lock(mutex_);
            waiting_.push_back(std::move(thumbnailBytes));
            ++added_;
        }
        wake_.notify_all();
    }

    // The pictures drawn since the last call, in order; with all, once every added one is drawn.
    std::vector<ThumbPicture> Take(bool all) {
        std::unique_lock lock(mutex_);
        if (all)
            drawnWake_.wait(lock, [this] { return drawnCount_ == added_ || error_; });
        if (error_)
            std::rethrow_exception(std::exchange(error_, nullptr));
        return std::exchange(drawn_, {});
    }

  private:
    void Run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return closing_ || !waiting_.empty(); });
            if (closing_)
                return;
            std::string bytes = std::move(waiting_.front());
            waiting_.pop_front();
            const std::size_t index = drawnCount_;
            const bool failed = error_ != nullptr;
            lock.unlock();
            std::exception_ptr error;
            ThumbPicture picture;
            if (!failed) {
                try {
                    picture = ThumbPicture::Thumbnail(bytes);
                    if (onDrawn_)
                        onDrawn_(index, picture);
                } catch (...) {
                    error = std::current_exception();
                }
            }
            lock.lock();
            if (error)
                error_ = error;
            else
                drawn_.push_back(std::move(picture));
            ++drawnCount_;
            drawnWake_.notify_all();
        }
    }

    std::function<void(std::size_t, const ThumbPicture&)> onDrawn_;
    std::mutex mutex_;
    std::condition_variable wake_;       // work to do, or closing
    std::condition_variable drawnWake_;  // a picture is drawn
    std::deque<std::string> waiting_;
    std::vector<ThumbPicture> drawn_;
    std::size_t added_ = 0;
    std::size_t drawnCount_ = 0;
    std::exception_ptr error_;
    bool closing_ = false;
    std::thread thread_;  // last: starts when everything above is ready
};

}  // namespace

ThumbListParse ParseThumbnailLines(const std::vector<std::string>& lines, const plugin& p,
                                   PatternSet& patterns) {
    const bool xuite = IsXuite(p);
    const bool utf8Titles = p.Encode == "utf8" || xuite;
    const Pattern* home =
        p.re_Url_imgDl_home.empty() ? nullptr : &patterns.Get(p.re_Url_imgDl_home);
    const Pattern* comb =
        p.re_Url_imgDl_comb.empty() ? nullptr : &patterns.Get(p.re_Url_imgDl_comb);
    const Pattern* plain = xuite ? nullptr : &patterns.Get(p.re_Thumb_Url_imgDl);
    const Pattern& title = patterns.Get(p.re_title);
    ThumbListParse out;
    for (const std::string& line : lines) {
        if (home != nullptr) {
            const auto h = home->MatchOnce(line);
            if (h && h->count >= 1 && comb != nullptr) {
                AppendComposedAddresses(p.re_Url_imgDl_home_str_home, h->Group(1),
                                        comb->AllGroup1(line), p.re_Url_imgDl_home_str_end,
                                        line.size(), out.addresses);
            }
        }
        if (plain != nullptr) {
            for (std::string& address : plain->AllGroup1(line))
                out.addresses.push_back(std::move(address));
        }
        for (const std::string& t : title.AllGroup1(line)) {
            std::string decoded = DecodeHtmlEntities(t);
            out.titles.push_back(utf8Titles ? Utf8ToBig5(decoded) : std::move(decoded));
        }
    }
    return out;
}

bool TThumbList::CollectThumbnails(TPlugin& plugin, std::string_view pageCountAlbum,
                                   const WebContext& context, TransferEvents events) {
    addresses_.clear();
    titles_.clear();
    pages_ = 0;
    // The page count request and the pages' client share their connections (with those of the
    // caller's operation when it has a share).
    const SharedTransfers transfers(context);
    const WebContext& shared = transfers.Context();
    HttpClient client(shared.share);
    PrepareClient(client, shared, std::move(events));
    ApplyRequestOptions(client, RequestOptionsOf(plugin), shared);
    ApplyProxy(client, shared, true);
    {
        RuntimeData rd = plugin.ExpandRuntimeData(account_, "");
        client.SetReferer(rd.Profile().Referer);
    }
    // Every page's body follows the one before, so the lines are scanned once.
    std::vector<std::string> bodies;
    const ListPageLoopOutcome loop = ForEachListPage(
        plugin, account_, pageCountAlbum, shared, [&](int page, int, const std::string& address) {
            RuntimeData rd = plugin.ExpandRuntimeData(account_, "");
            FetchListPage(client, rd.Profile(), page, shared, bodies.emplace_back(), address);
            // A followed page's own text is where its next address is.
            return address.empty() ? std::string() : bodies.back();
        });
    pages_ = loop.pages;
    if (!loop.completed)
        return false;
    RuntimeData rd = plugin.ExpandRuntimeData(account_, "");
    PatternSet patterns;
    ThumbListParse parsed = ParseThumbnailLines(PagesLines(bodies, rd.Profile(), LogTo(shared)),
                                                rd.Profile(), patterns);
    addresses_ = std::move(parsed.addresses);
    titles_ = std::move(parsed.titles);
    return true;
}

std::optional<int> TransferPosition(std::int64_t soFar, std::int64_t expected) {
    if (expected <= 0)
        return std::nullopt;
    return static_cast<int>(static_cast<double>(soFar) / static_cast<double>(expected) * 100.0);
}

ThumbFetchResult FetchThumbnails(TPlugin& plugin, std::string_view account,
                                 std::string_view pageCountAlbum, const WebContext& context,
                                 const ThumbFetchEvents& events) {
    ThumbFetchResult result;
    result.content.kind = ThumbTabKind::Account;
    result.content.name = std::string(account);
    // Every client of the fetch (page count, list pages, thumbnails) goes over the same
    // connections; the share outlives them all.
    TransferShare share;
    WebContext shared = context;
    shared.share = &share;

    TThumbList list{std::string(account)};
    const bool collected =
        list.CollectThumbnails(plugin, pageCountAlbum, shared, PositionEvents(events.position));
    result.pages = list.Pages();
    if (!collected) {
        result.cancelled = true;
        return result;
    }

    HttpClient client(&share);
    PrepareClient(client, context, PositionEvents(events.position));
    ApplyRequestOptions(client, RequestOptionsOf(plugin), context);
    client.SetMaxBodyBytes(context.pictureBodyLimit);
    ApplyProxy(client, context, false);
    {
        RuntimeData rd = plugin.ExpandRuntimeData(account, "");
        client.SetReferer(rd.Profile().Referer_Thumb_imgDl);
    }
    if (events.listed)
        events.listed(list.Count());
    result.content.entries.reserve(list.Count());
    result.content.pictures.reserve(list.Count());
    const auto entryAt = [&list](std::size_t i) {
        ThumbEntry entry;
        entry.caption = list.Title(i);
        entry.picture = static_cast<int>(i);
        return entry;
    };
    const auto deliver = [&](std::vector<ThumbPicture> pictures) {
        for (ThumbPicture& picture : pictures) {
            result.content.entries.push_back(entryAt(result.content.entries.size()));
            result.content.pictures.push_back(std::move(picture));
        }
    };
    // Each thumbnail is handed over once it is drawn, while the next one is being requested.
    std::function<void(std::size_t, const ThumbPicture&)> handOver;
    if (events.thumbnail) {
        handOver = [&](std::size_t i, const ThumbPicture& picture) {
            events.thumbnail(i, entryAt(i), picture);
        };
    }
    PictureDrawer drawer(std::move(handOver));
    for (std::size_t i = 0; i < list.Count(); ++i) {
        if (Cancelled(context)) {
            result.cancelled = true;
            break;
        }
        std::string body;
        try {
            client.Get(list.Address(i), body);
        } catch (const HttpError& e) {
            // A request the cancel broke off is no failure of the site.
            if (Cancelled(context)) {
                result.cancelled = true;
                break;
            }
            context.Log(e.what());
        }
        drawer.Add(std::move(body));
        deliver(drawer.Take(false));
    }
    deliver(drawer.Take(true));
    return result;
}

}  // namespace tarvo
