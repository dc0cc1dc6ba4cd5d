/*
 * Turns version texts into comparable numbers and archive names, and fetches and stores the update
 * files. CompareVersions weighs two results of VersionNumber, while ArchiveFileName uses it as a
 * filter before a text may become part of a path or an address. The name and address builders
 * answer a refused text with nullopt; the comparing, fetching and saving functions throw.
 * SaveArchive builds the name again itself, so it does not depend on the caller having checked the
 * text.
 */
#include "extras/UpdateCheck.h"

#include <limits>
#include <stdexcept>

#include "base/FileIO.h"
#include "web/RequestSetup.h"

namespace tarvo {

namespace {

// A plain decimal number: digits only (an optional "-" first), no blanks, no line ends.
int StrictDecimal(const std::string& digits, std::string_view original) {
    const auto fail = [&] {
        return ConversionError("'" + std::string(original) + "' is not a valid integer value");
    };
    std::size_t i = 0;
    bool negative = false;
    if (i < digits.size() && digits[i] == '-') {
        negative = true;
        ++i;
    }
    // Catches the empty text and a lone "-", and also a version made only of dots, since
    // VersionNumber has removed those.
    if (i == digits.size())
        throw fail();
    long long value = 0;
    for (; i < digits.size(); ++i) {
        const char c = digits[i];
        if (c < '0' || c > '9')
            throw fail();
        value = value * 10 + (c - '0');
        // Checking after each digit keeps the value small enough that the next multiplication
        // cannot overflow, however long the text is. The sign is applied last, so -2147483647 is
        // the lowest number accepted.
        if (value > std::numeric_limits<int>::max())
            throw fail();
    }
    return static_cast<int>(negative ? -value : value);
}

}  // namespace

int VersionNumber(std::string_view versionText) {
    std::string digits;
    digits.reserve(versionText.size() + 1);
    for (const char c : versionText) {
        if (c == '.')
            continue;
        if (c >= 'a' && c <= 'f')
            digits.push_back(static_cast<char>('1' + (c - 'a')));
        else
            digits.push_back(c);
    }
    // The length is taken after the dots are gone. "0.8.6" leaves "086" and is padded to "0860",
    // while in "0.8.5.e" the "e" becomes "5" and "0855" already has four characters, so 860 ranks
    // above 855.
    if (digits.size() == 3)
        digits.push_back('0');
    return StrictDecimal(digits, versionText);
}

UpdateAnswer CompareVersions(std::string_view newest, std::string_view own) {
    const int ownNumber = VersionNumber(own);
    const int newestNumber = VersionNumber(newest);
    if (newestNumber > ownNumber)
        return UpdateAnswer::Newer;
    if (newestNumber == ownNumber)
        return UpdateAnswer::Same;
    return UpdateAnswer::Older;
}

std::string VersionTextOf(std::string_view body) {
    // Without a zero byte, find gives npos and the whole body is taken. A line end stays in the
    // text, and VersionNumber then refuses it.
    return std::string(body.substr(0, body.find('\0')));
}

std::optional<std::string> ArchiveFileName(std::string_view versionText) {
    try {
        VersionNumber(versionText);
    } catch (const ConversionError&) {
        return std::nullopt;
    }
    // VersionNumber ignores dots, so "0..9" passes it as 9 and is refused only here.
    if (versionText.find("..") != std::string_view::npos)
        return std::nullopt;
    for (const char c : versionText) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || u < 0x20 || u == 0x7f)
            return std::nullopt;
    }
    return "Tarvo." + std::string(versionText) + ".rar";
}

std::optional<std::string> ArchiveAddress(const UpdateAddresses& addresses,
                                          std::string_view versionText) {
    if (addresses.archiveFolder.empty())
        return std::nullopt;
    const auto name = ArchiveFileName(versionText);
    if (!name)
        return std::nullopt;
    // Nothing is put between the two parts, so the folder address has to bring its own closing
    // "/".
    return addresses.archiveFolder + *name;
}

int ProgressPercent(std::int64_t received, std::int64_t expected, int current) {
    if (expected == 0)
        return current;
    // Multiplying before dividing keeps the integer result useful: 1 of 3 bytes gives 33, where
    // dividing first would give 0.
    return static_cast<int>(received * 100 / expected);
}

std::string FetchUpdateFile(const std::string& address, const WebContext& context,
                            TransferEvents events, UpdateFileKind kind) {
    HttpClient client;
    PrepareClient(client, context, std::move(events));
    client.SetMaxBodyBytes(kind == UpdateFileKind::Archive ? context.pictureBodyLimit
                                                           : context.pageBodyLimit);
    client.SetNoCache(true);
    std::string body;
    // An HttpError leaves the function from here, so a partly received body is not returned.
    client.Get(address, body);
    return body;
}

std::filesystem::path SaveArchive(const std::filesystem::path& folder, std::string_view versionText,
                                  std::string_view bytes) {
    const auto name = ArchiveFileName(versionText);
    if (!name)
        throw std::invalid_argument("refused archive version text");
    const std::filesystem::path file = folder / *name;
    WriteFileAtomic(file, bytes);
    return file;
}

}  // namespace tarvo
