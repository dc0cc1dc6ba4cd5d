#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "plugin/Plugin.h"
#include "sitecheck/SectionCheck.h"

namespace tarvo {

// Proposing a section key's value from one example the user selected in a page: a pattern for a
// re_* key (one capturing group around the example, the nearest literal text on each side), the
// two markers of the picture addresses, or an address template with the placeholders standing
// where the account, album and page numbers stand. Each proposal says what it takes from the page,
// with the readers' own matching (Pattern with its limits, the download walk's extraction between
// the markers), so the user sees at once whether it takes the example alone, the other rows of
// the same shape too, or too much. All texts are Big5.

// The text selected: bytes [begin, end) of one line (from 1) of the page's lines.
struct ProposalSelection {
    std::size_t line = 0;
    std::size_t begin = 0;
    std::size_t end = 0;
};

// What the page was read for: the address it came from (relative addresses are taken against it;
// empty for a saved page, then siteAddress stands in), the account, album and page put in, and the
// section as expanded for them (its marker options: Line_str_imgDl_delete_while, Image_srcset,
// Right_str_after_left, Image_Url_entities).
struct ProposalContext {
    std::string pageAddress;
    std::string siteAddress;
    std::string account;
    std::string album;
    int page = 1;
    plugin section;
    // For the list keys (re_book, re_title, re_pics, re_Thumb_Url_imgDl): how many rows the
    // section's other list keys take from the page, which a proposal should take as well; 0 when
    // none is known.
    std::size_t rows = 0;
};

// What a proposal takes: a value, and where it stands (bytes [begin, begin + length) of line
// `line`, from 1; length 0 when the value is not written as such in the line, as a decoded
// picture address). An address template takes links: the value is the address a link leads to,
// the place is the link as written.
struct ProposalTake {
    std::size_t line = 0;
    std::size_t begin = 0;
    std::size_t length = 0;
    std::string value;
};

enum class ProposalVerdict {
    Exact,       // the example alone
    AlsoOthers,  // the example and others of its shape
    TooMuch,     // also values of another shape: across tags, whole lines
    TooFew,      // fewer rows than the other list keys take
};

struct ProposedValue {
    std::string key;
    std::string value;
};

struct Proposal {
    // One value (a pattern or an address template), or both markers (Left_str_imgDl first).
    std::vector<ProposedValue> values;
    std::vector<ProposalTake> takes;  // in line order
    std::size_t others = 0;           // takes beside the example
    ProposalVerdict verdict = ProposalVerdict::Exact;
    std::string reason;  // in words, Big5
};

struct ProposalResult {
    std::vector<Proposal> proposals;  // best first
    // Why there is none (Big5): a selection that is not within one line, or cannot be
    // generalised for the key. Empty when there are proposals.
    std::string refusal;
};

// The keys a selection can be proposed for, in the order a chooser lists them: the patterns,
// the picture markers (as "Left_str_imgDl"), then the address templates.
const std::vector<std::string>& ProposableKeys();
// How a key's proposal is made.
enum class ProposalKind { Pattern, Markers, Address, None };
ProposalKind ProposalKindOf(std::string_view key);

// The proposals for the key from the selection in the lines (as the patterns see them: split and
// converted by Encode). At most kMostProposals, best first. Never throws for what the page or the
// selection holds: what cannot be proposed is the refusal.
inline constexpr std::size_t kMostProposals = 6;
ProposalResult ProposeKey(const std::vector<std::string>& lines, const ProposalSelection& selection,
                          std::string_view key, const ProposalContext& context);

// The context of a checked page for a key: the section as the report expanded it, the page's
// address when it was fetched (the section's Url stands in for a saved page), the account, album
// and page, and for a list key the rows the other list keys took.
ProposalContext ProposalContextOf(const SectionReport& report, std::string_view key);

// The verdict in words, as the chooser shows it (Big5): "只取到範例", "另取到 3 個", ...
std::string VerdictText(const Proposal& proposal);

}  // namespace tarvo
