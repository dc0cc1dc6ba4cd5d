/*
 * Reads and edits INI-style text held as a plain list of lines, with no parsed index beside it.
 * Each lookup classes the raw lines again through ParseProfileLine: FindSection picks the first
 * header of a name and the body under it, FindKey the first matching key line in that body, and
 * ProfileLineValue makes the value from that line. The typed readers put a number parser on top
 * and fall back to the caller's default. Writers change the same list, so a later read sees the
 * edit at once, while line indexes and text views taken before it may no longer hold.
 */
#include "plugin/ProfileFile.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <unordered_set>

#include "base/FileIO.h"

namespace tarvo {

bool IsProfileBlank(char c) {
    return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}

std::string_view TrimProfileBlanks(std::string_view text) {
    while (!text.empty() && IsProfileBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsProfileBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// The name and value are views into the given line, so the result must not outlive that text. The
// order of the tests decides mixed lines: ";a=b" is a comment and "[a]=b" is a header named "a".
ProfileLine ParseProfileLine(std::string_view line) {
    ProfileLine parsed;
    std::string_view text = TrimProfileBlanks(line);
    if (text.empty())
        return parsed;
    if (text.front() == ';') {
        parsed.kind = ProfileLine::Kind::Comment;
        return parsed;
    }
    if (text.front() == '[') {
        // The last "]" closes the name, so "[a] b]" is named "a] b" and text after it is ignored.
        // A line with no "]" falls through to the key test, where "[a=b" is a key named "[a".
        std::size_t close = text.rfind(']');
        if (close != std::string_view::npos) {
            parsed.kind = ProfileLine::Kind::Section;
            parsed.name = TrimProfileBlanks(text.substr(1, close - 1));
            return parsed;
        }
    }
    // Only the first "=" splits, which keeps later ones in the value: "k=a=b" gives "k" and "a=b".
    // With nothing before the "=", the line is still a key, with an empty name.
    std::size_t equals = text.find('=');
    if (equals == std::string_view::npos)
        return parsed;
    parsed.kind = ProfileLine::Kind::Key;
    parsed.name = TrimProfileBlanks(text.substr(0, equals));
    parsed.value = TrimProfileBlanks(text.substr(equals + 1));
    return parsed;
}

namespace {

// Lines [begin, end) of one section's body (the lines after its header up to the next header).
struct SectionRange {
    std::size_t header = 0;
    // Indexes count from 0 in the whole line list; begin equals end when no line stands under the
    // header. Inserting a line above or inside the body makes them stale.
    std::size_t begin = 0;
    std::size_t end = 0;
};

std::optional<SectionRange> FindSection(const std::vector<std::string>& lines,
                                        std::string_view section) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
        ProfileLine header = ParseProfileLine(lines[i]);
        if (header.kind != ProfileLine::Kind::Section || !SameProfileName(header.name, section))
            continue;
        SectionRange range{i, i + 1, i + 1};
        while (range.end < lines.size() &&
               ParseProfileLine(lines[range.end]).kind != ProfileLine::Kind::Section) {
            ++range.end;
        }
        return range;
    }
    return std::nullopt;
}

// The result is an index into the whole list, not an offset in the range, so callers use it on the
// lines directly.
std::optional<std::size_t> FindKey(const std::vector<std::string>& lines, const SectionRange& range,
                                   std::string_view key) {
    for (std::size_t i = range.begin; i < range.end; ++i) {
        ProfileLine parsed = ParseProfileLine(lines[i]);
        if (parsed.kind == ProfileLine::Kind::Key && SameProfileName(parsed.name, key))
            return i;
    }
    return std::nullopt;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Gives 0 to 15, or -1 for another character; the caller must test for -1 before shifting the
// digit in.
int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

}  // namespace

bool EnclosedInQuotes(std::string_view value) {
    // The length test keeps a lone quote character from counting as both ends.
    return value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
           value.back() == value.front();
}

// Quotes go before the cut, so the limit counts only the text between them. Blanks inside the
// quotes survive, because trimming was done earlier, in ParseProfileLine.
std::string ProfileLineValue(const ProfileLine& line) {
    std::string_view value = line.value;
    if (EnclosedInQuotes(value))
        value = value.substr(1, value.size() - 2);
    if (value.size() > ProfileFile::kMaxValueLength)
        value = value.substr(0, ProfileFile::kMaxValueLength);
    return std::string(value);
}

// Does not depend on the locale, so bytes from 0x80 up, which belong to Big5 characters, pass
// unchanged.
char AsciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameProfileName(std::string_view a, std::string_view b) {
    // Folding case never changes a length, so unequal lengths settle the answer. Equal lengths
    // also make every index used on b below valid.
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto byte = static_cast<unsigned char>(a[i]);
        // The second byte of a Big5 character can have the value of an ASCII letter, so folding it
        // could make two different characters equal. A lead byte at the very end has no partner
        // and is compared alone.
        if (byte >= 0x81 && byte <= 0xFE && i + 1 < a.size()) {
            if (a[i] != b[i] || a[i + 1] != b[i + 1])
                return false;
            ++i;
        } else if (AsciiLower(a[i]) != AsciiLower(b[i])) {
            return false;
        }
    }
    return true;
}

ProfileFile ProfileFile::Parse(std::string_view text) {
    ProfileFile profile;
    profile.lines_ = SplitLines(text);
    return profile;
}

ProfileFile ProfileFile::Load(const std::filesystem::path& file) {
    auto bytes = ReadFileBytes(file);
    return bytes ? Parse(*bytes) : ProfileFile{};
}

std::optional<std::string> ProfileFile::ReadValue(std::string_view section,
                                                  std::string_view key) const {
    // Only the first section of the name is searched: a key that stands only in a later section of
    // the same name counts as absent.
    auto range = FindSection(lines_, section);
    if (!range)
        return std::nullopt;
    auto index = FindKey(lines_, *range, key);
    if (!index)
        return std::nullopt;
    return ProfileLineValue(ParseProfileLine(lines_[*index]));
}

std::string ProfileFile::ReadString(std::string_view section, std::string_view key,
                                    std::string_view defaultValue) const {
    auto value = ReadValue(section, key);
    // Only an absent key takes the default; a key with nothing after "=" gives the empty text.
    return value ? *value : std::string(defaultValue);
}

std::int32_t ProfileFile::ReadInteger(std::string_view section, std::string_view key,
                                      std::int32_t defaultValue) const {
    auto value = ReadValue(section, key);
    if (!value)
        return defaultValue;
    // Here the default also covers a value that is present but is no number, the empty text
    // included.
    return ParseProfileInteger(*value).value_or(defaultValue);
}

bool ProfileFile::ReadBool(std::string_view section, std::string_view key,
                           bool defaultValue) const {
    // The default travels through as 1 or 0, so "yes" gives the default while "-1" and "0x2" give
    // true.
    return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

std::int32_t ProfileFile::ReadColour(std::string_view section, std::string_view key,
                                     std::int32_t defaultValue) const {
    auto value = ReadValue(section, key);
    if (!value)
        return defaultValue;
    return ParseProfileColour(*value).value_or(defaultValue);
}

std::vector<ProfileFile::KeyLine> ProfileFile::SectionKeys(std::string_view section) const {
    std::vector<KeyLine> keys;
    auto range = FindSection(lines_, section);
    if (!range)
        return keys;
    for (std::size_t i = range->begin; i < range->end; ++i) {
        ProfileLine parsed = ParseProfileLine(lines_[i]);
        if (parsed.kind == ProfileLine::Kind::Key) {
            const bool quoted = EnclosedInQuotes(parsed.value);
            // A cut value shows as writtenLength above value.size(): 2050 characters inside quotes
            // give 2050 and 2047. A quoted value has at least two characters, so taking off 2
            // cannot wrap below zero.
            keys.push_back(KeyLine{std::string(parsed.name), ProfileLineValue(parsed), i + 1,
                                   quoted, parsed.value.size() - (quoted ? 2 : 0)});
        }
    }
    return keys;
}

bool ProfileFile::HasSection(std::string_view section) const {
    return FindSection(lines_, section).has_value();
}

namespace {

// A key that two names share exactly when SameProfileName holds: ASCII letters in lower case,
// each Big5 character (lead and trail byte) as written.
std::string FoldedProfileName(std::string_view name) {
    std::string folded(name);
    for (std::size_t i = 0; i < folded.size(); ++i) {
        auto byte = static_cast<unsigned char>(folded[i]);
        // This test must stay the same as the one in SameProfileName. If they differed,
        // SectionNames could list a name whose lookup lands in another section, or leave out one
        // that can be read.
        if (byte >= 0x81 && byte <= 0xFE && i + 1 < folded.size())
            ++i;
        else
            folded[i] = AsciiLower(folded[i]);
    }
    return folded;
}

}  // namespace

std::vector<std::string> ProfileFile::SectionNames() const {
    std::vector<std::string> names;
    // Folded names serve only to spot repeats; the result keeps the spelling of the first header.
    std::unordered_set<std::string> seen;
    for (const auto& line : lines_) {
        ProfileLine parsed = ParseProfileLine(line);
        if (parsed.kind != ProfileLine::Kind::Section)
            continue;
        // A later header of a name already seen opens a section that is never read.
        if (seen.insert(FoldedProfileName(parsed.name)).second)
            names.emplace_back(parsed.name);
    }
    return names;
}

// The value goes in as given, with no quotes added, and a later read applies the usual trimming,
// quote and length rules to it.
void ProfileFile::WriteString(std::string_view section, std::string_view key,
                              std::string_view value) {
    auto range = FindSection(lines_, section);
    if (!range) {
        lines_.push_back("[" + std::string(section) + "]");
        lines_.push_back(std::string(key) + "=" + std::string(value));
        return;
    }
    // The new line is built completely before it replaces the old one, which matters because the
    // parsed name is a view into that old line. Blanks around the name and the "=" are not kept: "
    // Key = old" becomes "Key=new".
    if (auto index = FindKey(lines_, *range, key)) {
        // Keep the key's name as the file spells it.
        lines_[*index] =
            std::string(ParseProfileLine(lines_[*index]).name) + "=" + std::string(value);
        return;
    }
    std::size_t insertAt = range->begin;
    for (std::size_t i = range->begin; i < range->end; ++i) {
        if (!TrimProfileBlanks(lines_[i]).empty())
            insertAt = i + 1;
    }
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(insertAt),
                  std::string(key) + "=" + std::string(value));
}

void ProfileFile::WriteInteger(std::string_view section, std::string_view key, std::int32_t value) {
    WriteString(section, key, std::to_string(value));
}

void ProfileFile::WriteBool(std::string_view section, std::string_view key, bool value) {
    // Written as a number because ReadBool parses an integer; a word would read back as the
    // default.
    WriteString(section, key, value ? "1" : "0");
}

std::string ProfileFile::Text() const {
    return JoinLinesCrlf(lines_);
}

void ProfileFile::Save(const std::filesystem::path& file) const {
    WriteFileAtomic(file, Text());
}

bool IsUtf8ProfileText(std::string_view bytes) {
    bool beyondAscii = false;
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        std::size_t length = 0;
        std::uint32_t code = 0;
        std::uint32_t least = 0;
        // 0xC0 and 0xC1 could only begin overlong forms and 0xF5 and above only codes past the
        // Unicode range, so neither is taken as a lead. "least" is the smallest code that needs
        // the given length.
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2, code = lead & 0x1F, least = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3, code = lead & 0x0F, least = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4, code = lead & 0x07, least = 0x10000;
        } else {
            return false;
        }
        // A sequence cut off by the end of the text fails here, before the loop could read past
        // it.
        if (i + length > bytes.size())
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(bytes[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            // Each continuation byte adds six bits: E4 B8 AD goes from 0x4 to 0x138 to 0x4E2D,
            // which is above 0x800 and accepted. E0 80 80 would give 0 and fail as overlong.
            code = (code << 6) | (next & 0x3F);
        }
        // Overlong forms, UTF-16 surrogates and code points past U+10FFFF are not UTF-8.
        if (code < least || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF)
            return false;
        // A byte order mark counts too, so a file of plain ASCII behind one is reported as UTF-8.
        beyondAscii = true;
        i += length;
    }
    return beyondAscii;
}

