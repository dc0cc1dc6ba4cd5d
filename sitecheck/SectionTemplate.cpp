/*
 * Turns one pasted album-site address into the placeholder addresses of a site section, and works
 * out whether a page is Big5 or UTF-8. AddressPieces cuts the address into replaceable pieces, and
 * a TemplateChoice holds indexes into that list. The choice comes from GuessTemplateChoice, or
 * from ReadMarkedAddress when the address was marked by hand; MakeSectionTemplates then turns it
 * into templates and NewSectionKeys lists them as keys. The functions keep no state and cut the
 * address anew on each call, so a choice is valid only for the very address it was made from.
 */
#include "sitecheck/SectionTemplate.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "plugin/ProfileFile.h"

namespace tarvo {

namespace {

// An empty text is no number, so that a missing part is not taken for one.
bool AllDigits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Where the address's parts stand: [pathBegin, queryBegin) the path, [queryBegin + 1,
// queryEnd) the query (queryBegin == queryEnd when none), the rest a fragment.
struct AddressShape {
    std::size_t pathBegin = 0;
    std::size_t queryBegin = 0;
    std::size_t queryEnd = 0;
};

AddressShape ShapeOf(std::string_view address) {
    AddressShape shape;
    const std::size_t scheme = address.find("://");
    const std::size_t hostBegin = scheme == std::string_view::npos ? 0 : scheme + 3;
    shape.pathBegin = std::min(address.find_first_of("/?#", hostBegin), address.size());
    const std::size_t fragment = std::min(address.find('#', shape.pathBegin), address.size());
    // Bounded by the fragment, because a "?" after "#" belongs to the fragment and starts no
    // query.
    shape.queryBegin = std::min(address.find('?', shape.pathBegin), fragment);
    shape.queryEnd = fragment;
    return shape;
}

// Both are half-open ranges, so pieces that merely touch do not overlap, while a segment overlaps
// its own stem and digits.
bool Overlaps(const AddressPiece& a, const AddressPiece& b) {
    return a.begin < b.begin + b.text.size() && b.begin < a.begin + a.text.size();
}

bool InWords(std::string_view text, std::initializer_list<std::string_view> words) {
    return std::any_of(words.begin(), words.end(),
                       [&](std::string_view w) { return SameProfileName(text, w); });
}

// The segment of the path a piece stands in: [begin, end) of the address.
std::pair<std::size_t, std::size_t> SegmentOf(std::string_view address, const AddressPiece& piece) {
    // The slash before a path piece is the one that opens its segment. If there is no slash, npos
    // + 1 wraps to 0 and the segment starts with the address.
    const std::size_t begin = address.rfind('/', piece.begin) + 1;
    const std::size_t end = std::min(address.find_first_of("/?#", piece.begin), address.size());
    return {begin, end};
}

// The address with the chosen pieces replaced by their placeholders. Gives nullopt when an index
// lies beyond the list or two chosen pieces share bytes; with nothing chosen the address comes
// back unchanged.
std::optional<std::string> Marked(std::string_view address, const std::vector<AddressPiece>& pieces,
                                  const TemplateChoice& choice) {
    struct Put {
        const AddressPiece* piece;
        const char* placeholder;
    };
    std::vector<Put> puts;
    const std::pair<std::optional<std::size_t>, const char*> chosen[] = {
        {choice.account, "%id%"}, {choice.album, "%book%"}, {choice.page, "%page%"}};
    for (const auto& [index, placeholder] : chosen) {
        if (!index)
            continue;
        if (*index >= pieces.size())
            return std::nullopt;
        // Checked before anything is replaced: two placeholders cannot stand on the same bytes.
        // This also refuses one piece chosen for two roles.
        for (const Put& put : puts) {
            if (Overlaps(*put.piece, pieces[*index]))
                return std::nullopt;
        }
        puts.push_back({&pieces[*index], placeholder});
    }
    // Replaced from right to left, since a placeholder rarely has the length of its piece and
    // would shift the offsets after it. In "/alice/12" the piece at 7 becomes "%book%" first, and
    // the one at 1 is still where its begin says.
    std::sort(puts.begin(), puts.end(),
              [](const Put& a, const Put& b) { return a.piece->begin > b.piece->begin; });
    std::string out(address);
    for (const Put& put : puts)
        out.replace(put.piece->begin, put.piece->text.size(), put.placeholder);
    return out;
}

}  // namespace

std::vector<AddressPiece> AddressPieces(std::string_view address) {
    std::vector<AddressPiece> pieces;
    const AddressShape shape = ShapeOf(address);
    const auto add = [&](std::size_t begin, std::string_view text, std::string field) {
        // Empty pieces are dropped, so each piece covers at least one byte. MatchMarked relies on
        // this to move forward, and Overlaps would not see an empty piece chosen twice.
        if (!text.empty())
            pieces.push_back(AddressPiece{begin, std::string(text), AllDigits(text), field});
    };
    // The path's segments, their stems and their runs of digits.
    for (std::size_t at = shape.pathBegin; at < shape.queryBegin;) {
        if (address[at] == '/') {
            ++at;
            continue;
        }
        const std::size_t end = std::min(address.find('/', at), shape.queryBegin);
        const std::string_view segment = address.substr(at, end - at);
        add(at, segment, {});
        const std::size_t dot = segment.rfind('.');
        std::string_view stem = segment;
        // A dot at the very start opens no extension, so such a name stays whole instead of
        // getting an empty stem.
        if (dot != std::string_view::npos && dot > 0) {
            stem = segment.substr(0, dot);
            add(at, stem, {});
        }
        // Only the stem is searched for digits, so the "3" of an extension such as ".mp3" is never
        // offered.
        for (std::size_t i = 0; i < stem.size();) {
            if (!IsDigit(stem[i])) {
                ++i;
                continue;
            }
            std::size_t j = i;
            while (j < stem.size() && IsDigit(stem[j]))
                ++j;
            // Digits that fill the whole stem are in the list already, as the segment or as its
            // stem: "12.html" has given "12" by now.
            if (j - i < stem.size())
                add(at + i, stem.substr(i, j - i), {});
            i = j;
        }
        at = end;
    }
    // The query's values.
    if (shape.queryBegin < shape.queryEnd) {
        for (std::size_t at = shape.queryBegin + 1; at < shape.queryEnd;) {
            const std::size_t end = std::min(address.find('&', at), shape.queryEnd);
            const std::string_view field = address.substr(at, end - at);
            const std::size_t equals = field.find('=');
            // A query field without "=" gives no piece, as there is no name to tell what its text
            // is.
            if (equals != std::string_view::npos) {
                add(at + equals + 1, field.substr(equals + 1),
                    std::string(field.substr(0, equals)));
            }
            at = end + 1;
        }
    }
    // The indexes in a TemplateChoice count in this order, so changing it changes what a stored
    // choice means. Longer pieces come first at the same place, which makes MatchMarked try a
    // whole segment before its stem.
    std::stable_sort(
        pieces.begin(), pieces.end(), [](const AddressPiece& a, const AddressPiece& b) {
            return a.begin != b.begin ? a.begin < b.begin : a.text.size() > b.text.size();
        });
    // Each place once: a stem without an extension, or digits that are the whole segment.
    pieces.erase(std::unique(pieces.begin(), pieces.end(),
                             [](const AddressPiece& a, const AddressPiece& b) {
                                 return a.begin == b.begin && a.text == b.text;
                             }),
                 pieces.end());
    return pieces;
}

TemplateChoice GuessTemplateChoice(std::string_view address) {
    const std::vector<AddressPiece> pieces = AddressPieces(address);
    TemplateChoice choice;
    // Meant for a piece that opens its segment: the first search finds the slash right before it,
    // the second the slash before that. For the first segment of the path this gives the host.
    const auto segmentBefore = [&](const AddressPiece& piece) {
        const std::size_t slash =
            piece.begin > 0 ? address.rfind('/', piece.begin - 1) : std::string_view::npos;
        if (slash == std::string_view::npos || slash == 0)
            return std::string_view();
        const std::size_t before = address.rfind('/', slash - 1);
        return before == std::string_view::npos ? std::string_view()
                                                : address.substr(before + 1, slash - before - 1);
    };
    const auto wholeSegment = [&](const AddressPiece& piece) {
        if (!piece.field.empty())
            return false;
        const auto [begin, end] = SegmentOf(address, piece);
        return piece.begin == begin && piece.text.size() == end - begin;
    };
    // The page is settled first, so that its digits cannot be taken for the album below. A number
    // counts as the page by its field name, or as a whole segment after "page" or "p", as in
    // "/page/3".
    for (std::size_t i = 0; i < pieces.size() && !choice.page; ++i) {
        const AddressPiece& p = pieces[i];
        if (p.digits && (InWords(p.field, {"page", "p", "pg", "pn"}) ||
                         (wholeSegment(p) && InWords(segmentBefore(p), {"page", "p"})))) {
            choice.page = i;
        }
    }
    const auto freeOf = [&](std::size_t i, std::optional<std::size_t> other) {
        return !other || !Overlaps(pieces[i], pieces[*other]);
    };
    // A telling field name outranks any path segment, and its value may be all digits.
    for (std::size_t i = 0; i < pieces.size() && !choice.account; ++i) {
        if (InWords(pieces[i].field, {"id", "u", "user", "uid", "userid", "account", "name"}) &&
            freeOf(i, choice.page)) {
            choice.account = i;
        }
    }
    // Words that name a kind of page, or the encoding or language a site's pages are served in
    // under their own folder ("/big5/alice/"), rather than an account.
    const std::initializer_list<std::string_view> kinds = {
        "user",  "users", "u",      "member", "members", "people",    "profile", "home",
        "album", "albums", "photo", "photos", "gallery", "blog",      "page",    "show",
        "view",  "list",  "index",  "index.php", "big5", "utf8",     "utf-8",   "gb",
        "gbk",   "gb2312", "zh",    "tw",     "cn",      "en"};
    for (std::size_t i = 0; i < pieces.size() && !choice.account; ++i) {
        if (wholeSegment(pieces[i]) && !pieces[i].digits && !InWords(pieces[i].text, kinds) &&
            freeOf(i, choice.page)) {
            choice.account = i;
        }
    }
    for (std::size_t i = 0; i < pieces.size() && !choice.account; ++i) {
        if (wholeSegment(pieces[i]) && freeOf(i, choice.page))
            choice.account = i;
    }
    // The digits of such a word ("big5", "gb2312") are no album.
    const auto inKindWord = [&](const AddressPiece& piece) {
        if (!piece.field.empty())
            return false;
        const auto [begin, end] = SegmentOf(address, piece);
        return InWords(address.substr(begin, end - begin), kinds);
    };
    // Searched from the end, as an album stands after its account in a path. Digits inside the
    // account, like the "99" of "alice99", overlap it and are passed over.
    for (std::size_t i = pieces.size(); i-- > 0;) {
        if (pieces[i].digits && !inKindWord(pieces[i]) && freeOf(i, choice.page) &&
            freeOf(i, choice.account)) {
            choice.album = i;
            break;
        }
    }
    return choice;
}

// A choice that does not fit the address gives the address back unmarked, so the caller cannot
// tell that case from an empty choice.
std::string MarkedAddress(std::string_view address, const TemplateChoice& choice) {
    return Marked(address, AddressPieces(address), choice).value_or(std::string(address));
}

namespace {

constexpr std::string_view kPlaceholders[] = {"%id%", "%book%", "%page%"};

// The numbering must follow the order of kPlaceholders. The reference lets MatchMarked set a
// choice and take it back through the same call.
std::optional<std::size_t>& ChosenFor(TemplateChoice& choice, std::size_t placeholder) {
    return placeholder == 0 ? choice.account : placeholder == 1 ? choice.album : choice.page;
}

// The rest of the marked text from `at` against the address from `from`: a placeholder not used
// yet stands for a piece that begins there, any other byte for itself. Only a placeholder
// recurses, so the depth stays within the three of them.
bool MatchMarked(std::string_view address, const std::vector<AddressPiece>& pieces,
                 std::string_view marked, std::size_t from, std::size_t at,
                 TemplateChoice& choice) {
    for (;; ++from, ++at) {
        // Both texts must run out together; address bytes left over mean that the marked text
        // describes another address.
        if (at == marked.size())
            return from == address.size();
        for (std::size_t p = 0; p < std::size(kPlaceholders); ++p) {
            std::optional<std::size_t>& chosen = ChosenFor(choice, p);
            // A placeholder that already has its piece is compared as plain text, so a second
            // "%id%" matches only an address that holds those very bytes.
            if (chosen || marked.substr(at, kPlaceholders[p].size()) != kPlaceholders[p])
                continue;
            for (std::size_t i = 0; i < pieces.size(); ++i) {
                if (pieces[i].begin != from)
                    continue;
                // Set before the recursion so that the deeper call sees the placeholder as used,
                // and reset when the rest fails. For "/alice.html" marked as "/%id%.html", the
                // piece "alice.html" leaves ".html" unmatched, and the next one, "alice", fits.
                chosen = i;
                if (MatchMarked(address, pieces, marked, from + pieces[i].text.size(),
                                at + kPlaceholders[p].size(), choice))
                    return true;
                chosen.reset();
            }
        }
        if (from == address.size() || address[from] != marked[at])
            return false;
    }
}

}  // namespace

// The inverse of MarkedAddress. A marked text equal to the address gives a choice with nothing
// chosen; one that differs outside the placeholders gives nullopt.
std::optional<TemplateChoice> ReadMarkedAddress(std::string_view address, std::string_view marked) {
    TemplateChoice choice;
    if (!MatchMarked(address, AddressPieces(address), marked, 0, 0, choice))
        return std::nullopt;
    return choice;
}

std::string WithoutUserInfo(std::string_view address) {
    const std::size_t scheme = address.find("://");
    if (scheme == std::string_view::npos)
        return std::string(address);
    const std::size_t hostBegin = scheme + 3;
    const std::size_t authorityEnd =
        std::min(address.find_first_of("/?#", hostBegin), address.size());
    // The last "@" before the path ends the user part, so one inside the password goes with it,
    // while an "@" in the path or query is out of reach and stays.
    const std::size_t at = address.substr(0, authorityEnd).rfind('@');
    if (at == std::string_view::npos || at < hostBegin)
        return std::string(address);
    return std::string(address.substr(0, hostBegin)) + std::string(address.substr(at + 1));
}

// An account is required. With an album, urlSub is the marked address and url is derived as the
// account's own page; without one, url is the address with the account marked, and urlStrPage
// marks the page as well. Gives nullopt when the chosen pieces overlap or a needed index is out of
// range.
std::optional<SectionTemplates> MakeSectionTemplates(std::string_view address,
                                                     const TemplateChoice& choice) {
    const std::vector<AddressPiece> pieces = AddressPieces(address);
    if (!choice.account || *choice.account >= pieces.size())
        return std::nullopt;
    const AddressPiece& account = pieces[*choice.account];
    SectionTemplates made;
    made.account = account.text;
    if (choice.album && *choice.album < pieces.size())
        made.album = pieces[*choice.album].text;
    if (choice.page && *choice.page < pieces.size())
        made.page = pieces[*choice.page].text;
    const AddressShape shape = ShapeOf(address);

    if (choice.album) {
        const std::optional<std::string> sub =
            Marked(address, pieces, TemplateChoice{choice.account, choice.album, std::nullopt});
        if (!sub)
            return std::nullopt;
        made.urlSub = *sub;
        // The account's own page: the address up to the account's segment, or the path with
        // the account's query field alone. A site whose album address ends in "/" names its
        // folders so: the account's page keeps the "/" after its segment too.
        if (account.field.empty()) {
            std::size_t end = SegmentOf(address, account).second;
            if (shape.queryBegin > shape.pathBegin && address[shape.queryBegin - 1] == '/' &&
                end < shape.queryBegin && address[end] == '/')
                ++end;
            // When the account is only part of its segment, the rest of the segment is kept:
            // "alice.php" with the stem chosen gives "%id%.php".
            made.url = std::string(address.substr(0, account.begin)) + "%id%" +
                       std::string(address.substr(account.begin + account.text.size(),
                                                  end - account.begin - account.text.size()));
        } else {
            made.url =
                std::string(address.substr(0, shape.queryBegin)) + "?" + account.field + "=%id%";
        }
        made.referer = made.url;
        return made;
    }
    const std::optional<std::string> url =
        Marked(address, pieces, TemplateChoice{choice.account, std::nullopt, std::nullopt});
    if (!url)
        return std::nullopt;
    made.url = *url;
    made.referer = made.url;
    if (choice.page) {
        const std::optional<std::string> paged =
            Marked(address, pieces, TemplateChoice{choice.account, std::nullopt, choice.page});
        if (!paged)
            return std::nullopt;
        made.urlStrPage = *paged;
    }
    return made;
}

namespace {

std::string Lowered(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), AsciiLower);
    return out;
}

