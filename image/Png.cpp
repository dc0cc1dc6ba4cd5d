#include "image/Formats.h"

namespace tarvo::formats {

// Not read yet.
std::optional<PictureInfo> CheckPng(std::string_view) {
    return std::nullopt;
}

std::shared_ptr<DecodedImage> DecodePng(std::string_view) {
    return nullptr;
}

}  // namespace tarvo::formats
