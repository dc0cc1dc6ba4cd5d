#include "web/NextPage.h"

#include "base/TextDecoding.h"
#include "plugin/Pattern.h"
#include "plugin/Plugin.h"
#include "web/RequestSetup.h"

namespace tarvo {

namespace {

// "scheme:" at the start: letters first, then letters, digits, "+", "-" or ".".
bool HasScheme(std::string_view link) {
    for (std::size_t i = 0; i < link.size(); ++i) {
        const char c = link[i];
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (c == ':')
            return i > 0;
        if (letter)
            continue;
        if (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'))
            continue;
        return false;
    }
    return false;
}

// The path with its "." and ".." segments taken away.
std::string RemoveDotSegments(std::string_view path) {
    std::vector<std::string_view> kept;
    const bool absolute = !path.empty() && path.front() == '/';
    std::string_view rest = absolute ? path.substr(1) : path;
    bool endsInFolder = false;
    for (;;) {
        const std::size_t slash = rest.find('/');
        const std::string_view segment = rest.substr(0, slash);
        const bool last = slash == std::string_view::npos;
        if (segment == ".") {
            endsInFolder = last;
        } else if (segment == "..") {
            if (!kept.empty())
                kept.pop_back();
            endsInFolder = last;
        } else {
            kept.push_back(segment);
            endsInFolder = false;
        }
        if (last)
            break;
        rest = rest.substr(slash + 1);
    }
    std::string out = absolute ? "/" : "";
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (i > 0)
            out += '/';
        out += kept[i];
    }
    if (endsInFolder && !kept.empty())
        out += '/';
    return out;
}

// The parts of an absolute address: "scheme://site", the path, and "?query#fragment".
struct AddressParts {
    std::string_view site;
    std::string_view path;
    std::string_view query;     // with its "?"; empty when none
    std::string_view fragment;  // with its "#"
};

AddressParts SplitAddress(std::string_view address) {
    AddressParts parts;
    std::size_t at = 0;
    if (const std::size_t scheme = address.find("://");
        scheme != std::string_view::npos && HasScheme(address.substr(0, scheme + 1)))
        at = address.find_first_of("/?#", scheme + 3);
    else if (const std::size_t colon = address.find(':');
             colon != std::string_view::npos && HasScheme(address))
        at = colon + 1;
    if (at == std::string_view::npos)
        at = address.size();
    parts.site = address.substr(0, at);
    std::string_view rest = address.substr(at);
    if (const std::size_t hash = rest.find('#'); hash != std::string_view::npos) {
        parts.fragment = rest.substr(hash);
        rest = rest.substr(0, hash);
    }
    if (const std::size_t question = rest.find('?'); question != std::string_view::npos) {
        parts.query = rest.substr(question);
        rest = rest.substr(0, question);
    }
    parts.path = rest;
    return parts;
}

// A path of the link (up to its "?" or "#") made free of dot segments, the rest kept.
std::string WithCleanPath(std::string_view path, std::string_view tail) {
    return RemoveDotSegments(path) + std::string(tail);
}

}  // namespace

std::string ResolveAddress(std::string_view page, std::string_view link) {
    if (HasScheme(link))
        return std::string(link);
    const AddressParts base = SplitAddress(page);
    const std::string site(base.site);
    if (link.empty())
        return site + std::string(base.path) + std::string(base.query);
    if (link.substr(0, 2) == "//") {
        const std::size_t colon = site.find(':');
        return (colon == std::string::npos ? std::string() : site.substr(0, colon + 1)) +
               std::string(link);
    }
    if (link.front() == '#')
        return site + std::string(base.path) + std::string(base.query) + std::string(link);
    if (link.front() == '?')
        return site + std::string(base.path) + std::string(link);
    const std::size_t tailAt = link.find_first_of("?#");
    const std::string_view linkPath = link.substr(0, tailAt);
    const std::string_view tail =
        tailAt == std::string_view::npos ? std::string_view() : link.substr(tailAt);
    if (link.front() == '/')
        return site + WithCleanPath(linkPath, tail);
    std::string merged;
    if (const std::size_t slash = base.path.rfind('/'); slash != std::string_view::npos)
        merged = std::string(base.path.substr(0, slash + 1));
    else
        merged = "/";
    merged += linkPath;
    return site + WithCleanPath(merged, tail);
}

std::string NextPageAddress(const std::vector<std::string>& lines, const Pattern& next,
                            std::string_view encode, std::string_view pageAddress) {
    for (const std::string& line : lines) {
        const auto match = next.MatchOnce(DecodeLine(encode, line));
        if (!match)
            continue;
        // The first match decides, also when its sub-expression took nothing.
        const std::string link = match->count >= 1 ? match->Group(1) : std::string();
        if (link.empty())
            return std::string();
        return ResolveAddress(pageAddress, DecodeHtmlEntities(link));
    }
    return std::string();
}

std::string FollowBoundLine() {
    return "next pages: stopped after " + std::to_string(kMaxFollowedPages) + " pages.";
}

PageFollow::PageFollow(std::string first, int bound) : address_(std::move(first)), bound_(bound) {
    seen_.insert(address_);
    visited_ = 1;
}

bool PageFollow::Advance(const std::string& next) {
    if (next.empty() || seen_.contains(next))
        return false;
    if (visited_ >= bound_) {
        boundReached_ = true;
        return false;
    }
    seen_.insert(next);
    address_ = next;
    ++visited_;
    return true;
}

bool FollowsNextPages(std::string_view pattern) {
    return !pattern.empty() && pattern != kNullPattern;
}

}  // namespace tarvo
