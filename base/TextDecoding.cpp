#include "base/TextDecoding.h"

#include <iconv.h>

#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

namespace tarvo {

namespace {

constexpr const char* kBig5Charset = "CP950";
constexpr const char* kWideCharset =
    std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";

bool IsHighSurrogate(char16_t u) {
    return u >= 0xD800 && u <= 0xDBFF;
}
bool IsLowSurrogate(char16_t u) {
    return u >= 0xDC00 && u <= 0xDFFF;
}
bool IsBig5Lead(unsigned char b) {
    return b >= 0x81 && b <= 0xFE;
}
bool IsBig5Trail(unsigned char b) {
    return (b >= 0x40 && b <= 0x7E) || (b >= 0xA1 && b <= 0xFE);
}

// One descriptor per direction and thread: a descriptor keeps conversion state, so threads must
// not share one, and opening one per call would cost more than the conversion of a line.
class Converter {
  public:
    Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {
        if (cd_ == reinterpret_cast<iconv_t>(-1)) {
            throw std::runtime_error(std::string("text conversion from ") + from + " to " + to +
                                     " is not available");
        }
    }
    ~Converter() { iconv_close(cd_); }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // Converts all of the input. When iconv stops at a sequence it cannot convert, onBad(rest,
    // restLength, out) appends the replacement and returns how many input bytes to skip; the
    // conversion then goes on after them.
    template <class OnBad>
    std::string Run(const char* input, std::size_t length, std::size_t sizeHint, OnBad onBad) {
        std::string out(sizeHint + 16, '\0');
        std::size_t used = 0;
        char* in = const_cast<char*>(input);
        std::size_t inLeft = length;
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        while (inLeft > 0) {
            char* outPtr = out.data() + used;
            std::size_t outLeft = out.size() - used;
            std::size_t rc = iconv(cd_, &in, &inLeft, &outPtr, &outLeft);
            used = static_cast<std::size_t>(outPtr - out.data());
            if (rc != static_cast<std::size_t>(-1))
                break;
            if (errno == E2BIG) {
                out.resize(out.size() * 2);
                continue;
            }
            if (errno != EILSEQ && errno != EINVAL)
                break;
            std::string replacement;
            std::size_t skip = onBad(in, inLeft, replacement);
            if (skip == 0 || skip > inLeft)
                skip = inLeft;
            if (out.size() - used < replacement.size())
                out.resize(out.size() * 2 + replacement.size());
            out.replace(used, replacement.size(), replacement);
            used += replacement.size();
            in += skip;
            inLeft -= skip;
            iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        }
        out.resize(used);
        return out;
    }

