// The picture readers against each format's library alone.
//
// For JPEG, PNG, GIF, WebP, AVIF and BMP: one photo-like picture of 1200 x 900 (smooth gradients
// and some noise; for GIF quantised to a 252-colour palette), made here with the libraries' own
// encoders. Timed on the same bytes, taken in turn:
//   tarvo:   the program's check and preview decode (CheckPicture, then DecodePicture);
//   library: the format's library decoding the bytes into RGB the plain way (libjpeg at the
//            scale of the preview, libpng's png_image to RGB, giflib's DGifSlurp, WebPDecodeRGB,
//            avifDecoderReadMemory and avifImageYUVToRGB with the AV1 decoder the reader uses,
//            libaom). BMP has no library: its own time only. For AVIF, libavif with its default
//            AV1 decoder, dav1d, is timed beside it: the reader does not use dav1d because
//            libavif leaves dav1d's error messages on (they would go to standard error for
//            every damaged picture), which no reader of the program writes.
// Each figure is the median of several runs, each run enough decodes to take about 0.1 s.
// Goal: tarvo at most 1.2 x the library for each format.

#include <stdio.h>  // before jpeglib.h, which needs FILE

#include <avif/avif.h>
#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>
#include <webp/decode.h>
#include <webp/encode.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bench/BenchUtil.h"
#include "image/Picture.h"
#include "support/PictureSamples.h"

using tarvo::bench::Clock;
using tarvo::bench::Median;
using tarvo::bench::Seconds;

namespace {

constexpr int kWidth = 1200;
constexpr int kHeight = 900;
constexpr int kRuns = 9;

// Gradients that turn slowly across the picture, with a little noise on each channel.
std::vector<std::uint8_t> PhotoPixels() {
    std::vector<std::uint8_t> pixels(std::size_t(kWidth) * kHeight * 3);
    std::uint32_t seed = 12345;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const double fx = double(x) / kWidth, fy = double(y) / kHeight;
            const double base[3] = {
                120 + 90 * std::sin(3.1 * fx + 1.3 * fy),
                110 + 80 * std::cos(2.3 * fy - 1.7 * fx),
                100 + 70 * std::sin(4.0 * fx * fy + 0.5),
            };
            for (int c = 0; c < 3; ++c) {
                seed = seed * 1664525u + 1013904223u;
                const double noise = double(int(seed >> 24) % 13 - 6);
                pixels[(std::size_t(y) * kWidth + x) * 3 + c] =
                    std::uint8_t(std::lround(std::fmin(255, std::fmax(0, base[c] + noise))));
            }
        }
    }
    return pixels;
}

std::string Jpeg(const std::vector<std::uint8_t>& pixels) {
    tarvo::DecodedImage image;
    image.width = image.sourceWidth = kWidth;
    image.height = image.sourceHeight = kHeight;
    image.pixels = pixels;
    return tarvo::EncodeJpeg(image, 90).value();
}

// 6 x 7 x 6 levels of red, green and blue (252 colours), nearest level per channel.
std::string Gif(const std::vector<std::uint8_t>& pixels) {
    std::vector<tarvo::test::Rgb> palette(256, tarvo::test::Rgb{0, 0, 0});
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 7; ++g)
            for (int b = 0; b < 6; ++b)
                palette[std::size_t((r * 7 + g) * 6 + b)] = {
                    std::uint8_t(r * 51), std::uint8_t(g * 255 / 6), std::uint8_t(b * 51)};
    tarvo::test::GifFrame frame{0, 0, kWidth, kHeight,
                                std::vector<std::uint8_t>(std::size_t(kWidth) * kHeight)};
    for (std::size_t i = 0; i < frame.indices.size(); ++i) {
        const int r = (pixels[3 * i] * 5 + 127) / 255;
        const int g = (pixels[3 * i + 1] * 6 + 127) / 255;
        const int b = (pixels[3 * i + 2] * 5 + 127) / 255;
        frame.indices[i] = std::uint8_t((r * 7 + g) * 6 + b);
    }
    return tarvo::test::EncodeGif(kWidth, kHeight, {frame}, false, -1, palette);
}

