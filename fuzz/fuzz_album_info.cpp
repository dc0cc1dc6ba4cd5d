// The album information reader: title and picture page count from an album page; in one mode
// the cookie line taken from raw response headers (the Xuite cookie steps before the album page).

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/FileIO.h"
#include "fuzz/FuzzSupport.h"
#include "plugin/Pattern.h"
#include "web/AlbumInfoReader.h"
#include "web/RequestSetup.h"

using namespace tarvo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input in(data, size);
    const std::uint8_t mode = in.Byte();
    const plugin& p = fuzz::DemoSection(mode);
    const bool wide = (mode & 0x10) != 0;
    const WebContext context;
    if (mode & 0x20) {
        CookieLineFromHeaders(in.Rest(), (mode & 1) ? kPictureCookiePattern : kCookiePattern);
        return 0;
    }
    try {
        ParseAlbumPage(SplitLines(in.Rest()), p, wide, context);
    } catch (const ConversionError&) {
    }
    return 0;
}
