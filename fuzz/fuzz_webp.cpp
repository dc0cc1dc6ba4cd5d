// The WebP check (RIFF chunks, the VP8X canvas, animation frames), the preview and full decodes.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "image/Picture.h"

using namespace tarvo;

namespace {

bool PixelsMatch(const DecodedImage& image) {
    return image.width > 0 && image.height > 0 &&
           image.pixels.size() == std::size_t(image.width) * std::size_t(image.height) * 3;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto info = CheckPicture(bytes);
    if (info && (info->format != PictureFormat::Webp || info->width <= 0 || info->height <= 0))
        __builtin_trap();
    if (info.has_value() != PictureComplete(bytes))
        __builtin_trap();
    const auto preview = DecodePicture(bytes);
    if (preview && !PixelsMatch(*preview))
        __builtin_trap();
    const auto full = DecodePictureFull(bytes);
    if (full && !PixelsMatch(*full))
        __builtin_trap();
    // A picture the check takes decodes to the size it claims, when within the limits.
    if (info && full && info->Decodable() && !info->animated &&
        (full->sourceWidth != info->width || full->sourceHeight != info->height))
        __builtin_trap();
    return 0;
}
