// The picture check and both decodes on PNG input (the sniffing and the dispatch too).

#include "fuzz/PictureFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return tarvo::fuzz::FuzzPicture(data, size, tarvo::fuzz::Decodes::AtWill);
}
