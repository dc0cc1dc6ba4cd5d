#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "image/Image.h"
#include "image/Jpeg.h"

namespace tarvo {

// The picture formats the program knows: what a download, a thumbnail, a cover or the board's
// picture may be.
enum class PictureFormat {
    Unknown,  // none of these
    Jpeg,
    Png,
    Gif,   // animated too
    Webp,  // lossy, lossless, animated
    Avif,
    Bmp,
};

// The format the first bytes announce (their signature alone; nothing else is read): JPEG
// FF D8 FF, the PNG signature, "GIF87a" or "GIF89a", "RIFF" <size> "WEBP", an ISO media file
// whose "ftyp" box names an AVIF brand ("avif", "avis") as its major or a compatible brand, and
// "BM". Unknown for anything else, also for an empty text.
PictureFormat SniffPictureFormat(std::string_view bytes);

// The file name extension of a format: ".jpg", ".png", ".gif", ".webp", ".avif", ".bmp"; ".jpg"
// for Unknown.
const char* PictureExtension(PictureFormat format);

// What the check of a picture found.
struct PictureInfo {
    PictureFormat format = PictureFormat::Unknown;
    // The size the picture claims (of its canvas, for an animation).
    int width = 0;
    int height = 0;
    bool animated = false;
    // Within kMaxDecodePixels: DecodePicture and DecodePictureFull take it.
    bool Decodable() const {
        return width > 0 && height > 0 &&
               std::uint64_t(width) * std::uint64_t(height) <= kMaxDecodePixels;
    }
};

// The picture check of a downloaded picture: the bytes are a picture of one of the formats above
// whose structure reads whole to its end (segments, chunks, blocks or boxes, each by its length,
// up to the format's own end: JPEG's end-of-image marker, PNG's IEND, GIF's trailer, the RIFF size
// of WebP, the boxes of AVIF to the end of the file, BMP's pixel data). nullopt for anything else,
// a picture cut short and a damaged one. Walks the structure without decoding the pixels; never
// writes to stderr and never ends the process.
std::optional<PictureInfo> CheckPicture(std::string_view bytes);

// Whether CheckPicture takes the bytes.
bool PictureComplete(std::string_view bytes);

// Decodes a picture of any of the formats into RGB888 (the first frame of an animation; a
// transparent picture over white) for the preview: JPEG at a reduced scale as DecodeJpeg does.
// nullptr when the bytes are no picture of these formats that its library decodes, or the
// picture is not Decodable() or needs more memory than its library is allowed. Never writes to
// stderr and never ends the process.
std::shared_ptr<DecodedImage> DecodePicture(std::string_view bytes);

// The same at the picture's own size, decoded with full accuracy (thumbnails and covers).
std::shared_ptr<DecodedImage> DecodePictureFull(std::string_view bytes);

}  // namespace tarvo