std::string Webp(const std::vector<std::uint8_t>& pixels) {
    std::uint8_t* out = nullptr;
    const std::size_t size = WebPEncodeRGB(pixels.data(), kWidth, kHeight, kWidth * 3, 85, &out);
    std::string bytes(reinterpret_cast<const char*>(out), size);
    WebPFree(out);
    return bytes;
}

std::string Avif(const std::vector<std::uint8_t>& pixels) {
    avifImage* image = avifImageCreate(kWidth, kHeight, 8, AVIF_PIXEL_FORMAT_YUV420);
    avifRGBImage rgb;
    avifRGBImageSetDefaults(&rgb, image);
    rgb.format = AVIF_RGB_FORMAT_RGB;
    rgb.pixels = const_cast<std::uint8_t*>(pixels.data());
    rgb.rowBytes = kWidth * 3;
    std::string bytes;
    if (avifImageRGBToYUV(image, &rgb) == AVIF_RESULT_OK) {
        avifEncoder* encoder = avifEncoderCreate();
        encoder->speed = 8;
        encoder->minQuantizer = 20;
        encoder->maxQuantizer = 30;
        avifRWData out = AVIF_DATA_EMPTY;
        if (avifEncoderWrite(encoder, image, &out) == AVIF_RESULT_OK)
            bytes.assign(reinterpret_cast<const char*>(out.data), out.size);
        avifRWDataFree(&out);
        avifEncoderDestroy(encoder);
    }
    avifImageDestroy(image);
    return bytes;
}

// ---- the libraries alone ------------------------------------------------------

// libjpeg at the preview's scale and its fast settings, as DecodeJpeg reads (default error
// handling: these bytes are good).
bool LibJpeg(const std::string& bytes) {
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr err{};
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.data()),
                 static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = JCS_RGB;
    const unsigned longer = std::max(cinfo.image_width, cinfo.image_height);
    cinfo.scale_num = 1;
    cinfo.scale_denom = 1;
    while (cinfo.scale_denom < 8 &&
           longer / (cinfo.scale_denom * 2) >= unsigned(tarvo::kPreviewMinSide))
        cinfo.scale_denom *= 2;
    cinfo.dct_method = JDCT_IFAST;
    cinfo.do_fancy_upsampling = FALSE;
    jpeg_start_decompress(&cinfo);
    std::vector<std::uint8_t> pixels(std::size_t(cinfo.output_width) * cinfo.output_height * 3);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = pixels.data() + std::size_t(cinfo.output_scanline) * cinfo.output_width * 3;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return !pixels.empty();
}

bool LibPng(const std::string& bytes) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()))
        return false;
    image.format = PNG_FORMAT_RGB;
    std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
    return png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) != 0;
}

struct Reader {
    const std::string* bytes;
    std::size_t at;
};

int ReadGif(GifFileType* gif, GifByteType* out, int wanted) {
    auto* r = static_cast<Reader*>(gif->UserData);
    const std::size_t count = std::min(std::size_t(wanted), r->bytes->size() - r->at);
    std::memcpy(out, r->bytes->data() + r->at, count);
    r->at += count;
    return int(count);
}

bool LibGif(const std::string& bytes) {
    Reader reader{&bytes, 0};
    int error = 0;
    GifFileType* gif = DGifOpen(&reader, ReadGif, &error);
    if (gif == nullptr)
        return false;
    const bool ok = DGifSlurp(gif) == GIF_OK && gif->ImageCount >= 1;
    DGifCloseFile(gif, &error);
    return ok;
}

bool LibWebp(const std::string& bytes) {
    int width = 0, height = 0;
    std::uint8_t* pixels = WebPDecodeRGB(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                         bytes.size(), &width, &height);
    WebPFree(pixels);
    return pixels != nullptr;
}

bool LibAvifWith(const std::string& bytes, avifCodecChoice codec) {
    avifDecoder* decoder = avifDecoderCreate();
    decoder->codecChoice = codec;
    avifImage* image = avifImageCreateEmpty();
    bool ok =
        avifDecoderReadMemory(decoder, image, reinterpret_cast<const std::uint8_t*>(bytes.data()),
                              bytes.size()) == AVIF_RESULT_OK;
    if (ok) {
        avifRGBImage rgb;
        avifRGBImageSetDefaults(&rgb, image);
        rgb.format = AVIF_RGB_FORMAT_RGB;
        avifRGBImageAllocatePixels(&rgb);
        ok = avifImageYUVToRGB(image, &rgb) == AVIF_RESULT_OK;
        avifRGBImageFreePixels(&rgb);
    }
    avifImageDestroy(image);
    avifDecoderDestroy(decoder);
    return ok;
}

