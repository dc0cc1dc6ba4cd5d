// The picture check and both decodes on BMP input (the sniffing and the dispatch too).

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "image/Picture.h"

using namespace tarvo;

namespace {

bool PixelsMatch(const DecodedImage& image) {
    return image.width > 0 && image.height > 0 &&
           image.pixels.size() == std::size_t(image.width) * std::size_t(image.height) * 3;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto info = CheckPicture(bytes);
    if (info &&
        (info->format != SniffPictureFormat(bytes) || info->width <= 0 || info->height <= 0))
        __builtin_trap();
    const auto preview = DecodePicture(bytes);
    if (preview && !PixelsMatch(*preview))
        __builtin_trap();
    const auto full = DecodePictureFull(bytes);
    if (full && !PixelsMatch(*full))
        __builtin_trap();
    // The check and the decoder read the same headers: a decodable complete picture decodes,
    // and nothing else does.
    if (bool(preview) != (info && info->Decodable()))
        __builtin_trap();
    return 0;
}
