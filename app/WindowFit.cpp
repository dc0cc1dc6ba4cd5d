/*
 * Checks and converts the window places and column widths that the settings keep as text, and
 * moves a saved rectangle back onto a screen. Both parsers share one strict integer list reader
 * and add their own range checks, so a single bad entry rejects the whole text. The fitting picks
 * a screen by overlap, shrinks the size first and then shifts the position. No state is kept
 * between calls.
 */
#include "app/WindowFit.h"

#include <algorithm>
#include <charconv>
#include <cstdint>

#include "base/FieldText.h"

namespace tarvo {

namespace {

// Edges are summed in 64 bits because left + width can exceed the range of int. Rectangles that
// merely touch share no area and give 0.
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
    // With lo 0, room 1920 and length 800 the highest start is 1120, so a start of 1500 becomes
    // 1120 and one of -50 becomes 0. A length above room would put highest below lo, which
    // std::clamp does not allow.
    const std::int64_t highest = std::int64_t{lo} + room - length;
    return static_cast<int>(std::clamp<std::int64_t>(start, lo, highest));
}

}  // namespace

DesktopRect FitOntoScreens(const DesktopRect& saved, const std::vector<DesktopRect>& screens) {
    if (screens.empty())
        return saved;
    const DesktopRect* best = &screens.front();
    std::int64_t bestArea = 0;
    for (const DesktopRect& screen : screens) {
        const std::int64_t area = OverlapArea(saved, screen);
        // The strict comparison keeps the earlier screen on a tie, and the first one when nothing
        // overlaps.
        if (area > bestArea) {
            best = &screen;
            bestArea = area;
        }
    }
    DesktopRect fitted = saved;
    // The size is settled before the position, since FitSpan needs a length that fits the screen.
    fitted.width = std::clamp(saved.width, 0, std::max(0, best->width));
    fitted.height = std::clamp(saved.height, 0, std::max(0, best->height));
    fitted.left = FitSpan(saved.left, fitted.width, best->left, best->width);
    fitted.top = FitSpan(saved.top, fitted.height, best->top, best->height);
    return fitted;
}

namespace {

// Decimal integers separated by commas, blanks around each allowed; nullopt for an empty entry or
// one that is no number.
std::optional<std::vector<int>> ParseIntegerList(const std::string& text) {
    std::vector<int> values;
    std::string_view rest = text;
    while (true) {
        const std::size_t comma = rest.find(',');
        const std::string_view entry = TrimBlanks(rest.substr(0, comma));
        int value = 0;
        const auto [end, ec] = std::from_chars(entry.data(), entry.data() + entry.size(), value);
        // from_chars reports overflow through ec, and comparing end refuses trailing text such as
        // "12px".
        if (entry.empty() || ec != std::errc{} || end != entry.data() + entry.size())
            return std::nullopt;
        values.push_back(value);
        if (comma == std::string_view::npos)
            break;
        // After a trailing comma, as in "120,", rest is empty and the next round rejects it.
        rest.remove_prefix(comma + 1);
    }
    return values;
}

}  // namespace

std::optional<std::vector<int>> ParseColumnWidths(const std::string& text) {
    std::optional<std::vector<int>> widths = ParseIntegerList(text);
    if (!widths || std::any_of(widths->begin(), widths->end(),
                               [](int width) { return width < 1 || width > 10000; }))
        return std::nullopt;
    return widths;
}

std::optional<DesktopRect> ParseWindowRect(const std::string& text) {
    const std::optional<std::vector<int>> values = ParseIntegerList(text);
    // The count is tested first, so indexes 2 and 3 exist. Left and top may be negative, as on a
    // screen left of the primary one.
    if (!values || values->size() != 4 || !IsUsableWindowExtent((*values)[2]) ||
        !IsUsableWindowExtent((*values)[3]))
        return std::nullopt;
    return DesktopRect{(*values)[0], (*values)[1], (*values)[2], (*values)[3]};
}

std::string FormatWindowRect(const DesktopRect& rect) {
    return std::to_string(rect.left) + "," + std::to_string(rect.top) + "," +
           std::to_string(rect.width) + "," + std::to_string(rect.height);
}

// An empty list gives an empty text, which ParseColumnWidths refuses.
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
