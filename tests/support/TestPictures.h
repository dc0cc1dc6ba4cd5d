#pragma once

#include <cstdint>

#include "favorites/ThumbTabContent.h"
#include "image/Image.h"

namespace tarvo::test {

// An entry picture of the favorites manager in one grey level.
inline DecodedImage Grey(std::uint8_t level) {
    DecodedImage p;
    p.width = p.height = kThumbPictureSide;
    p.pixels.assign(std::size_t(p.width) * p.height * 3, level);
    return p;
}

}  // namespace tarvo::test
