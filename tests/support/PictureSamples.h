#pragma once

// Pictures of the PNG, GIF and BMP formats made in memory for tests and benchmarks: PNG and GIF
// by their libraries' own encoders, BMP byte by byte. Each sample's pixels follow a known pattern
// (SampleColour, PaletteColour) so a decode can be compared pixel by pixel.

#include <gif_lib.h>
#include <png.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo::test {

using Rgb = std::array<std::uint8_t, 3>;

// The colour of a true-colour sample at (x, y): every channel changes from pixel to pixel, so a
// row or a column out of place shows.
inline Rgb SampleColour(int x, int y) {
    return {std::uint8_t(x * 37 + y * 11), std::uint8_t(y * 53 + x * 3), std::uint8_t(x * y + 7)};
}

// Colour k of the palette of the GIF and palette BMP samples.
inline Rgb PaletteColour(int k) {
    return {std::uint8_t(k * 16 + 5), std::uint8_t(250 - k * 9), std::uint8_t(k * 97)};
}

// The palette index of a palette sample at (x, y), for a palette of `colours` entries; `frame`
// shifts the pattern so the frames of an animation differ.
inline int SampleIndex(int x, int y, int colours, int frame = 0) {
    return (x + 3 * y + 5 * frame) % colours;
}

// RGB888 pixels of the pattern, or RGBA with the right half fully transparent.
inline std::vector<std::uint8_t> SamplePixels(int width, int height, bool alpha = false) {
    const int channels = alpha ? 4 : 3;
    std::vector<std::uint8_t> pixels(std::size_t(width) * height * channels);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = &pixels[(std::size_t(y) * width + x) * channels];
            const Rgb c = SampleColour(x, y);
            std::memcpy(p, c.data(), 3);
            if (alpha)
                p[3] = x < width / 2 ? 255 : 0;
        }
    }
    return pixels;
}

// ---- PNG ----------------------------------------------------------------------

// RGB888 (or RGBA) pixels as a PNG, by libpng's simplified writer.
inline std::string EncodePng(int width, int height, const std::vector<std::uint8_t>& pixels,
                             bool alpha) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(width);
    image.height = png_uint_32(height);
    image.format = alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
    png_alloc_size_t size = 0;
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr))
        throw std::runtime_error("png_image_write_to_memory: size");
    std::string out(size, '\0');
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, nullptr))
        throw std::runtime_error(std::string("png_image_write_to_memory: ") + image.message);
    out.resize(size);
    return out;
}

inline std::string PngSample(int width, int height, bool alpha = false) {
    return EncodePng(width, height, SamplePixels(width, height, alpha), alpha);
}

// CRC-32 as PNG chunks carry it, bit by bit (the reader has a faster one of its own).
inline std::uint32_t PngCrc(std::string_view bytes) {
    std::uint32_t c = 0xFFFFFFFFu;
    for (unsigned char b : bytes) {
        c ^= b;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    }
    return c ^ 0xFFFFFFFFu;
}

inline void PutBe32(std::string& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(char((v >> shift) & 0xFF));
}

// One chunk: length, type, data, CRC.
inline std::string PngChunk(std::string_view type, std::string_view data) {
    std::string out;
    PutBe32(out, std::uint32_t(data.size()));
    const std::string body = std::string(type) + std::string(data);
    out += body;
    PutBe32(out, PngCrc(body));
    return out;
}

