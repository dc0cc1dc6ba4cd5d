#pragma once

#include <memory>
#include <string_view>

#include "download/DownloadEnvironment.h"

namespace tarvo {

// Pictures whose longer side is above this are decoded at 1/2, 1/4 or 1/8 scale for the preview.
inline constexpr int kPreviewMaxSide = 2048;

// Checks and decodes a JPEG picture from memory into RGB888. nullptr when the bytes are not a
// JPEG picture libjpeg can decode. Never writes to stderr and never ends the process.
std::shared_ptr<DecodedImage> DecodeJpeg(std::string_view bytes);

}  // namespace tarvo
