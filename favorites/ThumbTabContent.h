#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "favorites/ThumbPicture.h"

namespace tarvo {

enum class ThumbTabKind {
    Account,    // the album thumbnails of one account
    Favorites,  // a favorites folder of bookmarked accounts
};

// One entry of a tab: its caption, the account (favorites entries only) and its picture (an
// index into the tab's pictures; -1 for none). Texts are Big5.
struct ThumbEntry {
    std::string caption;
    std::string account;
    int picture = -1;
    bool operator==(const ThumbEntry&) const = default;
};

// What a tab holds, without its window: in an account tab entry i shows picture i; in a
// favorites tab each entry's picture is its cover. Pictures show kThumbPictureSide square; they
// are held compressed (or, for covers, read when first shown) and decoded for display.
struct ThumbTabContent {
    ThumbTabKind kind = ThumbTabKind::Account;
    std::string name;  // the tab caption: the account, or the favorites folder's name
    std::vector<ThumbEntry> entries;
    std::vector<ThumbPicture> pictures;
    // Which tab this is, whatever its position: given by ThumbTabs when the tab is made, never
    // the same for two tabs of one ThumbTabs (0: a content that is no tab).
    std::uint64_t serial = 0;
};

}  // namespace tarvo
