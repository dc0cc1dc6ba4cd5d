// The PNG, GIF and BMP readers through the picture interface: the check to the format's end, the
// decoding into RGB888, and the limits.

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "image/Picture.h"
#include "support/PictureSamples.h"

namespace tarvo {
namespace {

using test::Rgb;

Rgb PixelAt(const DecodedImage& image, int x, int y) {
    const std::uint8_t* p = &image.pixels[(std::size_t(y) * image.width + x) * 3];
    return {p[0], p[1], p[2]};
}

constexpr Rgb kWhite{255, 255, 255};

// Every pixel of the decode against `expected`, within `tolerance` for each channel; the first
// one off is reported.
void ExpectPixels(const DecodedImage& image, int width, int height,
                  const std::function<Rgb(int, int)>& expected, int tolerance = 0) {
    ASSERT_EQ(image.width, width);
    ASSERT_EQ(image.height, height);
    EXPECT_EQ(image.sourceWidth, width);
    EXPECT_EQ(image.sourceHeight, height);
    ASSERT_EQ(image.pixels.size(), std::size_t(width) * height * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const Rgb got = PixelAt(image, x, y);
            const Rgb want = expected(x, y);
            for (int c = 0; c < 3; ++c) {
                if (std::abs(int(got[c]) - int(want[c])) > tolerance) {
                    ADD_FAILURE() << "pixel (" << x << ", " << y << ") channel " << c << ": "
                                  << int(got[c]) << " instead of " << int(want[c]);
                    return;
                }
            }
        }
    }
}

// Checked complete with its size, and decoded the same by the preview and the full decode.
void ExpectReads(const std::string& bytes, PictureFormat format, int width, int height,
                 const std::function<Rgb(int, int)>& expected, int tolerance = 0) {
    EXPECT_EQ(SniffPictureFormat(bytes), format);
    const auto info = CheckPicture(bytes);
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->format, format);
    EXPECT_EQ(info->width, width);
    EXPECT_EQ(info->height, height);
    EXPECT_FALSE(info->animated);
    for (const auto& decode : {DecodePicture, DecodePictureFull}) {
        const auto image = decode(bytes);
        ASSERT_NE(image, nullptr);
        ExpectPixels(*image, width, height, expected, tolerance);
    }
}

// No cut of the picture checks complete, and decoding one neither crashes nor gives pixels that
// do not match their size.
void ExpectEveryCutIncomplete(const std::string& bytes) {
    for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
        const std::string part = bytes.substr(0, cut);
        EXPECT_FALSE(PictureComplete(part)) << "cut at " << cut << " of " << bytes.size();
        if (const auto image = DecodePicture(part)) {
            EXPECT_EQ(image->pixels.size(), std::size_t(image->width) * image->height * 3);
        }
    }
}

// The signature and then junk: nothing checks, nothing decodes.
void ExpectJunkRefused(std::string_view signature) {
    std::string bytes(signature);
    std::srand(7);
    for (int k = 0; k < 400; ++k)
        bytes.push_back(char(std::rand()));
    EXPECT_FALSE(CheckPicture(bytes).has_value());
    EXPECT_EQ(DecodePicture(bytes), nullptr);
    EXPECT_EQ(DecodePictureFull(bytes), nullptr);
    // And no more than the signature.
    EXPECT_FALSE(CheckPicture(signature).has_value());
    EXPECT_EQ(DecodePicture(signature), nullptr);
}

// ---- PNG ----------------------------------------------------------------------

