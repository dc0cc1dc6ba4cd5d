// The JPEG check, the preview and full decodes, and the favorites entry picture.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "image/EntryPicture.h"
#include "image/Jpeg.h"

using namespace tarvo;

namespace {

bool PixelsMatch(const DecodedImage& image) {
    // Each side is widened before multiplying, so a large width and height do not overflow int.
    return image.pixels.size() == std::size_t(image.width) * std::size_t(image.height) * 3;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto header = ReadJpegHeader(bytes);
    if (header.has_value() != CheckJpegHeader(bytes))
        __builtin_trap();
    // A decoded preview must have a readable header, but not the reverse: a good header may be
    // followed by data that fails to decode.
    if (const auto preview = DecodeJpeg(bytes)) {
        if (!header || !PixelsMatch(*preview) || preview->width <= 0 || preview->height <= 0)
            __builtin_trap();
    }
    if (const auto full = DecodeJpegFull(bytes)) {
        if (!PixelsMatch(*full))
            __builtin_trap();
        // The size limit keeps the cost of encoding small.
        if (full->width <= 200 && full->height <= 200)
            EncodeJpeg(*full, 90);
    }
    // Bytes that do not decode still give a full-size picture, with the outline alone.
    const DecodedImage entry = DrawEntryPictureFromBytes(bytes);
    if (entry.width != kEntryPictureSide || entry.height != kEntryPictureSide ||
        !PixelsMatch(entry))
        __builtin_trap();
    return 0;
}