// The chunks of a PNG after the signature, each whole (length, type, data and CRC).
struct PngChunkSpan {
    std::string type;
    std::size_t at;    // of its length field
    std::size_t size;  // 12 + the data
};
inline std::vector<PngChunkSpan> PngChunks(const std::string& png) {
    std::vector<PngChunkSpan> out;
    for (std::size_t i = 8; i + 12 <= png.size();) {
        const auto* p = reinterpret_cast<const unsigned char*>(png.data() + i);
        const std::size_t length = (std::size_t(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
        out.push_back({png.substr(i + 4, 4), i, length + 12});
        i += length + 12;
    }
    return out;
}

// The PNG with its IHDR claiming another size (its CRC made again).
inline std::string PngWithSize(std::string png, std::uint32_t width, std::uint32_t height) {
    std::string ihdr = png.substr(16, 13);
    std::string size;
    PutBe32(size, width);
    PutBe32(size, height);
    ihdr.replace(0, 8, size);
    return png.replace(8, 25, PngChunk("IHDR", ihdr));
}

// The PNG with an animation control chunk (acTL: two frames, played forever) after its IHDR, as
// an APNG has; its IDAT stays the default picture.
inline std::string PngWithAnimationControl(std::string png) {
    std::string actl;
    PutBe32(actl, 2);
    PutBe32(actl, 0);
    return png.insert(33, PngChunk("acTL", actl));
}

// ---- GIF ----------------------------------------------------------------------

// One image of a GIF: its place on the screen and its palette indices, row by row.
struct GifFrame {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> indices;
};

inline int WriteToString(GifFileType* gif, const GifByteType* bytes, int count) {
    static_cast<std::string*>(gif->UserData)->append(reinterpret_cast<const char*>(bytes), count);
    return count;
}

// A GIF89a of a screen of width x height with a global palette (of 2, 4, ... 256 colours; the
// 16 of PaletteColour when none is given), by giflib's encoder. transparentIndex >= 0: every
// frame has a graphic control extension naming it.
inline std::string EncodeGif(int width, int height, const std::vector<GifFrame>& frames,
                             bool interlaced = false, int transparentIndex = -1,
                             std::vector<Rgb> palette = {}) {
    std::string out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, WriteToString, &error);
    if (gif == nullptr)
        throw std::runtime_error("EGifOpen");
    if (palette.empty()) {
        for (int k = 0; k < 16; ++k)
            palette.push_back(PaletteColour(k));
    }
    std::vector<GifColorType> colours;
    for (const Rgb& c : palette)
        colours.push_back({c[0], c[1], c[2]});
    ColorMapObject* map = GifMakeMapObject(int(colours.size()), colours.data());
    if (map == nullptr) {
        EGifCloseFile(gif, &error);
        throw std::runtime_error("GifMakeMapObject: not a power of two");
    }
    EGifSetGifVersion(gif, true);
    bool ok = EGifPutScreenDesc(gif, width, height, 8, 0, map) == GIF_OK;
    GifFreeMapObject(map);
    if (ok && frames.size() > 1) {
        // The application extension that makes viewers loop an animation.
        ok = EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
             EGifPutExtensionBlock(gif, 11, "NETSCAPE2.0") == GIF_OK &&
             EGifPutExtensionBlock(gif, 3, "\x01\x00\x00") == GIF_OK &&
             EGifPutExtensionTrailer(gif) == GIF_OK;
    }
    for (const GifFrame& frame : frames) {
        if (!ok)
            break;
        if (transparentIndex >= 0 || frames.size() > 1) {
            GraphicsControlBlock control{DISPOSAL_UNSPECIFIED, false, 10, transparentIndex};
            GifByteType extension[4];
            const std::size_t length = EGifGCBToExtension(&control, extension);
            ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, int(length), extension) == GIF_OK;
        }
        ok = ok && EGifPutImageDesc(gif, frame.left, frame.top, frame.width, frame.height,
                                    interlaced, nullptr) == GIF_OK;
        // The encoder writes the rows in the order given: interlaced, that is pass by pass.
        std::vector<int> order;
        if (interlaced) {
            for (int y = 0; y < frame.height; y += 8)
                order.push_back(y);
            for (int y = 4; y < frame.height; y += 8)
                order.push_back(y);
            for (int y = 2; y < frame.height; y += 4)
                order.push_back(y);
            for (int y = 1; y < frame.height; y += 2)
                order.push_back(y);
        } else {
            for (int y = 0; y < frame.height; ++y)
                order.push_back(y);
        }
        for (int y : order) {
            if (!ok)
                break;
            auto* row =
                const_cast<GifPixelType*>(frame.indices.data() + std::size_t(y) * frame.width);
            ok = EGifPutLine(gif, row, frame.width) == GIF_OK;
        }
    }
    if (EGifCloseFile(gif, &error) != GIF_OK || !ok)
        throw std::runtime_error("giflib encoder failed");
    return out;
}

// A frame covering the screen with the pattern of SampleIndex over 16 colours.
inline GifFrame GifPatternFrame(int width, int height, int frame = 0) {
    GifFrame f{0, 0, width, height, std::vector<std::uint8_t>(std::size_t(width) * height)};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            f.indices[std::size_t(y) * width + x] = std::uint8_t(SampleIndex(x, y, 16, frame));
    return f;
}

// A GIF of `frames` frames of the pattern, each frame's shifted by its number.
inline std::string GifSample(int width, int height, int frames = 1, bool interlaced = false) {
    std::vector<GifFrame> list;
    for (int k = 0; k < frames; ++k)
        list.push_back(GifPatternFrame(width, height, k));
    return EncodeGif(width, height, list, interlaced);
}

// ---- BMP ----------------------------------------------------------------------

