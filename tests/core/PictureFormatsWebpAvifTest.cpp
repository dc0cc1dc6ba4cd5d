// WebP and AVIF through the picture interface: the check of whole, cut, damaged and oversized
// pictures, and the decoding of stills, transparency and the first frame of animations.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "image/Picture.h"
#include "support/WebpAvifSamples.h"

namespace tarvo {
namespace {

using test::Rgba;

struct Sample {
    const char* name;
    PictureFormat format;
    std::string bytes;
    int width;
    int height;
    bool animated;
    bool alpha;
    int tolerance;  // per channel, against the quadrant colours over white
};

constexpr int kW = 32;
constexpr int kH = 24;

const std::vector<Sample>& Samples() {
    static const std::vector<Sample> samples = [] {
        using test::WebpKind;
        using test::WebpSample;
        const PictureFormat webp = PictureFormat::Webp;
        const PictureFormat avif = PictureFormat::Avif;
        return std::vector<Sample>{
            {"webp-lossy", webp, WebpSample(WebpKind::Lossy, kW, kH), kW, kH, false, false, 24},
            {"webp-lossless", webp, WebpSample(WebpKind::Lossless, kW, kH), kW, kH, false, false,
             0},
            {"webp-lossy-alpha", webp, WebpSample(WebpKind::LossyAlpha, kW, kH), kW, kH, false,
             true, 24},
            {"webp-lossless-alpha", webp, WebpSample(WebpKind::LosslessAlpha, kW, kH), kW, kH,
             false, true, 1},
            {"webp-animated", webp, test::AnimatedWebpSample(kW, kH), kW, kH, true, true, 1},
            {"avif", avif, test::AvifSample(kW, kH, false), kW, kH, false, false, 24},
            {"avif-alpha", avif, test::AvifSample(kW, kH, true), kW, kH, false, true, 24},
            {"avif-animated", avif, test::AnimatedAvifSample(kW, kH), kW, kH, true, false, 24},
        };
    }();
    return samples;
}

// The pixel at (x, y) matches the quadrant colour over white.
void ExpectQuadrantColour(const DecodedImage& image, const Sample& s, int x, int y) {
    const Rgba want = test::QuadrantOverWhite(x, y, s.width, s.height, s.alpha);
    const std::uint8_t* p = &image.pixels[(std::size_t(y) * image.width + x) * 3];
    EXPECT_LE(std::abs(int(p[0]) - want.r), s.tolerance) << s.name << " at " << x << "," << y;
    EXPECT_LE(std::abs(int(p[1]) - want.g), s.tolerance) << s.name << " at " << x << "," << y;
    EXPECT_LE(std::abs(int(p[2]) - want.b), s.tolerance) << s.name << " at " << x << "," << y;
}

void ExpectDecodedSample(const std::shared_ptr<DecodedImage>& image, const Sample& s) {
    ASSERT_NE(image, nullptr) << s.name;
    ASSERT_EQ(image->width, s.width) << s.name;
    ASSERT_EQ(image->height, s.height) << s.name;
    EXPECT_EQ(image->sourceWidth, s.width) << s.name;
    EXPECT_EQ(image->sourceHeight, s.height) << s.name;
    ASSERT_EQ(image->pixels.size(), std::size_t(s.width) * s.height * 3) << s.name;
    // The middle of each quadrant, away from the edges that lossy coding blurs.
    for (const int y : {s.height / 4, s.height * 3 / 4})
        for (const int x : {s.width / 4, s.width * 3 / 4})
            ExpectQuadrantColour(*image, s, x, y);
}

std::uint32_t Le32(const std::string& b, std::size_t at) {
    return std::uint32_t(std::uint8_t(b[at])) | std::uint32_t(std::uint8_t(b[at + 1])) << 8 |
           std::uint32_t(std::uint8_t(b[at + 2])) << 16 |
           std::uint32_t(std::uint8_t(b[at + 3])) << 24;
}
void PutLe32(std::string& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = char((v >> (8 * i)) & 0xff);
}
std::uint32_t Be32(const std::string& b, std::size_t at) {
    return std::uint32_t(std::uint8_t(b[at])) << 24 | std::uint32_t(std::uint8_t(b[at + 1])) << 16 |
           std::uint32_t(std::uint8_t(b[at + 2])) << 8 | std::uint32_t(std::uint8_t(b[at + 3]));
}
void PutBe32(std::string& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = char((v >> (8 * (3 - i))) & 0xff);
}

// The offsets of the top-level chunks of a WebP (after "RIFF" <size> "WEBP") or the top-level
// boxes of an AVIF (32-bit sizes only, as libavif writes them).
std::vector<std::size_t> Parts(const Sample& s) {
    std::vector<std::size_t> at;
    if (s.format == PictureFormat::Webp) {
        for (std::size_t i = 12; i + 8 <= s.bytes.size();) {
            at.push_back(i);
            const std::uint32_t size = Le32(s.bytes, i + 4);
            i += 8 + size + (size & 1);
        }
    } else {
        for (std::size_t i = 0; i + 8 <= s.bytes.size(); i += Be32(s.bytes, i))
            at.push_back(i);
    }
    return at;
}

TEST(PictureFormatsWebpAvif, WholePicturesCheckAndDecodeToTheirColours) {
    for (const Sample& s : Samples()) {
        ASSERT_FALSE(s.bytes.empty()) << s.name << ": the encoder made nothing";
        EXPECT_EQ(SniffPictureFormat(s.bytes), s.format) << s.name;
        const std::optional<PictureInfo> info = CheckPicture(s.bytes);
        ASSERT_TRUE(info.has_value()) << s.name;
        EXPECT_EQ(info->format, s.format) << s.name;
        EXPECT_EQ(info->width, s.width) << s.name;
        EXPECT_EQ(info->height, s.height) << s.name;
        EXPECT_EQ(info->animated, s.animated) << s.name;
        EXPECT_TRUE(info->Decodable()) << s.name;
        // The preview takes these at their own size; transparency shows white (the bottom
        // right quadrant) and an animation its first frame (the second is one other colour).
        ExpectDecodedSample(DecodePicture(s.bytes), s);
        ExpectDecodedSample(DecodePictureFull(s.bytes), s);
    }
}

TEST(PictureFormatsWebpAvif, ACutAnywhereIsNotComplete) {
    for (const Sample& s : Samples()) {
        for (std::size_t cut = 0; cut < s.bytes.size(); ++cut) {
            const std::string_view part(s.bytes.data(), cut);
            EXPECT_FALSE(CheckPicture(part).has_value()) << s.name << " cut at " << cut;
            // Whatever the decoder makes of it, it is of the picture's size.
            if (cut % 9 == 0 || cut + 16 > s.bytes.size())
                if (const auto image = DecodePicture(part)) {
                    EXPECT_EQ(image->width, s.width) << s.name << " cut at " << cut;
                    EXPECT_EQ(image->pixels.size(), std::size_t(s.width) * s.height * 3);
                }
        }
    }
}

TEST(PictureFormatsWebpAvif, BytesAfterTheEnd) {
    for (const Sample& s : Samples()) {
        const std::string longer = s.bytes + std::string("\0\0\0\x10junk", 8);
        // WebP ends at its RIFF size; an AVIF's boxes run to the end of the file.
        EXPECT_EQ(CheckPicture(longer).has_value(), s.format == PictureFormat::Webp) << s.name;
        if (s.format == PictureFormat::Webp)
            ExpectDecodedSample(DecodePicture(longer), s);
    }
}

TEST(PictureFormatsWebpAvif, AChunkOrBoxLongerThanTheFileIsDamaged) {
    for (const Sample& s : Samples()) {
        const std::vector<std::size_t> parts = Parts(s);
        ASSERT_GE(parts.size(), 1u) << s.name;
        for (const std::size_t at : parts) {
            std::string damaged = s.bytes;
            if (s.format == PictureFormat::Webp)
                PutLe32(damaged, at + 4, Le32(damaged, at + 4) + 2);
            else
                PutBe32(damaged, at, Be32(damaged, at) + 1);
            EXPECT_FALSE(CheckPicture(damaged).has_value())
                << s.name << ": part " << damaged.substr(at + 4, 4) << " lengthened";
        }
        if (s.format == PictureFormat::Webp) {
            // The RIFF size beyond the bytes: cut short.
            std::string damaged = s.bytes;
            PutLe32(damaged, 4, Le32(damaged, 4) + 2);
            EXPECT_FALSE(CheckPicture(damaged).has_value()) << s.name;
        }
    }
}

TEST(PictureFormatsWebpAvif, ABoxOfSizeZeroRunsToTheEndOfTheFile) {
    for (const Sample& s : Samples()) {
        if (s.format != PictureFormat::Avif)
            continue;
        const std::vector<std::size_t> parts = Parts(s);
        std::string open = s.bytes;
        ASSERT_EQ(open.substr(parts.back() + 4, 4), "mdat") << s.name;
        PutBe32(open, parts.back(), 0);
        const std::optional<PictureInfo> info = CheckPicture(open);
        ASSERT_TRUE(info.has_value()) << s.name;
        EXPECT_EQ(info->width, s.width) << s.name;
        ExpectDecodedSample(DecodePicture(open), s);
        // Still cut short when the bytes end inside the coded data.
        EXPECT_FALSE(CheckPicture(std::string_view(open).substr(0, open.size() - 4)).has_value())
            << s.name;
    }
}

// The headers of the samples rewritten to claim a larger size than kMaxDecodePixels: the check
// still reads the structure and reports the size, the decoders refuse the picture up front.
std::string ClaimingHugeSize(const Sample& s, int* width, int* height) {
    std::string b = s.bytes;
    if (s.format == PictureFormat::Avif) {
        // Every image spatial extents property: version and flags, width, height (32 bits each).
        *width = *height = 10000;
        for (std::size_t at = b.find("ispe"); at != std::string::npos;
             at = b.find("ispe", at + 4)) {
            PutBe32(b, at + 8, 10000);
            PutBe32(b, at + 12, 10000);
        }
        return b;
    }
    const std::string fourcc = b.substr(12, 4);
    if (fourcc == "VP8L") {
        // Signature 0x2f, then 14 bits each of width - 1 and height - 1.
        *width = *height = 16384;
        const std::uint32_t bits = Le32(b, 21);
        PutLe32(b, 21, (bits & ~0x0fffffffu) | 16383u | 16383u << 14);
    } else if (fourcc == "VP8 ") {
        // The frame tag (3), the start code (3), then 14-bit width and height with 2 scale bits.
        *width = *height = 16383;
        b[20 + 6] = char(0xff);
        b[20 + 7] = char(0x3f);
        b[20 + 8] = char(0xff);
        b[20 + 9] = char(0x3f);
    } else {
        // VP8X: flags (4), then canvas width - 1 and height - 1 in 24 bits each. Its frames
        // still lie within the canvas.
        *width = *height = 10000;
        for (const std::size_t at : {24u, 27u}) {
            b[at] = char((10000 - 1) & 0xff);
            b[at + 1] = char((10000 - 1) >> 8);
            b[at + 2] = 0;
        }
    }
    return b;
}

TEST(PictureFormatsWebpAvif, AHeaderClaimingTooManyPixelsIsNotDecoded) {
    const std::vector<std::string> kinds = {"webp-lossy", "webp-lossless", "webp-animated", "avif",
                                            "avif-alpha"};
    for (const Sample& s : Samples()) {
        if (std::find(kinds.begin(), kinds.end(), s.name) == kinds.end())
            continue;
        int width = 0, height = 0;
        const std::string huge = ClaimingHugeSize(s, &width, &height);
        ASSERT_GT(std::uint64_t(width) * height, kMaxDecodePixels);
        const std::optional<PictureInfo> info = CheckPicture(huge);
        ASSERT_TRUE(info.has_value()) << s.name;
        EXPECT_EQ(info->width, width) << s.name;
        EXPECT_EQ(info->height, height) << s.name;
        EXPECT_FALSE(info->Decodable()) << s.name;
        EXPECT_EQ(DecodePicture(huge), nullptr) << s.name;
        EXPECT_EQ(DecodePictureFull(huge), nullptr) << s.name;
    }
}

TEST(PictureFormatsWebpAvif, JunkAfterTheSignatureIsNoPicture) {
    std::string junk;
    for (int i = 0; i < 300; ++i)
        junk.push_back(char((i * 37 + 11) & 0xff));
    // A RIFF size that fits the bytes, then no chunk libwebp knows.
    std::string webp = "RIFF" + std::string(4, '\0') + "WEBP" + junk;
    PutLe32(webp, 4, std::uint32_t(webp.size() - 8));
    // A whole "ftyp" box with the AVIF brand, then junk instead of boxes.
    const std::string ftyp(
        "\0\0\0\x18"
        "ftypavif\0\0\0\0avifmif1",
        24);
    const std::string avif = ftyp + junk;
    // Boxes that read whole by their sizes but hold no AVIF: an empty meta and mdat.
    const std::string empty = ftyp + std::string("\0\0\0\x08meta\0\0\0\x08mdat", 16);
    // A simple WebP whose VP8L chunk holds junk of its stated size.
    std::string vp8l = "RIFF" + std::string(4, '\0') + "WEBPVP8L" + std::string(4, '\0') + junk;
    PutLe32(vp8l, 16, std::uint32_t(junk.size()));
    PutLe32(vp8l, 4, std::uint32_t(vp8l.size() - 8));
    const std::vector<std::pair<std::string, PictureFormat>> cases = {
        {webp, PictureFormat::Webp},
        {vp8l, PictureFormat::Webp},
        {avif, PictureFormat::Avif},
        {empty, PictureFormat::Avif},
    };
    for (std::size_t k = 0; k < cases.size(); ++k) {
        const std::string& bytes = cases[k].first;
        EXPECT_EQ(SniffPictureFormat(bytes), cases[k].second) << k;
        EXPECT_FALSE(CheckPicture(bytes).has_value()) << k;
        EXPECT_EQ(DecodePicture(bytes), nullptr) << k;
        EXPECT_EQ(DecodePictureFull(bytes), nullptr) << k;
    }
}

}  // namespace
}  // namespace tarvo
