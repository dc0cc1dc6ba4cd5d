#include <png.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <new>

#include "image/Formats.h"

namespace tarvo::formats {

namespace {

constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// CRC-32 (polynomial 0xEDB88320) as the chunks carry it, eight bytes a step. The check runs it
// over the whole file before the decode reads it again, so it has to keep well ahead of inflate.
struct CrcTables {
    std::uint32_t t[8][256];
    constexpr CrcTables() : t{} {
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[0][n] = c;
        }
        for (std::uint32_t n = 0; n < 256; ++n)
            for (int k = 1; k < 8; ++k)
                t[k][n] = (t[k - 1][n] >> 8) ^ t[0][t[k - 1][n] & 0xFF];
    }
};
constexpr CrcTables kCrc;

std::uint32_t Crc32(const unsigned char* p, std::size_t n) {
    std::uint32_t c = 0xFFFFFFFFu;
    while (n >= 8) {
        std::uint32_t lo, hi;
        std::memcpy(&lo, p, 4);
        std::memcpy(&hi, p + 4, 4);
        if constexpr (std::endian::native == std::endian::big) {
            lo = __builtin_bswap32(lo);
            hi = __builtin_bswap32(hi);
        }
        lo ^= c;
        c = kCrc.t[7][lo & 0xFF] ^ kCrc.t[6][(lo >> 8) & 0xFF] ^ kCrc.t[5][(lo >> 16) & 0xFF] ^
            kCrc.t[4][lo >> 24] ^ kCrc.t[3][hi & 0xFF] ^ kCrc.t[2][(hi >> 8) & 0xFF] ^
            kCrc.t[1][(hi >> 16) & 0xFF] ^ kCrc.t[0][hi >> 24];
        p += 8;
        n -= 8;
    }
    while (n-- > 0)
        c = kCrc.t[0][(c ^ *p++) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

std::uint32_t Be32(const unsigned char* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) |
           p[3];
}

bool IsType(const unsigned char* type, const char* name) {
    return std::memcmp(type, name, 4) == 0;
}

}  // namespace

std::optional<PictureInfo> CheckPng(std::string_view bytes) {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    if (n < 8 || std::memcmp(data, kSignature, 8) != 0)
        return std::nullopt;
    PictureInfo info{PictureFormat::Png, 0, 0, false};
    bool first = true;
    bool sawData = false;
    std::size_t i = 8;
    for (;;) {
        // Length, type, data, CRC over type and data.
        if (n - i < 12)
            return std::nullopt;
        const std::uint32_t length = Be32(data + i);
        if (length > 0x7FFFFFFFu || n - i - 12 < length)
            return std::nullopt;
        const unsigned char* type = data + i + 4;
        for (int k = 0; k < 4; ++k) {
            const unsigned char c = type[k];
            if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')))
                return std::nullopt;
        }
        if (Crc32(type, std::size_t(length) + 4) != Be32(type + 4 + length))
            return std::nullopt;
        const unsigned char* body = type + 4;
        if (first) {
            if (!IsType(type, "IHDR") || length != 13)
                return std::nullopt;
            const std::uint32_t w = Be32(body), h = Be32(body + 4);
            if (w == 0 || h == 0 || w > 0x7FFFFFFFu || h > 0x7FFFFFFFu)
                return std::nullopt;
            info.width = int(w);
            info.height = int(h);
            first = false;
        } else if (IsType(type, "IHDR")) {
            return std::nullopt;
        } else if (IsType(type, "IDAT")) {
            sawData = true;
        } else if (IsType(type, "acTL")) {
            info.animated = true;
        } else if (IsType(type, "IEND")) {
            if (!sawData)
                return std::nullopt;
            return info;
        }
        i += std::size_t(length) + 12;
    }
}

std::shared_ptr<DecodedImage> DecodePng(std::string_view bytes) {
    // The simplified API never prints and never ends the process: its errors come back through
    // the return values and image.message. Its warnings (a damaged ancillary chunk, a colour
    // profile it ignores) leave the pixels good, so they do not refuse the picture. libpng's own
    // limits hold within it: no more than 1000 ancillary chunks kept and 8 MB for one chunk.
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()))
        return nullptr;
    // From the header alone, before the pixels have a buffer.
    if (!PictureInfo{PictureFormat::Png, int(image.width), int(image.height), false}.Decodable() ||
        image.width > 0x7FFFFFFFu || image.height > 0x7FFFFFFFu) {
        png_image_free(&image);
        return nullptr;
    }
    image.format = PNG_FORMAT_RGB;
    std::shared_ptr<DecodedImage> out;
    try {
        out = std::make_shared<DecodedImage>();
        out->pixels.resize(PNG_IMAGE_SIZE(image));
    } catch (const std::bad_alloc&) {
        png_image_free(&image);
        return nullptr;
    }
    // Transparent pixels over white.
    const png_color white{255, 255, 255};
    if (!png_image_finish_read(&image, &white, out->pixels.data(), 0, nullptr) ||
        PNG_IMAGE_FAILED(image)) {
        png_image_free(&image);
        return nullptr;
    }
    out->width = out->sourceWidth = int(image.width);
    out->height = out->sourceHeight = int(image.height);
    png_image_free(&image);
    return out;
}

}  // namespace tarvo::formats
