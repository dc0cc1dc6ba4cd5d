#pragma once

#include <string>
#include <string_view>

namespace tarvo {

struct plugin;

// Replaces, in place, every occurrence of the placeholder by the value. The search goes on right
// after each inserted value, so inserted text is never searched again. An empty placeholder
// replaces nothing.
void ReplaceAll(std::string& text, std::string_view placeholder, std::string_view value);

// ReplaceAll on each substitutable member of the profile (every text member except Encode and
// Line_str_imgDl_delete_while), in member order.
void ReplaceInProfile(plugin& profile, std::string_view placeholder, std::string_view value);

// The pattern made from a Url_sub template to recognise a pasted album address: pattern
// characters escaped, "%id%" as "(.+)" and "%book%" as "(\w+)". With `slug`, "%book%" is a slug
// (SlugAlbumPattern) that runs up to the template's next literal text.
std::string AlbumAddressPattern(std::string_view urlSub, bool slug = false);

// The characters of a slug album identifier: letters, digits, "-", "_" and ".".
inline constexpr const char* kSlugCharacters = "[A-Za-z0-9_.-]";
// The capturing group of a slug "%book%": the fewest characters before the template's next
// literal text (`literalFollows`), otherwise as many as there are.
std::string SlugAlbumPattern(bool literalFollows);
// The section's album identifiers are slugs (Album_id "slug").
bool HasSlugAlbums(const plugin& profile);

// Result of matching a pasted album address against Url_sub.
struct ParsedAlbumAddress {
    bool matched = false;    // the address matched: it goes into the address list
    bool setsBoxes = false;  // the account and album boxes take the values below
    std::string account;     // sub-expression 1, or "NULL!" when only one sub-expression matched
    std::string album;       // sub-expression 2, or sub-expression 1 when only one matched
};
// Throws PatternError when the pattern made from urlSub cannot be compiled.
ParsedAlbumAddress ParseAlbumAddressText(std::string_view urlSub, std::string_view pasted,
                                         bool slug = false);
// The same with the section's Url_sub and its kind of album identifier (HasSlugAlbums).
ParsedAlbumAddress ParseAlbumAddressText(const plugin& section, std::string_view pasted);

// The hint of the address box: the fixed prefix and Url_sub with "%id%" as "USER" and "%book%"
// as "7". Big5.
std::string AlbumAddressHint(std::string_view urlSub);

}  // namespace tarvo