bool LibAvif(const std::string& bytes) {
    return LibAvifWith(bytes, AVIF_CODEC_CHOICE_AOM);
}

bool LibAvifDav1d(const std::string& bytes) {
    return LibAvifWith(bytes, AVIF_CODEC_CHOICE_DAV1D);
}

// ---- timing -------------------------------------------------------------------

bool Tarvo(const std::string& bytes) {
    return tarvo::CheckPicture(bytes).has_value() && tarvo::DecodePicture(bytes) != nullptr;
}

// Seconds for one call: the median of kRuns runs of `count` calls each.
double PerCall(const std::function<bool(const std::string&)>& f, const std::string& bytes,
               int count, std::vector<double>* runs) {
    const auto start = Clock::now();
    for (int k = 0; k < count; ++k) {
        if (!f(bytes)) {
            std::fprintf(stderr, "a decode failed\n");
            std::exit(1);
        }
    }
    const double t = Seconds(start) / count;
    runs->push_back(t);
    return t;
}

struct Format {
    const char* name;
    std::string bytes;
    std::function<bool(const std::string&)> library;  // none for BMP
};

}  // namespace

int main() {
    const std::vector<std::uint8_t> pixels = PhotoPixels();
    std::vector<Format> formats;
    formats.push_back({"JPEG", Jpeg(pixels), LibJpeg});
    formats.push_back({"PNG", tarvo::test::EncodePng(kWidth, kHeight, pixels, false), LibPng});
    formats.push_back({"GIF", Gif(pixels), LibGif});
    formats.push_back({"WebP", Webp(pixels), LibWebp});
    formats.push_back({"AVIF", Avif(pixels), LibAvif});
    formats.push_back({"BMP", tarvo::test::EncodeBmp24(kWidth, kHeight, pixels), nullptr});

    std::printf(
        "Picture check + preview decode of a %d x %d picture against the library alone "
        "(medians of %d runs)\n",
        kWidth, kHeight, kRuns);
    std::printf("%-5s %10s %12s %12s %7s\n", "", "bytes", "tarvo ms", "library ms", "ratio");
    int over = 0;
    for (const Format& f : formats) {
        if (f.bytes.empty()) {
            std::printf("%-5s the encoder gave nothing\n", f.name);
            continue;
        }
        if (!Tarvo(f.bytes)) {
            std::printf("%-5s %10zu not read yet (the picture check or the decode refuses it)\n",
                        f.name, f.bytes.size());
            continue;
        }
        // Enough calls for about 0.1 s a run, from one call timed first.
        const auto probe = Clock::now();
        Tarvo(f.bytes);
        const int count = std::max(1, int(0.1 / std::max(Seconds(probe), 1e-6)));
        std::vector<double> ours, theirs;
        for (int run = 0; run < kRuns; ++run) {
            PerCall(Tarvo, f.bytes, count, &ours);
            if (f.library)
                PerCall(f.library, f.bytes, count, &theirs);
        }
        if (!f.library) {
            std::printf("%-5s %10zu %12.3f %12s %7s\n", f.name, f.bytes.size(), Median(ours) * 1e3,
                        "-", "-");
            continue;
        }
        const double ratio = Median(ours) / Median(theirs);
        if (ratio > 1.2)
            ++over;
        std::printf("%-5s %10zu %12.3f %12.3f %7.2f%s\n", f.name, f.bytes.size(),
                    Median(ours) * 1e3, Median(theirs) * 1e3, ratio,
                    ratio > 1.2 ? "  (over the goal of 1.2)" : "");
        if (std::string(f.name) == "AVIF") {
            std::vector<double> dav1d;
            for (int run = 0; run < kRuns; ++run)
                PerCall(LibAvifDav1d, f.bytes, count, &dav1d);
            std::printf("%-5s %10s %12s %12.3f %7.2f  (libavif with dav1d, not used: see above)\n",
                        "", "", "", Median(dav1d) * 1e3, Median(ours) / Median(dav1d));
        }
    }
    return 0;
}
