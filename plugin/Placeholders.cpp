#include "plugin/Placeholders.h"

#include "base/TextDecoding.h"
#include "plugin/Pattern.h"
#include "plugin/Plugin.h"

#include <string_view>

namespace tarvo {

void ReplaceAll(std::string& text, std::string_view placeholder, std::string_view value) {
    if (placeholder.empty())
        return;
    std::size_t pos = text.find(placeholder);
    if (pos == std::string::npos)
        return;
    // Built anew rather than replaced in place: each replacement in place moves the whole rest
    // of the text, which is quadratic for a long text (a picture address found on a page) with
    // many occurrences. The search goes on after each occurrence in the original text, which is
    // where it goes on after each inserted value.
    std::string out;
    out.reserve(text.size());
    std::size_t from = 0;
    for (; pos != std::string::npos; pos = text.find(placeholder, from)) {
        out.append(text, from, pos - from);
        out.append(value);
        from = pos + placeholder.size();
    }
    out.append(text, from, std::string::npos);
    text = std::move(out);
}

void ReplaceInProfile(plugin& profile, std::string_view placeholder, std::string_view value) {
    for (auto member : kSubstitutableMembers)
        ReplaceAll(profile.*member, placeholder, value);
}

std::string SlugAlbumPattern(bool literalFollows) {
    return std::string("(") + kSlugCharacters + (literalFollows ? "+?)" : "+)");
}

bool HasSlugAlbums(const plugin& profile) {
    return SwitchedOn(profile.extras, &SectionExtras::Album_id);
}

std::string AlbumAddressPattern(std::string_view urlSub, bool slug) {
    constexpr std::string_view kSpecial = "$()*+.?[\\]^{|}";
    std::string pattern;
    pattern.reserve(urlSub.size() * 2);
    for (char c : urlSub) {
        // Bytes of 0x80 and above are never in kSpecial, so Big5 lead bytes pass unchanged.
        if (kSpecial.find(c) != std::string_view::npos)
            pattern.push_back('\\');
        pattern.push_back(c);
    }
    constexpr std::string_view kAccount = "(.+)";
    ReplaceAll(pattern, "%id%", kAccount);
    if (!slug) {
        ReplaceAll(pattern, "%book%", "(\\w+)");
        return pattern;
    }
    // Each "%book%" stops at the literal text after it; the end of the template or another
    // placeholder right after it is no literal text. (Literal parentheses are escaped, so
    // kAccount is always an account.)
    constexpr std::string_view kBook = "%book%";
    std::string made;
    for (std::size_t at = 0; at < pattern.size();) {
        if (pattern.compare(at, kBook.size(), kBook) != 0) {
            made.push_back(pattern[at++]);
            continue;
        }
        at += kBook.size();
        const std::string_view rest = std::string_view(pattern).substr(at);
        const bool literalFollows =
            !rest.empty() && !rest.starts_with(kAccount) && !rest.starts_with(kBook);
        made += SlugAlbumPattern(literalFollows);
    }
    return made;
}

ParsedAlbumAddress ParseAlbumAddressText(const plugin& section, std::string_view pasted) {
    return ParseAlbumAddressText(section.Url_sub, pasted, HasSlugAlbums(section));
}

ParsedAlbumAddress ParseAlbumAddressText(std::string_view urlSub, std::string_view pasted,
                                         bool slug) {
    ParsedAlbumAddress result;
    Pattern pattern(AlbumAddressPattern(urlSub, slug));
    auto match = pattern.MatchOnce(pasted);
    if (!match)
        return result;
    result.matched = true;
    if (match->count > 1) {
        result.setsBoxes = true;
        result.account = match->Group(1);
        result.album = match->Group(2);
    } else if (match->count == 1) {
        result.setsBoxes = true;
        result.account = "NULL!";
        result.album = match->Group(1);
    }
    return result;
}

std::string AlbumAddressHint(std::string_view urlSub) {
    std::string example(urlSub);
    ReplaceAll(example, "%id%", "USER");
    ReplaceAll(example, "%book%", "7");
    return Big5("輸入要下載的相簿網址          例:") + example;
}

}  // namespace tarvo
