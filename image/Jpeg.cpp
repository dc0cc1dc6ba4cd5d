/*
 * Decodes, encodes and checks JPEG pictures in memory with libjpeg. The outer functions own the
 * codec struct, the error manager and the result, call SilentErrors, and pass plain pointers to
 * Decode, ReadHeader or Encode, which call setjmp before their first libjpeg call. A libjpeg error
 * then jumps back into that function, which destroys the codec object and returns false.
 * JpegComplete stands apart: it walks the markers by hand, since libjpeg only warns about coded
 * data that is cut short and goes on decoding.
 */
#include "image/Jpeg.h"

#include <jpeglib.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace tarvo {

namespace {

// mgr must stay the first member: libjpeg knows only the jpeg_error_mgr pointer, and ErrorExit
// casts it back to the whole struct to reach jump.
struct ErrorManager {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};

// libjpeg's default error_exit prints and ends the process; this one returns to DecodeJpeg.
void ErrorExit(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1);
}
// Warnings (corrupt data that libjpeg works around) and trace messages are not shown.
void EmitMessage(j_common_ptr, int) {}
void OutputMessage(j_common_ptr) {}

// Only plain data and pointers live across setjmp, so the jump back leaves nothing undefined.
bool Decode(jpeg_decompress_struct* cinfo, ErrorManager* err, const unsigned char* data,
            unsigned long size, int minSide, DecodedImage* image) {
    // Gives 0 when set and 1 after an error in a libjpeg call below. The destroy copes with a
    // half-made object, as DecodeAt hands over a zeroed struct.
    if (setjmp(err->jump)) {
        jpeg_destroy_decompress(cinfo);
        return false;
    }
    jpeg_create_decompress(cinfo);
    // mem exists only after the create call, so the cap cannot be set sooner.
    cinfo->mem->max_memory_to_use = kJpegMemoryLimit;
    jpeg_mem_src(cinfo, data, size);
    jpeg_read_header(cinfo, TRUE);
    // Refused before libjpeg sets up anything the size of the picture.
    if (!JpegHeader{int(cinfo->image_width), int(cinfo->image_height)}.Decodable()) {
        jpeg_destroy_decompress(cinfo);
        return false;
    }
    // libjpeg turns YCCK into CMYK but has no conversion from CMYK to RGB, so these pictures are
    // read as CMYK and converted by hand below. The settings from here on must follow
    // jpeg_read_header, which sets the defaults, and precede jpeg_start_decompress.
    const bool cmyk = cinfo->jpeg_color_space == JCS_CMYK || cinfo->jpeg_color_space == JCS_YCCK;
    cinfo->out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
    const unsigned longer =
        cinfo->image_width > cinfo->image_height ? cinfo->image_width : cinfo->image_height;
    cinfo->scale_num = 1;
    cinfo->scale_denom = 1;
    // 1000 x 600 with minSide 160: 500 and 250 are still enough, 125 is not, so the scale stops at
    // 1/4 and gives 250 x 150. 4000 x 3000 stops at the limit of 1/8, 500 x 375.
    if (minSide > 0) {
        while (cinfo->scale_denom < 8 && longer / (cinfo->scale_denom * 2) >= unsigned(minSide))
            cinfo->scale_denom *= 2;
        // A preview needs no finer arithmetic than this.
        cinfo->dct_method = JDCT_IFAST;
        cinfo->do_fancy_upsampling = FALSE;
    }
    jpeg_start_decompress(cinfo);
    image->sourceWidth = static_cast<int>(cinfo->image_width);
    image->sourceHeight = static_cast<int>(cinfo->image_height);
    image->width = static_cast<int>(cinfo->output_width);
    image->height = static_cast<int>(cinfo->output_height);
    const std::size_t rowBytes = std::size_t(cinfo->output_width) * 3;
    // Caught here because the exception would otherwise leave without destroying cinfo.
    try {
        image->pixels.assign(rowBytes * cinfo->output_height, 0);
    } catch (const std::bad_alloc&) {
        jpeg_destroy_decompress(cinfo);
        return false;
    }
    if (!cmyk) {
        // RGB rows go straight into the picture.
        while (cinfo->output_scanline < cinfo->output_height) {
            // jpeg_read_scanlines advances output_scanline, so the target is worked out anew for
            // each row.
            JSAMPROW out = image->pixels.data() + std::size_t(cinfo->output_scanline) * rowBytes;
            jpeg_read_scanlines(cinfo, &out, 1);
        }
        jpeg_finish_decompress(cinfo);
        jpeg_destroy_decompress(cinfo);
        return true;
    }
    // The image pool frees this row together with cinfo, also after an error jump.
    JSAMPARRAY row = (*cinfo->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE,
                                                 cinfo->output_width * 4, 1);
    // Adobe writes CMYK inverted.
    const bool inverted = cinfo->saw_Adobe_marker;
    while (cinfo->output_scanline < cinfo->output_height) {
        // Taken before the read, which moves output_scanline on.
        const JDIMENSION y = cinfo->output_scanline;
        jpeg_read_scanlines(cinfo, row, 1);
        std::uint8_t* out = image->pixels.data() + std::size_t(y) * rowBytes;
        const JSAMPLE* in = row[0];
        for (JDIMENSION x = 0; x < cinfo->output_width; ++x) {
            unsigned c = in[4 * x], m = in[4 * x + 1], yy = in[4 * x + 2], k = in[4 * x + 3];
            // After this step 255 means no ink, and a colour is the product of two shares of
            // light: plain C 55 and K 127 become 200 and 128, and red is 200 * 128 / 255 = 100.
            if (!inverted) {
                c = 255 - c;
                m = 255 - m;
                yy = 255 - yy;
                k = 255 - k;
            }
            out[3 * x] = static_cast<std::uint8_t>(c * k / 255);
            out[3 * x + 1] = static_cast<std::uint8_t>(m * k / 255);
            out[3 * x + 2] = static_cast<std::uint8_t>(yy * k / 255);
        }
    }
    jpeg_finish_decompress(cinfo);
    jpeg_destroy_decompress(cinfo);
    return true;
}

