#pragma once

#include <filesystem>

namespace tarvo {

// The two folders every relative name of the program resolves against.
// programFolder holds the executable, "plugin.ini", "style.ini" and (normally) "Tarvo.ini";
// startFolder is the current folder at launch and holds the lists and the "data" tree.
struct AppFolders {
    std::filesystem::path programFolder;
    std::filesystem::path startFolder;
};

}  // namespace tarvo