// The charset named after "charset=" in the text (lowered, without quotes), "" for none.
std::string CharsetIn(std::string_view lowered) {
    // The search is for lower case only, so the text must be lowered beforehand. Only the first
    // "charset=" counts.
    const std::size_t at = lowered.find("charset=");
    if (at == std::string_view::npos)
        return {};
    std::size_t begin = at + 8;
    while (begin < lowered.size() && (lowered[begin] == '"' || lowered[begin] == '\'' ||
                                      lowered[begin] == ' '))
        ++begin;
    std::size_t end = begin;
    while (end < lowered.size() && (std::isalnum(static_cast<unsigned char>(lowered[end])) ||
                                    lowered[end] == '-' || lowered[end] == '_'))
        ++end;
    return std::string(lowered.substr(begin, end - begin));
}

// Any other charset gives nullopt rather than a default, so that EncodeOfPage goes on to its next
// source.
std::optional<std::string> EncodeOfCharset(std::string_view charset) {
    if (charset == "utf-8" || charset == "utf8")
        return "utf8";
    if (charset == "big5" || charset == "cp950" || charset == "big5-hkscs" || charset == "x-big5")
        return "big5";
    return std::nullopt;
}

// How far into a page its <meta> charset is looked for: the head of any page.
constexpr std::size_t kMetaSearch = 4096;

}  // namespace

