#include <avif/avif.h>

#include <cstdint>
#include <limits>
#include <new>
#include <vector>

#include "image/Formats.h"

namespace tarvo::formats {

namespace {

std::uint64_t BigEndian(std::string_view bytes, std::size_t at, int count) {
    std::uint64_t value = 0;
    for (int i = 0; i < count; ++i)
        value = value << 8 | static_cast<unsigned char>(bytes[at + std::size_t(i)]);
    return value;
}

// Whether the brands of the "ftyp" box (its major brand, the minor version, then the
// compatible brands) name AVIF.
bool AvifBrand(std::string_view ftyp) {
    if (ftyp.size() < 8)
        return false;
    for (std::size_t at = 0; at + 4 <= ftyp.size(); at += 4) {
        if (at == 4)
            continue;
        const std::string_view brand = ftyp.substr(at, 4);
        if (brand == "avif" || brand == "avis")
            return true;
    }
    return false;
}

// The top-level boxes from "ftyp" on, each within the bytes, up to exactly the end of the file,
// with a "meta" (or, for a sequence alone, "moov") box and an "mdat" box among them.
bool BoxesReadWhole(std::string_view bytes) {
    const std::uint64_t n = bytes.size();
    std::uint64_t at = 0;
    bool first = true;
    bool meta = false;
    bool mdat = false;
    while (at < n) {
        if (n - at < 8)
            return false;
        std::uint64_t size = BigEndian(bytes, std::size_t(at), 4);
        const std::string_view type = bytes.substr(std::size_t(at) + 4, 4);
        std::uint64_t header = 8;
        if (size == 1) {
            if (n - at < 16)
                return false;
            size = BigEndian(bytes, std::size_t(at) + 8, 8);
            header = 16;
        } else if (size == 0) {
            size = n - at;
        }
        if (size < header || size > n - at)
            return false;
        const std::string_view body =
            bytes.substr(std::size_t(at + header), std::size_t(size - header));
        if (first && (type != "ftyp" || !AvifBrand(body)))
            return false;
        first = false;
        meta = meta || type == "meta" || type == "moov";
        mdat = mdat || type == "mdat";
        at += size;
    }
    return meta && mdat;
}

// The bits of an AV1 OBU payload, most significant first.
class BitReader {
  public:
    explicit BitReader(std::string_view bytes) : bytes_(bytes) {}
    // `count` bits (at most 32); false past the end.
    bool Read(int count, std::uint32_t* value) {
        std::uint64_t v = 0;
        for (int i = 0; i < count; ++i) {
            if (at_ >= bytes_.size() * 8)
                return false;
            const unsigned byte = static_cast<unsigned char>(bytes_[at_ / 8]);
            v = v << 1 | ((byte >> (7 - at_ % 8)) & 1);
            ++at_;
        }
        *value = std::uint32_t(v);
        return true;
    }
    bool Skip(int count) {
        std::uint32_t ignored = 0;
        for (; count > 32; count -= 32)
            if (!Read(32, &ignored))
                return false;
        return Read(count, &ignored);
    }
    // A variable-length code: leading zeros, a one, then as many bits.
    bool SkipUvlc() {
        int zeros = 0;
        std::uint32_t bit = 0;
        for (;;) {
            if (!Read(1, &bit))
                return false;
            if (bit != 0)
                break;
            ++zeros;
        }
        return zeros >= 32 || Skip(zeros);
    }

