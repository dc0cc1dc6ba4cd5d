// Writes the small seed pictures of the picture fuzz targets (fuzz_png, fuzz_gif, fuzz_bmp,
// fuzz_webp, fuzz_avif) into the corpus folder given, with the picture makers of the tests (see
// make_corpus.sh, which builds and runs it); one cut short of most formats.
//   picture_seeds fuzz/corpus

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/PictureSamples.h"
#include "support/WebpAvifSamples.h"

namespace {

// False, and nothing written, when the encoder gave no picture.
bool Put(const std::filesystem::path& corpus, const std::string& target, const std::string& name,
         const std::string& bytes) {
    if (bytes.empty()) {
        std::fprintf(stderr, "no picture for %s/%s\n", target.c_str(), name.c_str());
        return false;
    }
    std::filesystem::create_directories(corpus / target);
    std::ofstream out(corpus / target / name, std::ios::binary | std::ios::trunc);
    // The string's own length decides how much is written, so zero bytes inside a picture don't
    // end it.
    out << bytes;
    return bool(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s corpus-folder\n", argv[0]);
        return 2;
    }
    using namespace tarvo::test;
    const std::filesystem::path corpus = argv[1];
    Put(corpus, "fuzz_png", "rgb.png", PngSample(8, 6));
    Put(corpus, "fuzz_png", "rgba.png", PngSample(6, 4, true));
    Put(corpus, "fuzz_png", "animated.png", PngWithAnimationControl(PngSample(4, 4)));
    // The PNG signature (8 bytes) and the IHDR chunk (25) end at byte 33, so the cut keeps 17
    // bytes of what follows them.
    Put(corpus, "fuzz_png", "truncated.png", PngSample(8, 6).substr(0, 50));

    Put(corpus, "fuzz_gif", "one.gif", GifSample(8, 6));
    Put(corpus, "fuzz_gif", "two-frames.gif", GifSample(6, 5, 2));
    GifFrame inner = GifPatternFrame(5, 9);
    // The offsets move the frame off the corner of the 8 by 10 picture but keep it inside: 2 + 5 =
    // 7 columns and 1 + 9 = 10 rows, just reaching the last one.
    inner.left = 2;
    inner.top = 1;
    Put(corpus, "fuzz_gif", "interlaced-transparent.gif", EncodeGif(8, 10, {inner}, true, 3));

    // Uncompressed BMP rows are padded to a multiple of 4 bytes, and the odd widths below need
    // that padding: 5 pixels of 3 bytes make 15, stored as 16; 9 pixels of 1 bit take 2 bytes,
    // stored as 4.
    Put(corpus, "fuzz_bmp", "24.bmp", BmpSample(5, 3));
    Put(corpus, "fuzz_bmp", "8-top-down.bmp", BmpSample(3, 2, {8, true}));
    Put(corpus, "fuzz_bmp", "4-core.bmp", BmpSample(5, 3, {4, false, 12}));
    Put(corpus, "fuzz_bmp", "1.bmp", BmpSample(9, 2, {1}));
    // The three masks share out the 16 bits without overlap, as 5, 6 and 5 bits.
    Put(corpus, "fuzz_bmp", "16-565.bmp",
        BmpSample(3, 3, {16, false, 40, true, 0xF800, 0x7E0, 0x1F}));
    // Four masks of 8 bits each fill the whole 32-bit pixel, the last one taking the top byte.
    Put(corpus, "fuzz_bmp", "32-alpha-v5.bmp",
        BmpSample(4, 2, {32, false, 124, true, 0xFF0000, 0xFF00, 0xFF, 0xFF000000}));
    Put(corpus, "fuzz_bmp", "rle4.bmp", BmpRleSample(7, 3, 4));
    Put(corpus, "fuzz_bmp", "rle8.bmp", BmpRleSample(7, 3, 8));

    const std::string lossy = WebpSample(WebpKind::Lossy, 8, 8);
    const std::string avif = AvifSample(8, 8, false);
    bool ok = Put(corpus, "fuzz_webp", "lossy.webp", lossy);
    // Put is called before ok is looked at, so a failed seed doesn't stop the ones after it; ok
    // stays false once any of them fails.
    ok = Put(corpus, "fuzz_webp", "lossless.webp", WebpSample(WebpKind::Lossless, 8, 8)) && ok;
    ok = Put(corpus, "fuzz_webp", "lossy-alpha.webp", WebpSample(WebpKind::LossyAlpha, 8, 8)) && ok;
    ok = Put(corpus, "fuzz_webp", "lossless-alpha.webp",
             WebpSample(WebpKind::LosslessAlpha, 8, 8)) &&
         ok;
    ok = Put(corpus, "fuzz_webp", "animated.webp", AnimatedWebpSample(8, 8)) && ok;
    ok = Put(corpus, "fuzz_webp", "truncated.webp", lossy.substr(0, lossy.size() / 2)) && ok;
    ok = Put(corpus, "fuzz_avif", "still.avif", avif) && ok;
    ok = Put(corpus, "fuzz_avif", "alpha.avif", AvifSample(8, 8, true)) && ok;
    ok = Put(corpus, "fuzz_avif", "animated.avif", AnimatedAvifSample(8, 8)) && ok;
    // With an empty avif the subtraction wraps to a huge count, substr yields an empty string, and
    // Put reports it.
    ok = Put(corpus, "fuzz_avif", "truncated.avif", avif.substr(0, avif.size() - 10)) && ok;
    return ok ? 0 : 1;
}