TEST(PngPictureTest, WholePicturesCheckAndDecode) {
    struct Case {
        int width, height;
    } cases[] = {{1, 1}, {7, 5}, {64, 33}, {300, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        ExpectReads(test::PngSample(c.width, c.height), PictureFormat::Png, c.width, c.height,
                    test::SampleColour);
    }
}

TEST(PngPictureTest, TransparencyOverWhite) {
    ExpectReads(test::PngSample(20, 6, true), PictureFormat::Png, 20, 6,
                [](int x, int y) { return x < 10 ? test::SampleColour(x, y) : kWhite; });
}

TEST(PngPictureTest, CutsAndDamageAreNotComplete) {
    const std::string png = test::PngSample(9, 4);
    ExpectEveryCutIncomplete(png);
    // Any byte after the signature changed: a length, a type, chunk data or a CRC.
    for (std::size_t i = 8; i < png.size(); ++i) {
        std::string damaged = png;
        damaged[i] = char(damaged[i] ^ 0x10);
        EXPECT_FALSE(PictureComplete(damaged)) << "byte " << i;
    }
    // What follows IEND does not matter.
    EXPECT_TRUE(PictureComplete(png + "trailing bytes"));
}

TEST(PngPictureTest, StructureRules) {
    const std::string png = test::PngSample(6, 3);
    const auto chunks = test::PngChunks(png);
    ASSERT_GE(chunks.size(), 3u);
    ASSERT_EQ(chunks.front().type, "IHDR");
    ASSERT_EQ(chunks.back().type, "IEND");
    const std::string signature = png.substr(0, 8);
    const std::string ihdr = png.substr(chunks.front().at, chunks.front().size);
    const std::string iend = png.substr(chunks.back().at, chunks.back().size);
    std::string data;
    for (const auto& c : chunks) {
        if (c.type == "IDAT")
            data += png.substr(c.at, c.size);
    }
    ASSERT_FALSE(data.empty());
    const std::string text = test::PngChunk("tEXt", std::string("Comment\0x", 9));
    EXPECT_TRUE(PictureComplete(signature + ihdr + text + data + text + iend));
    EXPECT_FALSE(PictureComplete(signature + ihdr + iend)) << "no IDAT";
    EXPECT_FALSE(PictureComplete(signature + text + ihdr + data + iend)) << "IHDR not first";
    EXPECT_FALSE(PictureComplete(signature + ihdr + ihdr + data + iend)) << "a second IHDR";
    EXPECT_FALSE(PictureComplete(signature + ihdr + data)) << "no IEND";
}

TEST(PngPictureTest, AnimationControlMarksAnimated) {
    const std::string apng = test::PngWithAnimationControl(test::PngSample(8, 8));
    const auto info = CheckPicture(apng);
    ASSERT_TRUE(info.has_value());
    EXPECT_TRUE(info->animated);
    EXPECT_FALSE(CheckPicture(test::PngSample(8, 8))->animated);
    const auto image = DecodePicture(apng);
    ASSERT_NE(image, nullptr);
    ExpectPixels(*image, 8, 8, test::SampleColour);
}

TEST(PngPictureTest, HugeClaimRefusedFromTheHeader) {
    // 10000 x 5001 pixels claimed by the header of a small picture.
    const std::string png = test::PngWithSize(test::PngSample(4, 4), 10000, 5001);
    const auto info = CheckPicture(png);
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->width, 10000);
    EXPECT_FALSE(info->Decodable());
    EXPECT_EQ(DecodePicture(png), nullptr);
    EXPECT_EQ(DecodePictureFull(png), nullptr);
}

TEST(PngPictureTest, JunkRefused) {
    ExpectJunkRefused(std::string_view("\x89PNG\r\n\x1a\n", 8));
}

// ---- GIF ----------------------------------------------------------------------

Rgb GifColour(int x, int y, int frame = 0) {
    return test::PaletteColour(test::SampleIndex(x, y, 16, frame));
}

TEST(GifPictureTest, WholePicturesCheckAndDecode) {
    struct Case {
        int width, height;
        bool interlaced;
    } cases[] = {{1, 1, false}, {13, 9, false}, {40, 21, true}, {5, 3, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.width << " x " << c.height << (c.interlaced ? " interlaced" : ""));
        ExpectReads(test::GifSample(c.width, c.height, 1, c.interlaced), PictureFormat::Gif,
                    c.width, c.height, [](int x, int y) { return GifColour(x, y); });
    }
}

TEST(GifPictureTest, AnimationDecodesItsFirstFrame) {
    const std::string gif = test::GifSample(12, 10, 2);
    const auto info = CheckPicture(gif);
    ASSERT_TRUE(info.has_value());
    EXPECT_TRUE(info->animated);
    EXPECT_EQ(info->width, 12);
    EXPECT_EQ(info->height, 10);
    const auto image = DecodePicture(gif);
    ASSERT_NE(image, nullptr);
    ExpectPixels(*image, 12, 10, [](int x, int y) { return GifColour(x, y, 0); });
}

TEST(GifPictureTest, TransparencyAndUncoveredScreenShowWhite) {
    // Index 3 transparent, and an image smaller than its screen, placed at (4, 2).
    test::GifFrame frame = test::GifPatternFrame(6, 5);
    frame.left = 4;
    frame.top = 2;
    const std::string gif = test::EncodeGif(12, 8, {frame}, false, 3);
    ExpectReads(gif, PictureFormat::Gif, 12, 8, [](int x, int y) {
        if (x < 4 || x >= 10 || y < 2 || y >= 7)
            return kWhite;
        const int index = test::SampleIndex(x - 4, y - 2, 16);
        return index == 3 ? kWhite : test::PaletteColour(index);
    });
}

