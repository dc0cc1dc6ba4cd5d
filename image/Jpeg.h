#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "image/Image.h"

namespace tarvo {

// The preview box is small: pictures are decoded at the smallest of 1, 1/2, 1/4 or 1/8 scale whose
// longer side is still at least this (the whole picture is read and checked all the same).
inline constexpr int kPreviewMinSide = 160;

// Checks and decodes a JPEG picture from memory into RGB888. nullptr when the bytes are not a
// JPEG picture libjpeg can decode. Never writes to stderr and never ends the process.
std::shared_ptr<DecodedImage> DecodeJpeg(std::string_view bytes);

// The whole picture at its own size, decoded with full accuracy (thumbnails and covers).
std::shared_ptr<DecodedImage> DecodeJpegFull(std::string_view bytes);

// Encodes an RGB888 picture as a baseline JPEG of the given quality (1..100). nullopt when the
// picture is empty or its pixels do not match its size. Never ends the process.
std::optional<std::string> EncodeJpeg(const DecodedImage& image, int quality);

// The JPEG check of a downloaded picture: the bytes start a JPEG picture whose header libjpeg
// reads. Much cheaper than DecodeJpeg; never writes to stderr and never ends the process.
bool CheckJpegHeader(std::string_view bytes);

}  // namespace tarvo
