/*
 * Carries values between Qt's types and the program's Big5 strings, stored colour numbers and
 * filesystem paths. The functions share no state, so they can be called in any order.
 */
#include "ui/QtText.h"

#include "base/TextDecoding.h"

namespace tarvo {

QString FromBig5(std::string_view big5) {
    return QString::fromStdU16String(Big5ToWide(big5));
}

std::string ToBig5(const QString& text) {
    return WideToBig5(text.toStdU16String());
}

// Red is the lowest byte: 0x00FF8000 gives red 0, green 128, blue 255, and the top byte is
// dropped.
QColor FromBgr(std::int32_t bgr) {
    const auto v = static_cast<std::uint32_t>(bgr);
    return QColor(static_cast<int>(v & 0xFF), static_cast<int>((v >> 8) & 0xFF),
                  static_cast<int>((v >> 16) & 0xFF));
}

QString PathToQString(const std::filesystem::path& path) {
    const std::u8string utf8 = path.u8string();
    return QString::fromUtf8(reinterpret_cast<const char*>(utf8.data()),
                             static_cast<qsizetype>(utf8.size()));
}

std::filesystem::path QStringToPath(const QString& path) {
    const QByteArray utf8 = path.toUtf8();
    return std::filesystem::path(
        std::u8string(reinterpret_cast<const char8_t*>(utf8.constData()), utf8.size()));
}

}  // namespace tarvo
