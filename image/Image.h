#pragma once

#include <cstdint>
#include <vector>

namespace tarvo {

// A picture decoded for the preview: RGB888, rows top to bottom, no padding
// (pixels.size() == width * height * 3), usually at a reduced scale (see kPreviewMinSide);
// sourceWidth and sourceHeight are the picture's own size.
struct DecodedImage {
    int width = 0;
    int height = 0;
    int sourceWidth = 0;
    int sourceHeight = 0;
    std::vector<std::uint8_t> pixels;
};

}  // namespace tarvo
