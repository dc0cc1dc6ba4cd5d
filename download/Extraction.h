#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plugin/Pattern.h"

namespace tarvo {

struct plugin;

// What the lines of a thread's pages gave, in the order found.
struct PageFinds {
    std::vector<std::string> addresses;  // a picture's index here is its picture number
    std::vector<std::string> titles;
    std::vector<std::string> photoIds;  // Xuite only
};

// The extraction rules of one site profile (expanded for the account and album), compiled once.
// Throws PatternError when a pattern of the profile cannot be compiled.
// `trace` hears, for each line, what every pattern took and where, and the addresses between the
// markers (under the key "Left_str_imgDl", each at the text between its markers; the widest
// candidate of a srcset at its own place); the Xuite photo identifiers come under
// "XuitePhotoId". Places are those in the line after the Encode conversion, before any marker
// deletion of Line_str_imgDl_delete_while.
// The section's picture-choice keys: Image_srcset "widest" makes each text between the markers
// its WidestCandidate; Right_str_after_left "true" looks for the right marker only after the left
// one (without it, from the line's start, so a right marker before the left one gives an empty
// address), not with Line_str_imgDl_delete_while; Image_Url_entities "true" decodes the entities
// of every address a line gives.
class PageExtractor {
  public:
    PageExtractor(const plugin& expanded, bool xuite, PatternTrace trace = {});
    // Runs the five steps on one line of the pages (as received); `number` (from 1) is the
    // line's number for the trace.
    void Line(std::string_view raw, PageFinds& finds, std::size_t number = 0) const;

  private:
    // Every match of the pattern on the line (sub-expression 1 of each), told to the trace; with
    // `left`, the line is one that marker deletions shortened, and the picks are told where they
    // stood in the line before (see MarkerDeleter).
    std::vector<std::string> Walk(const char* key, const Pattern& pattern, const std::string& line,
                                  std::size_t number,
                                  const std::vector<std::size_t>* left = nullptr) const;

    const plugin& p_;
    bool xuite_;
    // Image_srcset "widest", Right_str_after_left "true", Image_Url_entities "true".
    bool widest_;
    bool rightAfterLeft_;
    bool entities_;
    PatternTrace trace_;
    std::optional<Pattern> home_;
    std::optional<Pattern> comb_;
    Pattern title_;
    std::optional<Pattern> photoId_;
};

// The addresses found on one line are taken while their bytes stay within this many times the
// line's length (see AddressBudget for lines longer than patterns see), for the composed addresses
// (prefix + common part + each part + suffix) and the delimited ones (delete-while) each; the rest
// of the line gives none. A composed address repeats the common part, and with nested markers each
// delimited text holds every left marker not yet deleted, so either could make gigabytes of
// addresses out of a line of a megabyte; ordinary lines give a few times their own length at most.
inline constexpr std::size_t kAddressBytesPerLineByte = 64;

// The bytes of addresses one line may give: kAddressBytesPerLineByte per byte of the part of the
// line that patterns see (Pattern::kMaxSubject at most), and never less than the line's own
// length, so a very long line of addresses side by side still gives them all.
inline std::size_t AddressBudget(std::size_t lineLength) {
    const std::size_t seen = lineLength < Pattern::kMaxSubject ? lineLength : Pattern::kMaxSubject;
    const std::size_t budget = kAddressBytesPerLineByte * seen;
    return budget > lineLength ? budget : lineLength;
}

// Appends prefix + base + part + suffix for each part, in order, while the line's budget lasts.
void AppendComposedAddresses(std::string_view prefix, std::string_view base,
                             const std::vector<std::string>& parts, std::string_view suffix,
                             std::size_t lineLength, std::vector<std::string>& addresses);

// The fixed pattern of the Xuite photo identifiers.
inline constexpr const char* kXuitePhotoIdPattern =
    "MY_PHOTOS\\.insert\\(\\w+,'.*?','.*?',0,.*?,(\\w+?),0,0,0,0,0\\)";

// The candidate a srcset ("a.jpg 480w, b.jpg 1080w", "a.jpg 1x, b.jpg 2x") or a list of
// addresses separated by commas offers as the widest: the largest width ("w"), else the largest
// density ("x"), else the last; the first of equal ones. As in a srcset, an address runs up to a
// blank (a comma inside it stays, a comma at its end ends it), so "a.jpg,b.jpg" is one address.
// A text of no candidate stays as it is.
std::string WidestCandidate(std::string_view srcset);

// The address of picture page `page` (from 1) of an expanded profile: Url_imgDl_page_0 for page 1,
// otherwise Url_imgDl_page_N with every "@page@" replaced by the page number.
std::string PicturePageAddress(const plugin& expanded, int page);

// The lines of the page bytes: a zero byte ends the text; CR, LF and CR LF end a line.
std::vector<std::string> PageBufferLines(std::string_view pageBuffer);

// A found address made ready to fetch: the filter, the two replacements and the prefix.
// nullopt when the filter skips it.
std::optional<std::string> PictureAddress(const plugin& expanded, std::string address);

}  // namespace tarvo
