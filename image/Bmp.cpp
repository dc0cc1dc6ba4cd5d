#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <new>

#include "image/Formats.h"

// A reader of its own: BMP is simple enough, and no library of the system reads it from memory.

namespace tarvo::formats {

namespace {

constexpr std::uint32_t kRgb = 0;        // BI_RGB: no compression
constexpr std::uint32_t kRle8 = 1;       // BI_RLE8: runs of 8-bit palette indices
constexpr std::uint32_t kRle4 = 2;       // BI_RLE4: runs of 4-bit palette indices
constexpr std::uint32_t kBitfields = 3;  // BI_BITFIELDS: 16 or 32 bits with channel masks

std::uint32_t Le16(const unsigned char* p) {
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8);
}
std::uint32_t Le32(const unsigned char* p) {
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
           (std::uint32_t(p[3]) << 24);
}

// What the headers say, checked against the bytes: the palette and every row of the pixel data
// lie within them.
struct Layout {
    int width = 0;
    int height = 0;  // rows, always positive
    bool topDown = false;
    unsigned bits = 0;
    // Channel masks of 16 and 32 bits a pixel; alpha 0 when there is none.
    std::uint32_t red = 0, green = 0, blue = 0, alpha = 0;
    const unsigned char* palette = nullptr;
    unsigned paletteEntries = 0;
    unsigned paletteEntrySize = 4;
    const unsigned char* pixels = nullptr;
    std::size_t rowBytes = 0;
    // Run-length coded (RLE8, RLE4): the coded data, from the pixels to the end of the bytes.
    bool rle = false;
    std::size_t rleSize = 0;
};

using Palette = std::array<std::uint8_t, 256 * 3>;

// Walks run-length coded data to its end-of-bitmap marker; with `out`, draws the pixels (rows
// from the bottom; pixels outside the picture are dropped, and those the runs pass over are left
// as they are). False when the data ends before the marker. Every step reads at least two bytes,
// so the walk takes no longer than the data is long.
bool WalkRle(const Layout& l, const Palette* palette, std::uint8_t* out) {
    const unsigned char* p = l.pixels;
    const std::size_t n = l.rleSize;
    const std::size_t w = std::size_t(l.width), h = std::size_t(l.height);
    const bool eight = l.bits == 8;
    std::size_t i = 0, x = 0, row = 0;
    const auto put = [&](unsigned index) {
        if (out != nullptr && x < w && row < h)
            std::memcpy(out + ((h - 1 - row) * w + x) * 3, &(*palette)[3 * index], 3);
        ++x;
    };
    for (;;) {
        if (n - i < 2)
            return false;
        const unsigned count = p[i], value = p[i + 1];
        i += 2;
        if (count > 0) {
            // A run: one index, or for RLE4 two taking turns.
            for (unsigned k = 0; k < count; ++k)
                put(eight ? value : (k & 1) ? value & 15 : value >> 4);
            continue;
        }
        if (value == 0) {  // end of the row
            x = 0;
            ++row;
        } else if (value == 1) {  // end of the picture
            return true;
        } else if (value == 2) {  // move right and up
            if (n - i < 2)
                return false;
            x += p[i];
            row += p[i + 1];
            i += 2;
        } else {
            // `value` indices as they are, padded to an even number of bytes.
            const std::size_t bytes = eight ? value : (value + 1) / 2;
            const std::size_t padded = (bytes + 1) & ~std::size_t(1);
            if (n - i < padded)
                return false;
            for (unsigned k = 0; k < value; ++k) {
                const unsigned b = p[i + (eight ? k : k / 2)];
                put(eight ? b : (k & 1) ? b & 15 : b >> 4);
            }
            i += padded;
        }
    }
}

std::optional<Layout> ReadLayout(std::string_view bytes) {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    if (n < 26 || data[0] != 'B' || data[1] != 'M')
        return std::nullopt;
    const std::uint32_t pixelOffset = Le32(data + 10);
    const std::uint32_t dibSize = Le32(data + 14);
    Layout l;
    std::uint32_t compression = kRgb;
    std::uint32_t colorsUsed = 0;
    std::size_t paletteAt = 0;
    if (dibSize == 12) {
        // BITMAPCOREHEADER: unsigned 16-bit sizes, always bottom-up, 3-byte palette entries.
        l.width = int(Le16(data + 18));
        l.height = int(Le16(data + 20));
        if (Le16(data + 22) != 1)
            return std::nullopt;
        l.bits = Le16(data + 24);
        l.paletteEntrySize = 3;
        paletteAt = 26;
    } else if (dibSize == 40 || dibSize == 52 || dibSize == 56 || dibSize == 108 ||
               dibSize == 124) {
        // BITMAPINFOHEADER and the later ones that extend it (V2, V3, V4, V5).
        if (n < 14 + std::size_t(dibSize))
            return std::nullopt;
        const auto width = std::int32_t(Le32(data + 18));
        const auto height = std::int32_t(Le32(data + 22));
        if (width <= 0 || height == 0 || height == INT32_MIN)
            return std::nullopt;
        l.width = width;
        l.topDown = height < 0;
        l.height = height < 0 ? -height : height;
        if (Le16(data + 26) != 1)
            return std::nullopt;
        l.bits = Le16(data + 28);
        compression = Le32(data + 30);
        colorsUsed = Le32(data + 46);
        paletteAt = 14 + std::size_t(dibSize);
        if (compression == kBitfields) {
            // The masks follow a 40-byte header and are part of the longer ones.
            if (dibSize == 40) {
                if (n < 66)
                    return std::nullopt;
                paletteAt = 66;
            }
            l.red = Le32(data + 54);
            l.green = Le32(data + 58);
            l.blue = Le32(data + 62);
            if (dibSize >= 56)
                l.alpha = Le32(data + 66);
        }
    } else {
        return std::nullopt;
    }
    if (l.width <= 0 || l.height <= 0)
        return std::nullopt;

    switch (l.bits) {
        case 4:
        case 8:
            l.rle = compression == (l.bits == 8 ? kRle8 : kRle4);
            if (compression != kRgb && !l.rle)
                return std::nullopt;
            // Run-length coded pictures are drawn from the bottom only.
            if (l.rle && l.topDown)
                return std::nullopt;
            break;
        case 1:
        case 24:
            if (compression != kRgb)
                return std::nullopt;
            break;
        case 16:
            if (compression == kRgb) {
                l.red = 0x7C00;
                l.green = 0x03E0;
                l.blue = 0x001F;
            } else if (compression != kBitfields) {
                return std::nullopt;
            }
            break;
        case 32:
            if (compression == kRgb) {
                l.red = 0x00FF0000;
                l.green = 0x0000FF00;
                l.blue = 0x000000FF;
            } else if (compression != kBitfields) {
                return std::nullopt;
            }
            break;
        default:
            return std::nullopt;
    }
    if (dibSize == 12 && (l.bits == 16 || l.bits == 32))
        return std::nullopt;

    if (l.bits <= 8) {
        const unsigned most = 1u << l.bits;
        l.paletteEntries = colorsUsed == 0 || colorsUsed > most ? most : unsigned(colorsUsed);
        // Some writers keep fewer entries than the bits allow, and the pixels start after the
        // ones written: the palette ends where they start (missing colours are black).
        if (pixelOffset >= paletteAt &&
            (pixelOffset - paletteAt) / l.paletteEntrySize < l.paletteEntries)
            l.paletteEntries = unsigned((pixelOffset - paletteAt) / l.paletteEntrySize);
        if (n < paletteAt || (n - paletteAt) / l.paletteEntrySize < l.paletteEntries)
            return std::nullopt;
        l.palette = data + paletteAt;
    }

    if (pixelOffset < 14 + dibSize || pixelOffset > n)
        return std::nullopt;
    if (l.rle) {
        l.pixels = data + pixelOffset;
        l.rleSize = n - pixelOffset;
        if (!WalkRle(l, nullptr, nullptr))
            return std::nullopt;
        return l;
    }
    // Rows are padded to 4 bytes; every one of them must be there.
    l.rowBytes = ((std::size_t(l.width) * l.bits + 31) / 32) * 4;
    if ((n - pixelOffset) / l.rowBytes < std::size_t(l.height))
        return std::nullopt;
    l.pixels = data + pixelOffset;
    return l;
}

// A masked channel scaled to 8 bits.
struct Channel {
    std::uint32_t mask = 0;
    int shift = 0;
    std::uint32_t max = 0;
    explicit Channel(std::uint32_t m) : mask(m) {
        if (m != 0) {
            shift = std::countr_zero(m);
            max = m >> shift;
        }
    }
    std::uint8_t operator()(std::uint32_t v) const {
        if (max == 0)
            return 0;
        return std::uint8_t((((v & mask) >> shift) * 255u + max / 2) / max);
    }
};

Palette MakePalette(const Layout& l) {
    Palette palette{};
    for (unsigned k = 0; k < l.paletteEntries; ++k) {
        const unsigned char* e = l.palette + std::size_t(k) * l.paletteEntrySize;
        palette[3 * k] = e[2];
        palette[3 * k + 1] = e[1];
        palette[3 * k + 2] = e[0];
    }
    return palette;
}

void DecodeRows(const Layout& l, std::uint8_t* out) {
    const std::size_t w = std::size_t(l.width);
    const Palette palette = MakePalette(l);
    const Channel red(l.red), green(l.green), blue(l.blue), alphaChannel(l.alpha);
    // Many writers leave the fourth byte zero; an alpha channel that is zero everywhere is no
    // transparency.
    bool alpha = false;
    if (l.alpha != 0) {
        for (std::size_t y = 0; y < std::size_t(l.height) && !alpha; ++y) {
            const unsigned char* in = l.pixels + y * l.rowBytes;
            for (std::size_t x = 0; x < w; ++x) {
                const std::uint32_t v = l.bits == 32 ? Le32(in + 4 * x) : Le16(in + 2 * x);
                if ((v & l.alpha) != 0) {
                    alpha = true;
                    break;
                }
            }
        }
    }
    for (std::size_t row = 0; row < std::size_t(l.height); ++row) {
        const unsigned char* in = l.pixels + row * l.rowBytes;
        const std::size_t y = l.topDown ? row : std::size_t(l.height) - 1 - row;
        std::uint8_t* o = out + y * w * 3;
        switch (l.bits) {
            case 1:
            case 4:
            case 8: {
                const unsigned perByte = 8 / l.bits;
                const unsigned mask = (1u << l.bits) - 1;
                for (std::size_t x = 0; x < w; ++x, o += 3) {
                    const unsigned byte = in[x / perByte];
                    const unsigned shift = 8 - l.bits * (unsigned(x % perByte) + 1);
                    std::memcpy(o, &palette[3 * ((byte >> shift) & mask)], 3);
                }
                break;
            }
            case 24:
                for (std::size_t x = 0; x < w; ++x, o += 3, in += 3) {
                    o[0] = in[2];
                    o[1] = in[1];
                    o[2] = in[0];
                }
                break;
            default:
                for (std::size_t x = 0; x < w; ++x, o += 3) {
                    const std::uint32_t v = l.bits == 32 ? Le32(in + 4 * x) : Le16(in + 2 * x);
                    o[0] = red(v);
                    o[1] = green(v);
                    o[2] = blue(v);
                    if (alpha) {
                        // Over white.
                        const unsigned a = alphaChannel(v);
                        for (int c = 0; c < 3; ++c)
                            o[c] = OverWhite(o[c], a);
                    }
                }
                break;
        }
    }
}

}  // namespace

std::optional<PictureInfo> CheckBmp(std::string_view bytes) {
    const std::optional<Layout> l = ReadLayout(bytes);
    if (!l)
        return std::nullopt;
    return PictureInfo{PictureFormat::Bmp, l->width, l->height, false};
}

std::shared_ptr<DecodedImage> DecodeBmp(std::string_view bytes) {
    const std::optional<Layout> l = ReadLayout(bytes);
    if (!l || !PictureInfo{PictureFormat::Bmp, l->width, l->height, false}.Decodable())
        return nullptr;
    try {
        auto out = std::make_shared<DecodedImage>();
        if (l->rle) {
            // Pixels the runs pass over are not part of the picture: shown as transparency is.
            out->pixels.assign(std::size_t(l->width) * std::size_t(l->height) * 3, 255);
            const Palette palette = MakePalette(*l);
            WalkRle(*l, &palette, out->pixels.data());
        } else {
            out->pixels.resize(std::size_t(l->width) * std::size_t(l->height) * 3);
            DecodeRows(*l, out->pixels.data());
        }
        out->width = out->sourceWidth = l->width;
        out->height = out->sourceHeight = l->height;
        return out;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

}  // namespace tarvo::formats
