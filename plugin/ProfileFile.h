#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo {

// A Windows-style profile (INI) file held as its lines, so that writing a key changes only that
// key's line and keeps every other line, comment, section and key of the file as it was.
//
// Reading rules: section and key names compare without regard to ASCII letter case; a value
// loses its surrounding blanks and then one pair of matching quotes (' or "); a line whose first
// non-blank character is ';' is a comment; a value is cut at 2047 characters; the first section
// of a name and the first key of a name within it win.
class ProfileFile {
  public:
    static constexpr std::size_t kMaxValueLength = 2047;

    ProfileFile() = default;
    static ProfileFile Parse(std::string_view text);
    // A missing or unreadable file gives an empty profile.
    static ProfileFile Load(const std::filesystem::path& file);

    // The raw value after the reading rules, or nullopt when the key (or the section) is absent.
    // A key present with nothing after '=' gives the empty text.
    std::optional<std::string> ReadValue(std::string_view section, std::string_view key) const;

    std::string ReadString(std::string_view section, std::string_view key,
                           std::string_view defaultValue) const;
    // Decimal, or hexadecimal with "0x"/"0X"; anything else gives the default.
    std::int32_t ReadInteger(std::string_view section, std::string_view key,
                             std::int32_t defaultValue) const;
    // An integer, non-zero meaning true; a value that is not a number gives the default.
    bool ReadBool(std::string_view section, std::string_view key, bool defaultValue) const;
    // A decimal number whose fraction is cut off towards zero; anything else gives the default.
    std::int32_t ReadColour(std::string_view section, std::string_view key,
                            std::int32_t defaultValue) const;

    bool HasSection(std::string_view section) const;

    // One key line of a section, as the reading rules see it.
    struct KeyLine {
        std::string name;      // as written, without surrounding blanks
        std::string value;     // the value ReadValue gives for the line
        std::size_t line = 0;  // line number in the file, from 1
        bool quotesDropped = false;  // the written value was enclosed in quotes, which are off
        std::size_t writtenLength = 0;  // the written value's length (quotes off), before the cut
    };
    // The key lines of the section that ReadValue reads (the first section of the name), in file
    // order, repeated names included. Empty when the section is absent.
    std::vector<KeyLine> SectionKeys(std::string_view section) const;
    // The names of the sections that can be read, in file order, each as its first header writes
    // it: the text between the "[" that begins the (trimmed) line and the line's last "]",
    // without surrounding blanks. A later header of the same name (in any letter case) opens a
    // section that is never read and gives no name.
    std::vector<std::string> SectionNames() const;

    // Updates the key's line in place, or adds the key at the end of its section, or adds the
    // section at the end of the file.
    void WriteString(std::string_view section, std::string_view key, std::string_view value);
    void WriteInteger(std::string_view section, std::string_view key, std::int32_t value);
    void WriteBool(std::string_view section, std::string_view key, bool value);

    // The whole file with CR LF line ends.
    std::string Text() const;
    // Writes Text() atomically; throws FileError.
    void Save(const std::filesystem::path& file) const;

    const std::vector<std::string>& Lines() const { return lines_; }

  private:
    std::vector<std::string> lines_;
};

// Whether two section or key names are the same name: ASCII letters compare without regard to
// case; a Big5 lead byte and the byte after it form one character and compare exactly.
bool SameProfileName(std::string_view a, std::string_view b);
// An ASCII capital letter in small; every other byte as it is.
char AsciiLower(char c);

// Whether the bytes of a profile file are valid UTF-8 (a byte order mark allowed) holding at least
// one character beyond ASCII: a file an editor saved as UTF-8, whose texts code page 950 reads as
// other characters. Big5 text with Chinese characters is never taken for it in practice: most of
// its lead bytes (0xA1 to 0xBF, 0xF8 and above) cannot begin a UTF-8 sequence, and the others are
// seldom followed by the continuation bytes UTF-8 wants.
bool IsUtf8ProfileText(std::string_view bytes);

// One line as the profile reader classes it: blank or other text, a comment (";" first), a section
// header ("[" first, up to the last "]") or a key line (up to the first "="). name and value are
// trimmed views into the line; the value as written (quotes still on, not cut).
struct ProfileLine {
    enum class Kind { Other, Comment, Section, Key };
    Kind kind = Kind::Other;
    std::string_view name;
    std::string_view value;
};
ProfileLine ParseProfileLine(std::string_view line);
// Whether a value as written is enclosed in a pair of matching quotes (" or '), which reading
// drops.
bool EnclosedInQuotes(std::string_view value);
// The value the reader gives for a key line: one pair of matching quotes off, cut at
// ProfileFile::kMaxValueLength.
std::string ProfileLineValue(const ProfileLine& line);

// The blanks the profile reader trims around section names, key names and values (line ends are
// not among them), and the text without those at its edges.
bool IsProfileBlank(char c);
std::string_view TrimProfileBlanks(std::string_view text);

// Integer text as the profile files read it: optional sign, then decimal digits, or "0x"/"0X"
// followed by up to eight hexadecimal digits (taken as a 32-bit pattern). nullopt otherwise.
std::optional<std::int32_t> ParseProfileInteger(std::string_view text);
// Decimal number (fraction and exponent allowed) cut towards zero into 32 bits; nullopt otherwise.
std::optional<std::int32_t> ParseProfileColour(std::string_view text);

}  // namespace tarvo
