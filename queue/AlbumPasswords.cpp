#include "queue/AlbumPasswords.h"

#include <algorithm>

#include "base/FileIO.h"

namespace tarvo {

std::string PasswordFileName(std::string_view section, std::string_view account) {
    // The name stays one file inside the chosen folder, whatever the texts hold ("/" is never
    // the second byte of a Big5 character).
    std::string name = std::string(section) + "_" + std::string(account) + ".pwd";
    std::replace(name.begin(), name.end(), '/', '_');
    return name;
}

void ExportPasswords(const std::filesystem::path& file, const std::vector<std::string>& passwords) {
    SaveLines(file, passwords);
}

std::vector<std::string> ReadPasswordFile(const std::filesystem::path& file) {
    auto lines = LoadLines(file);
    if (!lines)
        throw FileError("Cannot open file \"" + file.string() + "\".");
    return std::move(*lines);
}

bool ApplyPasswordLines(std::vector<std::string>& passwords,
                        const std::vector<std::string>& lines) {
    bool complete = true;
    for (std::size_t k = 0; k < passwords.size(); ++k) {
        if (k < lines.size()) {
            passwords[k] = lines[k];
        } else {
            complete = false;
        }
    }
    return complete;
}

}  // namespace tarvo
