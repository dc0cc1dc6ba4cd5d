#pragma once

// What every picture reader's fuzz target holds to, on any input: the check, the preview decode
// and the full decode through the picture interface (the sniffing and the dispatch too).

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "image/Picture.h"

namespace tarvo::fuzz {

enum class Decodes {
    WhenChecked,  // the reader decodes exactly the complete pictures within the limits
    AtWill,       // a decoder may take what the check refuses (a cut picture) or refuse more
};

inline bool PixelsMatch(const DecodedImage& image) {
    return image.width > 0 && image.height > 0 &&
           image.pixels.size() == std::size_t(image.width) * std::size_t(image.height) * 3;
}

inline int FuzzPicture(const std::uint8_t* data, std::size_t size, Decodes decodes) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto info = CheckPicture(bytes);
    // A checked picture is of the format its first bytes announce, with a size.
    if (info &&
        (info->format != SniffPictureFormat(bytes) || info->width <= 0 || info->height <= 0))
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
    if (decodes == Decodes::WhenChecked && bool(preview) != (info && info->Decodable()))
        __builtin_trap();
    return 0;
}

}  // namespace tarvo::fuzz