// Stops after the header and does not apply the pixel cap, so a picture too large to decode still
// reports its size. On an error jump out of the header read, header keeps its zeros.
bool ReadHeader(jpeg_decompress_struct* cinfo, ErrorManager* err, const unsigned char* data,
                unsigned long size, JpegHeader* header) {
    if (setjmp(err->jump)) {
        jpeg_destroy_decompress(cinfo);
        return false;
    }
    jpeg_create_decompress(cinfo);
    cinfo->mem->max_memory_to_use = kJpegMemoryLimit;
    jpeg_mem_src(cinfo, data, size);
    const bool ok = jpeg_read_header(cinfo, TRUE) == JPEG_HEADER_OK;
    header->width = static_cast<int>(cinfo->image_width);
    header->height = static_cast<int>(cinfo->image_height);
    jpeg_destroy_decompress(cinfo);
    return ok;
}

// For a decompress or a compress object alike.
template <typename Codec>
void SilentErrors(Codec& cinfo, ErrorManager& err) {
    // jpeg_std_error fills in the whole table, so the replacements must come after it. All this
    // precedes the create call, which can already report an error.
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = ErrorExit;
    err.mgr.emit_message = EmitMessage;
    err.mgr.output_message = OutputMessage;
}

}  // namespace

std::optional<JpegHeader> ReadJpegHeader(std::string_view bytes) {
    if (bytes.empty())
        return std::nullopt;
    jpeg_decompress_struct cinfo{};
    ErrorManager err{};
    SilentErrors(cinfo, err);
    JpegHeader header;
    if (!ReadHeader(&cinfo, &err, reinterpret_cast<const unsigned char*>(bytes.data()),
                    static_cast<unsigned long>(bytes.size()), &header))
        return std::nullopt;
    return header;
}

bool CheckJpegHeader(std::string_view bytes) {
    return ReadJpegHeader(bytes).has_value();
}

