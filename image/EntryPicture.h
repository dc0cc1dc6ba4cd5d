#pragma once

#include <cstdint>
#include <string_view>

#include "image/Image.h"

namespace tarvo {

// The picture of a favorites-manager entry: kEntryPictureSide square, white, with a one-pixel
// silver outline along x = 10, y = 10, x = 119 and y = 119, and the thumbnail drawn over it at
// its own size with its top-left corner at (20, 20), cut at the picture's edges (one wider or
// taller than 100 pixels covers the outline where it reaches it).
inline constexpr int kEntryPictureSide = 120;
inline constexpr int kEntryOutlineAt = 10;         // left and top of the outline
inline constexpr int kEntryThumbnailAt = 20;       // left and top of the thumbnail
inline constexpr std::uint8_t kEntrySilver = 192;  // red, green and blue of the outline
inline constexpr std::uint8_t kEntryFill = 255;    // red, green and blue elsewhere (white)

// The entry picture of a decoded thumbnail (RGB888). nullptr, an empty picture or one whose
// pixels do not match its size gives the outline alone.
DecodedImage DrawEntryPicture(const DecodedImage* thumbnail);

// The entry picture of a downloaded thumbnail: decoded when it is a picture of a format the
// program reads (JPEG, PNG, GIF, WebP, AVIF, BMP; an animation's first frame), otherwise
// (anything else, an empty answer) the outline alone.
DecodedImage DrawEntryPictureFromBytes(std::string_view thumbnailBytes);

// Whether a downloaded thumbnail is drawn: a JPEG whose header reads (a cut one shows what
// arrived), a picture of another format that reads whole (CheckPicture).
bool ThumbnailReads(std::string_view thumbnailBytes);

}  // namespace tarvo
