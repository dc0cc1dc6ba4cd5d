#include "download/Extraction.h"

#include "base/FileIO.h"
#include "base/TextDecoding.h"
#include "plugin/Placeholders.h"
#include "plugin/Plugin.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace tarvo {

namespace {

// 1-based position of the first occurrence, 0 when absent; an empty marker is never found.
std::size_t Pos(std::string_view marker, std::string_view text) {
    if (marker.empty())
        return 0;
    const std::size_t at = text.find(marker);
    return at == std::string_view::npos ? 0 : at + 1;
}

// The text between the first left marker and the first right marker; empty when the right one
// comes first. Called only when both are there.
std::string Between(const std::string& line, std::size_t left, std::size_t right,
                    std::size_t leftLength) {
    const long long start = static_cast<long long>(left + leftLength);  // 1-based
    const long long length = static_cast<long long>(right) - static_cast<long long>(left) -
                             static_cast<long long>(leftLength);
    if (length <= 0)
        return std::string();
    return line.substr(static_cast<std::size_t>(start - 1), static_cast<std::size_t>(length));
}

// Where the texts a marker deletion took and the bytes it left stood in the line as given (see
// MarkerDeleter::Run).
struct DeletionPlaces {
    std::vector<std::pair<std::size_t, std::size_t>> taken;
    std::vector<std::size_t> left;
};

// The line as a list of its bytes, from which markers are deleted in place; both markers are
// not empty. Node i + 1 holds byte i of the line; node 0 comes before the first byte and node
// size + 1 after the last, and the bytes left keep the order of their node numbers.
template <class Node>
class MarkerDeleter {
  public:
    MarkerDeleter(std::string_view line, std::string_view left, std::string_view right)
        : line_(line),
          left_(left),
          right_(right),
          end_(static_cast<Node>(line.size() + 1)),
          next_(line.size() + 2),
          prev_(line.size() + 2) {
        for (Node i = 0; i < end_; ++i) {
            next_[i] = i + 1;
            prev_[i + 1] = i;
        }
    }

    // "Delete the first left marker, delete the first right marker, look again" until one of
    // them is gone, adding the text between the first left and the first right marker after each
    // pass. The first occurrence of each marker is kept up to date: a deletion can only make
    // occurrences that span the join it leaves, so only the few places before the join are looked
    // at again, and a search runs on past the join only for a marker whose first occurrence the
    // deletion took away.
    // The texts are taken while their bytes stay within the line's AddressBudget (with nested
    // markers each text holds the markers not yet deleted, so their sum grows with the square of
    // the line); after that the walk only deletes. Returns the bytes left.
    // With `places`, each text taken gets its place in the line as given (offset and the length
    // of the stretch it came from, the markers deleted inside it counted), and the bytes left
    // their offsets in it.
    std::string Run(std::vector<std::string>& addresses, DeletionPlaces* places = nullptr) {
        std::size_t budget = AddressBudget(line_.size());
        bool taking = true;
        Node left = Find(left_, next_[0], end_);
        Node right = Find(right_, next_[0], end_);
        while (left != end_ && right != end_) {
            if (taking) {
                std::optional<std::string> text = Between(left, right, budget);
                taking = text.has_value();
                if (taking) {
                    budget -= text->size();
                    addresses.push_back(std::move(*text));
                    if (places) {
                        Node after = left;
                        for (std::size_t k = 0; k < left_.size(); ++k)
                            after = next_[after];
                        const Node from = std::min(after, right);
                        places->taken.emplace_back(from - 1, right - from);
                    }
                }
            }
            Node deleted = left;
            Node join = Delete(deleted, left_.size());
            left = FirstAfterDeletion(left_, left, deleted, join);
            right = FirstAfterDeletion(right_, right, deleted, join);
            if (right != end_) {
                deleted = right;
                join = Delete(deleted, right_.size());
                right = FirstAfterDeletion(right_, right, deleted, join);
                left = FirstAfterDeletion(left_, left, deleted, join);
            }
        }
        std::string rest;
        for (Node node = next_[0]; node != end_; node = next_[node]) {
            rest.push_back(At(node));
            if (places)
                places->left.push_back(node - 1);
        }
        return rest;
    }

  private:
    char At(Node node) const { return line_[node - 1]; }

    bool MatchesAt(std::string_view marker, Node node) const {
        for (char c : marker) {
            if (node == end_ || At(node) != c)
                return false;
            node = next_[node];
        }
        return true;
    }

