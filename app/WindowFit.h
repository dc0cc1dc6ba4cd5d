#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tarvo {

// A rectangle on the desktop in device-independent pixels: its top-left corner and its size.
struct DesktopRect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    bool operator==(const DesktopRect&) const = default;
};

// Where a window saved at `saved` opens so that it lies whole on one of the screens (their
// available areas, the first being the primary one). The screen is the one the saved rectangle
// overlaps most, or the first when it overlaps none; a window larger than that screen shrinks to
// it, then it moves left and up just as far as it sticks out to the right and below, and right
// and down as far as it sticks out to the left and above. A saved rectangle that lies whole on a
// screen stays; with no screens it stays as well.
DesktopRect FitOntoScreens(const DesktopRect& saved, const std::vector<DesktopRect>& screens);

// Column widths as "AlbumColumns" holds them: decimal widths of 1..10000 pixels, separated by
// commas. nullopt for an empty text or any other entry (blanks around an entry are allowed).
std::optional<std::vector<int>> ParseColumnWidths(const std::string& text);
std::string FormatColumnWidths(const std::vector<int>& widths);

// A window's place as a settings key holds it: "left,top,width,height" in decimal, the width and
// height usable extents (IsUsableWindowExtent). nullopt for any other text.
std::optional<DesktopRect> ParseWindowRect(const std::string& text);
std::string FormatWindowRect(const DesktopRect& rect);

// A saved window width or height of "Width" and "Height" is used when it lies in 1..100000.
bool IsUsableWindowExtent(int extent);

}  // namespace tarvo
