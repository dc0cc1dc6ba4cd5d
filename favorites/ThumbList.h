#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "favorites/ThumbTabContent.h"
#include "web/HttpClient.h"

namespace tarvo {

class PatternSet;
class TPlugin;
struct WebContext;
struct plugin;

// What the patterns of a site section pick out of the lines of an account's list pages for its
// thumbnails, in the order of the text.
struct ThumbListParse {
    std::vector<std::string> addresses;
    std::vector<std::string> titles;
};

// The thumbnail rules over the lines of all list pages of an account, with a profile expanded for
// the account. For every line, in this order:
//  - composed addresses: re_Url_imgDl_home matched once; when it matches with a sub-expression,
//    every match of re_Url_imgDl_comb on the line gives re_Url_imgDl_home_str_home, the home
//    part, the match's sub-expression 1 and re_Url_imgDl_home_str_end, joined (while the
//    line's AddressBudget lasts);
//  - plain addresses: every match of re_Thumb_Url_imgDl, except on a site whose Url contains
//    "xuite";
//  - titles: every match of re_title, entity-decoded, then converted from UTF-8 when Encode is
//    "utf8" or the site is Xuite.
// An empty re_Url_imgDl_home or re_Url_imgDl_comb is not matched. Lines are matched as received.
// Throws PatternError.
ThumbListParse ParseThumbnailLines(const std::vector<std::string>& lines, const plugin& expanded,
                                   PatternSet& patterns);

// The thumbnail addresses and album titles of one account, made for one fetch.
class TThumbList {
  public:
    explicit TThumbList(std::string account) : account_(std::move(account)) {}

    const std::string& Account() const { return account_; }

    // Reads every list page of the account from the current site into one buffer, with one
    // client (user agent, 60 s connect and read time-outs, the proxy with its status text, the
    // expanded Referer; `events` report its transfers), then picks the addresses and titles out
    // of the buffer's lines (ParseThumbnailLines). The page count is read with pageCountAlbum
    // (the main window's album number); the pages are expanded without an album number. A page
    // that fails is logged and the read goes on. Returns false, with no addresses and titles,
    // when the cancel flag of the context stopped the read. Throws ConversionError (page count)
    // and PatternError.
    bool CollectThumbnails(TPlugin& plugin, std::string_view pageCountAlbum,
                           const WebContext& context, TransferEvents events = {});

    // The number of addresses: the number of entries of the fetch.
    std::size_t Count() const { return addresses_.size(); }
    const std::string& Address(std::size_t i) const { return addresses_.at(i); }
    // Title i, paired by position; empty when the pages gave fewer titles than addresses.
    std::string Title(std::size_t i) const { return i < titles_.size() ? titles_[i] : ""; }
    const std::vector<std::string>& Addresses() const { return addresses_; }
    const std::vector<std::string>& Titles() const { return titles_; }
    // The list pages the last CollectThumbnails read.
    int Pages() const { return pages_; }

  private:
    std::string account_;
    std::vector<std::string> addresses_;
    std::vector<std::string> titles_;
    int pages_ = 0;
};

// The progress bar position (0 to 100) of a transfer: bytes so far over the expected size, times
// 100, cut towards zero; nullopt while the expected size is unknown (0), so the bar stays.
std::optional<int> TransferPosition(std::int64_t soFar, std::int64_t expected);

// What a thumbnail fetch reports while it runs. position and listed run on the fetching thread,
// thumbnail on the fetch's drawing thread.
struct ThumbFetchEvents {
    // The progress bar position of the running transfer (list pages and thumbnails alike): 0 when
    // a transfer begins, then TransferPosition whenever data arrives and the size is known.
    std::function<void(int position)> position;
    // The list pages are read and `count` thumbnails follow: the tab is cleared here, before the
    // first thumbnail request.
    std::function<void(std::size_t count)> listed;
    // Entry `index` (its picture index is `index` too) with its picture, in order, as soon as
    // the picture is drawn, while the next thumbnail is being requested: the window appends it.
    // Only thumbnails that become entries of the result are handed over.
    std::function<void(std::size_t index, const ThumbEntry& entry, const ThumbPicture& picture)>
        thumbnail;
};

// How a fetch ended.
struct ThumbFetchResult {
    // An account tab named by the account: entry i (caption: title i) shows picture i.
    ThumbTabContent content;
    int pages = 0;           // list pages read
    bool cancelled = false;  // stopped by the cancel flag: content holds the entries done before
};

// The account tab's thumbnail fetch: CollectThumbnails, then every thumbnail in turn with one
// client for them all (user agent, 60 s connect and read time-outs, the proxy without status
// text, the expanded Referer_Thumb_imgDl), one request after the other; each becomes its entry
// picture (ThumbPicture::Thumbnail, which shows as DrawEntryPicture draws it; a thumbnail that is
// not a JPEG, or an empty answer, gives the outline alone) on a second thread while the next one
// is requested. A failed request is logged
// with its message and the fetch goes on. The cancel flag of the context is looked at before
// every page and every thumbnail; a running request ends at its next tick (a request the cancel
// broke off gives no entry; the thumbnails fetched before it still do). Saving to the thumbnail
// cache is the caller's. Runs on any one thread (not the GUI's: it blocks). Throws
// ConversionError (page count) and PatternError.
ThumbFetchResult FetchThumbnails(TPlugin& plugin, std::string_view account,
                                 std::string_view pageCountAlbum, const WebContext& context,
                                 const ThumbFetchEvents& events = {});

}  // namespace tarvo