    // The first occurrence that starts at `from` or later and before `limit`; end_ when none.
    Node Find(std::string_view marker, Node from, Node limit) const {
        for (Node node = from; node != end_ && node < limit; node = next_[node]) {
            if (At(node) == marker[0] && MatchesAt(marker, node))
                return node;
        }
        return end_;
    }

    // Deletes `length` bytes from `node` on; returns the node after them.
    Node Delete(Node node, std::size_t length) {
        const Node before = prev_[node];
        Node after = node;
        for (std::size_t k = 0; k < length; ++k)
            after = next_[after];
        next_[before] = after;
        prev_[after] = before;
        return after;
    }

    // The first occurrence of `marker` after the bytes from `deleted` up to `join` went, given
    // its first occurrence `first` (end_ for none) before.
    Node FirstAfterDeletion(std::string_view marker, Node first, Node deleted, Node join) const {
        // An occurrence that the deletion made spans the join, so it starts at most
        // marker.size() - 1 bytes before it.
        Node window = join;
        for (std::size_t k = 1; k < marker.size() && prev_[window] != 0; ++k)
            window = prev_[window];
        const bool taken = first != end_ && first >= deleted && first < join;
        if (!taken && first < window)
            return first;  // ends before the deleted bytes, and nothing new comes before it
        if (!taken && first >= join) {
            const Node made = Find(marker, window, join);
            return made != end_ ? made : first;
        }
        if (first == end_)
            return Find(marker, window, join);
        // Taken by the deletion, or starting in the window (and so perhaps broken by it).
        return Find(marker, window, end_);
    }

    // The bytes after the left marker and before the right one; nullopt when they are more than
    // `limit` (then at most limit + 1 of them are looked at).
    std::optional<std::string> Between(Node left, Node right, std::size_t limit) const {
        Node after = left;
        for (std::size_t k = 0; k < left_.size(); ++k)
            after = next_[after];
        std::string text;
        for (Node node = after; node < right; node = next_[node]) {
            if (text.size() == limit)
                return std::nullopt;
            text.push_back(At(node));
        }
        return text;
    }

