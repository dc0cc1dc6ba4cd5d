/*
 * Sends a picture's bytes to the reader of its format, chosen by SniffPictureFormat from the
 * signature alone. CheckPicture walks the structure, while DecodePicture and DecodePictureFull
 * decode; each sniffs anew and no state is kept, so a decoded picture need not have passed the
 * check. The two decoders differ for JPEG alone, which can be read at a reduced scale.
 */
#include "image/Picture.h"

#include "image/Formats.h"

namespace tarvo {

namespace {

// Neither half is enough: JpegComplete follows the markers to the end but reports no size, and
// ReadJpegHeader gives the size but stops before the coded data.
std::optional<PictureInfo> CheckJpeg(std::string_view bytes) {
    if (!JpegComplete(bytes))
        return std::nullopt;
    const std::optional<JpegHeader> header = ReadJpegHeader(bytes);
    if (!header)
        return std::nullopt;
    return PictureInfo{PictureFormat::Jpeg, header->width, header->height, false};
}

}  // namespace

std::optional<PictureInfo> CheckPicture(std::string_view bytes) {
    switch (SniffPictureFormat(bytes)) {
        case PictureFormat::Jpeg:
            return CheckJpeg(bytes);
        case PictureFormat::Png:
            return formats::CheckPng(bytes);
        case PictureFormat::Gif:
            return formats::CheckGif(bytes);
        case PictureFormat::Webp:
            return formats::CheckWebp(bytes);
        case PictureFormat::Avif:
            return formats::CheckAvif(bytes);
        case PictureFormat::Bmp:
            return formats::CheckBmp(bytes);
        case PictureFormat::Unknown:
            break;
    }
    return std::nullopt;
}

bool PictureComplete(std::string_view bytes) {
    return CheckPicture(bytes).has_value();
}

namespace {

// JPEG yields nullptr here because both callers handle it themselves, each at its own scale.
std::shared_ptr<DecodedImage> DecodeOther(PictureFormat format, std::string_view bytes) {
    switch (format) {
        case PictureFormat::Png:
            return formats::DecodePng(bytes);
        case PictureFormat::Gif:
            return formats::DecodeGif(bytes);
        case PictureFormat::Webp:
            return formats::DecodeWebp(bytes);
        case PictureFormat::Avif:
            return formats::DecodeAvif(bytes);
        case PictureFormat::Bmp:
            return formats::DecodeBmp(bytes);
        case PictureFormat::Jpeg:
        case PictureFormat::Unknown:
            break;
    }
    return nullptr;
}

}  // namespace

std::shared_ptr<DecodedImage> DecodePicture(std::string_view bytes) {
    const PictureFormat format = SniffPictureFormat(bytes);
    return format == PictureFormat::Jpeg ? DecodeJpeg(bytes) : DecodeOther(format, bytes);
}

std::shared_ptr<DecodedImage> DecodePictureFull(std::string_view bytes) {
    const PictureFormat format = SniffPictureFormat(bytes);
    return format == PictureFormat::Jpeg ? DecodeJpegFull(bytes) : DecodeOther(format, bytes);
}

}  // namespace tarvo
