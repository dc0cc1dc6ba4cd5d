// The pictures of favorites-manager entries as they are held: JPEG bytes, covers read when first
// shown, and what each shows when its bytes are damaged.

#include "favorites/ThumbPicture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "image/EntryPicture.h"
#include "image/Jpeg.h"
#include "image/Picture.h"
#include "support/PictureSamples.h"
#include "support/WebpAvifSamples.h"

namespace tarvo {
namespace {

DecodedImage Solid(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    DecodedImage image;
    image.width = image.sourceWidth = width;
    image.height = image.sourceHeight = height;
    for (int i = 0; i < width * height; ++i)
        image.pixels.insert(image.pixels.end(), {r, g, b});
    return image;
}

std::string Jpeg(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return *EncodeJpeg(Solid(width, height, r, g, b), 95);
}

// Noise compresses badly: a thumbnail of many bytes.
std::string NoisyJpeg(int side) {
    DecodedImage image = Solid(side, side, 0, 0, 0);
    unsigned seed = 7;
    for (auto& p : image.pixels) {
        seed = seed * 1103515245u + 12345u;
        p = static_cast<std::uint8_t>(seed >> 16);
    }
    return *EncodeJpeg(image, 100);
}

// A JPEG whose header reads well but whose decoding fails: a second frame header after the scan.
std::string Damaged(std::string jpeg) {
    jpeg.resize(jpeg.size() - 2);  // its end marker
    jpeg += std::string("\xFF\xC0\x00\x0B\x08\x00\x10\x00\x10\x01\x01\x11\x00", 13);
    jpeg += "\xFF\xD9";
    return jpeg;
}

// The colour at (x, y), each channel within a JPEG's error of (r, g, b).
bool Near(const DecodedImage& image, int x, int y, int r, int g, int b) {
    if (image.width != kThumbPictureSide || image.height != kThumbPictureSide)
        return false;
    const std::uint8_t* p = &image.pixels[(std::size_t(y) * image.width + x) * 3];
    return std::abs(p[0] - r) <= 10 && std::abs(p[1] - g) <= 10 && std::abs(p[2] - b) <= 10;
}

bool AllWhite(const DecodedImage& image) {
    for (const auto v : image.pixels) {
        if (v != 255)
            return false;
    }
    return image.width == kThumbPictureSide && image.height == kThumbPictureSide;
}

TEST(ThumbPictureTest, EachFormShowsItsPictureAndDamageShowsBlank) {
    const DecodedImage outline = DrawEntryPicture(nullptr);
    const std::string small = Jpeg(40, 30, 200, 30, 30);
    ASSERT_FALSE(ReadJpegHeader(Damaged(small)) == std::nullopt);
    ASSERT_EQ(DecodeJpegFull(Damaged(small)), nullptr);

    // A downloaded thumbnail shows exactly as the entry picture is drawn from it.
    EXPECT_EQ(ThumbPicture::Thumbnail(small).Decode().pixels,
              DrawEntryPictureFromBytes(small).pixels);
    struct Case {
        const char* what;
        ThumbPicture picture;
        bool outline;  // the outline alone, else a blank (white) picture
    };
    const std::vector<Case> cases = {
        {"no picture", ThumbPicture(), true},
        {"thumbnail that is no JPEG", ThumbPicture::Thumbnail("<html>503</html>"), true},
        {"empty thumbnail", ThumbPicture::Thumbnail(""), true},
        {"damaged thumbnail", ThumbPicture::Thumbnail(Damaged(small)), true},
        {"damaged stored picture", ThumbPicture::Stored(Damaged(small)), false},
        {"stored bytes that are no JPEG", ThumbPicture::Stored("GIF89a"), false},
        {"pixels that do not match their size", ThumbPicture(DecodedImage{5, 5, 5, 5, {1, 2}}),
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const DecodedImage shown = c.picture.Decode();
        if (c.outline)
            EXPECT_EQ(shown.pixels, outline.pixels);
        else
            EXPECT_TRUE(AllWhite(shown));
    }
    // A stored picture of another size sits at the top left on white, unscaled.
    const DecodedImage wide = ThumbPicture::Stored(Jpeg(200, 50, 20, 20, 220)).Decode();
    EXPECT_TRUE(Near(wide, 110, 20, 20, 20, 220));
    EXPECT_TRUE(Near(wide, 110, 80, 255, 255, 255));
}

TEST(ThumbPictureTest, ALargeThumbnailIsKeptAsItsEntryPictureAndSmallOnesAsSent) {
    const std::string large = NoisyJpeg(300);
    ASSERT_GT(large.size(), kMaxKeptThumbnailBytes);
    const ThumbPicture kept = ThumbPicture::Thumbnail(large);
    EXPECT_LT(kept.HeldBytes(), large.size() / 2);
    // What shows is the drawn entry picture, within the loss of one more encoding.
    const DecodedImage drawn = DrawEntryPictureFromBytes(large);
    const DecodedImage shown = kept.Decode();
    ASSERT_EQ(shown.pixels.size(), drawn.pixels.size());
    // The outline, away from the noise, is kept exactly enough to be seen.
    EXPECT_TRUE(Near(shown, 15, 10, 192, 192, 192));
    EXPECT_TRUE(Near(shown, 5, 5, 255, 255, 255));
    // Only a stored picture of the tab's side is written as it is.
    EXPECT_NE(kept.StoredJpeg(), nullptr);
    EXPECT_EQ(ThumbPicture::Thumbnail(Jpeg(40, 30, 1, 2, 3)).StoredJpeg(), nullptr);
    EXPECT_EQ(ThumbPicture::Stored(Jpeg(200, 50, 1, 2, 3)).StoredJpeg(), nullptr);
    const std::string square = Jpeg(kThumbPictureSide, kThumbPictureSide, 9, 9, 9);
    ASSERT_NE(ThumbPicture::Stored(square).StoredJpeg(), nullptr);
    EXPECT_EQ(*ThumbPicture::Stored(square).StoredJpeg(), square);
}

// A cover looks for its files only when it is first shown (or pinned), keeps what it found
// from then on, and passes over a file that does not decode.
TEST(ThumbPictureTest, ACoverReadsItsFilesOnceWhenFirstShown) {
    std::map<std::string, std::map<int, std::string>> disk;
    int reads = 0;
    auto files = std::make_shared<const CoverFiles>(
        [&](std::string_view account, int which) -> std::optional<std::string> {
            ++reads;
            const auto a = disk.find(std::string(account));
            if (a == disk.end() || !a->second.count(which))
                return std::nullopt;
            return a->second.at(which);
        });
    const ThumbPicture fallback(Solid(kThumbPictureSide, kThumbPictureSide, 0, 200, 0));
    disk["red"] = {{0, Jpeg(kThumbPictureSide, kThumbPictureSide, 220, 20, 20)},
                   {1, Jpeg(kThumbPictureSide, kThumbPictureSide, 20, 20, 220)}};
    disk["broken"] = {{0, Damaged(Jpeg(16, 16, 1, 1, 1))},
                      {1, Jpeg(kThumbPictureSide, kThumbPictureSide, 20, 20, 220)}};

    const ThumbPicture red = ThumbPicture::Cover("red", files, fallback);
    const ThumbPicture broken = ThumbPicture::Cover("broken", files, fallback);
    const ThumbPicture none = ThumbPicture::Cover("none", files, fallback);
    EXPECT_EQ(reads, 0);
    EXPECT_TRUE(Near(red.Decode(), 60, 60, 220, 20, 20));     // the first file
    EXPECT_TRUE(Near(broken.Decode(), 60, 60, 20, 20, 220));  // the damaged first passed over
    EXPECT_TRUE(Near(none.Decode(), 60, 60, 0, 200, 0));      // the fallback
    const int afterFirstShow = reads;

    // Once read, the files may go: a copy shows the same, without reading again.
    disk.clear();
    const ThumbPicture copy = red;
    EXPECT_TRUE(Near(copy.Decode(), 60, 60, 220, 20, 20));
    EXPECT_EQ(copy.Id(), red.Id());
    EXPECT_NE(red.Id(), broken.Id());
    EXPECT_EQ(reads, afterFirstShow);

    // Pinned before its files go, a cover not shown yet keeps them.
    disk["late"] = {{0, Jpeg(kThumbPictureSide, kThumbPictureSide, 220, 220, 20)}};
    const ThumbPicture late = ThumbPicture::Cover("late", files, fallback);
    late.Pin();
    disk.clear();
    EXPECT_TRUE(Near(late.Decode(), 60, 60, 220, 220, 20));
}

}  // namespace
}  // namespace tarvo

namespace tarvo {
namespace {

// A downloaded thumbnail of any format the program reads is drawn at (20, 20) in the entry
// picture (an animation by its first frame); bytes of no such format leave the outline alone.
TEST(ThumbPictureTest, ThumbnailsOfEveryFormatAreDrawn) {
    using tarvo::test::QuadrantOverWhite;
    const int side = 40;
    struct Case {
        const char* what;
        std::string bytes;
    };
    const Case cases[] = {
        {"PNG", tarvo::test::PngSample(side, side)},
        {"GIF", tarvo::test::GifSample(side, side, 2)},
        {"BMP", tarvo::test::BmpSample(side, side)},
        {"WebP", tarvo::test::WebpSample(tarvo::test::WebpKind::Lossless, side, side)},
        {"animated WebP", tarvo::test::AnimatedWebpSample(side, side)},
        {"AVIF", tarvo::test::AvifSample(side, side, false)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_FALSE(c.bytes.empty());
        const std::shared_ptr<DecodedImage> own = DecodePictureFull(c.bytes);
        ASSERT_TRUE(own);
        const DecodedImage entry = ThumbPicture::Thumbnail(c.bytes).Decode();
        const std::uint8_t* p = &own->pixels[0];
        EXPECT_TRUE(Near(entry, 20, 20, p[0], p[1], p[2]));
        EXPECT_FALSE(AllWhite(entry));
    }
    // The quadrant samples' top left is red, over white as drawn.
    const auto red = QuadrantOverWhite(0, 0, side, side, false);
    EXPECT_TRUE(
        Near(ThumbPicture::Thumbnail(cases[3].bytes).Decode(), 21, 21, red.r, red.g, red.b));
    // No picture: the outline alone, as for a thumbnail that is no JPEG before.
    const DecodedImage none = ThumbPicture::Thumbnail("<html>gone</html>").Decode();
    EXPECT_TRUE(
        Near(none, kEntryOutlineAt, kEntryOutlineAt, kEntrySilver, kEntrySilver, kEntrySilver));
    EXPECT_TRUE(Near(none, 30, 30, 255, 255, 255));
}

}  // namespace
}  // namespace tarvo
