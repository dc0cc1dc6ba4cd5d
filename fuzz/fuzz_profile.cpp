// The profile-file reader and the site section load of "plugin.ini".

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "plugin/Plugin.h"
#include "plugin/ProfileFile.h"

using namespace tarvo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const ProfileFile ini = ProfileFile::Parse(text);

    std::size_t sections = 0;
    for (const std::string& name : ini.SectionNames()) {
        // Four sections at most are loaded, which bounds the time spent on an input that is little
        // but section headers.
        if (++sections > 4)
            break;
        if (!ini.HasSection(name))
            __builtin_trap();  // every listed name must be readable
        const plugin p = ReadProfileSection(ini, name);
        // The results of these calls are dropped: they are run on whatever values the section
        // holds, and only a crash or an escaping exception would show.
        HasMissingRequiredPattern(p);
        PostsAlbumPasswords(p);
        ini.ReadInteger(name, "Cookie_method", 0);
        ini.ReadBool(name, "Pwd_Store_post", false);
        ini.ReadColour(name, "Color", 0);
    }
    // Here the whole input stands as one value, without having to form a section first.
    ParseProfileInteger(text);
    ParseProfileColour(text);

    // A key written into the file reads back as written.
    ProfileFile copy = ini;
    copy.WriteString("MAIN", "TYPE", "DemoBig5");
    // Checked in memory and again after a trip through the file's text, where the input's other
    // lines surround the key.
    if (copy.ReadString("MAIN", "TYPE", "") != "DemoBig5" ||
        ProfileFile::Parse(copy.Text()).ReadString("MAIN", "TYPE", "") != "DemoBig5")
        __builtin_trap();

    // The registry's load reads the file from disk.
    static const std::filesystem::path file = fuzz::TempFolder() / "plugin.ini";
    fuzz::WriteInputFile(file, text);
    TPlugin registry(file);
    registry.LoadSection("ini");
    try {
        const std::vector<std::string> names = registry.ListSections();
        // An input without sections leaves the list empty, and front() on an empty list is
        // undefined.
        if (!names.empty()) {
            registry.LoadSection(names.front());
            RuntimeData rd = registry.ExpandRuntimeData("demo", "5101");
            rd.ReplaceInMember(&plugin::Url_imgDl_page_N, "@page@", "2");
        }
    } catch (const FileError&) {
    }
    return 0;
}
