#include <webp/decode.h>
#include <webp/demux.h>

#include <cstdint>
#include <new>
#include <vector>

#include "image/Formats.h"

namespace tarvo::formats {

namespace {

std::uint32_t LittleEndian32(std::string_view bytes, std::size_t at) {
    return std::uint32_t(static_cast<unsigned char>(bytes[at])) |
           std::uint32_t(static_cast<unsigned char>(bytes[at + 1])) << 8 |
           std::uint32_t(static_cast<unsigned char>(bytes[at + 2])) << 16 |
           std::uint32_t(static_cast<unsigned char>(bytes[at + 3])) << 24;
}

std::uint32_t LittleEndian24(std::string_view bytes, std::size_t at) {
    return std::uint32_t(static_cast<unsigned char>(bytes[at])) |
           std::uint32_t(static_cast<unsigned char>(bytes[at + 1])) << 8 |
           std::uint32_t(static_cast<unsigned char>(bytes[at + 2])) << 16;
}

struct Chunk {
    std::string_view fourcc;
    std::string_view data;  // without its padding byte
};

// Reads the chunks of `bytes` one after another, each by its size, padded to an even length.
// The last one may leave out its padding byte when the container ends right after its data.
class ChunkReader {
  public:
    explicit ChunkReader(std::string_view bytes) : bytes_(bytes) {}

    // The next chunk; false at the end or when the chunk does not lie within the bytes (then
    // Damaged() says so).
    bool Next(Chunk* chunk) {
        if (at_ == bytes_.size())
            return false;
        if (bytes_.size() - at_ < 8) {
            damaged_ = true;
            return false;
        }
        const std::uint64_t size = LittleEndian32(bytes_, at_ + 4);
        const std::uint64_t left = bytes_.size() - at_ - 8;
        if (size > left) {
            damaged_ = true;
            return false;
        }
        chunk->fourcc = bytes_.substr(at_, 4);
        chunk->data = bytes_.substr(at_ + 8, std::size_t(size));
        at_ += 8 + std::size_t(size);
        if ((size & 1) != 0 && at_ < bytes_.size())
            ++at_;
        return true;
    }
    bool Damaged() const { return damaged_; }

  private:
    std::string_view bytes_;
    std::size_t at_ = 0;
    bool damaged_ = false;
};

bool IsImageData(std::string_view fourcc) {
    return fourcc == "VP8 " || fourcc == "VP8L";
}

// The data of an animation frame: its 16-byte header (offset, size, duration, flags), then an
// optional ALPH chunk and one VP8 or VP8L chunk, with unknown chunks passed over.
bool FrameReadsWhole(std::string_view data, std::uint32_t canvasWidth, std::uint32_t canvasHeight) {
    if (data.size() < 16)
        return false;
    const std::uint64_t x = std::uint64_t(LittleEndian24(data, 0)) * 2;
    const std::uint64_t y = std::uint64_t(LittleEndian24(data, 3)) * 2;
    const std::uint64_t width = std::uint64_t(LittleEndian24(data, 6)) + 1;
    const std::uint64_t height = std::uint64_t(LittleEndian24(data, 9)) + 1;
    if (x + width > canvasWidth || y + height > canvasHeight)
        return false;
    ChunkReader reader(data.substr(16));
    Chunk chunk;
    int images = 0;
    while (reader.Next(&chunk))
        images += IsImageData(chunk.fourcc) ? 1 : 0;
    return !reader.Damaged() && images == 1;
}

// The RIFF container up to its size: the chunks, and the ones an extended file needs. The
// bytes are known to start "RIFF" <size> "WEBP".
std::optional<std::string_view> WholeContainer(std::string_view bytes, bool* animated) {
    const std::uint64_t riffEnd = std::uint64_t(LittleEndian32(bytes, 4)) + 8;
    if (riffEnd < 12 + 8 || riffEnd > bytes.size())
        return std::nullopt;
    const std::string_view riff = bytes.substr(0, std::size_t(riffEnd));
    ChunkReader reader(riff.substr(12));
    Chunk chunk;
    if (!reader.Next(&chunk))
        return std::nullopt;
    *animated = false;
    if (IsImageData(chunk.fourcc)) {
        // A simple file; anything after its picture is passed over by size.
        while (reader.Next(&chunk)) {
        }
        return reader.Damaged() ? std::nullopt : std::optional(riff);
    }
    if (chunk.fourcc != "VP8X" || chunk.data.size() < 10)
        return std::nullopt;
    *animated = (static_cast<unsigned char>(chunk.data[0]) & 0x02) != 0;
    const std::uint32_t canvasWidth = LittleEndian24(chunk.data, 4) + 1;
    const std::uint32_t canvasHeight = LittleEndian24(chunk.data, 7) + 1;
    bool anim = false;
    int frames = 0;
    int images = 0;
    while (reader.Next(&chunk)) {
        if (chunk.fourcc == "ANIM") {
            anim = chunk.data.size() >= 6;
        } else if (chunk.fourcc == "ANMF") {
            if (!FrameReadsWhole(chunk.data, canvasWidth, canvasHeight))
                return std::nullopt;
            ++frames;
        } else if (IsImageData(chunk.fourcc)) {
            ++images;
        }
    }
    if (reader.Damaged())
        return std::nullopt;
    const bool complete = *animated ? anim && frames > 0 && images == 0 : images == 1;
    return complete ? std::optional(riff) : std::nullopt;
}

std::shared_ptr<DecodedImage> DecodeStill(std::string_view riff, const WebPBitstreamFeatures& f) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(riff.data());
    auto image = MakeImage(f.width, f.height);
    const std::size_t pixels = std::size_t(f.width) * std::size_t(f.height);
    if (!f.has_alpha) {
        if (WebPDecodeRGBInto(data, riff.size(), image->pixels.data(), image->pixels.size(),
                              f.width * 3) == nullptr)
            return nullptr;
        return image;
    }
    std::vector<std::uint8_t> rgba(pixels * 4);
    if (WebPDecodeRGBAInto(data, riff.size(), rgba.data(), rgba.size(), f.width * 4) == nullptr)
        return nullptr;
    OverWhite(rgba.data(), pixels, image->pixels.data());
    return image;
}

// The first frame of an animation, as its canvas shows it.
std::shared_ptr<DecodedImage> DecodeFirstFrame(std::string_view riff) {
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options))
        return nullptr;
    options.color_mode = MODE_RGBA;
    options.use_threads = 0;
    const WebPData data{reinterpret_cast<const std::uint8_t*>(riff.data()), riff.size()};
    WebPAnimDecoder* decoder = WebPAnimDecoderNew(&data, &options);
    if (decoder == nullptr)
        return nullptr;
    std::shared_ptr<DecodedImage> image;
    WebPAnimInfo info;
    std::uint8_t* canvas = nullptr;
    int timestamp = 0;
    try {
        if (WebPAnimDecoderGetInfo(decoder, &info) &&
            PictureInfo{PictureFormat::Webp, int(info.canvas_width), int(info.canvas_height)}
                .Decodable() &&
            WebPAnimDecoderGetNext(decoder, &canvas, &timestamp) && canvas != nullptr) {
            image = MakeImage(int(info.canvas_width), int(info.canvas_height));
            OverWhite(canvas, std::size_t(info.canvas_width) * info.canvas_height,
                      image->pixels.data());
        }
    } catch (const std::bad_alloc&) {
        image = nullptr;
    }
    WebPAnimDecoderDelete(decoder);
    return image;
}

}  // namespace