std::optional<std::int32_t> ParseProfileInteger(std::string_view text) {
    // Hexadecimal takes no sign, and a bare "0x" fails later at the "x" as a decimal digit.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        std::string_view digits = text.substr(2);
        if (digits.size() > 8)
            return std::nullopt;
        std::uint32_t pattern = 0;
        for (char c : digits) {
            int digit = HexDigit(c);
            if (digit < 0)
                return std::nullopt;
            pattern = (pattern << 4) | static_cast<std::uint32_t>(digit);
        }
        // The digits are a bit pattern, so "0xFFFFFFFF" gives -1.
        return static_cast<std::int32_t>(pattern);
    }
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    if (text.empty())
        return std::nullopt;
    std::int64_t magnitude = 0;
    for (char c : text) {
        if (!IsDigit(c))
            return std::nullopt;
        magnitude = magnitude * 10 + (c - '0');
        // Testing after each digit keeps the 64-bit sum from overflowing on long input. The limit
        // is 2147483648 itself, because that magnitude is valid with a minus sign; the test after
        // the loop turns it down without one.
        if (magnitude > std::int64_t{1} << 31)
            return std::nullopt;
    }
    std::int64_t value = negative ? -magnitude : magnitude;
    if (value > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<std::int32_t>(value);
}

std::optional<std::int32_t> ParseProfileColour(std::string_view text) {
    // Check the form first: [sign] digits [. digits] [e [sign] digits], at least one digit
    // before the exponent. from_chars would also take "inf" and "nan".
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    // Digits on both sides of the point are counted together, so "5." and ".5" pass and a lone "."
    // does not.
    std::size_t mantissaDigits = 0;
    while (i < text.size() && IsDigit(text[i]))
        ++i, ++mantissaDigits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && IsDigit(text[i]))
            ++i, ++mantissaDigits;
    }
    if (mantissaDigits == 0)
        return std::nullopt;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            ++i;
        std::size_t exponentDigits = 0;
        while (i < text.size() && IsDigit(text[i]))
            ++i, ++exponentDigits;
        if (exponentDigits == 0)
            return std::nullopt;
    }
    if (i != text.size())
        return std::nullopt;

    std::string_view number = text;
    // from_chars accepts a leading minus but no plus. The text cannot be empty here, since at
    // least one digit was found.
    if (number.front() == '+')
        number.remove_prefix(1);
    double value = 0;
    auto result = std::from_chars(number.data(), number.data() + number.size(), value);
    // A number of the right form can still fail, as "1e999" does because it is out of range for a
    // double.
    if (result.ec != std::errc{} || result.ptr != number.data() + number.size()) {
        return std::nullopt;
    }
    double whole = std::trunc(value);
    // A whole number that fits 64 bits keeps its low 32 bits, as a colour value does when it is
    // stored in a 32-bit field.
    if (!(std::fabs(whole) < 9.2e18))
        return std::nullopt;
    // The bound just below 2 to the power 63 keeps this cast defined. The steps through unsigned
    // types then drop the high bits: "4294967295" gives -1, and "-1.9", already cut to -1, stays
    // -1.
    auto wide = static_cast<std::int64_t>(whole);
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(wide)));
}

}  // namespace tarvo