inline void PutLe(std::string& out, std::uint32_t v, int bytes) {
    for (int k = 0; k < bytes; ++k)
        out.push_back(char((v >> (8 * k)) & 0xFF));
}

struct BmpOptions {
    int bits = 24;         // 1, 4, 8 (palette of PaletteColour), 16, 24, 32
    bool topDown = false;  // a negative height
    int header = 40;       // 12 (BITMAPCOREHEADER), 40, 108 (V4), 124 (V5)
    // 16 and 32 bits: BI_BITFIELDS with these masks instead of BI_RGB.
    bool bitfields = false;
    std::uint32_t red = 0, green = 0, blue = 0, alpha = 0;
};

// A BMP of the pattern: SampleIndex over the palette for up to 8 bits, SampleColour otherwise
// (16 bits quantised to the masks, 5-5-5 for BI_RGB), and with an alpha mask the right half
// fully transparent and the left half opaque.
inline std::string BmpSample(int width, int height, const BmpOptions& o = {}) {
    const bool core = o.header == 12;
    const int colours = o.bits <= 8 ? 1 << o.bits : 0;
    const int paletteEntry = core ? 3 : 4;
    const bool maskAfterHeader = o.bitfields && o.header == 40;
    const std::size_t rowBytes = ((std::size_t(width) * o.bits + 31) / 32) * 4;
    const std::size_t offset =
        14 + o.header + (maskAfterHeader ? 12 : 0) + std::size_t(colours) * paletteEntry;
    std::string out = "BM";
    PutLe(out, std::uint32_t(offset + rowBytes * height), 4);
    PutLe(out, 0, 4);
    PutLe(out, std::uint32_t(offset), 4);
    PutLe(out, std::uint32_t(o.header), 4);
    if (core) {
        PutLe(out, std::uint32_t(width), 2);
        PutLe(out, std::uint32_t(height), 2);
        PutLe(out, 1, 2);
        PutLe(out, std::uint32_t(o.bits), 2);
    } else {
        PutLe(out, std::uint32_t(width), 4);
        PutLe(out, std::uint32_t(o.topDown ? -height : height), 4);
        PutLe(out, 1, 2);
        PutLe(out, std::uint32_t(o.bits), 2);
        PutLe(out, o.bitfields ? 3 : 0, 4);
        PutLe(out, std::uint32_t(rowBytes * height), 4);
        PutLe(out, 2835, 4);
        PutLe(out, 2835, 4);
        PutLe(out, std::uint32_t(colours), 4);
        PutLe(out, 0, 4);
        if (o.header > 40 || maskAfterHeader) {
            PutLe(out, o.bitfields ? o.red : 0, 4);
            PutLe(out, o.bitfields ? o.green : 0, 4);
            PutLe(out, o.bitfields ? o.blue : 0, 4);
        }
        if (o.header > 40) {
            PutLe(out, o.bitfields ? o.alpha : 0, 4);
            out.append(std::size_t(o.header - 56), '\0');  // colour space and the rest
        }
    }
    for (int k = 0; k < colours; ++k) {
        const Rgb c = PaletteColour(k);
        out.push_back(char(c[2]));
        out.push_back(char(c[1]));
        out.push_back(char(c[0]));
        if (!core)
            out.push_back('\0');
    }
    // A colour into the masks: each channel scaled to its mask's width.
    const auto pack = [](std::uint32_t mask, unsigned value) -> std::uint32_t {
        if (mask == 0)
            return 0;
        int shift = 0;
        while (!((mask >> shift) & 1))
            ++shift;
        const std::uint32_t max = mask >> shift;
        return ((value * max + 127) / 255) << shift;
    };
    const std::uint32_t r = o.bitfields ? o.red : (o.bits == 16 ? 0x7C00 : 0xFF0000);
    const std::uint32_t g = o.bitfields ? o.green : (o.bits == 16 ? 0x03E0 : 0xFF00);
    const std::uint32_t b = o.bitfields ? o.blue : (o.bits == 16 ? 0x001F : 0xFF);
    const std::uint32_t a = o.bitfields ? o.alpha : 0;
    for (int row = 0; row < height; ++row) {
        const int y = o.topDown ? row : height - 1 - row;
        std::string line(rowBytes, '\0');
        for (int x = 0; x < width; ++x) {
            if (o.bits <= 8) {
                const unsigned index = unsigned(SampleIndex(x, y, colours));
                const int bit = x * o.bits;
                line[std::size_t(bit / 8)] |= char(index << (8 - o.bits - bit % 8));
                continue;
            }
            const Rgb c = SampleColour(x, y);
            if (o.bits == 24) {
                line[std::size_t(x) * 3] = char(c[2]);
                line[std::size_t(x) * 3 + 1] = char(c[1]);
                line[std::size_t(x) * 3 + 2] = char(c[0]);
                continue;
            }
            const std::uint32_t v =
                pack(r, c[0]) | pack(g, c[1]) | pack(b, c[2]) | pack(a, x < width / 2 ? 255 : 0);
            for (int k = 0; k < o.bits / 8; ++k)
                line[std::size_t(x) * (o.bits / 8) + k] = char((v >> (8 * k)) & 0xFF);
        }
        out += line;
    }
    return out;
}

