#pragma once

#include <jpeglib.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace tarvo::test {

// Compresses a picture whose every row is `row` (width * components samples) with libjpeg
// itself, so tests can make the colour spaces and scan orders the program's own encoder never
// writes.
inline std::string CompressRows(int width, int height, int components, J_COLOR_SPACE space,
                                const std::vector<JSAMPLE>& row, bool progressive) {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr err{};
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &out, &size);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = components;
    cinfo.in_color_space = space;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 95, TRUE);
    if (progressive)
        jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<JSAMPLE> samples = row;
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW r = samples.data();
        jpeg_write_scanlines(&cinfo, &r, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::string bytes(reinterpret_cast<const char*>(out), size);
    std::free(out);
    return bytes;
}

// A small grey progressive JPEG of 16 x 16 pixels whose frame header then claims the given size:
// a few hundred bytes that libjpeg reads as a picture of that size (the missing data decodes as
// grey, with warnings).
inline std::string ProgressiveJpegClaiming(int width, int height) {
    std::string bytes = CompressRows(16, 16, 3, JCS_RGB, std::vector<JSAMPLE>(16 * 3, 128), true);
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
