#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "web/RequestSetup.h"

namespace tarvo {

struct plugin;
class TPlugin;

struct AlbumInfo {
    // Picture pages of the album: 1 when the page shows none, -1 when the album page failed.
    int pageCount = 1;
    std::string title;         // Big5
    std::u16string titleWide;  // only when folders get wide names
};

// Finds the title and the picture page count in the lines of an album's first page (after the
// password post's answer when that is kept). Logs "album title..." for every title found.
// Throws ConversionError for a count that is not a whole number, PatternError for a bad pattern.
// `trace` hears the line of every match the reader takes.
AlbumInfo ParseAlbumPage(const std::vector<std::string>& lines, const plugin& expanded, bool wide,
                         const WebContext& context, const PatternTrace& trace = {});

// Reads the album's first page of the account and album number, posting the album password
// first when one is given (with the site's cookie on Xuite).
AlbumInfo ReadAlbumInfo(TPlugin& plugin, std::string_view account, std::string_view album,
                        std::string_view password, bool wide, const WebContext& context);

}  // namespace tarvo
