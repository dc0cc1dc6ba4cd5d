#include "image/Picture.h"

namespace tarvo {

// JPEG only, for now.

std::optional<PictureInfo> CheckPicture(std::string_view bytes) {
    if (SniffPictureFormat(bytes) != PictureFormat::Jpeg || !JpegComplete(bytes))
        return std::nullopt;
    const std::optional<JpegHeader> header = ReadJpegHeader(bytes);
    if (!header)
        return std::nullopt;
    return PictureInfo{PictureFormat::Jpeg, header->width, header->height, false};
}

bool PictureComplete(std::string_view bytes) {
    return CheckPicture(bytes).has_value();
}

std::shared_ptr<DecodedImage> DecodePicture(std::string_view bytes) {
    return DecodeJpeg(bytes);
}

std::shared_ptr<DecodedImage> DecodePictureFull(std::string_view bytes) {
    return DecodeJpegFull(bytes);
}

}  // namespace tarvo
