// JPEG encoding and full-size decoding of the pictures the favorites store keeps.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "image/Jpeg.h"
#include "image/Picture.h"
#include "support/CraftedJpeg.h"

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

namespace {

// A CMYK JPEG of one colour, its ink values stored inverted as the decoder expects them
// without an Adobe marker.
std::string CmykJpeg(int side, std::uint8_t c, std::uint8_t m, std::uint8_t y, std::uint8_t k) {
    std::vector<JSAMPLE> row(std::size_t(side) * 4);
    for (int x = 0; x < side; ++x) {
        row[4 * x] = static_cast<JSAMPLE>(255 - c);
        row[4 * x + 1] = static_cast<JSAMPLE>(255 - m);
        row[4 * x + 2] = static_cast<JSAMPLE>(255 - y);
        row[4 * x + 3] = static_cast<JSAMPLE>(255 - k);
    }
    return tarvo::test::CompressRows(side, side, 4, JCS_CMYK, row, false);
}

}  // namespace

TEST(JpegPictures, CmykPicturesBecomeRgb) {
    // Full cyan and no black: red is gone, green and blue stay.
    const std::string bytes = CmykJpeg(32, 255, 0, 0, 0);
    for (const auto& image : {DecodeJpeg(bytes), DecodeJpegFull(bytes)}) {
        ASSERT_TRUE(image);
        ASSERT_EQ(image->pixels.size(), std::size_t(image->width) * image->height * 3);
        const std::uint8_t* p = &image->pixels[(16 * std::size_t(image->width) + 16) * 3];
        EXPECT_LT(p[0], 40);
        EXPECT_GT(p[1], 215);
        EXPECT_GT(p[2], 215);
    }
}

TEST(JpegPictures, ClaimedHugePicturesAreNotDecoded) {
    struct Case {
        int width, height;
        bool decodable;
    };
    // The limit is on the pixels the header claims; an ordinary camera picture stays within it.
    const Case cases[] = {
        {30000, 30000, false}, {65500, 65500, false}, {65500, 800, false},
        {10000, 5001, false},  {8000, 6000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        const std::string bytes = test::ProgressiveJpegClaiming(c.width, c.height);
        ASSERT_FALSE(bytes.empty());
        EXPECT_LT(bytes.size(), 1000u);
        // The check takes the header as it stands and tells its size.
        EXPECT_TRUE(CheckJpegHeader(bytes));
        const auto header = ReadJpegHeader(bytes);
        ASSERT_TRUE(header);
        EXPECT_EQ(header->width, c.width);
        EXPECT_EQ(header->height, c.height);
        EXPECT_EQ(header->Decodable(), c.decodable);
        const auto preview = DecodeJpeg(bytes);
        EXPECT_EQ(preview != nullptr, c.decodable);
        if (preview) {
            EXPECT_EQ(preview->sourceWidth, c.width);
            EXPECT_EQ(preview->width, (c.width + 7) / 8);
        }
        if (!c.decodable) {
            EXPECT_FALSE(DecodeJpegFull(bytes));
        }
    }
    EXPECT_FALSE(ReadJpegHeader(""));
    EXPECT_FALSE(ReadJpegHeader("\xff\xd8 not really"));
}

// A picture is complete only up to its end marker: every cut of a baseline and of a progressive
// picture is found short, also one that ends right after an embedded thumbnail's own end marker.
TEST(JpegPictures, OnlyAPictureThatReachesItsEndMarkerIsComplete) {
    std::vector<JSAMPLE> row(64 * 3);
    for (std::size_t i = 0; i < row.size(); ++i)
        row[i] = static_cast<JSAMPLE>(i * 7);
    const std::string baseline = test::CompressRows(64, 48, 3, JCS_RGB, row, false);
    const std::string progressive = test::CompressRows(64, 48, 3, JCS_RGB, row, true);
    // An APP1 segment holding a whole small JPEG (as an Exif thumbnail does), right after SOI.
    const std::string thumb = *EncodeJpeg(Gradient(8, 8), 80);
    const std::size_t length = thumb.size() + 2;
    const std::string withThumb =
        baseline.substr(0, 2) + "\xff\xe1" +
        std::string{static_cast<char>(length >> 8), static_cast<char>(length & 0xff)} + thumb +
        baseline.substr(2);
    ASSERT_TRUE(DecodeJpegFull(withThumb));
    for (const std::string* bytes : {&baseline, &progressive, &withThumb}) {
        EXPECT_TRUE(JpegComplete(*bytes));
        EXPECT_TRUE(JpegComplete(*bytes + "trailing bytes after the end"));
        for (std::size_t cut = 0; cut < bytes->size(); ++cut)
            ASSERT_FALSE(JpegComplete(bytes->substr(0, cut))) << "cut at " << cut;
    }
    EXPECT_FALSE(JpegComplete("<html>not a picture</html>"));
}

// The format comes from the first bytes alone, whatever the address or the answer says.
TEST(PictureSniffing, TheFirstBytesNameTheFormat) {
    const auto ftyp = [](const std::string& major, const std::string& compatible) {
        const std::string body = major + std::string(4, '\0') + compatible;
        const std::size_t size = body.size() + 8;
        return std::string{0, 0, 0, static_cast<char>(size)} + "ftyp" + body + "meta";
    };
    struct Case {
        const char* what;
        std::string bytes;
        PictureFormat format;
        const char* extension;
    };
    const Case cases[] = {
        {"JPEG", std::string("\xFF\xD8\xFF\xE0", 4), PictureFormat::Jpeg, ".jpg"},
        {"PNG", std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16), PictureFormat::Png, ".png"},
        {"GIF87a", "GIF87a\x01\x00", PictureFormat::Gif, ".gif"},
        {"GIF89a", "GIF89a\x01\x00", PictureFormat::Gif, ".gif"},
        {"WebP", std::string("RIFF\x10\0\0\0WEBPVP8 ", 16), PictureFormat::Webp, ".webp"},
        {"RIFF of a sound", std::string("RIFF\x10\0\0\0WAVEfmt ", 16), PictureFormat::Unknown,
         ".jpg"},
        {"AVIF", ftyp("avif", "mif1miaf"), PictureFormat::Avif, ".avif"},
        {"AVIF sequence", ftyp("avis", "msf1"), PictureFormat::Avif, ".avif"},
        {"AVIF as a compatible brand", ftyp("mif1", "miafavif"), PictureFormat::Avif, ".avif"},
        {"an MP4 video", ftyp("isom", "iso2mp41"), PictureFormat::Unknown, ".jpg"},
        {"a cut ftyp box", ftyp("avif", "mif1").substr(0, 10), PictureFormat::Unknown, ".jpg"},
        {"BMP", "BM\x36\x00", PictureFormat::Bmp, ".bmp"},
        {"an HTML page", "<html>", PictureFormat::Unknown, ".jpg"},
        {"nothing", "", PictureFormat::Unknown, ".jpg"},
        {"JPEG's first two bytes only", "\xFF\xD8", PictureFormat::Unknown, ".jpg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(SniffPictureFormat(c.bytes), c.format);
        EXPECT_STREQ(PictureExtension(SniffPictureFormat(c.bytes)), c.extension);
    }
}
