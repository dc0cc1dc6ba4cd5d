/*
 * Draws onto one fixed-size RGB888 canvas in layers, fill, outline, then thumbnail, so each later
 * layer overwrites the one before.
 */
#include "image/EntryPicture.h"

#include <algorithm>
#include <cstring>

#include "image/Picture.h"

namespace tarvo {

DecodedImage DrawEntryPicture(const DecodedImage* thumbnail) {
    constexpr int side = kEntryPictureSide;
    DecodedImage out;
    out.width = out.height = out.sourceWidth = out.sourceHeight = side;
    out.pixels.assign(std::size_t(side) * side * 3, kEntryFill);
    // No bounds check: x and y must stay within 0 to side - 1.
    const auto silver = [&out](int x, int y) {
        std::uint8_t* px = &out.pixels[(std::size_t(y) * side + x) * 3];
        px[0] = px[1] = px[2] = kEntrySilver;
    };
    for (int i = kEntryOutlineAt; i < side; ++i) {
        silver(i, kEntryOutlineAt);
        silver(i, side - 1);
        silver(kEntryOutlineAt, i);
        silver(side - 1, i);
    }
    // The row copies below trust width and height, so the buffer must match them exactly.
    if (thumbnail == nullptr || thumbnail->width <= 0 || thumbnail->height <= 0 ||
        thumbnail->pixels.size() != std::size_t(thumbnail->width) * thumbnail->height * 3)
        return out;
    // At most 120 - 20 = 100 each way: a 150x80 thumbnail gives 100 columns and 80 rows.
    const int columns = std::min(thumbnail->width, side - kEntryThumbnailAt);
    const int rows = std::min(thumbnail->height, side - kEntryThumbnailAt);
    for (int y = 0; y < rows; ++y) {
        // The source steps by the thumbnail's full width, not by columns, so cut pixels are
        // skipped.
        std::memcpy(
            &out.pixels[(std::size_t(y + kEntryThumbnailAt) * side + kEntryThumbnailAt) * 3],
            &thumbnail->pixels[std::size_t(y) * thumbnail->width * 3], std::size_t(columns) * 3);
    }
    return out;
}

bool ThumbnailReads(std::string_view thumbnailBytes) {
    if (SniffPictureFormat(thumbnailBytes) == PictureFormat::Jpeg)
        return ReadJpegHeader(thumbnailBytes).has_value();
    return CheckPicture(thumbnailBytes).has_value();
}

DecodedImage DrawEntryPictureFromBytes(std::string_view thumbnailBytes) {
    // Held until the drawing has copied its pixels; a null result is accepted there.
    const auto decoded = DecodePictureFull(thumbnailBytes);
    return DrawEntryPicture(decoded.get());
}

}  // namespace tarvo
