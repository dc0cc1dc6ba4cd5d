#pragma once

// Small WebP and AVIF pictures made by the libraries' own encoders (libwebp, libwebpmux's
// animation encoder, libavif), for tests and benchmarks. Every picture shows four quadrants of
// plain colours (QuadrantColour); the ones with transparency have a half-transparent top right
// and a fully transparent bottom right (black beneath). An empty string when an encoder fails.

#include <avif/avif.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tarvo::test {

struct Rgba {
    std::uint8_t r, g, b, a;
};

// The colour of a pixel of the sample pictures, as encoded.
inline Rgba QuadrantColour(int x, int y, int width, int height, bool alpha) {
    const bool right = x >= width / 2;
    const bool bottom = y >= height / 2;
    if (!bottom)
        return right ? Rgba{30, 200, 60, std::uint8_t(alpha ? 128 : 255)} : Rgba{220, 30, 30, 255};
    if (!right)
        return Rgba{40, 60, 210, 255};
    return alpha ? Rgba{0, 0, 0, 0} : Rgba{230, 210, 40, 255};
}

// The same colour as it shows over white, in RGB.
inline Rgba QuadrantOverWhite(int x, int y, int width, int height, bool alpha) {
    const Rgba c = QuadrantColour(x, y, width, height, alpha);
    const auto over = [&c](std::uint8_t v) {
        return std::uint8_t((v * c.a + 255 * (255 - c.a) + 127) / 255);
    };
    return Rgba{over(c.r), over(c.g), over(c.b), 255};
}

// The quadrant pattern as RGBA (4 channels) or RGB (3).
inline std::vector<std::uint8_t> QuadrantPixels(int width, int height, bool alpha, int channels) {
    std::vector<std::uint8_t> pixels;
    pixels.reserve(std::size_t(width) * height * channels);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const Rgba c = QuadrantColour(x, y, width, height, alpha);
            pixels.insert(pixels.end(), {c.r, c.g, c.b});
            if (channels == 4)
                pixels.push_back(c.a);
        }
    return pixels;
}

enum class WebpKind { Lossy, Lossless, LossyAlpha, LosslessAlpha };

inline bool HasAlpha(WebpKind kind) {
    return kind == WebpKind::LossyAlpha || kind == WebpKind::LosslessAlpha;
}

// A still WebP of the quadrant pattern: a simple file (one VP8 or VP8L chunk) without
// transparency, an extended one (VP8X, ALPH for lossy) with it.
inline std::string WebpSample(WebpKind kind, int width, int height) {
    const bool alpha = HasAlpha(kind);
    const std::vector<std::uint8_t> pixels = QuadrantPixels(width, height, alpha, alpha ? 4 : 3);
    std::uint8_t* out = nullptr;
    std::size_t size = 0;
    switch (kind) {
        case WebpKind::Lossy:
            size = WebPEncodeRGB(pixels.data(), width, height, width * 3, 90, &out);
            break;
        case WebpKind::Lossless:
            size = WebPEncodeLosslessRGB(pixels.data(), width, height, width * 3, &out);
            break;
        case WebpKind::LossyAlpha:
            size = WebPEncodeRGBA(pixels.data(), width, height, width * 4, 90, &out);
            break;
        case WebpKind::LosslessAlpha:
            size = WebPEncodeLosslessRGBA(pixels.data(), width, height, width * 4, &out);
            break;
    }
    std::string bytes(reinterpret_cast<const char*>(out), size);
    WebPFree(out);
    return bytes;
}

// An animated WebP of two frames, lossless: the quadrant pattern with transparency, then the
// whole canvas in one opaque colour (`second`).
inline std::string AnimatedWebpSample(int width, int height, Rgba second = {90, 20, 160, 255}) {
    WebPAnimEncoderOptions options;
    if (!WebPAnimEncoderOptionsInit(&options))
        return std::string();
    options.anim_params.loop_count = 0;
    WebPAnimEncoder* encoder = WebPAnimEncoderNew(width, height, &options);
    if (encoder == nullptr)
        return std::string();
    WebPConfig config;
    WebPConfigInit(&config);
    config.lossless = 1;
    config.method = 0;
    bool ok = true;
    int timestamp = 0;
    for (int frame = 0; frame < 2 && ok; ++frame) {
        std::vector<std::uint8_t> pixels = QuadrantPixels(width, height, true, 4);
        if (frame == 1)
            for (std::size_t i = 0; i < pixels.size(); i += 4) {
                pixels[i] = second.r;
                pixels[i + 1] = second.g;
                pixels[i + 2] = second.b;
                pixels[i + 3] = second.a;
            }
        WebPPicture picture;
        ok = WebPPictureInit(&picture) != 0;
        picture.use_argb = 1;
        picture.width = width;
        picture.height = height;
        ok = ok && WebPPictureImportRGBA(&picture, pixels.data(), width * 4) &&
             WebPAnimEncoderAdd(encoder, &picture, timestamp, &config);
        WebPPictureFree(&picture);
        timestamp += 100;
    }
    WebPData data;
    WebPDataInit(&data);
    ok = ok && WebPAnimEncoderAdd(encoder, nullptr, timestamp, nullptr) &&
         WebPAnimEncoderAssemble(encoder, &data);
    std::string bytes;
    if (ok)
        bytes.assign(reinterpret_cast<const char*>(data.bytes), data.size);
    WebPDataClear(&data);
    WebPAnimEncoderDelete(encoder);
    return bytes;
}