bool JpegComplete(std::string_view bytes) {
    const auto at = [&bytes](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const std::size_t n = bytes.size();
    if (n < 4 || at(0) != 0xFF || at(1) != 0xD8)
        return false;
    std::size_t i = 2;
    for (;;) {
        // The next marker: bytes before it are passed over, as decoders do, and a marker may
        // be preceded by fill bytes 0xFF.
        while (i < n && at(i) != 0xFF)
            ++i;
        while (i < n && at(i) == 0xFF)
            ++i;
        if (i >= n)
            return false;
        const unsigned char marker = at(i++);
        if (marker == 0xD9)
            return true;
        // Markers without a length: restart markers, TEM, and a stray 0x00 (stuffing).
        if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
            continue;
        if (i + 2 > n)
            return false;
        // The length counts its own two bytes, so less than 2 is invalid: in FF E0 00 04 aa bb it
        // is 4, and i moves from the length to just past bb.
        const std::size_t length = (std::size_t(at(i)) << 8) | at(i + 1);
        if (length < 2 || i + length > n)
            return false;
        i += length;
        if (marker != 0xDA)
            continue;
        // The coded data of the scan: 0xFF is followed by a stuffed 0x00 or a restart marker
        // inside it; any other marker ends it.
        for (;;) {
            const void* ff = i < n ? std::memchr(bytes.data() + i, 0xFF, n - i) : nullptr;
            if (ff == nullptr)
                return false;
            i = static_cast<std::size_t>(static_cast<const char*>(ff) - bytes.data());
            if (i + 1 >= n)
                return false;
            const unsigned char next = at(i + 1);
            if (next == 0x00 || (next >= 0xD0 && next <= 0xD7) || next == 0xFF) {
                // A second 0xFF may itself begin a marker, as in FF FF D9, so only one byte is
                // passed; a stuffed zero or a restart marker is passed whole.
                i += next == 0xFF ? 1 : 2;
                continue;
            }
            // i stays on the 0xFF, so the outer loop reads the marker that ended the scan: a table
            // or another scan in a progressive picture, or the end of the image.
            break;
        }
    }
}

namespace {

// minSide 0: the whole picture at full accuracy; else the preview scale (see Decode).
std::shared_ptr<DecodedImage> DecodeAt(std::string_view bytes, int minSide) {
    if (bytes.empty())
        return nullptr;
    auto image = std::make_shared<DecodedImage>();
    jpeg_decompress_struct cinfo{};
    ErrorManager err{};
    SilentErrors(cinfo, err);
    // A failure may leave the picture partly filled; it is dropped here.
    if (!Decode(&cinfo, &err, reinterpret_cast<const unsigned char*>(bytes.data()),
                static_cast<unsigned long>(bytes.size()), minSide, image.get()))
        return nullptr;
    return image;
}

}  // namespace

std::shared_ptr<DecodedImage> DecodeJpeg(std::string_view bytes) {
    return DecodeAt(bytes, kPreviewMinSide);
}

std::shared_ptr<DecodedImage> DecodeJpegFull(std::string_view bytes) {
    return DecodeAt(bytes, 0);
}

namespace {

// Only plain data and pointers live across setjmp (see Decode).
bool Encode(jpeg_compress_struct* cinfo, ErrorManager* err, const DecodedImage* image, int quality,
            unsigned char** out, unsigned long* outSize) {
    if (setjmp(err->jump)) {
        jpeg_destroy_compress(cinfo);
        return false;
    }
    jpeg_create_compress(cinfo);
    // The pointer is null on entry, so libjpeg allocates the buffer itself with malloc; EncodeJpeg
    // copies the result and frees it.
    jpeg_mem_dest(cinfo, out, outSize);
    cinfo->image_width = static_cast<JDIMENSION>(image->width);
    cinfo->image_height = static_cast<JDIMENSION>(image->height);
    cinfo->input_components = 3;
    cinfo->in_color_space = JCS_RGB;
    // The defaults depend on in_color_space and overwrite the quantisation tables, so the order is
    // colour space, defaults, quality.
    jpeg_set_defaults(cinfo);
    jpeg_set_quality(cinfo, quality, TRUE);
    jpeg_start_compress(cinfo, TRUE);
    const std::size_t rowBytes = std::size_t(image->width) * 3;
    while (cinfo->next_scanline < cinfo->image_height) {
        JSAMPROW row = const_cast<JSAMPLE*>(image->pixels.data() +
                                            std::size_t(cinfo->next_scanline) * rowBytes);
        jpeg_write_scanlines(cinfo, &row, 1);
    }
    jpeg_finish_compress(cinfo);
    jpeg_destroy_compress(cinfo);
    return true;
}

}  // namespace

std::optional<std::string> EncodeJpeg(const DecodedImage& image, int quality) {
    // The exact size matters: Encode reads width * 3 bytes at each row's offset with no test of
    // its own.
    if (image.width <= 0 || image.height <= 0 ||
        image.pixels.size() != std::size_t(image.width) * std::size_t(image.height) * 3)
        return std::nullopt;
    jpeg_compress_struct cinfo{};
    ErrorManager err{};
    SilentErrors(cinfo, err);
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    const bool ok = Encode(&cinfo, &err, &image, quality, &out, &outSize);
    std::optional<std::string> bytes;
    if (ok && out != nullptr)
        bytes.emplace(reinterpret_cast<const char*>(out), outSize);
    std::free(out);
    return bytes;
}

}  // namespace tarvo
