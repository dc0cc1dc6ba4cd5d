// The favorites import: "favlist.data" as bytes and as a file in a folder.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/FileIO.h"
#include "favorites/FavoritesExport.h"
#include "fuzz/FuzzSupport.h"

using namespace tarvo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // Both readers get these names as already in use, so a folder called "taken" or one with an
    // empty name must come out under another name or not at all.
    const std::vector<std::string> taken{"taken", ""};
    const std::vector<ImportedFolder> parsed = ParseFavlistData(bytes, taken);
    for (const ImportedFolder& f : parsed) {
        if (f.name.empty() || f.name == "taken")
            __builtin_trap();
    }

    static const std::filesystem::path folder = fuzz::TempFolder() / "export";
    fuzz::WriteInputFile(folder / kFavlistData, bytes);
    std::vector<ImportedFolder> read;
    try {
        // The file holds the same bytes, so the folder read must succeed and give an equal list.
        if (ReadFavlistData(folder, taken, read) != FavlistRead::Read || read != parsed)
            __builtin_trap();
    } catch (const FileError&) {
    }
    return 0;
}