    std::string_view line_;
    std::string_view left_;
    std::string_view right_;
    Node end_;
    std::vector<Node> next_;
    std::vector<Node> prev_;
};

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// The number of a descriptor such as "1080w" or "1.5x" with that unit; nullopt for another one.
std::optional<double> DescriptorValue(std::string_view descriptor, char unit) {
    if (descriptor.size() < 2 || descriptor.back() != unit)
        return std::nullopt;
    const std::string number(descriptor.substr(0, descriptor.size() - 1));
    if (number.find_first_not_of("0123456789.") != std::string::npos)
        return std::nullopt;
    try {
        std::size_t used = 0;
        const double value = std::stod(number, &used);
        if (used != number.size())
            return std::nullopt;
        return value;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace

std::string WidestCandidate(std::string_view srcset) {
    struct Candidate {
        std::string_view address;
        std::optional<double> width;
        std::optional<double> density;
    };
    std::vector<Candidate> candidates;
    std::size_t at = 0;
    const std::size_t size = srcset.size();
    while (at < size) {
        while (at < size && (IsSpace(srcset[at]) || srcset[at] == ','))
            ++at;
        if (at == size)
            break;
        const std::size_t start = at;
        while (at < size && !IsSpace(srcset[at]))
            ++at;
        std::string_view address = srcset.substr(start, at - start);
        Candidate candidate;
        if (address.back() == ',') {
            // "a.jpg, b.jpg": an address right before a comma has no descriptors.
            while (!address.empty() && address.back() == ',')
                address.remove_suffix(1);
        } else {
            // The descriptors up to the next comma outside parentheses.
            std::size_t end = at;
            int depth = 0;
            while (end < size && (srcset[end] != ',' || depth > 0)) {
                if (srcset[end] == '(')
                    ++depth;
                else if (srcset[end] == ')' && depth > 0)
                    --depth;
                ++end;
            }
            std::string_view descriptors = srcset.substr(at, end - at);
            at = end;
            while (!descriptors.empty()) {
                std::size_t skip = 0;
                while (skip < descriptors.size() && IsSpace(descriptors[skip]))
                    ++skip;
                descriptors.remove_prefix(skip);
                std::size_t length = 0;
                while (length < descriptors.size() && !IsSpace(descriptors[length]))
                    ++length;
                const std::string_view token = descriptors.substr(0, length);
                descriptors.remove_prefix(length);
                if (const auto w = DescriptorValue(token, 'w'))
                    candidate.width = w;
                else if (const auto x = DescriptorValue(token, 'x'))
                    candidate.density = x;
            }
        }
        if (address.empty())
            continue;
        candidate.address = address;
        candidates.push_back(candidate);
    }
    if (candidates.empty())
        return std::string(srcset);
    // The largest width, else the largest density, else the last; the first of equals.
    const auto pick = [&](std::optional<double> Candidate::*by) -> const Candidate* {
        const Candidate* best = nullptr;
        for (const Candidate& c : candidates) {
            if ((c.*by).has_value() && (best == nullptr || *(c.*by) > *(best->*by)))
                best = &c;
        }
        return best;
    };
    const Candidate* best = pick(&Candidate::width);
    if (best == nullptr)
        best = pick(&Candidate::density);
    if (best == nullptr)
        best = &candidates.back();
    return std::string(best->address);
}

PageExtractor::PageExtractor(const plugin& expanded, bool xuite, PatternTrace trace)
    : p_(expanded),
      xuite_(xuite),
      widest_(SwitchedOn(expanded.extras, &SectionExtras::Image_srcset)),
      rightAfterLeft_(SwitchedOn(expanded.extras, &SectionExtras::Right_str_after_left)),
      entities_(SwitchedOn(expanded.extras, &SectionExtras::Image_Url_entities)),
      trace_(std::move(trace)),
      title_(expanded.re_imgDl_title) {
    if (!p_.re_Url_imgDl_home.empty()) {
        home_.emplace(p_.re_Url_imgDl_home);
        if (!p_.re_Url_imgDl_comb.empty())
            comb_.emplace(p_.re_Url_imgDl_comb);
    }
    if (xuite_)
        photoId_.emplace(kXuitePhotoIdPattern);
}

namespace {

// The picks of a line that marker deletions shortened, put back in the line as it was: `left`
// holds the offset there of each byte left.
void PlaceInLine(std::vector<Pick>& picks, const std::vector<std::size_t>& left) {
    for (Pick& pick : picks) {
        if (pick.length == 0) {
            pick.offset = pick.offset < left.size() ? left[pick.offset]
                          : left.empty()            ? 0
                                                    : left.back() + 1;
            continue;
        }
        const std::size_t first = left[pick.offset];
        pick.length = left[pick.offset + pick.length - 1] + 1 - first;
        pick.offset = first;
    }
}

}  // namespace

std::vector<std::string> PageExtractor::Walk(const char* key, const Pattern& pattern,
                                             const std::string& line, std::size_t number,
                                             const std::vector<std::size_t>* left) const {
    if (!trace_)
        return pattern.AllGroup1(line);
    std::vector<Pick> picks = pattern.AllPicks(line);
    trace_.Walked(key, number, pattern, line.size());
    std::vector<std::string> texts;
    texts.reserve(picks.size());
    for (const Pick& pick : picks)
        texts.push_back(pick.text);
    if (left)
        PlaceInLine(picks, *left);
    trace_.Took(key, number, picks);
    return texts;
}

void PageExtractor::Line(std::string_view raw, PageFinds& finds, std::size_t number) const {
    std::string line = p_.Encode == "utf8" ? Utf8ToBig5(raw) : std::string(raw);
    const std::size_t firstFound = finds.addresses.size();

    // Addresses composed of a base part and the file parts of the line.
    if (home_) {
        std::string base;
        const auto m = home_->MatchOnce(line);
        trace_.Walked("re_Url_imgDl_home", number, *home_, line.size());
        if (m && m->count >= 1) {
            base = m->Group(1);
            trace_.Took("re_Url_imgDl_home", number, {m->PickOf(1)});
        }
        if (comb_) {
            const std::vector<std::string> parts = Walk("re_Url_imgDl_comb", *comb_, line, number);
            AppendComposedAddresses(p_.re_Url_imgDl_home_str_home, base, parts,
                                    p_.re_Url_imgDl_home_str_end, line.size(), finds.addresses);
        }
    }

    // Addresses between the left and the right marker, with where each stood in the line.
    const std::string& leftMarker = p_.Left_str_imgDl;
    const std::string& rightMarker = p_.Right_str_imgDl;
    const bool deleteWhile = p_.Line_str_imgDl_delete_while == "true";
    std::size_t left = Pos(leftMarker, line);
    std::size_t right = Pos(rightMarker, line);
    if (rightAfterLeft_ && !deleteWhile && left != 0 && right != 0) {
        // The first right marker after the left one (none: the line gives no address).
        const std::size_t from = left - 1 + leftMarker.size();
        const std::size_t after = Pos(rightMarker, std::string_view(line).substr(from));
        right = after == 0 ? 0 : from + after;
    }
    // With deletions, the offset in the line as given of each byte the deletions left.
    std::optional<std::vector<std::size_t>> leftBytes;
    if (left != 0 && right != 0) {
        const std::size_t before = finds.addresses.size();
        std::vector<std::pair<std::size_t, std::size_t>> places;
        if (deleteWhile) {
            // The later steps read the line as the deletions left it.
            DeletionPlaces found;
            DeletionPlaces* const wanted = trace_ ? &found : nullptr;
            line = line.size() < 0xFFFFFFF0u
                       ? MarkerDeleter<std::uint32_t>(line, leftMarker, rightMarker)
                             .Run(finds.addresses, wanted)
                       : MarkerDeleter<std::size_t>(line, leftMarker, rightMarker)
                             .Run(finds.addresses, wanted);
            places = std::move(found.taken);
            leftBytes = std::move(found.left);
        } else {
            finds.addresses.push_back(Between(line, left, right, leftMarker.size()));
            const std::size_t from = left - 1 + leftMarker.size();
            places.emplace_back(from, finds.addresses.back().size());
        }
        std::vector<Pick> picks;
        for (std::size_t k = before; k < finds.addresses.size(); ++k) {
            Pick pick;
            if (k - before < places.size())
                std::tie(pick.offset, pick.length) = places[k - before];
            if (widest_) {
                std::string widest = WidestCandidate(finds.addresses[k]);
                // The candidate stands inside the text between the markers.
                if (trace_ && !deleteWhile && !widest.empty()) {
                    if (const std::size_t at = finds.addresses[k].find(widest);
                        at != std::string::npos) {
                        pick.offset += at;
                        pick.length = widest.size();
                    }
                }
                finds.addresses[k] = std::move(widest);
            }
            if (trace_) {
                pick.text = finds.addresses[k];
                picks.push_back(std::move(pick));
            }
        }
        trace_.Took("Left_str_imgDl", number, picks);
    }

    if (entities_) {
        for (std::size_t k = firstFound; k < finds.addresses.size(); ++k)
            finds.addresses[k] = DecodeHtmlEntities(finds.addresses[k]);
    }

    const std::vector<std::size_t>* shortened = leftBytes && trace_ ? &*leftBytes : nullptr;
    for (const std::string& title : Walk("re_imgDl_title", title_, line, number, shortened)) {
        std::string text = DecodeHtmlEntities(title);
        if (xuite_)
            text = Utf8ToBig5(text);
        finds.titles.push_back(std::move(text));
    }

    if (photoId_) {
        for (std::string& id : Walk("XuitePhotoId", *photoId_, line, number, shortened))
            finds.photoIds.push_back(std::move(id));
    }
}

std::string PicturePageAddress(const plugin& p, int page) {
    if (page <= 1)
        return p.Url_imgDl_page_0;
    std::string address = p.Url_imgDl_page_N;
    ReplaceAll(address, "@page@", std::to_string(page));
    return address;
}

void AppendComposedAddresses(std::string_view prefix, std::string_view base,
                             const std::vector<std::string>& parts, std::string_view suffix,
                             std::size_t lineLength, std::vector<std::string>& addresses) {
    std::size_t budget = AddressBudget(lineLength);
    for (const std::string& part : parts) {
        const std::size_t size = prefix.size() + base.size() + part.size() + suffix.size();
        if (size > budget)
            return;
        budget -= size;
        std::string address;
        address.reserve(size);
        address.append(prefix).append(base).append(part).append(suffix);
        addresses.push_back(std::move(address));
    }
}

std::vector<std::string> PageBufferLines(std::string_view pageBuffer) {
    if (const std::size_t nul = pageBuffer.find('\0'); nul != std::string_view::npos)
        pageBuffer = pageBuffer.substr(0, nul);
    return SplitLines(pageBuffer);
}

std::optional<std::string> PictureAddress(const plugin& p, std::string address) {
    const std::size_t at = Pos(p.Image_Url_filter, address);
    if (at == 0 && p.Image_Url_filter != kNullValue)
        return std::nullopt;
    if (at != 0)
        address.erase(at - 1, p.Image_Url_filter.size());
    if (p.Image_Url_replace_old != kNullValue) {
        ReplaceAll(address, p.Image_Url_replace_old, p.Image_Url_replace_new);
        if (p.Image_Url_replace_old_2 != kNullValue)
            ReplaceAll(address, p.Image_Url_replace_old_2, p.Image_Url_replace_new_2);
    }
    if (p.Url_imgDl_home != kNullValue)
        address = p.Url_imgDl_home + address;
    return address;
}

}  // namespace tarvo
