#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo {

class Pattern;

// The address a link on the page at `page` leads to. An address with a scheme stays as written;
// "//host/x" takes the page's scheme, "/x" the page's site, "?q" the page's path, "#f" the page
// itself; any other text is taken against the page's folder. "." and ".." segments of the path
// made are resolved (".." never climbs above the site). An empty link gives the page without
// its fragment.
std::string ResolveAddress(std::string_view page, std::string_view link);

// Sub-expression 1 of the pattern's first match in the lines (each decoded by `encode` as the
// list patterns see it), with entities decoded ("&amp;" of a link in HTML), resolved against the
// page's address; empty when no line matches or the first match's sub-expression took nothing.
std::string NextPageAddress(const std::vector<std::string>& lines, const Pattern& next,
                            std::string_view encode, std::string_view pageAddress);

// Pages followed by their next addresses stop after this many.
inline constexpr int kMaxFollowedPages = 1000;

// The logged line when the bound stops a walk of followed pages.
std::string FollowBoundLine();

// The walk of pages that each name the next one: remembers the addresses visited.
class PageFollow {
  public:
    explicit PageFollow(std::string first, int bound = kMaxFollowedPages);

    // The address of the page to read now.
    const std::string& Address() const { return address_; }
    // Pages taken so far, Address() among them (1 for the first page).
    int Visited() const { return visited_; }
    // Moves on to `next` (found on the page just read); false when the walk ends there: no
    // next address, one visited before, or the bound reached (BoundReached() then).
    bool Advance(const std::string& next);
    bool BoundReached() const { return boundReached_; }

  private:
    std::string address_;
    std::set<std::string> seen_;
    int bound_;
    int visited_ = 0;
    bool boundReached_ = false;
};

// True when the pattern of a next-page key names one ("@null@" and empty: none).
bool FollowsNextPages(std::string_view pattern);

}  // namespace tarvo