  private:
    std::string_view bytes_;
    std::size_t at_ = 0;
};

// The largest frame an AV1 sequence header allows (max_frame_width and max_frame_height).
bool SequenceHeaderFrameSize(std::string_view payload, std::uint64_t* width,
                             std::uint64_t* height) {
    BitReader bits(payload);
    std::uint32_t profile = 0, still = 0, reduced = 0;
    if (!bits.Read(3, &profile) || !bits.Read(1, &still) || !bits.Read(1, &reduced))
        return false;
    if (reduced != 0) {
        if (!bits.Skip(5))  // seq_level_idx
            return false;
    } else {
        std::uint32_t timing = 0, decoderModel = 0, displayDelay = 0, points = 0;
        std::uint32_t bufferDelayLength = 0;
        if (!bits.Read(1, &timing))
            return false;
        if (timing != 0) {
            std::uint32_t equalInterval = 0;
            if (!bits.Skip(64) || !bits.Read(1, &equalInterval) ||
                (equalInterval != 0 && !bits.SkipUvlc()) || !bits.Read(1, &decoderModel))
                return false;
            if (decoderModel != 0 && (!bits.Read(5, &bufferDelayLength) || !bits.Skip(32 + 5 + 5)))
                return false;
        }
        if (!bits.Read(1, &displayDelay) || !bits.Read(5, &points))
            return false;
        for (std::uint32_t i = 0; i <= points; ++i) {
            std::uint32_t level = 0, flag = 0;
            if (!bits.Skip(12) || !bits.Read(5, &level) || (level > 7 && !bits.Skip(1)))
                return false;
            if (decoderModel != 0) {
                if (!bits.Read(1, &flag))
                    return false;
                if (flag != 0 && !bits.Skip(2 * int(bufferDelayLength + 1) + 1))
                    return false;
            }
            if (displayDelay != 0) {
                if (!bits.Read(1, &flag))
                    return false;
                if (flag != 0 && !bits.Skip(4))
                    return false;
            }
        }
    }
    std::uint32_t widthBits = 0, heightBits = 0, w = 0, h = 0;
    if (!bits.Read(4, &widthBits) || !bits.Read(4, &heightBits) ||
        !bits.Read(int(widthBits) + 1, &w) || !bits.Read(int(heightBits) + 1, &h))
        return false;
    *width = std::uint64_t(w) + 1;
    *height = std::uint64_t(h) + 1;
    return true;
}

// Walks the OBUs of the coded data (each with its size field, as AVIF stores them) to the
// data's end: every sequence header among them allows no frame larger than kMaxDecodePixels.
// The AV1 decoder would otherwise make its frames the size the sequence header claims, whatever
// the container says.
bool FramesWithinCap(std::string_view data) {
    std::size_t at = 0;
    bool sequenceHeader = false;
    while (at < data.size()) {
        const unsigned header = static_cast<unsigned char>(data[at]);
        const unsigned type = (header >> 3) & 0x0F;
        const bool extension = (header & 0x04) != 0;
        if ((header & 0x80) != 0 || (header & 0x02) == 0)
            return false;
        at += extension ? 2 : 1;
        std::uint64_t size = 0;
        for (int i = 0;; ++i) {
            if (i == 8 || at >= data.size())
                return false;
            const unsigned byte = static_cast<unsigned char>(data[at++]);
            size |= std::uint64_t(byte & 0x7F) << (7 * i);
            if ((byte & 0x80) == 0)
                break;
        }
        if (size > data.size() - at)
            return false;
        if (type == 1) {
            std::uint64_t width = 0, height = 0;
            if (!SequenceHeaderFrameSize(data.substr(at, std::size_t(size)), &width, &height) ||
                width * height > kMaxDecodePixels)
                return false;
            sequenceHeader = true;
        }
        at += std::size_t(size);
    }
    return sequenceHeader;
}

struct DecoderDeleter {
    void operator()(avifDecoder* decoder) const { avifDecoderDestroy(decoder); }
};
using Decoder = std::unique_ptr<avifDecoder, DecoderDeleter>;

// A decoder on the bytes with its header parsed; nullptr when libavif does not take them.
// imageSizeLimit and imageDimensionLimit bound the picture libavif and the AV1 decoder accept.
Decoder Parse(std::string_view bytes, std::uint32_t sizeLimit, std::uint32_t dimensionLimit) {
    Decoder decoder(avifDecoderCreate());
    if (!decoder)
        return nullptr;
    // libaom: libavif 0.11 leaves dav1d and libgav1 writing their errors to stderr. libaom takes no
    // size limit of its own, so the sequence headers are checked first (FramesWithinCap).
    decoder->codecChoice = AVIF_CODEC_CHOICE_AOM;
    decoder->maxThreads = 1;
    decoder->imageSizeLimit = sizeLimit;
    decoder->imageDimensionLimit = dimensionLimit;
    // Files without a pixel information property are common and decode well; a clean aperture
    // out of bounds and an alpha plane without its size are still refused.
    decoder->strictFlags = AVIF_STRICT_CLAP_VALID | AVIF_STRICT_ALPHA_ISPE_REQUIRED;
    decoder->ignoreExif = AVIF_TRUE;
    decoder->ignoreXMP = AVIF_TRUE;
    if (avifDecoderSetIOMemory(decoder.get(), reinterpret_cast<const std::uint8_t*>(bytes.data()),
                               bytes.size()) != AVIF_RESULT_OK ||
        avifDecoderParse(decoder.get()) != AVIF_RESULT_OK || decoder->image == nullptr)
        return nullptr;
    return decoder;
}

// Whether the coded data of a frame lies within the bytes.
bool FrameWithin(const avifDecoder* decoder, std::uint32_t frame, std::uint64_t size) {
    avifExtent extent{};
    if (avifDecoderNthImageMaxExtent(decoder, frame, &extent) != AVIF_RESULT_OK)
        return false;
    return extent.offset <= size && extent.size <= size - extent.offset;
}

bool Decodable(const avifImage* image) {
    return image->width <= std::uint32_t(std::numeric_limits<int>::max()) &&
           image->height <= std::uint32_t(std::numeric_limits<int>::max()) &&
           PictureInfo{PictureFormat::Avif, int(image->width), int(image->height)}.Decodable();
}

// The decoded frame in RGB888, transparency over white.
std::shared_ptr<DecodedImage> ToRgb(const avifImage* frame) {
    const bool alpha = frame->alphaPlane != nullptr;
    avifRGBImage rgb;
    avifRGBImageSetDefaults(&rgb, frame);
    rgb.depth = 8;
    rgb.format = alpha ? AVIF_RGB_FORMAT_RGBA : AVIF_RGB_FORMAT_RGB;
    rgb.alphaPremultiplied = AVIF_FALSE;
    const std::size_t channels = alpha ? 4 : 3;
    const std::size_t pixels = std::size_t(frame->width) * frame->height;
    auto image = MakeImage(int(frame->width), int(frame->height));
    std::vector<std::uint8_t> rgba;
    if (alpha)
        rgba.resize(pixels * 4);
    rgb.pixels = alpha ? rgba.data() : image->pixels.data();
    rgb.rowBytes = std::uint32_t(frame->width * channels);
    if (avifImageYUVToRGB(frame, &rgb) != AVIF_RESULT_OK)
        return nullptr;
    if (alpha)
        OverWhite(rgba.data(), pixels, image->pixels.data());
    return image;
}

}  // namespace

std::optional<PictureInfo> CheckAvif(std::string_view bytes) {
    if (!BoxesReadWhole(bytes))
        return std::nullopt;
    // Only the header is read here, and nothing the size of the picture is made: the widest
    // limits libavif takes (a picture larger than its largest size limit is none it could ever
    // decode).
    const Decoder decoder = Parse(bytes, AVIF_DEFAULT_IMAGE_SIZE_LIMIT, /*no dimension limit*/ 0);
    if (!decoder || decoder->imageCount < 1)
        return std::nullopt;
    const avifImage* image = decoder->image;
    if (image->width == 0 || image->height == 0 ||
        image->width > std::uint32_t(std::numeric_limits<int>::max()) ||
        image->height > std::uint32_t(std::numeric_limits<int>::max()))
        return std::nullopt;
    const std::uint32_t last = std::uint32_t(decoder->imageCount - 1);
    if (!FrameWithin(decoder.get(), 0, bytes.size()) ||
        !FrameWithin(decoder.get(), last, bytes.size()))
        return std::nullopt;
    return PictureInfo{PictureFormat::Avif, int(image->width), int(image->height),
                       decoder->imageCount > 1};
}

std::shared_ptr<DecodedImage> DecodeAvif(std::string_view bytes) {
    try {
        const Decoder decoder =
            Parse(bytes, std::uint32_t(kMaxDecodePixels), AVIF_DEFAULT_IMAGE_DIMENSION_LIMIT);
        // Refused before anything the size of the picture is made; the AV1 data may claim
        // another size than the container, so the frame is looked at again once decoded.
        if (!decoder || !Decodable(decoder->image))
            return nullptr;
        avifExtent extent{};
        if (avifDecoderNthImageMaxExtent(decoder.get(), 0, &extent) != AVIF_RESULT_OK ||
            extent.size == 0 || extent.offset > bytes.size() ||
            extent.size > bytes.size() - extent.offset ||
            !FramesWithinCap(bytes.substr(std::size_t(extent.offset), extent.size)))
            return nullptr;
        if (avifDecoderNextImage(decoder.get()) != AVIF_RESULT_OK || !Decodable(decoder->image))
            return nullptr;
        return ToRgb(decoder->image);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

}  // namespace tarvo::formats
