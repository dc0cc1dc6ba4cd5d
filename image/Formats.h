#pragma once

// The readers of each picture format behind Picture.h: for each, the check (the structure read
// whole to its end, nothing decoded) and the decoding into RGB888 (the first frame of an
// animation, transparency over white), under the same limits as the JPEG decoder (kMaxDecodePixels,
// a memory cap, an error path that never writes to stderr or ends the process). The bytes are
// known to start with the format's signature (SniffPictureFormat).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "image/Picture.h"

namespace tarvo::formats {

// One colour value of a pixel with alpha `alpha` (not premultiplied) shown over white.
inline std::uint8_t OverWhite(unsigned value, unsigned alpha) {
    return static_cast<std::uint8_t>((value * alpha + 255 * (255 - alpha) + 127) / 255);
}

// A picture of that size, at its own size, every pixel black.
inline std::shared_ptr<DecodedImage> MakeImage(int width, int height) {
    auto image = std::make_shared<DecodedImage>();
    image->width = image->sourceWidth = width;
    image->height = image->sourceHeight = height;
    image->pixels.assign(std::size_t(width) * std::size_t(height) * 3, 0);
    return image;
}

// Composites `pixels` RGBA pixels (not premultiplied) over white into RGB888.
inline void OverWhite(const std::uint8_t* rgba, std::size_t pixels, std::uint8_t* rgb) {
    for (std::size_t i = 0; i < pixels; ++i) {
        for (int c = 0; c < 3; ++c)
            rgb[3 * i + c] = OverWhite(rgba[4 * i + c], rgba[4 * i + 3]);
    }
}

std::optional<PictureInfo> CheckPng(std::string_view bytes);
std::shared_ptr<DecodedImage> DecodePng(std::string_view bytes);

std::optional<PictureInfo> CheckGif(std::string_view bytes);
std::shared_ptr<DecodedImage> DecodeGif(std::string_view bytes);

std::optional<PictureInfo> CheckBmp(std::string_view bytes);
std::shared_ptr<DecodedImage> DecodeBmp(std::string_view bytes);

std::optional<PictureInfo> CheckWebp(std::string_view bytes);
std::shared_ptr<DecodedImage> DecodeWebp(std::string_view bytes);

std::optional<PictureInfo> CheckAvif(std::string_view bytes);
std::shared_ptr<DecodedImage> DecodeAvif(std::string_view bytes);

}  // namespace tarvo::formats
