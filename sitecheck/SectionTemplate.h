#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sitecheck/SectionEdit.h"

namespace tarvo {

// The address templates of a new site section, made from one address of the site (an account's
// page or an album's page): the parts of the address that stand for the account, the album and
// the list page become "%id%", "%book%" and "%page%". All texts are Big5.

// A part of an address that can stand for one of them: a path segment, the segment without its
// file extension, a run of digits in a segment, or the value of a query field.
struct AddressPiece {
    std::size_t begin = 0;  // bytes [begin, begin + text.size()) of the address
    std::string text;
    bool digits = false;  // only digits
    std::string field;    // the query field it is the value of ("" for a path part)
};
// The pieces in the order they stand in the address, each place once (the longest first). The
// scheme and the host have none.
std::vector<AddressPiece> AddressPieces(std::string_view address);

// Which piece stands for what (indexes into AddressPieces; nullopt for none).
struct TemplateChoice {
    std::optional<std::size_t> account;
    std::optional<std::size_t> album;
    std::optional<std::size_t> page;
    bool operator==(const TemplateChoice&) const = default;
};
// A first guess: a query field named like a page ("page", "p", "pg", "pn") or a segment after
// "page" for the page; the last other number for the album when it is not the only piece; for
// the account, a query field named like one ("id", "u", "user", "uid", "account", "name") else the
// first path segment that is no number and no word of a page's kind ("user", "album", ...) or of
// an encoding or language ("big5", "utf8", "en", ...); the first one when all are.
TemplateChoice GuessTemplateChoice(std::string_view address);

// The address with the chosen pieces written as their placeholders.
std::string MarkedAddress(std::string_view address, const TemplateChoice& choice);
// The address without a user name and password before its host ("http://user:pw@host/..."
// gives "http://host/..."): a section's templates are written into plugin.ini, which is no place
// for a password. Any other address is given back as it is.
std::string WithoutUserInfo(std::string_view address);

// The choice the marked text stands for: the address with some of its pieces written as "%id%",
// "%book%" and "%page%" (each at most once), as MarkedAddress writes it. nullopt when the text
// is no such writing of the address.
std::optional<TemplateChoice> ReadMarkedAddress(std::string_view address, std::string_view marked);

struct SectionTemplates {
    std::string url;         // Url: the account's first list page
    std::string urlStrPage;  // Url_strPage: its list page "%page%" ("" when no page was chosen)
    std::string urlSub;      // Url_sub: an album's first page ("" unless an album was chosen)
    std::string referer;     // Referer: the account's page, as Url (the page the site links from)
    std::string account;     // the address's own account, album and page, as written
    std::string album;
    std::string page;
};
// The templates for the choice. An album's address gives Url_sub (the address marked) and, for
// Url, the address up to the account's segment (the account's query field alone when it is
// one); an account's address gives Url (marked, a page as written) and, with a page chosen,
// Url_strPage. nullopt without an account.
std::optional<SectionTemplates> MakeSectionTemplates(std::string_view address,
                                                     const TemplateChoice& choice);

// The Encode a page is read by: the charset its answer's Content-Type names, else the one a
// <meta> of the page names ("utf-8" gives "utf8", "big5", "cp950" and "big5-hkscs" give "big5"),
// else "utf8" for bytes that are UTF-8 text beyond ASCII and "big5" for the rest.
std::string EncodeOfPage(std::string_view contentType, std::string_view bytes);

// The keys a new section is written with, in the order written: the templates (Url, Referer,
// Url_strPage or Url_sub), the Encode when the page was read (nullopt: it could not be fetched),
// and Image_Url_filter "%null%".
std::vector<KeyEdit> NewSectionKeys(const SectionTemplates& made,
                                    const std::optional<std::string>& encode);

}  // namespace tarvo
