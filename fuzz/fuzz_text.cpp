// The text conversions: UTF-8 and Big5 both ways, entity decoding, path characters and the page
// line decoding of the readers.

#include <cstddef>
#include <cstdint>
#include <string>

#include "extras/BoardReader.h"
#include "base/TextDecoding.h"
#include "web/RequestSetup.h"

using namespace tarvo;

namespace {

std::string PlainEntityDecoding(std::string text) {
    static constexpr std::string_view kPasses[][2] = {{"&amp;", "&"},  {"&gt;", ">"},
                                                      {"&#039;", "'"}, {"&quot;", "\""},
                                                      {"&lt;", "<"},   {"&quot", "\""}};
    for (const auto& pass : kPasses) {
        for (std::size_t at; (at = text.find(pass[0])) != std::string::npos;)
            text.replace(at, pass[0].size(), pass[1]);
    }
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    Utf8ToBig5(text);
    Utf8ToWide(text);
    DecodeLine("utf8", text);
    DecodeLine("big5", text);
    const std::u16string wide = Big5ToWide(text);
    WideToBig5(wide);
    RemoveBadPathCharsW(wide);
    const std::string utf8 = Big5ToUtf8(text);
    Utf8ToBig5Unbounded(utf8);
    Utf8ToBig5Unbounded(text);

    // The one walk of the entity decoding gives what the six replacements, each repeated until
    // none is left, give one after another.
    const std::string decoded = DecodeHtmlEntities(text);
    if (decoded.size() > text.size() ||
        (text.size() <= 8192 && decoded != PlainEntityDecoding(std::string(text))))
        __builtin_trap();
    ReplacePostEntities(std::string(text));

    // What is left holds none of the removed characters outside two-byte characters.
    const std::string clean = RemoveBadPathChars(text);
    for (std::size_t k = 0; k < clean.size(); ++k) {
        const auto c = static_cast<unsigned char>(clean[k]);
        if (c >= 0x81 && c <= 0xFE && k + 1 < clean.size()) {
            ++k;
            continue;
        }
        if (std::string_view("\\/:*?<>|").find(static_cast<char>(c)) != std::string_view::npos)
            __builtin_trap();
    }
    return 0;
}
