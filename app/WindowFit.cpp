#include "app/WindowFit.h"

#include <algorithm>
#include <charconv>
#include <cstdint>

namespace tarvo {

namespace {

std::int64_t OverlapArea(const DesktopRect& a, const DesktopRect& b) {
    const std::int64_t left = std::max<std::int64_t>(a.left, b.left);
    const std::int64_t top = std::max<std::int64_t>(a.top, b.top);
    const std::int64_t right =
        std::min<std::int64_t>(std::int64_t{a.left} + a.width, std::int64_t{b.left} + b.width);
    const std::int64_t bottom =
        std::min<std::int64_t>(std::int64_t{a.top} + a.height, std::int64_t{b.top} + b.height);
    if (right <= left || bottom <= top)
        return 0;
    return (right - left) * (bottom - top);
}

// The start of a span of `length` moved into [lo, lo + room); length is at most room.
int FitSpan(int start, int length, int lo, int room) {
    const std::int64_t highest = std::int64_t{lo} + room - length;
    return static_cast<int>(std::clamp<std::int64_t>(start, lo, highest));
}

std::string_view Trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

}  // namespace

DesktopRect FitOntoScreens(const DesktopRect& saved, const std::vector<DesktopRect>& screens) {
    if (screens.empty())
        return saved;
    const DesktopRect* best = &screens.front();
    std::int64_t bestArea = 0;
    for (const DesktopRect& screen : screens) {
        const std::int64_t area = OverlapArea(saved, screen);
        if (area > bestArea) {
            best = &screen;
            bestArea = area;
        }
    }
    DesktopRect fitted = saved;
    fitted.width = std::clamp(saved.width, 0, std::max(0, best->width));
    fitted.height = std::clamp(saved.height, 0, std::max(0, best->height));
    fitted.left = FitSpan(saved.left, fitted.width, best->left, best->width);
    fitted.top = FitSpan(saved.top, fitted.height, best->top, best->height);
    return fitted;
}

std::optional<std::vector<int>> ParseColumnWidths(const std::string& text) {
    std::vector<int> widths;
    std::string_view rest = text;
    while (true) {
        const std::size_t comma = rest.find(',');
        const std::string_view entry = Trimmed(rest.substr(0, comma));
        int width = 0;
        const auto [end, ec] = std::from_chars(entry.data(), entry.data() + entry.size(), width);
        if (entry.empty() || ec != std::errc{} || end != entry.data() + entry.size() || width < 1 ||
            width > 10000)
            return std::nullopt;
        widths.push_back(width);
        if (comma == std::string_view::npos)
            break;
        rest.remove_prefix(comma + 1);
    }
    return widths;
}

std::string FormatColumnWidths(const std::vector<int>& widths) {
    std::string text;
    for (std::size_t i = 0; i < widths.size(); ++i) {
        if (i > 0)
            text += ',';
        text += std::to_string(widths[i]);
    }
    return text;
}

bool IsUsableWindowExtent(int extent) {
    return extent >= 1 && extent <= 100000;
}

}  // namespace tarvo