namespace detail {

// The quadrant pattern (or, when `solid`, one colour) as an 8-bit 4:2:0 avifImage; nullptr on
// failure.
inline avifImage* AvifFrame(int width, int height, bool alpha, const Rgba* solid) {
    avifImage* image =
        avifImageCreate(std::uint32_t(width), std::uint32_t(height), 8, AVIF_PIXEL_FORMAT_YUV420);
    if (image == nullptr)
        return nullptr;
    std::vector<std::uint8_t> pixels = QuadrantPixels(width, height, alpha, alpha ? 4 : 3);
    if (solid != nullptr)
        for (std::size_t i = 0; i < pixels.size(); i += alpha ? 4 : 3) {
            pixels[i] = solid->r;
            pixels[i + 1] = solid->g;
            pixels[i + 2] = solid->b;
            if (alpha)
                pixels[i + 3] = solid->a;
        }
    avifRGBImage rgb;
    avifRGBImageSetDefaults(&rgb, image);
    rgb.depth = 8;
    rgb.format = alpha ? AVIF_RGB_FORMAT_RGBA : AVIF_RGB_FORMAT_RGB;
    rgb.pixels = pixels.data();
    rgb.rowBytes = std::uint32_t(width * (alpha ? 4 : 3));
    if (avifImageRGBToYUV(image, &rgb) != AVIF_RESULT_OK) {
        avifImageDestroy(image);
        return nullptr;
    }
    return image;
}

inline avifEncoder* FastAvifEncoder() {
    avifEncoder* encoder = avifEncoderCreate();
    if (encoder == nullptr)
        return nullptr;
    encoder->speed = AVIF_SPEED_FASTEST;
    encoder->maxThreads = 1;
    encoder->minQuantizer = encoder->maxQuantizer = 8;
    encoder->minQuantizerAlpha = encoder->maxQuantizerAlpha = AVIF_QUANTIZER_LOSSLESS;
    return encoder;
}

}  // namespace detail

// A still AVIF of the quadrant pattern, 8-bit 4:2:0, with an alpha plane when `alpha`.
inline std::string AvifSample(int width, int height, bool alpha) {
    avifImage* image = detail::AvifFrame(width, height, alpha, nullptr);
    avifEncoder* encoder = detail::FastAvifEncoder();
    avifRWData out = AVIF_DATA_EMPTY;
    std::string bytes;
    if (image != nullptr && encoder != nullptr &&
        avifEncoderWrite(encoder, image, &out) == AVIF_RESULT_OK)
        bytes.assign(reinterpret_cast<const char*>(out.data), out.size);
    avifRWDataFree(&out);
    if (encoder != nullptr)
        avifEncoderDestroy(encoder);
    if (image != nullptr)
        avifImageDestroy(image);
    return bytes;
}

// An AVIF sequence ("avis") of two frames without alpha: the quadrant pattern, then one colour.
inline std::string AnimatedAvifSample(int width, int height, Rgba second = {90, 20, 160, 255}) {
    avifImage* first = detail::AvifFrame(width, height, false, nullptr);
    avifImage* next = detail::AvifFrame(width, height, false, &second);
    avifEncoder* encoder = detail::FastAvifEncoder();
    avifRWData out = AVIF_DATA_EMPTY;
    std::string bytes;
    if (first != nullptr && next != nullptr && encoder != nullptr) {
        encoder->timescale = 10;
        if (avifEncoderAddImage(encoder, first, 1, AVIF_ADD_IMAGE_FLAG_NONE) == AVIF_RESULT_OK &&
            avifEncoderAddImage(encoder, next, 1, AVIF_ADD_IMAGE_FLAG_NONE) == AVIF_RESULT_OK &&
            avifEncoderFinish(encoder, &out) == AVIF_RESULT_OK)
            bytes.assign(reinterpret_cast<const char*>(out.data), out.size);
    }
    avifRWDataFree(&out);
    if (encoder != nullptr)
        avifEncoderDestroy(encoder);
    if (next != nullptr)
        avifImageDestroy(next);
    if (first != nullptr)
        avifImageDestroy(first);
    return bytes;
}

}  // namespace tarvo::test
