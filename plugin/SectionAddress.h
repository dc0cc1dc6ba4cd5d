#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo {

class ProfileFile;

// The site section an address belongs to, found from the sections' own address templates.
struct AddressSection {
    std::string section;  // the name as listed
    // The template that matched: "Url_sub" (recognised as the address box recognises a pasted
    // album address), "Url_imgDl_page_0", "Url_imgDl_page_N" or "Url".
    std::string key;
    std::string account;  // what "%id%" stood for; empty when the template holds none
    std::string album;    // what "%book%" stood for; empty when the template holds none
};

// The pattern that recognises addresses made from a picture-page or list template: pattern
// characters escaped, from the start of the address; "%id%" as an account (no '/', '?', '&' or
// '#'), "%book%" as "\w+", "%page%" and "@page@" as digits, "%pwd%" as anything but '&'.
// Sets `groups` to the placeholders of the capturing groups in order ("%id%" or "%book%").
// With `slug` (a section of Album_id "slug"), "%book%" is a slug up to the next literal text
// (SlugAlbumPattern).
std::string AddressTemplatePattern(std::string_view address, std::vector<std::string>& groups,
                                   bool slug = false);

// Which of the sections (names as listed, in file order) recognises the address. Their album
// address (Url_sub) counts first, as the address box reads a pasted album address (with the
// section's Album_id), then their
// picture-page addresses, then the first page of their album list (Url). A template counts only
// when it begins with a site ("scheme://host" before any placeholder), so that an empty or
// all-placeholder template takes no address. Among sections that recognise the address by the
// same kind of template, `preferred` (the active section) comes first, then file order.
// nullopt when no section recognises it. Texts are Big5.
std::optional<AddressSection> FindAddressSection(const ProfileFile& ini,
                                                 const std::vector<std::string>& sections,
                                                 std::string_view address,
                                                 std::string_view preferred);

}  // namespace tarvo
