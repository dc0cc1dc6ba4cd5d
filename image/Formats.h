#pragma once

// The readers of each picture format behind Picture.h: for each, the check (the structure read
// whole to its end, nothing decoded) and the decoding into RGB888 (the first frame of an
// animation, transparency over white), under the same limits as the JPEG decoder (kMaxDecodePixels,
// a memory cap, an error path that never writes to stderr or ends the process). The bytes are
// known to start with the format's signature (SniffPictureFormat).

#include <memory>
#include <optional>
#include <string_view>

#include "image/Picture.h"

namespace tarvo::formats {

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
