// Placeholder expansion: ReplaceAll against a plain replacement, the profile expansion of a demo
// section, and the pasted album address against an address template.

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "plugin/Pattern.h"
#include "plugin/Placeholders.h"
#include "plugin/Plugin.h"

using namespace tarvo;

namespace {

std::string PlainReplaceAll(std::string_view text, std::string_view placeholder,
                            std::string_view value) {
    if (placeholder.empty())
        return std::string(text);
    std::string out;
    std::size_t from = 0;
    for (std::size_t at; (at = text.find(placeholder, from)) != std::string_view::npos;
         from = at + placeholder.size()) {
        out.append(text.substr(from, at - from));
        out.append(value);
    }
    out.append(text.substr(from));
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input in(data, size);
    const std::uint8_t mode = in.Byte();
    const std::string_view placeholder = in.Until('\n');
    const std::string_view value = in.Until('\n');
    const std::string_view text = in.Rest();

    std::string replaced(text);
    ReplaceAll(replaced, placeholder, value);
    if (replaced != PlainReplaceAll(text, placeholder, value))
        __builtin_trap();

    plugin p = fuzz::DemoSection(mode);
    ReplaceInProfile(p, placeholder, value);

    // An address template's pattern always compiles: its own pattern characters are escaped.
    const std::string_view urlSub = (mode & 0x80) ? text : std::string_view(p.Url_sub);
    const std::string_view pasted = (mode & 0x80) ? value : text;
    try {
        ParseAlbumAddressText(urlSub, pasted);
    } catch (const PatternError&) {
        __builtin_trap();
    }
    AlbumAddressHint(urlSub);
    return 0;
}
