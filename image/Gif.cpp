/*
 * Checks and decodes GIF pictures held in memory, by two separate routes. CheckGif walks the
 * blocks by their lengths without giflib, and takes the picture only when it reaches the trailer
 * with at least one image passed. DecodeGif lets giflib pull the same bytes through ReadMemory and
 * stops after the first image, so it does not notice whether the rest of the file is there. Both
 * derive a missing screen size from the first image in the same way.
 */
#include <gif_lib.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "image/Formats.h"

namespace tarvo::formats {

namespace {

unsigned Le16(const unsigned char* p) {
    return unsigned(p[0]) | (unsigned(p[1]) << 8);
}

// Data sub-blocks from i up to and including the zero-length one that ends them; false when the
// bytes end first.
bool SkipSubBlocks(const unsigned char* data, std::size_t n, std::size_t& i) {
    for (;;) {
        if (i >= n)
            return false;
        // The length byte is consumed first, so i already stands on the data: for 03 a b c 00 from
        // i = 0 it goes to 1, then 4, and the zero length leaves it at 5, just past the chain.
        const std::size_t length = data[i++];
        if (length == 0)
            return true;
        // Compared by subtraction, as i <= n holds here; i moves on only once the block is known
        // to fit.
        if (n - i < length)
            return false;
        i += length;
    }
}

}  // namespace

std::optional<PictureInfo> CheckGif(std::string_view bytes) {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    // 13 bytes are the signature (6) and the logical screen descriptor (7), so the reads up to
    // data[10] need no further test.
    if (n < 13 || (std::memcmp(data, "GIF87a", 6) != 0 && std::memcmp(data, "GIF89a", 6) != 0))
        return std::nullopt;
    PictureInfo info{PictureFormat::Gif, int(Le16(data + 6)), int(Le16(data + 8)), false};
    const unsigned screenFlags = data[10];
    std::size_t i = 13;
    if (screenFlags & 0x80) {
        // The low three bits give the table's size, 2^(bits + 1) colours of 3 bytes: 0 means 6
        // bytes, 7 means 768.
        const std::size_t table = std::size_t(3) << ((screenFlags & 7) + 1);
        if (n - i < table)
            return std::nullopt;
        i += table;
    }
    int images = 0;
    for (;;) {
        if (i >= n)
            return std::nullopt;
        const unsigned char introducer = data[i++];
        if (introducer == 0x3B) {
            if (images == 0)
                return std::nullopt;
            info.animated = images > 1;
            return info;
        }
        if (introducer == 0x21) {
            if (i >= n)
                return std::nullopt;
            ++i;  // the label
            if (!SkipSubBlocks(data, n, i))
                return std::nullopt;
            continue;
        }
        // Only an image descriptor is left; an unknown introducer has no known length, so the walk
        // cannot go on.
        if (introducer != 0x2C)
            return std::nullopt;
        // Image descriptor: left, top, width, height, flags.
        if (n - i < 9)
            return std::nullopt;
        const unsigned left = Le16(data + i), top = Le16(data + i + 2);
        const unsigned width = Le16(data + i + 4), height = Le16(data + i + 6);
        const unsigned flags = data[i + 8];
        i += 9;
        if (width == 0 || height == 0)
            return std::nullopt;
        // A screen of no size takes the first image's.
        if (images == 0 && (info.width == 0 || info.height == 0)) {
            // The offset counts too, so that the image lies wholly on the screen: left 10 and
            // width 50 give 60.
            info.width = int(left + width);
            info.height = int(top + height);
        }
        if (flags & 0x80) {
            const std::size_t table = std::size_t(3) << ((flags & 7) + 1);
            if (n - i < table)
                return std::nullopt;
            i += table;
        }
        // The LZW minimum code size, then the coded data.
        if (i >= n || data[i] < 1 || data[i] > 11)
            return std::nullopt;
        ++i;
        if (!SkipSubBlocks(data, n, i))
            return std::nullopt;
        ++images;
    }
}

namespace {

struct MemoryInput {
    const unsigned char* data;
    std::size_t size;
    std::size_t at;
};

int ReadMemory(GifFileType* gif, GifByteType* out, int wanted) {
    auto* in = static_cast<MemoryInput*>(gif->UserData);
    if (wanted <= 0)
        return 0;
    // Hands out what is left when giflib wants more: with size 100 and at 96, a request for 10
    // gets 4. giflib takes the short count as a read error, so a file cut before the end of the
    // first image fails.
    std::size_t count = in->size - in->at;
    if (count > std::size_t(wanted))
        count = std::size_t(wanted);
    std::memcpy(out, in->data + in->at, count);
    in->at += count;
    return int(count);
}

bool Decodable(int width, int height) {
    return PictureInfo{PictureFormat::Gif, width, height, false}.Decodable();
}

// Reads records up to the first image and draws it onto the screen in `out`, whose pixels the
// screen's background, white, fills first. giflib allocates nothing the size of the picture:
// the screen and the image are checked against the pixel cap before their buffers are made.
bool DecodeFirstImage(GifFileType* gif, DecodedImage* out) {
    // -1 matches no index, so without a graphics control extension every pixel is drawn.
    int transparent = -1;
    for (;;) {
        GifRecordType record;
        if (DGifGetRecordType(gif, &record) != GIF_OK)
            return false;
        if (record == TERMINATE_RECORD_TYPE)
            return false;
        if (record == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif, &code, &block) != GIF_OK)
                return false;
            if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr) {
                GraphicsControlBlock control;
                // giflib's blocks start with their length, hence block[0] and block + 1.
                // TransparentColor is -1 when the extension names none, so the last one before the
                // image decides.
                if (DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK)
                    transparent = control.TransparentColor;
            }
            // The remaining sub-blocks must be drained before the next record can be read; a null
            // block marks their end.
            while (block != nullptr) {
                if (DGifGetExtensionNext(gif, &block) != GIF_OK)
                    return false;
            }
            continue;
        }
        if (record != IMAGE_DESC_RECORD_TYPE)
            return false;
        if (DGifGetImageDesc(gif) != GIF_OK)
            return false;
        const GifImageDesc& desc = gif->Image;
        if (desc.Width <= 0 || desc.Height <= 0 || desc.Left < 0 || desc.Top < 0 ||
            !Decodable(desc.Width, desc.Height))
            return false;
        int screenWidth = gif->SWidth, screenHeight = gif->SHeight;
        if (screenWidth <= 0 || screenHeight <= 0) {
            screenWidth = desc.Left + desc.Width;
            screenHeight = desc.Top + desc.Height;
        }
        // Tested apart from the image: a small image can sit on a huge screen, and it is the
        // screen that sizes the output.
        if (!Decodable(screenWidth, screenHeight))
            return false;