// Asks the Content-Type header first, then the page's meta tags, and only then judges the bytes
// themselves. A charset that is neither Big5 nor UTF-8 settles nothing at either of the first two
// steps.
std::string EncodeOfPage(std::string_view contentType, std::string_view bytes) {
    if (const auto named = EncodeOfCharset(CharsetIn(Lowered(contentType))))
        return *named;
    // <meta charset="big5"> or <meta http-equiv="Content-Type" content="text/html; charset=big5">
    const std::string head = Lowered(bytes.substr(0, kMetaSearch));
    for (std::size_t at = head.find("<meta"); at != std::string::npos;
         at = head.find("<meta", at + 5)) {
        // A tag cut off by the search limit has no ">" and is read to the end of the head. Staying
        // within one tag keeps a "charset=" elsewhere, as in a script, from counting.
        const std::size_t end = head.find('>', at);
        const std::string_view tag = std::string_view(head).substr(
            at, end == std::string::npos ? std::string::npos : end - at);
        if (const auto named = EncodeOfCharset(CharsetIn(tag)))
            return *named;
    }
    return IsUtf8ProfileText(bytes) ? "utf8" : "big5";
}

// The keys come in the order in which AddSection writes them. Optional keys are left out rather
// than written empty, so they read their defaults; the account, album and page texts in `made` are
// not written at all.
std::vector<KeyEdit> NewSectionKeys(const SectionTemplates& made,
                                    const std::optional<std::string>& encode) {
    std::vector<KeyEdit> keys{{"Url", made.url}, {"Referer", made.referer}};
    if (encode)
        keys.push_back({"Encode", *encode});
    if (!made.urlStrPage.empty())
        keys.push_back({"Url_strPage", made.urlStrPage});
    if (!made.urlSub.empty())
        keys.push_back({"Url_sub", made.urlSub});
    // A picture address is used only when it holds Image_Url_filter, which is cut out of it; a
    // section without the key has the empty filter, which no address holds, so every picture
    // would be skipped. "%null%" lets every address through unchanged; a site whose picture
    // addresses need a filter gets it by an edit.
    keys.push_back({"Image_Url_filter", "%null%"});
    return keys;
}

}  // namespace tarvo
