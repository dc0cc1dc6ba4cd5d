// A helper process for the crash-safety test: saves every file of the program in a loop until it
// is killed. Arguments: the root folder (see SaveRound.h) and the first generation number. It
// reports on its standard output with one byte: "s" when its start-up is done and "r" after each
// whole round, so that the parent knows where it stands; when the parent has gone, the closed
// pipe ends this process.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "base/FileIO.h"
#include "process/SaveRound.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <root folder> <first generation>\n", argv[0]);
        return 64;
    }
    const std::filesystem::path root = argv[1];
    const std::uint64_t first = std::strtoull(argv[2], nullptr, 10);
    // The generations of one run stay below the next run's first one.
    constexpr std::uint64_t kMaxRounds = (std::uint64_t{1} << 20) - 1;

    auto state = tarvo::saveround::StartUp(root);
    if (!tarvo::WriteAll(1, "s"))
        return 0;
    for (std::uint64_t g = first; g < first + kMaxRounds; ++g) {
        const auto errors = tarvo::saveround::SaveGeneration(*state, g);
        if (!errors.empty()) {
            for (const auto& e : errors)
                std::fprintf(stderr, "generation %llu: %s\n", static_cast<unsigned long long>(g),
                             e.c_str());
            return 1;
        }
        if (!tarvo::WriteAll(1, "r"))
            return 0;
    }
    return 0;
}
