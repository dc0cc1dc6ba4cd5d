#pragma once

#include <memory>
#include <string_view>

#include "image/Image.h"

namespace tarvo {

// The preview box is small: pictures are decoded at the smallest of 1, 1/2, 1/4 or 1/8 scale whose
// longer side is still at least this (the whole picture is read and checked all the same).
inline constexpr int kPreviewMinSide = 160;

// Checks and decodes a JPEG picture from memory into RGB888. nullptr when the bytes are not a
// JPEG picture libjpeg can decode. Never writes to stderr and never ends the process.
std::shared_ptr<DecodedImage> DecodeJpeg(std::string_view bytes);

// The JPEG check of a downloaded picture: the bytes start a JPEG picture whose header libjpeg
// reads. Much cheaper than DecodeJpeg; never writes to stderr and never ends the process.
bool CheckJpegHeader(std::string_view bytes);

}  // namespace tarvo
