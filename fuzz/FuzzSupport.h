#pragma once

// Helpers shared by the fuzz targets: the input split into parts, a private temporary folder
// for the targets that read files, and the demo site sections of the shipped plugin.ini.

#include <stdlib.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "base/FileIO.h"
#include "plugin/Plugin.h"

namespace tarvo::fuzz {

// Reads an input from the front: single bytes that pick modes, then texts.
class Input {
  public:
    Input(const std::uint8_t* data, std::size_t size)
        : rest_(reinterpret_cast<const char*>(data), size) {}

    // The next byte, 0 when none is left.
    std::uint8_t Byte() {
        if (rest_.empty())
            return 0;
        const auto b = static_cast<std::uint8_t>(rest_.front());
        rest_.remove_prefix(1);
        return b;
    }
    // The text up to the next `separator` (which is dropped), or all that is left.
    std::string_view Until(char separator) {
        const std::size_t at = rest_.find(separator);
        const std::string_view part = rest_.substr(0, at);
        rest_.remove_prefix(at == std::string_view::npos ? rest_.size() : at + 1);
        return part;
    }
    std::string_view Rest() const { return rest_; }

  private:
    std::string_view rest_;
};

// A folder under /tmp of this process alone, made on first use and removed when the process ends
// normally. Targets write their inputs only below it.
inline const std::filesystem::path& TempFolder() {
    struct Folder {
        std::filesystem::path path;
        Folder() {
            char name[] = "/tmp/tarvo-fuzz-XXXXXX";
            if (::mkdtemp(name) == nullptr) {
                std::perror("mkdtemp");
                std::abort();
            }
            path = name;
        }
        ~Folder() {
            std::error_code ec;
            std::filesystem::remove_all(path, ec);
        }
    };
    static const Folder folder;
    return folder.path;
}

// Writes the bytes as the file (its folders made as needed), replacing what was there.
inline void WriteInputFile(const std::filesystem::path& file, std::string_view bytes) {
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    std::FILE* f = std::fopen(file.c_str(), "wb");
    if (f == nullptr) {
        std::perror("fopen");
        std::abort();
    }
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
        std::perror("fwrite");
        std::abort();
    }
    std::fclose(f);
}

inline constexpr std::array<const char*, 4> kDemoSections = {"DemoBig5", "DemoUtf8", "DemoXuite",
                                                             "DemoWretch"};

// The shipped demo section `which` (modulo their number), expanded for the demo account and one
// of its albums as a reader expands it.
inline const plugin& DemoSection(unsigned which) {
    static const std::array<plugin, kDemoSections.size()> sections = [] {
        std::array<plugin, kDemoSections.size()> out;
        TPlugin registry(TARVO_FUZZ_PLUGIN_INI);
        for (std::size_t k = 0; k < kDemoSections.size(); ++k) {
            if (registry.LoadSection(kDemoSections[k]) != kDemoSections[k] ||
                registry.TemplateCopy().Url.empty()) {
                std::fprintf(stderr, "no section %s in %s\n", kDemoSections[k],
                             TARVO_FUZZ_PLUGIN_INI);
                std::abort();
            }
            RuntimeData rd = registry.ExpandRuntimeData("demo", "5101");
            out[k] = rd.Profile();
        }
        return out;
    }();
    return sections[which % sections.size()];
}

}  // namespace tarvo::fuzz