TEST(GifPictureTest, CutsAndUnknownBlocksAreNotComplete) {
    const std::string gif = test::GifSample(10, 6, 2);
    ExpectEveryCutIncomplete(gif);
    ASSERT_EQ(gif.back(), '\x3B');
    EXPECT_TRUE(PictureComplete(gif + "after the trailer"));
    std::string unknown = gif;
    unknown.insert(unknown.size() - 1, "\x99");
    EXPECT_FALSE(PictureComplete(unknown));
    // The screen and its colour table alone, up to the trailer: no image.
    const std::size_t screen = 13 + 16 * 3;
    EXPECT_FALSE(PictureComplete(gif.substr(0, screen) + "\x3B"));
}

TEST(GifPictureTest, HugeClaimRefusedBeforeAllocating) {
    // The screen claims 65535 x 65535; so does an image in a screen of its size.
    std::string screen = test::GifSample(4, 4);
    screen[6] = screen[7] = screen[8] = screen[9] = '\xFF';
    const auto info = CheckPicture(screen);
    ASSERT_TRUE(info.has_value());
    EXPECT_FALSE(info->Decodable());
    EXPECT_EQ(DecodePicture(screen), nullptr);
    EXPECT_EQ(DecodePictureFull(screen), nullptr);

    std::string image = test::GifSample(4, 4);
    const std::size_t descriptor = image.find('\x2C', 13 + 16 * 3);
    ASSERT_NE(descriptor, std::string::npos);
    image[6] = image[7] = image[8] = image[9] = '\xFF';
    image[descriptor + 5] = image[descriptor + 6] = image[descriptor + 7] = image[descriptor + 8] =
        '\xFF';
    EXPECT_EQ(DecodePicture(image), nullptr);
}

TEST(GifPictureTest, JunkRefused) {
    ExpectJunkRefused("GIF89a");
    ExpectJunkRefused("GIF87a");
}

// ---- BMP ----------------------------------------------------------------------

TEST(BmpPictureTest, WholePicturesCheckAndDecode) {
    struct Case {
        const char* name;
        test::BmpOptions options;
        int tolerance;
    } cases[] = {
        {"24 bits", {24}, 0},
        {"24 bits top-down", {24, true}, 0},
        {"32 bits", {32}, 0},
        {"16 bits 5-5-5", {16}, 4},
        {"16 bits 5-6-5 bitfields", {16, false, 40, true, 0xF800, 0x07E0, 0x001F}, 4},
        {"32 bits bitfields in V4", {32, true, 108, true, 0xFF, 0xFF00, 0xFF0000}, 0},
        {"8 bits", {8}, 0},
        {"4 bits", {4}, 0},
        {"1 bit top-down", {1, true}, 0},
        {"8 bits in V5", {8, false, 124}, 0},
        {"core 24 bits", {24, false, 12}, 0},
        {"core 4 bits", {4, false, 12}, 0},
    };
    // Odd widths leave padding at every row's end.
    for (const Case& c : cases) {
        for (const int width : {1, 5, 23}) {
            SCOPED_TRACE(testing::Message() << c.name << ", width " << width);
            const int bits = c.options.bits;
            ExpectReads(
                test::BmpSample(width, 7, c.options), PictureFormat::Bmp, width, 7,
                [bits](int x, int y) {
                    return bits <= 8 ? test::PaletteColour(test::SampleIndex(x, y, 1 << bits))
                                     : test::SampleColour(x, y);
                },
                c.tolerance);
        }
    }
}

TEST(BmpPictureTest, RunLengthCoded) {
    for (const int bits : {8, 4}) {
        for (const int width : {1, 4, 7, 20}) {
            SCOPED_TRACE(testing::Message() << "RLE" << bits << ", width " << width);
            const std::string bmp = test::BmpRleSample(width, 5, bits);
            ExpectReads(bmp, PictureFormat::Bmp, width, 5, [bits](int x, int y) {
                return test::PaletteColour(test::RleSampleIndex(x, y, 1 << bits));
            });
            if (width == 7)
                ExpectEveryCutIncomplete(bmp);
        }
    }
    // RLE4 runs take their two indices in turn; a move (0 2 dx dy) and an early end of a row
    // pass over pixels, which show white, and a run past the row's end is cut off there.
    const Rgb white = kWhite;
    const std::string coded(
        "\x05\x12"
        "\x00\x00"
        "\x00\x02\x02\x01"
        "\x09\x33"
        "\x00\x01",
        12);
    ExpectReads(test::BmpRle(6, 3, 4, coded), PictureFormat::Bmp, 6, 3, [white](int x, int y) {
        if (y == 2)  // the bottom row
            return x < 5 ? test::PaletteColour(x % 2 == 0 ? 1 : 2) : white;
        if (y == 0)  // the top row, from x = 2 on
            return x >= 2 ? test::PaletteColour(3) : white;
        return white;
    });
    // No end-of-picture marker, and a run-length coded picture drawn from the top.
    EXPECT_FALSE(PictureComplete(test::BmpRle(6, 3, 4, coded.substr(0, 10))));
    std::string topDown = test::BmpRle(6, 3, 4, coded);
    topDown[22] = char(0xFD);
    topDown[23] = topDown[24] = topDown[25] = char(0xFF);
    EXPECT_FALSE(PictureComplete(topDown));
}

