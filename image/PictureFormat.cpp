/*
 * Tells the picture format from the first bytes and gives each format its file name extension.
 * SniffPictureFormat tries the signatures in turn and the first match wins; a match says nothing
 * about the rest of the picture. Nothing is kept between calls.
 */
#include <cstdint>

#include "image/Picture.h"

namespace tarvo {

namespace {

bool StartsWith(std::string_view bytes, std::string_view prefix) {
    return bytes.size() >= prefix.size() && bytes.compare(0, prefix.size(), prefix) == 0;
}

// The caller makes sure that at + 4 does not pass the end.
std::uint32_t BigEndian32(std::string_view bytes, std::size_t at) {
    return std::uint32_t(static_cast<unsigned char>(bytes[at])) << 24 |
           std::uint32_t(static_cast<unsigned char>(bytes[at + 1])) << 16 |
           std::uint32_t(static_cast<unsigned char>(bytes[at + 2])) << 8 |
           std::uint32_t(static_cast<unsigned char>(bytes[at + 3]));
}

// An ISO media file whose first box is "ftyp" with an AVIF brand, major or compatible.
bool AvifSignature(std::string_view bytes) {
    // 16 bytes hold the box size, "ftyp", the major brand and the minor version, four each, so the
    // reads at 0, 4 and 8 need no further test.
    if (bytes.size() < 16 || bytes.compare(4, 4, "ftyp") != 0)
        return false;
    const std::uint32_t size = BigEndian32(bytes, 0);
    // The whole box must be present, which keeps the brand loop within the bytes. With size 24 the
    // loop looks at 16 and 20.
    if (size < 16 || size > bytes.size())
        return false;
    const auto avifBrand = [&](std::size_t at) {
        return bytes.compare(at, 4, "avif") == 0 || bytes.compare(at, 4, "avis") == 0;
    };
    if (avifBrand(8))
        return true;
    // Major brand, minor version, then the compatible brands to the box's end.
    for (std::size_t at = 16; at + 4 <= size; at += 4)
        if (avifBrand(at))
            return true;
    return false;
}

}  // namespace

PictureFormat SniffPictureFormat(std::string_view bytes) {
    if (StartsWith(bytes, "\xFF\xD8\xFF"))
        return PictureFormat::Jpeg;
    if (StartsWith(bytes, "\x89PNG\r\n\x1A\n"))
        return PictureFormat::Png;
    if (StartsWith(bytes, "GIF87a") || StartsWith(bytes, "GIF89a"))
        return PictureFormat::Gif;
    // Bytes 4 to 7 hold the RIFF size and are not compared.
    if (bytes.size() >= 12 && StartsWith(bytes, "RIFF") && bytes.compare(8, 4, "WEBP") == 0)
        return PictureFormat::Webp;
    if (AvifSignature(bytes))
        return PictureFormat::Avif;
    if (StartsWith(bytes, "BM"))
        return PictureFormat::Bmp;
    return PictureFormat::Unknown;
}

const char* PictureExtension(PictureFormat format) {
    switch (format) {
        case PictureFormat::Png:
            return ".png";
        case PictureFormat::Gif:
            return ".gif";
        case PictureFormat::Webp:
            return ".webp";
        case PictureFormat::Avif:
            return ".avif";
        case PictureFormat::Bmp:
            return ".bmp";
        case PictureFormat::Jpeg:
        case PictureFormat::Unknown:
            break;
    }
    return ".jpg";
}

}  // namespace tarvo
