#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "plugin/Pattern.h"
#include "plugin/Plugin.h"
#include "web/AlbumListCache.h"

namespace tarvo {

struct WebContext;

// The inspection of one site section against one page: every key as read and as expanded, every
// pattern with what it takes from each line, and what each reader makes of the page. The readers
// themselves do the work (list page, page count, album information, picture page extraction);
// this only listens to them and gathers what they say. All texts are Big5.

// Input that cannot be inspected: the plugin file cannot be read, the section is not there, the
// page is not text. what() says which (Big5).
class SectionCheckError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Which of the section's own addresses to fetch.
enum class SectionPage {
    First,     // Url: the page the page count is read from
    List,      // the list page: Url_strPage_0 or Url_strPage
    Album,     // Url_sub: the album's first page
    Pictures,  // Url_imgDl_page_0 or Url_imgDl_page_N with "@page@"
};

struct SectionCheckInput {
    std::filesystem::path pluginIni;
    // The plugin file's bytes when the caller holds them (a copy with unsaved edits): then they
    // are read instead of the file, and pluginIni only names the file in the report and errors.
    std::optional<std::string> pluginBytes;
    std::string section;  // "ini": the section that TYPE of MAIN names
    std::string account;
    std::string album;
    int page = 1;              // list page ("%page%") and picture page ("@page@"), from 1
    std::string pageBytes;     // the page as received
    std::string pageSource;    // where the page came from: a file name or an address
    bool pageFetched = false;  // pageSource is the address the page was fetched from
    // Of a fetched page (FetchedPage): the redirects followed, "redirect N: from -> to", and the
    // cookies of the section's cookies file sent with it, values masked ("name=***").
    std::vector<std::string> redirects;
    std::vector<std::string> cookiesSent;
    // Which of the section's own pages it is, when it was fetched as one (FetchedPage::which).
    std::optional<SectionPage> pageKind;
    // Of a fetch that was answered with a redirect it did not follow: the status and the
    // Location (the page is then the answer's empty body).
    int redirectStatus = 0;
    std::string redirectLocation;
};

struct KeyCheck {
    std::string name;
    SiteKeyKind kind = SiteKeyKind::Text;
    bool isDefault = false;      // absent from the section: the key's default
    std::size_t line = 0;        // its line in the file (0 when absent)
    bool quotesDropped = false;  // the reader took enclosing quotes off the written value
    std::string asRead;          // "%spc%" replaced
    std::string expanded;        // account, album and list page put in
};

struct UnknownKey {
    std::string name;
    std::size_t line = 0;
    std::string nearest;  // the known key nearest in spelling
};

struct LinePicks {
    std::size_t line = 0;  // from 1
    // Sub-expression 1 of each match the reader took, with where it stands in the line as the
    // patterns see it (after Encode).
    std::vector<Pick> picks;
};

// What ended a pattern's search of a line early, so that the rest of the line gave nothing: one
// of the bounds of the work on a line (see Pattern), or the length of the line, of which the
// pattern saw only the first Pattern::kMaxSubject bytes.
enum class SearchLimit {
    MatchLimit,
    DepthLimit,
    HeapLimit,
    JitStackLimit,
    StepBudget,
    OtherError,
    LineLength
};

struct LimitStop {
    std::size_t line = 0;  // from 1
    SearchLimit limit = SearchLimit::MatchLimit;
    std::size_t lineBytes = 0;  // the line's length as the reader gave it to the pattern
};

// The limit in words, with its size, e.g. "the match limit (1000000 a start position)".
std::string SearchLimitText(SearchLimit limit);
// The count with its word, in the singular for one: "1 title", "2 titles".
std::string CountOf(std::size_t n, const char* one, const char* many);

struct PatternCheck {
    std::string key;
    std::string pattern;  // as expanded
    bool required = false;
    bool compiles = true;
    std::string error;  // the PCRE2 message with its offset
    std::size_t errorOffset = 0;
    int captures = 0;      // capturing groups
    bool applied = false;  // a reader here applies it to the page
    std::vector<LinePicks> lines;
    // The lines on which a limit ended the search its reader ran, in line order (as the readers
    // tell them: a line the reader never searched with it has none).
    std::vector<LimitStop> stops;
};

struct Finding {
    enum class Level { Error, Warning };
    Level level = Level::Warning;
    std::string key;
    std::string text;
    std::size_t fileLine = 0;  // the line of the file it is about (from 1), 0 for none
    std::size_t pageLine = 0;  // the line of the page it is about (from 1), 0 for none
};

struct PageCountCheck {
    bool searched = true;  // Encode lets the count be searched at all
    int count = 1;
    std::string error;
};

struct ListCheck {
    std::string address;
    std::vector<AlbumEntry> rows;
    std::size_t numbers = 0;
    std::size_t titles = 0;
    std::size_t counts = 0;
    std::string error;
};

struct AlbumInfoCheck {
    std::string address;
    std::string title;
    int pageCount = 1;
    std::vector<std::string> log;
    std::string error;
};

struct PictureCheck {
    std::size_t number = 0;  // picture number k, from 0
    std::size_t line = 0;    // the line it was found in
    // Where the reader took it in that line (bytes; for a composed address, the part
    // re_Url_imgDl_comb took).
    std::size_t offset = 0;
    std::size_t length = 0;
    std::string found;       // as extracted
    bool skipped = false;    // Image_Url_filter skips it
    std::string address;     // filtered, replaced and prefixed: what is fetched
    std::string fullSize;    // Wretch case: the full-size address tried first when asked for
    std::string title;
    // The key that found it: "Left_str_imgDl" (between the markers) or "re_Url_imgDl_comb" (a
    // composed address).
    std::string foundBy;
    // What makes the address fetched unlikely to be a picture's ("empty", "not http(s)",
    // "holds a quote", "holds a blank", "holds \"<\"", "repeats the page address"), in that order.
    std::vector<std::string> faults;
    // When the address was fetched (AddPictureFetches): what came, e.g. "JPEG 640 x 480", or
    // why it is no picture; empty when it was not fetched.
    std::string fetched;
    bool fetchedPicture = false;
};

struct PicturePageCheck {
    std::string address;
    bool xuite = false;
    bool wretch = false;
    std::vector<PictureCheck> pictures;
    std::size_t titles = 0;
    std::vector<std::string> photoIds;
    std::string error;
};

struct SectionReport {
    std::string pluginIni;  // as given
    std::string section;
    std::string account;
    std::string album;
    int page = 1;
    std::string pageSource;
    bool pageFetched = false;
    std::vector<std::string> redirects;    // as SectionCheckInput's
    std::vector<std::string> cookiesSent;  // as SectionCheckInput's
    int redirectStatus = 0;                // as SectionCheckInput's
    std::string redirectLocation;
    std::size_t pageBytes = 0;
    std::size_t pageLines = 0;
    // Page_json, re_Page_json or Page_split_tags shape the page's lines (ShapesPageLines): then
    // `lines` holds them as the patterns see them (converted by Encode).
    bool linesShaped = false;
    std::vector<std::string> lines;
    // The plugin file is valid UTF-8 with characters beyond ASCII: saved as UTF-8 rather than in
    // code page 950, so its Chinese texts read as other characters.
    bool pluginIniUtf8 = false;

