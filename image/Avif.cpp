#include "image/Formats.h"

namespace tarvo::formats {

// Not read yet.
std::optional<PictureInfo> CheckAvif(std::string_view) {
    return std::nullopt;
}

std::shared_ptr<DecodedImage> DecodeAvif(std::string_view) {
    return nullptr;
}

}  // namespace tarvo::formats