// A run-length coded BMP (RLE8 for 8 bits, RLE4 for 4) of the given coded data, with the
// palette of PaletteColour.
inline std::string BmpRle(int width, int height, int bits, const std::string& coded) {
    const int colours = 1 << bits;
    const std::size_t offset = 14 + 40 + std::size_t(colours) * 4;
    std::string out = "BM";
    PutLe(out, std::uint32_t(offset + coded.size()), 4);
    PutLe(out, 0, 4);
    PutLe(out, std::uint32_t(offset), 4);
    PutLe(out, 40, 4);
    PutLe(out, std::uint32_t(width), 4);
    PutLe(out, std::uint32_t(height), 4);
    PutLe(out, 1, 2);
    PutLe(out, std::uint32_t(bits), 2);
    PutLe(out, bits == 8 ? 1 : 2, 4);
    PutLe(out, std::uint32_t(coded.size()), 4);
    out.append(16, '\0');
    for (int k = 0; k < colours; ++k) {
        const Rgb c = PaletteColour(k);
        out += {char(c[2]), char(c[1]), char(c[0]), '\0'};
    }
    return out + coded;
}

// The palette index of a run-length coded sample: runs of three.
inline int RleSampleIndex(int x, int y, int colours) {
    return (x / 3 + y) % colours;
}

// A run-length coded BMP of RleSampleIndex: each row's first pixels (up to 5, when there are at
// least 3) as they are, the rest in runs, the rows ended and the last one ending the picture.
inline std::string BmpRleSample(int width, int height, int bits) {
    const int colours = 1 << bits;
    std::string coded;
    for (int row = 0; row < height; ++row) {
        const int y = height - 1 - row;
        int x = 0;
        if (width >= 3) {
            const int n = width < 5 ? width : 5;
            coded += {'\0', char(n)};
            std::string bytes;
            for (int k = 0; k < n; ++k) {
                const int index = RleSampleIndex(k, y, colours);
                if (bits == 8)
                    bytes.push_back(char(index));
                else if (k % 2 == 0)
                    bytes.push_back(char(index << 4));
                else
                    bytes.back() = char(bytes.back() | index);
            }
            if (bytes.size() % 2)
                bytes.push_back('\0');
            coded += bytes;
            x = n;
        }
        while (x < width) {
            const int index = RleSampleIndex(x, y, colours);
            int count = 1;
            while (x + count < width && count < 255 &&
                   RleSampleIndex(x + count, y, colours) == index)
                ++count;
            coded += {char(count), char(bits == 8 ? index : (index << 4) | index)};
            x += count;
        }
        coded += {'\0', char(row + 1 < height ? 0 : 1)};
    }
    return BmpRle(width, height, bits, coded);
}

// RGB888 pixels as a plain 24-bit bottom-up BMP.
inline std::string EncodeBmp24(int width, int height, const std::vector<std::uint8_t>& pixels) {
    const std::size_t rowBytes = ((std::size_t(width) * 24 + 31) / 32) * 4;
    std::string out = "BM";
    PutLe(out, std::uint32_t(54 + rowBytes * height), 4);
    PutLe(out, 0, 4);
    PutLe(out, 54, 4);
    PutLe(out, 40, 4);
    PutLe(out, std::uint32_t(width), 4);
    PutLe(out, std::uint32_t(height), 4);
    PutLe(out, 1, 2);
    PutLe(out, 24, 2);
    PutLe(out, 0, 4);
    PutLe(out, std::uint32_t(rowBytes * height), 4);
    out.append(16, '\0');
    for (int y = height - 1; y >= 0; --y) {
        std::string line(rowBytes, '\0');
        for (int x = 0; x < width; ++x) {
            const std::uint8_t* p = &pixels[(std::size_t(y) * width + x) * 3];
            line[std::size_t(x) * 3] = char(p[2]);
            line[std::size_t(x) * 3 + 1] = char(p[1]);
            line[std::size_t(x) * 3 + 2] = char(p[0]);
        }
        out += line;
    }
    return out;
}

}  // namespace tarvo::test
