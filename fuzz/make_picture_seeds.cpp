// Writes the seed pictures of fuzz_webp and fuzz_avif: tiny WebP and AVIF files of each kind,
// made by the libraries' own encoders, and one cut short of each format.
//   make_picture_seeds fuzz/corpus

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/WebpAvifSamples.h"

namespace {

// Writes one seed as corpus/target/name. Empty bytes mean there is no picture to store, and the
// result is false before any folder or file is made.
bool Put(const std::filesystem::path& corpus, const char* target, const char* name,
         const std::string& bytes) {
    if (bytes.empty()) {
        std::fprintf(stderr, "no picture for %s/%s\n", target, name);
        return false;
    }
    // A folder that already exists is no error here. One that can't be made throws, and nothing in
    // main catches it, so the run ends there.
    std::filesystem::create_directories(corpus / target);
    std::ofstream out(corpus / target / name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    // A file that could not be opened gives false here too, since the write leaves the stream
    // failed.
    return bool(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s CORPUS-FOLDER\n", argv[0]);
        return 2;
    }
    using tarvo::test::WebpKind;
    using tarvo::test::WebpSample;
    const std::filesystem::path corpus = argv[1];
    const std::string lossy = WebpSample(WebpKind::Lossy, 8, 8);
    const std::string avif = tarvo::test::AvifSample(8, 8, false);
    bool ok = Put(corpus, "fuzz_webp", "lossy.webp", lossy);
    // Put stands before "&& ok" so that it runs even after a failure: one bad seed doesn't keep
    // the later ones from being written, yet the exit status still becomes 1.
    ok = Put(corpus, "fuzz_webp", "lossless.webp", WebpSample(WebpKind::Lossless, 8, 8)) && ok;
    ok = Put(corpus, "fuzz_webp", "lossy-alpha.webp", WebpSample(WebpKind::LossyAlpha, 8, 8)) && ok;
    ok = Put(corpus, "fuzz_webp", "lossless-alpha.webp",
             WebpSample(WebpKind::LosslessAlpha, 8, 8)) &&
         ok;
    ok = Put(corpus, "fuzz_webp", "animated.webp", tarvo::test::AnimatedWebpSample(8, 8)) && ok;
    ok = Put(corpus, "fuzz_webp", "truncated.webp", lossy.substr(0, lossy.size() / 2)) && ok;
    ok = Put(corpus, "fuzz_avif", "still.avif", avif) && ok;
    ok = Put(corpus, "fuzz_avif", "alpha.avif", tarvo::test::AvifSample(8, 8, true)) && ok;
    ok = Put(corpus, "fuzz_avif", "animated.avif", tarvo::test::AnimatedAvifSample(8, 8)) && ok;
    // For an empty avif, size() - 10 wraps to a huge count; substr stops at the end of the string
    // and Put refuses the empty result.
    ok = Put(corpus, "fuzz_avif", "truncated.avif", avif.substr(0, avif.size() - 10)) && ok;
    return ok ? 0 : 1;
}
