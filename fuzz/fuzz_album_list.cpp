// The per-page row parsing of the album list reader and the thumbnail parsing of the same list
// pages, with a demo section; in one mode with a title pattern of the input's own.

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/FileIO.h"
#include "favorites/ThumbList.h"
#include "fuzz/FuzzSupport.h"
#include "plugin/Pattern.h"
#include "plugin/Plugin.h"
#include "web/AlbumListReader.h"

using namespace tarvo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input in(data, size);
    const std::uint8_t mode = in.Byte();
    plugin p = fuzz::DemoSection(mode);
    if (mode & 0x80)
        p.re_title = std::string(in.Until('\n'));
    const std::string_view history = in.Until('\n');
    PatternSet patterns;
    try {
        const ListPageParse page = ParseListPage(SplitLines(in.Rest()), p, patterns);
        const std::vector<AlbumEntry> rows = LineUpRows(page, history);
        if (rows.size() != page.numbers.size())
            __builtin_trap();
        ParseThumbnailLines(SplitLines(in.Rest()), p, patterns);
    } catch (const PatternError&) {
    }
    return 0;
}
