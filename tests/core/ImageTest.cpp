// JPEG encoding and full-size decoding of the pictures the favorites store keeps.

#include <gtest/gtest.h>

#include <cstdlib>

#include "image/Jpeg.h"

using namespace tarvo;

namespace {

DecodedImage Gradient(int width, int height) {
    DecodedImage image;
    image.width = width;
    image.height = height;
    image.pixels.resize(std::size_t(width) * height * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = &image.pixels[(std::size_t(y) * width + x) * 3];
            p[0] = static_cast<std::uint8_t>(x * 255 / width);
            p[1] = static_cast<std::uint8_t>(y * 255 / height);
            p[2] = 128;
        }
    }
    return image;
}

}  // namespace

TEST(JpegPictures, EncodedPicturesDecodeWholeAndClose) {
    for (const auto& [w, h] : {std::pair{120, 120}, {400, 300}, {1, 1}}) {
        const DecodedImage original = Gradient(w, h);
        const auto bytes = EncodeJpeg(original, 90);
        ASSERT_TRUE(bytes) << w << "x" << h;
        EXPECT_TRUE(CheckJpegHeader(*bytes));
        const auto back = DecodeJpegFull(*bytes);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->width, w);
        EXPECT_EQ(back->height, h);
        int worst = 0;
        for (std::size_t i = 0; i < original.pixels.size(); ++i)
            worst = std::max(worst, std::abs(int(original.pixels[i]) - int(back->pixels[i])));
        EXPECT_LT(worst, 40) << w << "x" << h;
    }
    // The preview decoder takes a large picture at a reduced scale; the full decoder does not.
    const auto big = EncodeJpeg(Gradient(1600, 1200), 80);
    ASSERT_TRUE(big);
    EXPECT_LT(DecodeJpeg(*big)->width, 1600);
    EXPECT_EQ(DecodeJpegFull(*big)->width, 1600);
}

TEST(JpegPictures, NothingToEncodeOrDecode) {
    DecodedImage mismatched = Gradient(10, 10);
    mismatched.pixels.pop_back();
    EXPECT_FALSE(EncodeJpeg(mismatched, 90));
    EXPECT_FALSE(EncodeJpeg(DecodedImage{}, 90));
    EXPECT_FALSE(DecodeJpegFull(""));
    EXPECT_FALSE(DecodeJpegFull("\xff\xd8 not really"));
}
