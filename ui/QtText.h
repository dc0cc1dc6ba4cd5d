#pragma once

#include <QColor>
#include <QString>
#include <filesystem>
#include <string>
#include <string_view>

namespace tarvo {

// The widget edge of the program's Big5 texts.
QString FromBig5(std::string_view big5);
std::string ToBig5(const QString& text);

// A 0x00BBGGRR colour as the profile files store them.
QColor FromBgr(std::int32_t bgr);

QString PathToQString(const std::filesystem::path& path);
std::filesystem::path QStringToPath(const QString& path);

}  // namespace tarvo
