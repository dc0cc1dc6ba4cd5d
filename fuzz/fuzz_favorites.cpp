// The favorites store's loads from disk: a thumbnail set ("info.dat" with its numbered
// pictures), a favorites folder ("info.dat" with its entries' covers) and the tab session, all
// read from files the input is written into.

#include <cstddef>
#include <cstdint>
#include <string>

#include "favorites/FavoritesStore.h"
#include "fuzz/FuzzSupport.h"

using namespace tarvo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    static const std::filesystem::path dataFolder = fuzz::TempFolder() / "data";
    const std::filesystem::path thumbs = dataFolder / "thumbCache" / "fuzz";
    // The same bytes serve as every file, so a text and a picture cross each reader.
    fuzz::WriteInputFile(thumbs / "info.dat", bytes);
    fuzz::WriteInputFile(thumbs / "0.jpg", bytes);
    fuzz::WriteInputFile(dataFolder / "favorites" / "fuzz" / "info.dat", bytes);
    fuzz::WriteInputFile(dataFolder / "thumbCache" / "TabSession.dat", bytes);

    FavoritesStore store(dataFolder, dataFolder / "no-such-cover.jpg");
    ThumbTabContent account{ThumbTabKind::Account, "fuzz", {}, {}};
    store.LoadThumbCache(account);
    if (account.entries.size() != account.pictures.size())
        __builtin_trap();
    ThumbTabContent folder{ThumbTabKind::Favorites, "fuzz", {}, {}};
    store.LoadFavoritesFolder(folder);
    if (folder.entries.size() != folder.pictures.size())
        __builtin_trap();
    store.RestoreTabSession();
    return 0;
}
