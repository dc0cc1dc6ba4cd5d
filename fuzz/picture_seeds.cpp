// Writes small PNG, GIF and BMP seeds for fuzz_png, fuzz_gif and fuzz_bmp into the corpus folder
// given, with the picture makers of the tests (see make_corpus.sh, which builds and runs it).
//   picture_seeds fuzz/corpus

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/PictureSamples.h"

namespace {

void Put(const std::filesystem::path& corpus, const std::string& target, const std::string& name,
         const std::string& bytes) {
    std::filesystem::create_directories(corpus / target);
    std::ofstream(corpus / target / name, std::ios::binary) << bytes;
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
    Put(corpus, "fuzz_png", "truncated.png", PngSample(8, 6).substr(0, 50));

    Put(corpus, "fuzz_gif", "one.gif", GifSample(8, 6));
    Put(corpus, "fuzz_gif", "two-frames.gif", GifSample(6, 5, 2));
    GifFrame inner = GifPatternFrame(5, 9);
    inner.left = 2;
    inner.top = 1;
    Put(corpus, "fuzz_gif", "interlaced-transparent.gif", EncodeGif(8, 10, {inner}, true, 3));

    Put(corpus, "fuzz_bmp", "24.bmp", BmpSample(5, 3));
    Put(corpus, "fuzz_bmp", "8-top-down.bmp", BmpSample(3, 2, {8, true}));
    Put(corpus, "fuzz_bmp", "4-core.bmp", BmpSample(5, 3, {4, false, 12}));
    Put(corpus, "fuzz_bmp", "1.bmp", BmpSample(9, 2, {1}));
    Put(corpus, "fuzz_bmp", "16-565.bmp",
        BmpSample(3, 3, {16, false, 40, true, 0xF800, 0x7E0, 0x1F}));
    Put(corpus, "fuzz_bmp", "32-alpha-v5.bmp",
        BmpSample(4, 2, {32, false, 124, true, 0xFF0000, 0xFF00, 0xFF, 0xFF000000}));
    Put(corpus, "fuzz_bmp", "rle4.bmp", BmpRleSample(7, 3, 4));
    Put(corpus, "fuzz_bmp", "rle8.bmp", BmpRleSample(7, 3, 8));
    return 0;
}