  private:
    iconv_t cd_;
};

Converter& WideToBig5Converter() {
    thread_local Converter converter(kBig5Charset, kWideCharset);
    return converter;
}

Converter& Big5ToWideConverter() {
    thread_local Converter converter(kWideCharset, kBig5Charset);
    return converter;
}

void AppendUtf16(std::u16string& out, std::uint32_t cp) {
    if (cp < 0x10000) {
        out.push_back(static_cast<char16_t>(cp));
    } else {
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    }
}

// UTF-8 to UTF-16. Each malformed sequence gives one '?': a byte that cannot start a sequence,
// a sequence cut short, an overlong form, an encoded surrogate or a value above U+10FFFF.
std::u16string DecodeUtf8(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {
            out.push_back(b);
            ++i;
            continue;
        }
        std::size_t length;
        std::uint32_t cp;
        std::uint32_t minimum;
        if (b >= 0xC0 && b <= 0xDF) {
            length = 2, cp = b & 0x1F, minimum = 0x80;
        } else if (b >= 0xE0 && b <= 0xEF) {
            length = 3, cp = b & 0x0F, minimum = 0x800;
        } else if (b >= 0xF0 && b <= 0xF7) {
            length = 4, cp = b & 0x07, minimum = 0x10000;
        } else {
            out.push_back(u'?');
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        while (j < i + length && j < n && (static_cast<unsigned char>(text[j]) & 0xC0) == 0x80) {
            cp = (cp << 6) | (static_cast<unsigned char>(text[j]) & 0x3F);
            ++j;
        }
        bool complete = j == i + length;
        i = j;
        if (!complete || cp < minimum || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) {
            out.push_back(u'?');
            continue;
        }
        AppendUtf16(out, cp);
    }
    return out;
}

std::string EncodeUtf8(std::u16string_view wide) {
    std::string out;
    out.reserve(wide.size() * 3);
    for (std::size_t i = 0; i < wide.size(); ++i) {
        std::uint32_t cp = wide[i];
        if (IsHighSurrogate(wide[i]) && i + 1 < wide.size() && IsLowSurrogate(wide[i + 1])) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (wide[i + 1] - 0xDC00);
            ++i;
        } else if (IsHighSurrogate(wide[i]) || IsLowSurrogate(wide[i])) {
            cp = 0xFFFD;
        }
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

std::string_view UpToNul(std::string_view text) {
    return text.substr(0, text.find('\0'));
}

bool IsBadPathChar(char16_t c) {
    switch (c) {
        case u'\\':
        case u'/':
        case u':':
        case u'*':
        case u'?':
        case u'<':
        case u'>':
        case u'|':
            return true;
        default:
            return false;
    }
}

}  // namespace

std::string WideToBig5(std::u16string_view wide) {
    if (wide.empty())
        return {};
    const char* bytes = reinterpret_cast<const char*>(wide.data());
    return WideToBig5Converter().Run(
        bytes, wide.size() * sizeof(char16_t), wide.size() * 2,
        [](const char* rest, std::size_t restLength, std::string& out) -> std::size_t {
            // A character that Big5 lacks (or a lone surrogate): one '?' for the whole character.
            out = "?";
            if (restLength >= 4) {
                char16_t first, second;
                std::memcpy(&first, rest, 2);
                std::memcpy(&second, rest + 2, 2);
                if (IsHighSurrogate(first) && IsLowSurrogate(second))
                    return 4;
            }
            return restLength >= 2 ? 2 : restLength;
        });
}

std::u16string Big5ToWide(std::string_view big5) {
    if (big5.empty())
        return {};
    std::string bytes = Big5ToWideConverter().Run(
        big5.data(), big5.size(), big5.size() * 2,
        [](const char* rest, std::size_t restLength, std::string& out) -> std::size_t {
            const char16_t replacement = u'\uFFFD';
            out.assign(reinterpret_cast<const char*>(&replacement), sizeof replacement);
            // A pair of lead and trail bytes that maps to nothing is one bad character; a lead
            // byte without a proper trail byte is bad alone, and what follows it is read anew.
            if (restLength >= 2 && IsBig5Lead(static_cast<unsigned char>(rest[0])) &&
                IsBig5Trail(static_cast<unsigned char>(rest[1]))) {
                return 2;
            }
            return 1;
        });
    std::u16string wide(bytes.size() / sizeof(char16_t), u'\0');
    std::memcpy(wide.data(), bytes.data(), wide.size() * sizeof(char16_t));
    return wide;
}

std::string Big5ToUtf8(std::string_view big5) {
    return EncodeUtf8(Big5ToWide(big5));
}

std::string Utf8ToBig5Unbounded(std::string_view utf8) {
    return WideToBig5(DecodeUtf8(utf8));
}

std::string Utf8ToBig5(std::string_view text) {
    if (text.size() > kConversionLimit)
        return "0";
    // The decoded text holds no NUL, so neither does the result.
    return WideToBig5(DecodeUtf8(UpToNul(text)));
}

std::u16string Utf8ToWide(std::string_view text) {
    if (text.size() > kConversionLimit)
        return u"FAIL_OUT_OF_RANGE";
    return DecodeUtf8(UpToNul(text));
}

std::string DecodeHtmlEntities(std::string_view text) {
    // Decoding "&amp;" until none is left turns every "&" followed by any number of "amp;" into
    // one "&", and nothing else. The other five references start with the only "&" they hold, so
    // no two of them overlap (apart from "&quot;" and "&quot", and the longer one is decoded
    // first), and none of the characters they decode to starts or completes a reference. So one
    // walk gives what decoding the six one after another gives: at each "&", skip its "amp;"s,
    // then decode a reference that follows, if any.
    struct Reference {
        std::string_view name;
        char decoded;
    };
    static constexpr Reference kReferences[] = {
        {"gt;", '>'}, {"#039;", '\''}, {"quot;", '"'}, {"lt;", '<'}, {"quot", '"'}};
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t amp = text.find('&', i);
        if (amp == std::string_view::npos) {
            out.append(text.substr(i));
            break;
        }
        out.append(text.substr(i, amp - i));
        std::size_t after = amp + 1;
        while (text.substr(after, 4) == "amp;")
            after += 4;
        const std::string_view rest = text.substr(after);
        char decoded = '&';
        for (const Reference& r : kReferences) {
            if (rest.starts_with(r.name)) {
                decoded = r.decoded;
                after += r.name.size();
                break;
            }
        }
        out.push_back(decoded);
        i = after;
    }
    return out;
}

std::string RemoveBadPathChars(std::string_view text) {
    // Removing a one-byte character never changes where the characters around it begin, so one
    // walk over the text removes all eight kinds.
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto b = static_cast<unsigned char>(text[i]);
        if (IsBig5Lead(b) && i + 1 < text.size()) {
            out.push_back(text[i]);
            out.push_back(text[++i]);
        } else if (!IsBadPathChar(static_cast<char16_t>(b))) {
            out.push_back(text[i]);
        }
    }
    return out;
}

std::u16string RemoveBadPathCharsW(std::u16string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (char16_t c : text) {
        if (!IsBadPathChar(c))
            out.push_back(c);
    }
    return out;
}

}  // namespace tarvo
