#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "image/Image.h"

namespace tarvo {

// The preview box is small: pictures are decoded at the smallest of 1, 1/2, 1/4 or 1/8 scale whose
// longer side is still at least this (the whole picture is read and checked all the same).
inline constexpr int kPreviewMinSide = 160;

// Pictures are decoded only up to this many source pixels (width x height as the header claims).
// A few hundred bytes of progressive JPEG can claim 65500 x 65500, and libjpeg keeps the
// coefficients of the whole picture in memory for the reduced preview as well: 30000 x 30000
// would take about 5 GB and seconds of work. 50 megapixels keep every camera picture of
// ordinary size (8000 x 6000 and smaller) decodable.
inline constexpr std::uint64_t kMaxDecodePixels = 50'000'000;

// libjpeg's own allocations for one decode are capped at this (max_memory_to_use); past it the
// decode fails instead of growing. A progressive picture at kMaxDecodePixels keeps about 300 MB of
// coefficients in full-resolution YCbCr, 400 MB in CMYK.
inline constexpr long kJpegMemoryLimit = 512L * 1024 * 1024;

// What the header of a JPEG picture claims.
struct JpegHeader {
    int width = 0;
    int height = 0;
    // Within kMaxDecodePixels: DecodeJpeg and DecodeJpegFull take it.
    bool Decodable() const {
        return std::uint64_t(width) * std::uint64_t(height) <= kMaxDecodePixels;
    }
};

// Checks and decodes a JPEG picture from memory into RGB888. nullptr when the bytes are not a
// JPEG picture libjpeg can decode, or the picture is not Decodable() or needs more than
// kJpegMemoryLimit. Never writes to stderr and never ends the process.
std::shared_ptr<DecodedImage> DecodeJpeg(std::string_view bytes);

// The whole picture at its own size, decoded with full accuracy (thumbnails and covers); the same
// limits as DecodeJpeg.
std::shared_ptr<DecodedImage> DecodeJpegFull(std::string_view bytes);

// Encodes an RGB888 picture as a baseline JPEG of the given quality (1..100). nullopt when the
// picture is empty or its pixels do not match its size. Never ends the process.
std::optional<std::string> EncodeJpeg(const DecodedImage& image, int quality);

// The JPEG check of a downloaded picture: the bytes start a JPEG picture whose header libjpeg
// reads. Much cheaper than DecodeJpeg; never writes to stderr and never ends the process.
bool CheckJpegHeader(std::string_view bytes);

// The same check, with the size the header claims; nullopt when the check fails.
std::optional<JpegHeader> ReadJpegHeader(std::string_view bytes);

// Whether the bytes hold a JPEG picture to its end: from the start-of-image marker, segment by
// segment (each by its length) and through the coded data of every scan, up to an end-of-image
// marker. A picture cut anywhere before its end marker is not complete; bytes after the end
// marker do not matter. Reads the markers only: nothing is decoded.
bool JpegComplete(std::string_view bytes);

}  // namespace tarvo
