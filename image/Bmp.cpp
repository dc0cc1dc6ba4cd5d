#include "image/Formats.h"

namespace tarvo::formats {

// Not read yet.
std::optional<PictureInfo> CheckBmp(std::string_view) {
    return std::nullopt;
}

std::shared_ptr<DecodedImage> DecodeBmp(std::string_view) {
    return nullptr;
}

}  // namespace tarvo::formats
