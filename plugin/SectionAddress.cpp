#include "plugin/SectionAddress.h"

#include "plugin/Pattern.h"
#include "plugin/Placeholders.h"
#include "plugin/Plugin.h"
#include "plugin/ProfileFile.h"

#include <array>

namespace tarvo {

namespace {

struct Placeholder {
    std::string_view text;
    const char* pattern;
    // Must be true exactly when the pattern holds one capturing group. Otherwise the list of
    // groups and the group numbers of a match no longer line up.
    bool captured;
};

constexpr std::array<Placeholder, 5> kPlaceholders = {{
    {"%id%", "([^/?&#]+)", true},
    {"%book%", "(\\w+)", true},
    {"%page%", "[0-9]+", false},
    {"@page@", "[0-9]+", false},
    {"%pwd%", "[^&]*", false},
}};

// The template begins with "scheme://host", with no placeholder before the host's end.
bool BeginsWithSite(std::string_view address) {
    // An empty template fails here, which is how keys absent from a section drop out.
    const std::size_t scheme = address.find("://");
    if (scheme == std::string_view::npos || scheme == 0)
        return false;
    const std::size_t hostEnd = address.find_first_of("/?#", scheme + 3);
    const std::string_view site = address.substr(0, hostEnd);
    // Turns down a template with nothing between "://" and the end of the host.
    if (site.size() <= scheme + 3)
        return false;
    return site.find('%') == std::string_view::npos && site.find('@') == std::string_view::npos;
}

struct Candidate {
    int rank = 0;  // 0 Url_sub, 1 picture pages, 2 Url
    bool preferred = false;
    // Position in the caller's section list; being different for each section, it leaves no ties.
    std::size_t order = 0;
    AddressSection found;

    // The kind of template outweighs the caller's preference: a match on Url_sub in another
    // section beats a match on Url in the preferred one. Preference decides only within one rank,
    // and list order after that.
    bool Before(const Candidate& other) const {
        if (rank != other.rank)
            return rank < other.rank;
        if (preferred != other.preferred)
            return preferred;
        return order < other.order;
    }
};

std::optional<AddressSection> MatchTemplate(const std::string& section, const char* key,
                                            const std::string& address_template,
                                            std::string_view address, bool slug) {
    if (!BeginsWithSite(address_template))
        return std::nullopt;
    try {
        AddressSection found{section, key, {}, {}};
        if (std::string_view(key) == "Url_sub") {
            const ParsedAlbumAddress parsed =
                ParseAlbumAddressText(address_template, address, slug);
            if (!parsed.matched)
                return std::nullopt;
            const bool account = address_template.find("%id%") != std::string::npos;
            const bool album = address_template.find("%book%") != std::string::npos;
            if (account && album) {
                found.account = parsed.account;
                found.album = parsed.album;
            } else if (account) {
                found.account = parsed.album;  // the one sub-expression
            } else if (album) {
                found.album = parsed.album;
            }
            return found;
        }
        std::vector<std::string> groups;
        const Pattern pattern(AddressTemplatePattern(address_template, groups, slug));
        const auto match = pattern.MatchOnce(address);
        if (!match)
            return std::nullopt;
        for (std::size_t i = 0; i < groups.size(); ++i) {
            std::string& slot = groups[i] == "%id%" ? found.account : found.album;
            if (slot.empty())
                slot = match->Group(static_cast<int>(i + 1));
        }
        return found;
    } catch (const PatternError&) {
        return std::nullopt;  // a template that makes no pattern recognises nothing
    }
}

}  // namespace

std::string AddressTemplatePattern(std::string_view address, std::vector<std::string>& groups,
                                   bool slug) {
    constexpr std::string_view kSpecial = "$()*+.?[\\]^{|}";
    // A literal follows at `at` when no placeholder begins there and the template goes on.
    const auto literalAt = [&address](std::size_t at) {
        if (at >= address.size())
            return false;
        for (const Placeholder& placeholder : kPlaceholders) {
            if (address.substr(at, placeholder.text.size()) == placeholder.text)
                return false;
        }
        return true;
    };
    groups.clear();
    std::string pattern = "^";
    for (std::size_t i = 0; i < address.size();) {
        bool replaced = false;
        for (const Placeholder& placeholder : kPlaceholders) {
            if (address.substr(i, placeholder.text.size()) == placeholder.text) {
                if (slug && placeholder.text == "%book%")
                    pattern += SlugAlbumPattern(literalAt(i + placeholder.text.size()));
                else
                    pattern += placeholder.pattern;
                if (placeholder.captured)
                    groups.emplace_back(placeholder.text);
                i += placeholder.text.size();
                replaced = true;
                break;
            }
        }
        if (replaced)
            continue;
        const char c = address[i];
        // A Big5 lead byte and its second byte are copied together; neither is special then.
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x81 && byte <= 0xFE && i + 1 < address.size()) {
            pattern.append(address.substr(i, 2));
            i += 2;
            continue;
        }
        if (kSpecial.find(c) != std::string_view::npos)
            pattern.push_back('\\');
        pattern.push_back(c);
        ++i;
    }
    return pattern;
}

std::optional<AddressSection> FindAddressSection(const ProfileFile& ini,
                                                 const std::vector<std::string>& sections,
                                                 std::string_view address,
                                                 std::string_view preferred) {
    std::optional<Candidate> best;
    for (std::size_t order = 0; order < sections.size(); ++order) {
        const std::string& section = sections[order];
        // The section's best kind of template first; only the templates are read (all of them
        // default to the empty text), "%spc%" replaced as the registry does.
        struct Template {
            const char* key;
            int rank;
        };
        static constexpr Template kTemplates[] = {
            {"Url_sub", 0},
            {"Url_imgDl_page_0", 1},
            {"Url_imgDl_page_N", 1},
            {"Url", 2},
        };
        const bool slug = ini.ReadString(section, "Album_id", "") == "slug";
        for (const Template& t : kTemplates) {
            std::string value = ini.ReadString(section, t.key, "");
            ReplaceAll(value, "%spc%", " ");
            std::optional<AddressSection> found =
                MatchTemplate(section, t.key, value, address, slug);
            if (!found)
                continue;
            Candidate candidate;
            candidate.rank = t.rank;
            candidate.preferred = SameProfileName(section, preferred);
            candidate.order = order;
            candidate.found = std::move(*found);
            if (!best || candidate.Before(*best))
                best = std::move(candidate);
            break;  // the section's best kind of template; the later ones rank lower
        }
    }
    if (!best)
        return std::nullopt;
    return std::move(best->found);
}

}  // namespace tarvo