        // Indices without a colour in the table are black; the transparent one is white.
        std::array<std::uint8_t, 256 * 3> palette{};
        const ColorMapObject* map = desc.ColorMap != nullptr ? desc.ColorMap : gif->SColorMap;
        if (map != nullptr) {
            for (int k = 0; k < map->ColorCount && k < 256; ++k) {
                palette[3 * k] = map->Colors[k].Red;
                palette[3 * k + 1] = map->Colors[k].Green;
                palette[3 * k + 2] = map->Colors[k].Blue;
            }
        } else {
            for (int k = 0; k < 256; ++k)
                palette[3 * k] = palette[3 * k + 1] = palette[3 * k + 2] = std::uint8_t(k);
        }

        const std::size_t w = std::size_t(desc.Width), h = std::size_t(desc.Height);
        std::vector<GifPixelType> indices;
        try {
            out->pixels.assign(std::size_t(screenWidth) * std::size_t(screenHeight) * 3, 255);
            indices.resize(w * h);
        } catch (const std::bad_alloc&) {
            return false;
        }
        if (desc.Interlace) {
            // Rows in the four passes: every 8th from 0, every 8th from 4, every 4th from 2,
            // every 2nd from 1.
            static constexpr int kStart[4] = {0, 4, 2, 1};
            // For a height of 10 the passes read rows 0 8, then 4, then 2 6, then 1 3 5 7 9. Each
            // row is stored at its final place, so the drawing below need not know of the
            // interlacing.
            static constexpr int kStep[4] = {8, 8, 4, 2};
            for (int pass = 0; pass < 4; ++pass) {
                for (std::size_t y = std::size_t(kStart[pass]); y < h;
                     y += std::size_t(kStep[pass])) {
                    if (DGifGetLine(gif, indices.data() + y * w, int(w)) != GIF_OK)
                        return false;
                }
            }
        } else if (DGifGetLine(gif, indices.data(), int(w * h)) != GIF_OK) {
            return false;
        }

        // The part of the image on the screen.
        const std::size_t left = std::size_t(desc.Left), top = std::size_t(desc.Top);
        const std::size_t sw = std::size_t(screenWidth), sh = std::size_t(screenHeight);
        // The image may reach past the screen: at left 90, 20 columns wide on a screen of 100, 10
        // are drawn. The test against left comes first because sw - left is unsigned and would
        // wrap.
        const std::size_t visibleWidth = left >= sw ? 0 : std::min(w, sw - left);
        const std::size_t visibleHeight = top >= sh ? 0 : std::min(h, sh - top);
        for (std::size_t y = 0; y < visibleHeight; ++y) {
            const GifPixelType* in = indices.data() + y * w;
            std::uint8_t* row = out->pixels.data() + ((top + y) * sw + left) * 3;
            for (std::size_t x = 0; x < visibleWidth; ++x, row += 3) {
                const unsigned index = in[x];
                // Skipping leaves the white that assign put there.
                if (int(index) == transparent)
                    continue;
                std::memcpy(row, &palette[3 * index], 3);
            }
        }
        out->width = out->sourceWidth = screenWidth;
        out->height = out->sourceHeight = screenHeight;
        return true;
    }
}

}  // namespace

std::shared_ptr<DecodedImage> DecodeGif(std::string_view bytes) {
    // giflib keeps a pointer to input in UserData, so it must live until DGifCloseFile.
    MemoryInput input{reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), 0};
    int error = 0;
    GifFileType* gif = DGifOpen(&input, ReadMemory, &error);
    if (gif == nullptr)
        return nullptr;
    std::shared_ptr<DecodedImage> out;
    bool ok = false;
    try {
        out = std::make_shared<DecodedImage>();
        ok = DecodeFirstImage(gif, out.get());
    } catch (const std::bad_alloc&) {
        ok = false;
    }
    // Reached after a failed decode and a caught exception as well, so the giflib handle is
    // released. The return then drops a partly filled picture.
    DGifCloseFile(gif, &error);
    return ok ? out : nullptr;
}

}  // namespace tarvo::formats
