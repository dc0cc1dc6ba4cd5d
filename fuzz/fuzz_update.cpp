// The update check's readers: version arithmetic, the version text of "ver.txt", the archive's
// name and address, and the progress value.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

#include "extras/UpdateCheck.h"
#include "fuzz/FuzzSupport.h"
#include "web/RequestSetup.h"

using namespace tarvo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input in(data, size);
    std::uint64_t numbers[2] = {0, 0};
    for (auto& n : numbers) {
        for (int k = 0; k < 8; ++k)
            n = (n << 8) | in.Byte();
    }
    const std::string version = VersionTextOf(in.Until('\n'));
    const std::string_view own = in.Rest();

    try {
        VersionNumber(version);
        CompareVersions(version, own);
    } catch (const ConversionError&) {
    }

    // The archive's name never leaves the folder it is saved in.
    if (const auto name = ArchiveFileName(version)) {
        const std::filesystem::path file(*name);
        if (file.filename() != file || *name == "." || *name == ".." ||
            name->find('\\') != std::string::npos)
            __builtin_trap();
    }
    UpdateAddresses addresses;
    addresses.archiveFolder = "http://127.0.0.1:8642/update/files/";
    ArchiveAddress(addresses, version);

    // Received bytes stay below the largest picture body; the expected size is what a response
    // header may claim.
    const auto received = static_cast<std::int64_t>(numbers[0] % (std::uint64_t{1} << 40));
    std::int64_t expected;
    std::memcpy(&expected, &numbers[1], sizeof expected);
    ProgressPercent(received, expected, 7);
    return 0;
}