    // The 37 in reading order, then XuiteBaseAddress and the keys of today's sites (kExtraKeys,
    // in their order) that the section writes.
    std::vector<KeyCheck> keys;
    std::vector<UnknownKey> unknownKeys;
    std::vector<PatternCheck> patterns;
    std::vector<Finding> findings;

    PageCountCheck pageCount;
    ListCheck list;
    AlbumInfoCheck info;
    PicturePageCheck pictures;

    bool HasErrors() const;
};

// Throws SectionCheckError for input that cannot be inspected. Never throws for what the section
// holds: bad patterns and numbers are findings of the report.
SectionReport CheckSection(const SectionCheckInput& input);

// Throws SectionCheckError when the bytes are not a text page (they hold a zero byte).
void RequireTextPage(std::string_view bytes);

// The spelling distance of two key names (letter case ignored), and the known key nearest a name.
std::size_t KeyNameDistance(std::string_view a, std::string_view b);
std::string NearestSiteKey(std::string_view name);

struct FetchedPage {
    std::string address;
    std::string referer;
    std::string bytes;
    std::string contentType;  // the answer's Content-Type header ("" when it had none)
    // The redirects followed ("redirect N: from -> to"), and the cookies of the cookies file that
    // went with the request and its redirects, values masked ("today_login=***").
    std::vector<std::string> redirects;
    std::vector<std::string> cookiesSent;
    // Which of the section's pages was fetched (none for any other address).
    std::optional<SectionPage> which;
    // A redirect (3xx) that the section's requests do not follow (no Follow_redirects "true")
    // is no failure here: its status and Location, and no bytes.
    int redirectStatus = 0;
    std::string redirectLocation;

    // Puts the page into the input: bytes, address (pageFetched), redirects, cookies, kind.
    void Into(SectionCheckInput& input) &&;
};

// What fetching one picture address of a report gave.
struct PictureFetch {
    std::string address;
    bool picture = false;  // the bytes are a whole picture (CheckPicture)
    std::string what;      // "JPEG 640 x 480", or why it is no picture
};
// Fetches the first `most` picture addresses of the report that are not skipped and not empty,
// as the download walk fetches them (Referer_imgDl, the section's request options, the
// context's proxy), and checks what comes as a picture. Never throws for a failed request: that
// is what it gives.
std::vector<PictureFetch> FetchPictures(const SectionReport& report,
                                        const SectionCheckInput& input, const WebContext& context,
                                        std::size_t most = 3);
// Notes the fetches in the report's pictures of the same address, with a finding for each one
// that gave no picture.
void AddPictureFetches(SectionReport& report, const std::vector<PictureFetch>& fetches);

// Fetches one of the section's addresses for the input's account, album and page, with the user
// agent, the proxy of the context and the Referer the program sends with it (Referer for the
// first, list and album pages; none for picture pages, as the download walk without a password),
// and the section's request options (RequestOptionsOf): its User-Agent, header lines, cookies
// file and redirects. The cookies file is only read: the check writes no cookie back into it.
// Throws SectionCheckError and HttpError.
FetchedPage FetchSectionPage(const SectionCheckInput& input, SectionPage which,
                             const WebContext& context);
// For the album and picture pages of a section whose address holds "%book%", when the input names
// no album: a note (Big5) that "%book%" is empty and what the address becomes. Empty otherwise.
// Throws SectionCheckError.
std::string MissingAlbumNote(const SectionCheckInput& input, SectionPage which);
// Fetches any address with the section's Referer and request options.
FetchedPage FetchAddressForSection(const SectionCheckInput& input, const std::string& address,
                                   const WebContext& context);

// The report as plain UTF-8 text, and as UTF-8 JSON. Big5 bytes that form no character come out
// as U+FFFD; control characters are escaped (\xNN in the text, \u00NN in the JSON).
std::string RenderSectionReportText(const SectionReport& report);
std::string RenderSectionReportJson(const SectionReport& report);

}  // namespace tarvo
