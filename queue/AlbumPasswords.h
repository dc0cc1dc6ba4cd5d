#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo {

// "<section>_<account>.pwd": the password file of an album list.
std::string PasswordFileName(std::string_view section, std::string_view account);

// Writes one line per album row, in list order (CR LF, atomically). Throws FileError.
void ExportPasswords(const std::filesystem::path& file, const std::vector<std::string>& passwords);

// Reads the file's lines; throws FileError when it cannot be read.
std::vector<std::string> ReadPasswordFile(const std::filesystem::path& file);

// Stores line k into passwords[k] for every row that has a line. Returns false when some row had
// no line (those keep their passwords).
bool ApplyPasswordLines(std::vector<std::string>& passwords, const std::vector<std::string>& lines);

}  // namespace tarvo