TEST(BmpPictureTest, AlphaOverWhite) {
    const test::BmpOptions v5{32, false, 124, true, 0xFF0000, 0xFF00, 0xFF, 0xFF000000};
    ExpectReads(test::BmpSample(10, 4, v5), PictureFormat::Bmp, 10, 4,
                [](int x, int y) { return x < 5 ? test::SampleColour(x, y) : kWhite; });
    // An alpha channel zero everywhere is no transparency (many writers leave it so).
    std::string cleared = test::BmpSample(10, 4, v5);
    const std::size_t offset = 14 + 124;
    for (std::size_t i = offset + 3; i < cleared.size(); i += 4)
        cleared[i] = '\0';
    ExpectReads(cleared, PictureFormat::Bmp, 10, 4, test::SampleColour);
}

TEST(BmpPictureTest, CutsAndUnreadKindsAreNotComplete) {
    for (const test::BmpOptions& o : {test::BmpOptions{24}, test::BmpOptions{4, false, 12},
                                      test::BmpOptions{16, false, 40, true, 0xF800, 0x7E0, 0x1F}}) {
        SCOPED_TRACE(o.bits);
        ExpectEveryCutIncomplete(test::BmpSample(5, 3, o));
    }
    const std::string bmp = test::BmpSample(5, 3);
    EXPECT_TRUE(PictureComplete(bmp + "after the pixels"));
    const auto with = [&bmp](std::size_t at, std::uint32_t value, int bytes) {
        std::string out = bmp;
        for (int k = 0; k < bytes; ++k)
            out[at + k] = char((value >> (8 * k)) & 0xFF);
        return out;
    };
    EXPECT_FALSE(PictureComplete(with(30, 1, 4))) << "RLE8 of 24 bits";
    EXPECT_FALSE(PictureComplete(with(30, 4, 4))) << "JPEG inside";
    EXPECT_FALSE(PictureComplete(with(28, 2, 2))) << "2 bits a pixel";
    EXPECT_FALSE(PictureComplete(with(14, 64, 4))) << "an unknown header size";
    EXPECT_FALSE(PictureComplete(with(18, 0, 4))) << "no width";
    EXPECT_FALSE(PictureComplete(with(22, 0, 4))) << "no height";
    EXPECT_FALSE(PictureComplete(with(10, 20, 4))) << "pixels inside the header";
    EXPECT_FALSE(PictureComplete(with(10, 60, 4))) << "pixel data past the end";
    EXPECT_FALSE(PictureComplete(with(22, 0x80000000u, 4))) << "the most negative height";
}

TEST(BmpPictureTest, PaletteEndsWhereThePixelsStart) {
    // 8 bits a pixel with four palette entries written (and none counted): indices past them are
    // black, and the pixels are not read as colours.
    std::string bmp = test::BmpSample(6, 2, {8});
    const std::size_t palette = 14 + 40;
    bmp.erase(palette + 4 * 4, 252 * 4);
    bmp[10] = char(palette + 4 * 4);
    bmp[11] = '\0';
    ExpectReads(bmp, PictureFormat::Bmp, 6, 2, [](int x, int y) {
        const int index = test::SampleIndex(x, y, 256);
        return index < 4 ? test::PaletteColour(index) : Rgb{0, 0, 0};
    });
}

TEST(BmpPictureTest, HugeClaimRefused) {
    // 1 bit a pixel: 8192 x 6200 pixels (past the cap) in about 6 MB, all there.
    const std::string big = test::BmpSample(8192, 6200, {1});
    const auto info = CheckPicture(big);
    ASSERT_TRUE(info.has_value());
    EXPECT_FALSE(info->Decodable());
    EXPECT_EQ(DecodePicture(big), nullptr);
    EXPECT_EQ(DecodePictureFull(big), nullptr);
    // And a header claiming 100000 x 100000 with no pixels behind it.
    std::string claim = test::BmpSample(2, 2);
    for (const std::size_t at : {18u, 22u}) {
        claim[at] = char(0xA0);
        claim[at + 1] = char(0x86);
        claim[at + 2] = char(0x01);
    }
    EXPECT_FALSE(CheckPicture(claim).has_value());
    EXPECT_EQ(DecodePicture(claim), nullptr);
}

TEST(BmpPictureTest, JunkRefused) {
    ExpectJunkRefused("BM");
}

}  // namespace
}  // namespace tarvo
