// The picture-page extraction: a demo section's markers, delete-while, filter, replacements and
// composed addresses over a picture page, and the file names of the pictures found; or, in the
// other mode, markers, filter and replacements of the input's own, with the delete-while walk
// checked against a plain (slow) walk of the same rules.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "download/Extraction.h"
#include "download/Naming.h"
#include "fuzz/FuzzSupport.h"
#include "plugin/Pattern.h"
#include "plugin/Plugin.h"
#include "base/TextDecoding.h"

using namespace tarvo;

namespace {

// "Delete the first left marker, then the first right marker, look again" on a string, with the
// text between the first left and the first right marker taken before each pass while the texts
// stay within the line's budget.
std::string PlainDeleteWhile(std::string line, const std::string& left, const std::string& right,
                             std::vector<std::string>& addresses) {
    std::size_t budget = AddressBudget(line.size());
    bool taking = true;
    for (;;) {
        const std::size_t l = line.find(left);
        const std::size_t r = line.find(right);
        if (l == std::string::npos || r == std::string::npos)
            return line;
        std::string text =
            r > l + left.size() ? line.substr(l + left.size(), r - l - left.size()) : std::string();
        taking = taking && text.size() <= budget;
        if (taking) {
            budget -= text.size();
            addresses.push_back(std::move(text));
        }
        line.erase(l, left.size());
        const std::size_t r2 = line.find(right);
        if (r2 != std::string::npos)
            line.erase(r2, right.size());
    }
}

void Extract(const plugin& p, bool xuite, std::string_view page) {
    PageFinds finds;
    try {
        const PageExtractor extractor(p, xuite);
        for (const std::string& line : PageBufferLines(page))
            extractor.Line(line, finds);
    } catch (const PatternError&) {
    }
    for (std::size_t k = 0; k < finds.addresses.size(); ++k) {
        const auto ready = PictureAddress(p, finds.addresses[k]);
        if (!ready || k >= 16)
            continue;
        // The file name each scheme gives the picture, as the download names it.
        const std::string& title = k < finds.titles.size() ? finds.titles[k] : finds.addresses[k];
        IsValidName(PictureFileName(static_cast<int>(k % 8), "demo", "5101", static_cast<int>(k),
                                    1 + static_cast<int>(k % 2), title, FullSizeAddress(*ready)));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input in(data, size);
    const std::uint8_t mode = in.Byte();
    plugin p = fuzz::DemoSection(mode);
    const bool xuite = p.Url.find("xuite") != std::string::npos;
    if ((mode & 0x80) == 0) {
        Extract(p, xuite, in.Rest());
        return 0;
    }

    // Rules of the input's own: one line each, then the page.
    p.Left_str_imgDl = std::string(in.Until('\n'));
    p.Right_str_imgDl = std::string(in.Until('\n'));
    p.Image_Url_filter = std::string(in.Until('\n'));
    p.Image_Url_replace_old = std::string(in.Until('\n'));
    p.Image_Url_replace_new = std::string(in.Until('\n'));
    p.Line_str_imgDl_delete_while = (mode & 0x40) ? "true" : "false";
    p.Encode = "big5";
    p.re_imgDl_title = kNullPattern;
    p.re_Url_imgDl_home.clear();
    const std::string_view page = in.Rest();
    Extract(p, false, page);

    // The delete-while walk finds what the plain walk finds on one line, and leaves the line as
    // the plain walk leaves it (the title pattern then picks the whole of what is left).
    if (p.Line_str_imgDl_delete_while == "true" && !p.Left_str_imgDl.empty() &&
        !p.Right_str_imgDl.empty() && page.size() <= 2048 &&
        page.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos) {
        p.re_imgDl_title = "^(.*)$";
        PageFinds finds;
        const PageExtractor extractor(p, false);
        extractor.Line(page, finds);
        std::vector<std::string> expected;
        const std::string rest =
            PlainDeleteWhile(std::string(page), p.Left_str_imgDl, p.Right_str_imgDl, expected);
        if (finds.addresses != expected)
            __builtin_trap();
        if (rest.empty() ? !finds.titles.empty()
                         : finds.titles != std::vector<std::string>{DecodeHtmlEntities(rest)})
            __builtin_trap();
    }
    return 0;
}