std::optional<PictureInfo> CheckWebp(std::string_view bytes) {
    bool animated = false;
    const std::optional<std::string_view> riff = WholeContainer(bytes, &animated);
    if (!riff)
        return std::nullopt;
    // libwebp reads the same header: the size of the canvas or of the bitstream, and whether
    // it is an animation.
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(reinterpret_cast<const std::uint8_t*>(riff->data()), riff->size(),
                        &features) != VP8_STATUS_OK ||
        bool(features.has_animation) != animated || features.width <= 0 || features.height <= 0)
        return std::nullopt;
    if (animated) {
        // The demuxer checks the frames against the canvas and each other (nothing is decoded).
        const WebPData data{reinterpret_cast<const std::uint8_t*>(riff->data()), riff->size()};
        WebPDemuxState state = WEBP_DEMUX_PARSE_ERROR;
        WebPDemuxer* demux = WebPDemuxPartial(&data, &state);
        const bool whole = demux != nullptr && state == WEBP_DEMUX_DONE &&
                           WebPDemuxGetI(demux, WEBP_FF_FRAME_COUNT) > 0;
        WebPDemuxDelete(demux);
        if (!whole)
            return std::nullopt;
    }
    return PictureInfo{PictureFormat::Webp, features.width, features.height, animated};
}

std::shared_ptr<DecodedImage> DecodeWebp(std::string_view bytes) {
    if (bytes.size() < 12)
        return nullptr;
    // The bytes past the RIFF size are not the picture's.
    const std::uint64_t riffEnd = std::uint64_t(LittleEndian32(bytes, 4)) + 8;
    const std::string_view riff =
        riffEnd < bytes.size() ? bytes.substr(0, std::size_t(riffEnd)) : bytes;
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(reinterpret_cast<const std::uint8_t*>(riff.data()), riff.size(),
                        &features) != VP8_STATUS_OK)
        return nullptr;
    // Refused before anything the size of the picture is made.
    if (!PictureInfo{PictureFormat::Webp, features.width, features.height}.Decodable())
        return nullptr;
    try {
        return features.has_animation ? DecodeFirstFrame(riff) : DecodeStill(riff, features);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

}  // namespace tarvo::formats
