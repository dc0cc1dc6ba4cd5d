#include "download/Extraction.h"

#include "app/FileIO.h"
#include "plugin/Placeholders.h"
#include "plugin/Plugin.h"
#include "plugin/TextDecoding.h"

namespace tarvo {

namespace {

// 1-based position of the first occurrence, 0 when absent; an empty marker is never found.
std::size_t Pos(std::string_view marker, std::string_view text) {
    if (marker.empty())
        return 0;
    const std::size_t at = text.find(marker);
    return at == std::string_view::npos ? 0 : at + 1;
}

void DeleteFirst(std::string& text, std::string_view marker) {
    if (const std::size_t at = Pos(marker, text); at != 0)
        text.erase(at - 1, marker.size());
}

// The text between the first left marker and the first right marker; empty when the right one
// comes first. Called only when both are there.
std::string Between(const std::string& line, std::size_t left, std::size_t right,
                    std::size_t leftLength) {
    const long long start = static_cast<long long>(left + leftLength);  // 1-based
    const long long length = static_cast<long long>(right) - static_cast<long long>(left) -
                             static_cast<long long>(leftLength);
    if (length <= 0)
        return std::string();
    return line.substr(static_cast<std::size_t>(start - 1), static_cast<std::size_t>(length));
}

}  // namespace

PageExtractor::PageExtractor(const plugin& expanded, bool xuite)
    : p_(expanded), xuite_(xuite), title_(expanded.re_imgDl_title) {
    if (!p_.re_Url_imgDl_home.empty()) {
        home_.emplace(p_.re_Url_imgDl_home);
        if (!p_.re_Url_imgDl_comb.empty())
            comb_.emplace(p_.re_Url_imgDl_comb);
    }
    if (xuite_)
        photoId_.emplace(kXuitePhotoIdPattern);
}

void PageExtractor::Line(std::string_view raw, PageFinds& finds) const {
    std::string line = p_.Encode == "utf8" ? Utf8ToBig5(raw) : std::string(raw);

    // Addresses composed of a base part and the file parts of the line.
    if (home_) {
        std::string base;
        if (const auto m = home_->MatchOnce(line); m && m->count >= 1)
            base = m->Group(1);
        if (comb_) {
            for (const std::string& part : comb_->AllGroup1(line)) {
                finds.addresses.push_back(p_.re_Url_imgDl_home_str_home + base + part +
                                          p_.re_Url_imgDl_home_str_end);
            }
        }
    }

    // Addresses between the left and the right marker.
    const std::string& leftMarker = p_.Left_str_imgDl;
    const std::string& rightMarker = p_.Right_str_imgDl;
    std::size_t left = Pos(leftMarker, line);
    std::size_t right = Pos(rightMarker, line);
    if (left != 0 && right != 0) {
        finds.addresses.push_back(Between(line, left, right, leftMarker.size()));
        if (p_.Line_str_imgDl_delete_while == "true") {
            // Every pass deletes at least one marker, so the loop ends within the line's length.
            for (;;) {
                DeleteFirst(line, leftMarker);
                DeleteFirst(line, rightMarker);
                left = Pos(leftMarker, line);
                right = Pos(rightMarker, line);
                if (left == 0 || right == 0)
                    break;
                finds.addresses.push_back(Between(line, left, right, leftMarker.size()));
            }
        }
    }

    for (const std::string& title : title_.AllGroup1(line)) {
        std::string text = DecodeHtmlEntities(title);
        if (xuite_)
            text = Utf8ToBig5(text);
        finds.titles.push_back(std::move(text));
    }

    if (photoId_) {
        for (std::string& id : photoId_->AllGroup1(line))
            finds.photoIds.push_back(std::move(id));
    }
}

std::vector<std::string> PageBufferLines(std::string_view pageBuffer) {
    if (const std::size_t nul = pageBuffer.find('\0'); nul != std::string_view::npos)
        pageBuffer = pageBuffer.substr(0, nul);
    return SplitLines(pageBuffer);
}

std::optional<std::string> PictureAddress(const plugin& p, std::string address) {
    const std::size_t at = Pos(p.Image_Url_filter, address);
    if (at == 0 && p.Image_Url_filter != kNullValue)
        return std::nullopt;
    if (at != 0)
        address.erase(at - 1, p.Image_Url_filter.size());
    if (p.Image_Url_replace_old != kNullValue) {
        ReplaceAll(address, p.Image_Url_replace_old, p.Image_Url_replace_new);
        if (p.Image_Url_replace_old_2 != kNullValue)
            ReplaceAll(address, p.Image_Url_replace_old_2, p.Image_Url_replace_new_2);
    }
    if (p.Url_imgDl_home != kNullValue)
        address = p.Url_imgDl_home + address;
    return address;
}

}  // namespace tarvo
