// The board reader: index rows, post text and single-picture pages.

#include <cstddef>
#include <cstdint>
#include <string>

#include "extras/BoardReader.h"

using namespace tarvo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view page(reinterpret_cast<const char*>(data), size);
    const BoardAddresses addresses{"http://127.0.0.1:8642", "http://127.0.0.1:8642"};
    ParseBoardIndex(page, addresses.board);
    ParsePostPage(page, addresses);
    FindPictureAddress(page);
    return 0;
}
