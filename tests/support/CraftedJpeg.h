#pragma once

#include <jpeglib.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace tarvo::test {

// A small grey progressive JPEG of 16 x 16 pixels whose frame header then claims the given size:
// a few hundred bytes that libjpeg reads as a picture of that size (the missing data decodes as
// grey, with warnings).
inline std::string ProgressiveJpegClaiming(int width, int height) {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr err{};
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &out, &size);
    cinfo.image_width = cinfo.image_height = 16;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<JSAMPLE> row(16 * 3, 128);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&cinfo, &r, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::string bytes(reinterpret_cast<const char*>(out), size);
    std::free(out);
    // SOF2: marker, length (2), precision (1), height (2), width (2).
    const std::size_t sof = bytes.find("\xff\xc2");
    if (sof == std::string::npos || sof + 9 > bytes.size())
        return std::string();
    bytes[sof + 5] = static_cast<char>(height >> 8);
    bytes[sof + 6] = static_cast<char>(height & 0xff);
    bytes[sof + 7] = static_cast<char>(width >> 8);
    bytes[sof + 8] = static_cast<char>(width & 0xff);
    return bytes;
}

}  // namespace tarvo::test
