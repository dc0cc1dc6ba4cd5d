#include "sitecheck/Proposer.h"

#include "base/TextDecoding.h"
#include "download/Extraction.h"
#include "plugin/Pattern.h"
#include "plugin/Placeholders.h"
#include "plugin/ProfileFile.h"
#include "sitecheck/SectionTemplate.h"
#include "web/NextPage.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <tuple>

namespace tarvo {

namespace {

// How many values a key takes from a page.
enum class Takes {
    One,   // one per page: the first line it matches
    Rows,  // one per album row, as many as the other list keys
    Many,  // as many as the page holds
};

struct KeyRule {
    const char* name;
    ProposalKind kind;
    Takes takes;
    bool number;        // the value is read as a number
    bool address;       // the value is an address
    bool text = false;  // the value is free text (a title)
};

const KeyRule kRules[] = {
    {"re_page", ProposalKind::Pattern, Takes::One, true, false},
    {"re_book", ProposalKind::Pattern, Takes::Rows, false, false},
    {"re_title", ProposalKind::Pattern, Takes::Rows, false, false, true},
    {"re_pics", ProposalKind::Pattern, Takes::Rows, true, false},
    {"re_title_sub", ProposalKind::Pattern, Takes::One, false, false, true},
    {"re_page_sub", ProposalKind::Pattern, Takes::One, true, false},
    {"re_imgDl_title", ProposalKind::Pattern, Takes::Many, false, false, true},
    {"re_Thumb_Url_imgDl", ProposalKind::Pattern, Takes::Rows, false, true},
    {"re_page_next", ProposalKind::Pattern, Takes::One, false, true},
    {"re_imgDl_page_next", ProposalKind::Pattern, Takes::One, false, true},
    {"Left_str_imgDl", ProposalKind::Markers, Takes::Many, false, true},
    {"Url", ProposalKind::Address, Takes::One, false, true},
    {"Url_strPage_0", ProposalKind::Address, Takes::One, false, true},
    {"Url_strPage", ProposalKind::Address, Takes::One, false, true},
    {"Url_sub", ProposalKind::Address, Takes::One, false, true},
    {"Url_imgDl_page_0", ProposalKind::Address, Takes::One, false, true},
    {"Url_imgDl_page_N", ProposalKind::Address, Takes::One, false, true},
};

const KeyRule* RuleOf(std::string_view key) {
    if (SameProfileName(key, "Right_str_imgDl"))
        key = "Left_str_imgDl";
    for (const KeyRule& rule : kRules) {
        if (SameProfileName(rule.name, key))
            return &rule;
    }
    return nullptr;
}

// Candidates looked at on the lines around the example before the whole page is read.
constexpr std::size_t kNearLines = 150;
// Candidates that go on to the whole page.
constexpr std::size_t kFullPasses = 10;
// Literal context taken on either side at most (bytes).
constexpr std::size_t kMostContext = 96;

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
bool IsWord(char c) {
    return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}
bool AllOf(std::string_view text, bool (*test)(char)) {
    return !text.empty() && std::all_of(text.begin(), text.end(), test);
}

// Which bytes of a Big5 line start a character (a lead byte and the byte after it are one).
std::vector<bool> CharStarts(std::string_view line) {
    std::vector<bool> starts(line.size() + 1, true);
    for (std::size_t i = 0; i < line.size(); ++i) {
        const auto byte = static_cast<unsigned char>(line[i]);
        if (byte >= 0x81 && byte <= 0xFE && i + 1 < line.size()) {
            starts[i + 1] = false;
            ++i;
        }
    }
    return starts;
}

// A literal text as a PCRE pattern that matches only itself. Bytes of 0x80 and above stay as
// they are (the patterns are matched byte-wise), so Big5 text reads as written.
std::string Escaped(std::string_view text) {
    static const std::string_view special = "\\^$.|?*+()[]{}";
    std::string out;
    for (char c : text) {
        if (special.find(c) != std::string_view::npos)
            out += '\\';
        out += c;
    }
    return out;
}

// The same with every run of digits as "\d+" (row numbers of JSON paths, album numbers in links).
std::string EscapedDigitsFree(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        if (IsDigit(text[i])) {
            while (i < text.size() && IsDigit(text[i]))
                ++i;
            out += "\\d+";
        } else {
            out += Escaped(text.substr(i, 1));
            ++i;
        }
    }
    return out;
}

// The longest piece of the text without digits: a line without it cannot match.
std::string LongestPieceWithoutDigits(std::string_view text) {
    std::string_view best;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t j = i;
        while (j < text.size() && !IsDigit(text[j]))
            ++j;
        if (j - i > best.size())
            best = text.substr(i, j - i);
        i = j + 1;
    }
    return std::string(best);
}

std::string Num(std::size_t n) {
    return std::to_string(n);
}

// ---- scoring ----------------------------------------------------------------------------------

// What a candidate took and how well that fits the key.
struct Outcome {
    std::vector<ProposalTake> takes;
    bool example = false;       // one take is the example itself
    std::size_t offShape = 0;   // takes of another shape than the example
    std::size_t offLine = 0;    // the first such take's line
    std::string offWhy;         // and what is wrong with it (Big5)
    std::size_t elsewhere = 0;  // takes in another tag (or line start) than the example's
};

// Lower is better: takes of another shape; how far the count is from what the key takes; a weak
// context (from a quote, or a few characters back); the shorter value; the order made in.
using Rank = std::tuple<int, long long, int, std::size_t, std::size_t>;

struct Ranked {
    Proposal proposal;
    Rank score;
};

Rank Score(const Outcome& o, const KeyRule& rule, std::size_t rows, bool weak, std::size_t length,
           std::size_t order) {
    const auto n = static_cast<long long>(o.takes.size());
    long long fit = 0;
    if (rule.takes == Takes::One)
        fit = n == 1 ? 0 : n;
    else if (rule.takes == Takes::Rows && rows > 0)
        fit = std::llabs(n - static_cast<long long>(rows));
    else
        fit = static_cast<long long>(o.elsewhere) - (n - static_cast<long long>(o.elsewhere));
    return {o.offShape > 0 ? 1 : 0, fit, weak ? 1 : 0, length, order};
}

// Whether a take has the example's shape: no tag in it unless the example has one, not a whole
// line unless the example is one, and, for addresses, no quote or blank.
const char* OffShape(const ProposalTake& take, std::string_view line, std::string_view example,
                     const KeyRule& rule) {
    const auto has = [](std::string_view text, std::string_view chars) {
        return text.find_first_of(chars) != std::string_view::npos;
    };
    if (has(take.value, "<>") && !has(example, "<>"))
        return "跨越了標籤";
    if (take.length > 0 && take.length == line.size() && example.size() != line.size())
        return "是整行";
    if (rule.address && has(take.value, "\" ") && !has(example, "\" "))
        return "含有引號或空白";
    if (rule.address && has(example, "/") && !has(take.value, "/"))
        return "不像網址";
    if (take.value.empty())
        return "是空的";
    return nullptr;
}

// What stands around a text: from the start of the tag it follows (or the line's start) up to
// it, and from it to the end of the next tag, with numbers made alike. Takes of the same kind of
// value stand in the same surroundings (a title's span, a JSON path's key).
std::string Surroundings(std::string_view line, std::size_t begin, std::size_t end) {
    const std::size_t tag = begin == 0 ? std::string_view::npos : line.rfind('<', begin - 1);
    std::string_view before =
        tag == std::string_view::npos ? line.substr(0, begin) : line.substr(tag, begin - tag);
    if (before.size() > kMostContext)
        before = before.substr(before.size() - kMostContext);
    std::string_view after = line.substr(end);
    const std::size_t close = after.find('>');
    after = after.substr(0, close == std::string_view::npos ? after.size() : close + 1);
    if (after.size() > kMostContext)
        after = after.substr(0, kMostContext);
    std::string out;
    for (std::string_view part : {before, std::string_view("\x01"), after}) {
        for (char c : part) {
            if (IsDigit(c) && !out.empty() && out.back() == '0')
                continue;
            out += IsDigit(c) ? '0' : c;
        }
    }
    return out;
}

void Judge(Outcome& o, const std::vector<std::string>& lines, const ProposalSelection& sel,
           std::string_view example, const KeyRule& rule) {
    const std::string around = Surroundings(lines[sel.line - 1], sel.begin, sel.end);
    for (const ProposalTake& take : o.takes) {
        if (take.length > 0 &&
            Surroundings(lines[take.line - 1], take.begin, take.begin + take.length) != around)
            ++o.elsewhere;
        if (const char* why = OffShape(take, lines[take.line - 1], example, rule)) {
            if (o.offShape++ == 0) {
                o.offLine = take.line;
                o.offWhy = Big5(why);
            }
        }
    }
}

// The verdict and the reason of a proposal from its outcome.
void Explain(Proposal& p, const Outcome& o, const KeyRule& rule, std::size_t rows,
             const std::string& how) {
    p.takes = o.takes;
    p.others = o.takes.empty() ? 0 : o.takes.size() - 1;
    std::string reason = how;
    if (!reason.empty())
        reason += Big5("；");
    if (o.offShape > 0) {
        p.verdict = ProposalVerdict::TooMuch;
        reason += Big5("取得太多：第 ") + Num(o.offLine) + Big5(" 行取到的值") + o.offWhy;
        if (o.offShape > 1)
            reason += Big5("（共 ") + Num(o.offShape) + Big5(" 個這樣的值）");
    } else if (rule.takes == Takes::Rows && rows > 0 && o.takes.size() < rows) {
        p.verdict = ProposalVerdict::TooFew;
        reason += Big5("取得太少：只取到 ") + Num(o.takes.size()) + Big5(" 個，其他列表鍵取到 ") +
                  Num(rows) + Big5(" 列");
    } else if (p.others == 0) {
        p.verdict = ProposalVerdict::Exact;
        reason += Big5("只取到範例");
        if (rule.takes == Takes::Rows && rows > 1)
            reason += Big5("，其他列表鍵取到 ") + Num(rows) + Big5(" 列");
    } else {
        p.verdict = ProposalVerdict::AlsoOthers;
        reason += Big5("取到範例，另取到 ") + Num(p.others) + Big5(" 個");
        reason += o.elsewhere == 0
                      ? Big5("同形的值")
                      : Big5("值，其中 ") + Num(o.elsewhere) + Big5(" 個不在範例那樣的標籤裡");
        if (rule.takes == Takes::One)
            reason += Big5("（這個鍵每頁只取一個）");
        else if (rule.takes == Takes::Rows && rows > 0 && o.takes.size() > rows)
            reason += Big5("，比其他列表鍵的 ") + Num(rows) + Big5(" 列多");
    }
    p.reason = std::move(reason);
}

// What a candidate took, as a key: candidates that take the same are one choice.
std::string TakesKey(const std::vector<ProposalTake>& takes) {
    std::string key;
    for (const ProposalTake& t : takes)
        key += Num(t.line) + ':' + Num(t.begin) + ':' + Num(t.length) + ':' + t.value + '\n';
    return key;
}

// The best `most` of the ranked candidates: of those that take the same, the best alone (or, by
// value, each value once), so the ones below the best are choices that take something else.
std::vector<Proposal> Best(std::vector<Ranked> ranked, std::size_t most, bool byValue = false) {
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const Ranked& a, const Ranked& b) { return a.score < b.score; });
    std::vector<Proposal> out;
    std::set<std::string> seen;
    for (Ranked& r : ranked) {
        std::string whole;
        for (const ProposedValue& v : r.proposal.values)
            whole += v.value + '\n';
        if (!seen.insert(byValue ? whole : TakesKey(r.proposal.takes)).second)
            continue;
        out.push_back(std::move(r.proposal));
        if (out.size() == most)
            break;
    }
    return out;
}

// The first `most` of the scored candidates, one of those that took the same.
void KeepDistinct(std::vector<std::pair<Rank, std::size_t>>& scored,
                  const std::vector<Outcome>& outcomes, std::size_t most) {
    std::sort(scored.begin(), scored.end());
    std::set<std::string> seen;
    std::vector<std::pair<Rank, std::size_t>> kept;
    for (const auto& entry : scored) {
        if (kept.size() == most)
            break;
        if (seen.insert(TakesKey(outcomes[entry.second].takes)).second)
            kept.push_back(entry);
    }
    scored = std::move(kept);
}

// The lines a first look covers: around the example.
std::pair<std::size_t, std::size_t> NearRange(std::size_t line, std::size_t count) {
    const std::size_t first = line > kNearLines ? line - kNearLines : 1;
    const std::size_t last = std::min(count, line + kNearLines);
    return {first, last};
}

// ---- patterns ---------------------------------------------------------------------------------

struct PatternCandidate {
    std::string source;
    std::string required;  // a literal text every matching line holds
    std::unique_ptr<Pattern> compiled;
    std::size_t order = 0;
    bool weak = false;
};

// The capturing groups an example of this kind can be generalised to, most fitting first.
std::vector<std::string> GroupsFor(std::string_view example, const KeyRule& rule) {
    if (rule.number)
        return {"(\\d+)"};
    if (rule.address)
        return {"([^\"]+)", "([^\"<>\\s]+)", "(.+?)"};
    if (rule.text && example.find('<') == std::string_view::npos)
        return {"(.+?)", "([^<]+)"};
    if (rule.text)
        return {"(.+?)"};
    if (AllOf(example, IsDigit))
        return {"(\\d+)", "(\\w+)"};
    if (AllOf(example, IsWord))
        return {"(\\w+)", "([^\"<]+)"};
    if (example.find_first_of(" \"<>") == std::string_view::npos)
        return {"([^\"<]+)", "(.+?)"};
    return {"(.+?)", "([^<]+)"};
}

struct Side {
    std::string pattern;  // as written into the pattern
    std::string literal;  // the literal text it stands for (a line must hold it)
    bool weak = false;    // it starts at no tag, blank or line start
};

// The literal context on the left: from the start of the last two tags, from the last blank, a
// few widths where the line has no tag before the example, and from the line's start (anchored).
std::vector<Side> LeftSides(std::string_view line, std::size_t begin,
                            const std::vector<bool>& starts) {
    std::map<std::size_t, bool> from;  // where it starts, and whether that is weak
    const auto add = [&](std::size_t at, bool weak) {
        const auto [it, added] = from.emplace(at, weak);
        if (!added)
            it->second = it->second && weak;
    };
    const std::string_view before = line.substr(0, begin);
    std::size_t tags = 0;
    for (std::size_t i = begin; i-- > 0 && tags < 2;) {
        if (before[i] == '<') {
            add(i, false);
            ++tags;
        }
    }
    // After the last blank (an attribute), and from the last quote on (the end of an attribute
    // right before the text).
    if (const std::size_t blank = before.find_last_of(" \t");
        blank != std::string_view::npos && blank + 1 < begin)
        add(blank + 1, false);
    if (const std::size_t quote = before.find_last_of('"');
        quote != std::string_view::npos && quote + 1 < begin)
        add(quote, true);
    if (before.find('<') == std::string_view::npos) {
        for (std::size_t width : {4, 8, 16}) {
            std::size_t at = begin > width ? begin - width : 0;
            while (at > 0 && !starts[at])
                --at;
            if (at < begin)
                add(at, true);
        }
    }
    std::vector<Side> sides;
    for (const auto& [at, weak] : from) {
        if (begin - at > kMostContext)
            continue;
        const std::string_view text = before.substr(at);
        sides.push_back({Escaped(text), std::string(text), weak});
        if (std::any_of(text.begin(), text.end(), IsDigit))
            sides.push_back({EscapedDigitsFree(text), LongestPieceWithoutDigits(text), weak});
    }
    if (begin <= kMostContext) {
        sides.push_back({"^" + Escaped(before), std::string(before)});
        if (std::any_of(before.begin(), before.end(), IsDigit))
            sides.push_back({"^" + EscapedDigitsFree(before), LongestPieceWithoutDigits(before)});
    }
    return sides;
}

// How long the literal context after a text may be: its first character, and up to each of the
// stops (included). None at the line's end.
std::set<std::size_t> RightLengths(std::string_view line, std::size_t end,
                                   const std::vector<bool>& starts,
                                   std::initializer_list<char> stops) {
    const std::string_view after = line.substr(end);
    std::set<std::size_t> lengths;
    if (after.empty())
        return lengths;
    std::size_t first = 1;
    while (first < after.size() && !starts[end + first])
        ++first;
    lengths.insert(first);
    for (char stop : stops) {
        const std::size_t at = after.find(stop);
        if (at != std::string_view::npos && at + 1 <= kMostContext)
            lengths.insert(at + 1);
    }
    return lengths;
}

// The literal context on the right: its first character, up to the end of the next tag, up to
// the next quote, or the line's end.
std::vector<Side> RightSides(std::string_view line, std::size_t end,
                             const std::vector<bool>& starts) {
    const std::string_view after = line.substr(end);
    if (after.empty())
        return {{"$", std::string()}};
    std::vector<Side> sides;
    for (std::size_t n : RightLengths(line, end, starts, {'>', '"'})) {
        const std::string_view text = after.substr(0, n);
        sides.push_back({Escaped(text), std::string(text)});
    }
    if (after.size() <= kMostContext)
        sides.push_back({Escaped(after) + "$", std::string(after)});
    return sides;
}

// The values a pattern takes from one line, where they stand. One key per page is read with a
// single match a line, as its reader does.
void TakeFromLine(const PatternCandidate& c, const KeyRule& rule, std::string_view line,
                  std::size_t number, std::vector<ProposalTake>& takes) {
    if (!c.required.empty() && line.find(c.required) == std::string_view::npos)
        return;
    const auto add = [&](const Pattern::Match& m) {
        if (m.count < 1)
            return;
        Pick pick = m.PickOf(1);
        takes.push_back({number, pick.offset, pick.length, std::move(pick.text)});
    };
    if (rule.takes == Takes::One) {
        if (const auto m = c.compiled->MatchOnce(line))
            add(*m);
        return;
    }
    for (const Pattern::Match& m : c.compiled->MatchAll(line))
        add(m);
}

Outcome RunPattern(const PatternCandidate& c, const KeyRule& rule,
                   const std::vector<std::string>& lines, std::size_t first, std::size_t last,
                   const ProposalSelection& sel, std::string_view example) {
    Outcome o;
    for (std::size_t n = first; n <= last; ++n)
        TakeFromLine(c, rule, lines[n - 1], n, o.takes);
    for (const ProposalTake& t : o.takes) {
        if (t.line == sel.line && t.begin == sel.begin && t.length == sel.end - sel.begin)
            o.example = true;
    }
    Judge(o, lines, sel, example, rule);
    return o;
}

ProposalResult ProposePattern(const std::vector<std::string>& lines, const ProposalSelection& sel,
                              const KeyRule& rule, const ProposalContext& context) {
    ProposalResult result;
    const std::string& line = lines[sel.line - 1];
    const std::string example = line.substr(sel.begin, sel.end - sel.begin);
    if (rule.number && !AllOf(example, IsDigit)) {
        result.refusal = std::string(rule.name) + Big5(" 取的是數字，選取的文字不是數字。");
        return result;
    }
    const std::vector<bool> starts = CharStarts(line);
    const std::vector<Side> lefts = LeftSides(line, sel.begin, starts);
    const std::vector<Side> rights = RightSides(line, sel.end, starts);
    const std::vector<std::string> groups = GroupsFor(example, rule);

    // Every candidate is compiled once and first tried on the example's own line.
    std::vector<PatternCandidate> candidates;
    std::set<std::string> made;
    for (const std::string& group : groups) {
        for (const Side& left : lefts) {
            for (const Side& right : rights) {
                PatternCandidate c;
                c.source = left.pattern + group + right.pattern;
                if (!made.insert(c.source).second)
                    continue;
                c.weak = left.weak;
                c.required =
                    left.literal.size() >= right.literal.size() ? left.literal : right.literal;
                try {
                    c.compiled = std::make_unique<Pattern>(c.source);
                } catch (const PatternError&) {
                    continue;
                }
                std::vector<ProposalTake> own;
                TakeFromLine(c, rule, line, sel.line, own);
                const bool takesExample =
                    std::any_of(own.begin(), own.end(), [&](const ProposalTake& t) {
                        return t.begin == sel.begin && t.length == example.size();
                    });
                if (!takesExample)
                    continue;
                c.order = candidates.size();
                candidates.push_back(std::move(c));
            }
        }
    }
    if (candidates.empty()) {
        result.refusal = Big5("找不到能取到這段文字的樣式：它前後沒有可以當作界線的文字。");
        return result;
    }

    // A first look at the lines around the example picks the candidates worth the whole page.
    const auto [nearFirst, nearLast] = NearRange(sel.line, lines.size());
    const bool wholePageNear = nearFirst == 1 && nearLast == lines.size();
    std::vector<std::pair<Rank, std::size_t>> near;
    std::vector<Outcome> nearOutcomes(candidates.size());
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        nearOutcomes[i] = RunPattern(candidates[i], rule, lines, nearFirst, nearLast, sel, example);
        near.push_back({Score(nearOutcomes[i], rule, wholePageNear ? context.rows : 0,
                              candidates[i].weak, candidates[i].source.size(), i),
                        i});
    }
    KeepDistinct(near, nearOutcomes, kFullPasses);

    std::vector<Ranked> ranked;
    for (const auto& [nearScore, i] : near) {
        const PatternCandidate& c = candidates[i];
        Outcome o = wholePageNear ? std::move(nearOutcomes[i])
                                  : RunPattern(c, rule, lines, 1, lines.size(), sel, example);
        if (!o.example)
            continue;
        Ranked r;
        r.proposal.values.push_back({rule.name, c.source});
        Explain(r.proposal, o, rule, context.rows, std::string());
        r.score = Score(o, rule, context.rows, c.weak, c.source.size(), c.order);
        ranked.push_back(std::move(r));
    }
    if (ranked.empty()) {
        result.refusal = Big5("找不到能取到這段文字的樣式。");
        return result;
    }
    result.proposals = Best(std::move(ranked), kMostProposals);
    return result;
}

// ---- the picture markers ----------------------------------------------------------------------

struct MarkerPair {
    std::string left;
    std::string right;
};

// Left markers end where the text begins: from the last tag's start or from the last blank. Right
// markers begin where it ends: its first character, up to the next blank, up to the end of the tag.
std::vector<MarkerPair> MarkerPairs(std::string_view line, std::size_t begin, std::size_t end,
                                    const std::vector<bool>& starts) {
    const std::string_view before = line.substr(0, begin);
    const std::string_view after = line.substr(end);
    std::set<std::size_t> from;
    for (char stop : {'<', ' '}) {
        const std::size_t at = before.find_last_of(stop);
        if (at == std::string_view::npos)
            continue;
        const std::size_t start = stop == '<' ? at : at + 1;
        if (start < begin && begin - start <= kMostContext)
            from.insert(start);
    }
    const std::set<std::size_t> to = RightLengths(line, end, starts, {' ', '>'});
    std::vector<MarkerPair> pairs;
    for (std::size_t l : from) {
        for (std::size_t r : to)
            pairs.push_back({std::string(before.substr(l)), std::string(after.substr(0, r))});
    }
    return pairs;
}

// The section's picture address rules with only the markers in play (the lines given are already
// converted by Encode).
plugin MarkerProfile(const plugin& section, const MarkerPair& pair) {
    plugin p;
    p.Left_str_imgDl = pair.left;
    p.Right_str_imgDl = pair.right;
    p.Line_str_imgDl_delete_while = section.Line_str_imgDl_delete_while;
    p.re_imgDl_title = kNullPattern;
    p.extras.Image_srcset = section.extras.Image_srcset;
    p.extras.Right_str_after_left = section.extras.Right_str_after_left;
    p.extras.Image_Url_entities = section.extras.Image_Url_entities;
    return p;
}

Outcome RunMarkers(const plugin& profile, const std::vector<std::string>& lines, std::size_t first,
                   std::size_t last, const ProposalSelection& sel, const std::string& expected,
                   const KeyRule& rule) {
    Outcome o;
    // Where the extraction found each address of the line, as the download walk's trace says.
    std::vector<Pick> places;
    const PageExtractor extractor(
        profile, false,
        PatternTrace([&](std::string_view key, std::size_t, const std::vector<Pick>& picks) {
            if (key == "Left_str_imgDl")
                places = picks;
        }));
    for (std::size_t n = first; n <= last; ++n) {
        const std::string& line = lines[n - 1];
        if (line.find(profile.Left_str_imgDl) == std::string::npos)
            continue;
        PageFinds finds;
        places.clear();
        extractor.Line(line, finds, n);
        for (std::size_t k = 0; k < finds.addresses.size(); ++k) {
            ProposalTake take{n, 0, 0, std::move(finds.addresses[k])};
            if (k < places.size()) {
                take.begin = places[k].offset;
                take.length = places[k].length;
            }
            if (n == sel.line && take.value == expected)
                o.example = true;
            o.takes.push_back(std::move(take));
        }
    }
    Judge(o, lines, sel, expected, rule);
    return o;
}

ProposalResult ProposeMarkers(const std::vector<std::string>& lines, const ProposalSelection& sel,
                              const KeyRule& rule, const ProposalContext& context) {
    ProposalResult result;
    const std::string& line = lines[sel.line - 1];
    const std::vector<bool> starts = CharStarts(line);
    std::string expected = line.substr(sel.begin, sel.end - sel.begin);
    if (SwitchedOn(context.section.extras, &SectionExtras::Image_Url_entities))
        expected = DecodeHtmlEntities(expected);
    std::vector<MarkerPair> pairs;
    if (SwitchedOn(context.section.extras, &SectionExtras::Image_srcset)) {
        // The text between the markers is a whole srcset, of which the widest is taken: the
        // markers stand around the quoted value the example is part of.
        const std::size_t open = line.rfind('"', sel.begin == 0 ? 0 : sel.begin - 1);
        const std::size_t close = line.find('"', sel.end);
        if (open != std::string::npos && close != std::string::npos && open < sel.begin)
            pairs = MarkerPairs(line, open + 1, close, starts);
    } else {
        pairs = MarkerPairs(line, sel.begin, sel.end, starts);
    }

    // A section that takes only the first address of a line finds none after it: when the
    // example's line holds more addresses between the same markers, the pair goes with
    // Line_str_imgDl_delete_while "true", so that each of them is taken.
    const bool everyOfLine = context.section.Line_str_imgDl_delete_while == "true";
    std::vector<plugin> profiles;
    std::vector<bool> takesEvery(pairs.size(), false);
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        profiles.push_back(MarkerProfile(context.section, pairs[i]));
        if (everyOfLine)
            continue;
        plugin every = profiles.back();
        every.Line_str_imgDl_delete_while = "true";
        if (RunMarkers(every, lines, sel.line, sel.line, sel, expected, rule).takes.size() > 1) {
            profiles.back() = std::move(every);
            takesEvery[i] = true;
        }
    }

    const auto [nearFirst, nearLast] = NearRange(sel.line, lines.size());
    std::vector<std::pair<Rank, std::size_t>> near;
    std::vector<Outcome> nearOutcomes(pairs.size());
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        nearOutcomes[i] =
            RunMarkers(profiles[i], lines, nearFirst, nearLast, sel, expected, rule);
        if (!nearOutcomes[i].example)
            continue;
        near.push_back({Score(nearOutcomes[i], rule, 0, false,
                              pairs[i].left.size() + pairs[i].right.size(), i),
                        i});
    }
    if (near.empty()) {
        result.refusal = Big5("找不到能取到這段網址的左右標記：");
        result.refusal += SwitchedOn(context.section.extras, &SectionExtras::Image_srcset)
                              ? Big5("它不在引號括住的 srcset 之中，或不是其中最寬的網址。")
                              : Big5("每一組標記在這一行取到的都是別的文字。");
        return result;
    }
    KeepDistinct(near, nearOutcomes, kFullPasses);
    const bool wholePageNear = nearFirst == 1 && nearLast == lines.size();
    std::vector<Ranked> ranked;
    for (const auto& [nearScore, i] : near) {
        Outcome o = wholePageNear ? std::move(nearOutcomes[i])
                                  : RunMarkers(profiles[i], lines, 1, lines.size(), sel,
                                               expected, rule);
        Ranked r;
        r.proposal.values.push_back({"Left_str_imgDl", pairs[i].left});
        r.proposal.values.push_back({"Right_str_imgDl", pairs[i].right});
        if (takesEvery[i])
            r.proposal.values.push_back({"Line_str_imgDl_delete_while", "true"});
        Explain(r.proposal, o, rule, 0,
                takesEvery[i] ? Big5("一行有多個網址：每個都取") : std::string());
        r.score = Score(o, rule, 0, false, pairs[i].left.size() + pairs[i].right.size(), i);
        ranked.push_back(std::move(r));
    }
    result.proposals = Best(std::move(ranked), kMostProposals);
    return result;
}

// ---- address templates ------------------------------------------------------------------------

// The template as a pattern that matches the addresses it stands for, whole.
std::string TemplatePattern(std::string_view tmpl) {
    std::string out = "^";
    for (std::size_t i = 0; i < tmpl.size();) {
        bool placeholder = false;
        for (const auto& [name, group] :
             {std::pair<std::string_view, std::string_view>{"%id%", "[^/?#&\"]+"},
              {"%book%", "[^/?#&\"]+"},
              {"%page%", "\\d+"},
              {"@page@", "\\d+"}}) {
            if (tmpl.substr(i, name.size()) == name) {
                out += group;
                i += name.size();
                placeholder = true;
                break;
            }
        }
        if (!placeholder) {
            out += Escaped(tmpl.substr(i, 1));
            ++i;
        }
    }
    return out + "$";
}

// The addresses a page links to: the quoted values of its href, src and action attributes.
struct PageLink {
    std::size_t line = 0;
    std::size_t begin = 0;
    std::size_t length = 0;
};
std::vector<PageLink> PageLinks(const std::vector<std::string>& lines) {
    std::vector<PageLink> links;
    for (std::size_t n = 1; n <= lines.size(); ++n) {
        const std::string& line = lines[n - 1];
        for (std::string_view attribute : {"href=\"", "src=\"", "action=\""}) {
            for (std::size_t at = line.find(attribute); at != std::string::npos;
                 at = line.find(attribute, at + 1)) {
                const std::size_t begin = at + attribute.size();
                const std::size_t end = line.find('"', begin);
                if (end == std::string::npos)
                    break;
                links.push_back({n, begin, end - begin});
            }
        }
    }
    std::sort(links.begin(), links.end(), [](const PageLink& a, const PageLink& b) {
        return a.line != b.line ? a.line < b.line : a.begin < b.begin;
    });
    return links;
}

ProposalResult ProposeAddress(const std::vector<std::string>& lines, const ProposalSelection& sel,
                              const KeyRule& rule, const ProposalContext& context) {
    ProposalResult result;
    const std::string& line = lines[sel.line - 1];
    const std::string example = DecodeHtmlEntities(line.substr(sel.begin, sel.end - sel.begin));
    const std::string base =
        !context.pageAddress.empty() ? context.pageAddress : context.siteAddress;
    const bool absolute = example.find("://") != std::string::npos;
    if (!absolute && base.empty()) {
        result.refusal = Big5("這是相對網址，而頁面沒有網址可以對照（請用「讀取網址」讀取頁面）。");
        return result;
    }
    if (example.find_first_of(" \"<>") != std::string::npos) {
        result.refusal = Big5("選取的文字不是一個網址（含有空白、引號或標籤）。");
        return result;
    }
    const std::string address = absolute ? example : ResolveAddress(base, example);
    const std::string key = rule.name;
    const bool withBook =
        key == "Url_sub" || key == "Url_imgDl_page_0" || key == "Url_imgDl_page_N";
    const char* pagePlaceholder = key == "Url_strPage"        ? "%page%"
                                  : key == "Url_imgDl_page_N" ? "@page@"
                                                              : nullptr;

    // The account and the album where their values stand (the album guessed when the page was
    // read for none, or its number is not in the link); for a page key each number of the
    // address in turn, the one named like a page first, then from the last one back.
    const std::vector<AddressPiece> pieces = AddressPieces(address);
    const TemplateChoice guess = GuessTemplateChoice(address);
    const auto overlaps = [&](std::size_t i, std::optional<std::size_t> other) {
        if (!other)
            return false;
        const AddressPiece& a = pieces[i];
        const AddressPiece& b = pieces[*other];
        return a.begin < b.begin + b.text.size() && b.begin < a.begin + a.text.size();
    };
    // A piece that stands whole: a query field's value, a path segment or its stem (not a run of
    // digits inside a segment, as the "2023" of "photo2023").
    const auto whole = [&](const AddressPiece& piece) {
        if (!piece.field.empty())
            return true;
        const std::size_t end = piece.begin + piece.text.size();
        return piece.begin > 0 && address[piece.begin - 1] == '/' &&
               (end == address.size() || std::string_view("/?#.").find(address[end]) !=
                                             std::string_view::npos);
    };
    // The piece that is the value, clear of the one chosen before; one standing whole first.
    const auto pieceOf = [&](const std::string& value,
                             std::optional<std::size_t> clearOf) -> std::optional<std::size_t> {
        std::optional<std::size_t> found;
        for (std::size_t i = 0; i < pieces.size() && !value.empty(); ++i) {
            if (pieces[i].text != value || overlaps(i, clearOf))
                continue;
            if (whole(pieces[i]))
                return i;
            if (!found)
                found = i;
        }
        return found;
    };
    TemplateChoice choice;
    choice.account = pieceOf(context.account, std::nullopt);
    if (withBook) {
        choice.album = pieceOf(context.album, choice.account);
        if (!choice.album && guess.album && !overlaps(*guess.album, choice.account))
            choice.album = guess.album;
    }
    std::string how;
    const auto told = [&](const std::string& what, std::optional<std::size_t> piece,
                          const char* placeholder) {
        if (!piece)
            return;
        how += (how.empty() ? "" : Big5("、")) + what + " " + pieces[*piece].text + Big5(" 換成 ") +
               placeholder;
    };
    told(Big5("帳號"), choice.account, "%id%");
    told(Big5("相簿"), choice.album, "%book%");

    std::vector<std::pair<std::string, std::string>> templates;  // template, what was done
    if (pagePlaceholder) {
        std::vector<std::size_t> numbers;
        if (guess.page)
            numbers.push_back(*guess.page);
        for (std::size_t i = pieces.size(); i-- > 0;) {
            if (pieces[i].digits && std::find(numbers.begin(), numbers.end(), i) == numbers.end())
                numbers.push_back(i);
        }
        for (std::size_t i : numbers) {
            if (overlaps(i, choice.account) || overlaps(i, choice.album))
                continue;
            TemplateChoice paged = choice;
            paged.page = i;
            std::string t = MarkedAddress(address, paged);
            ReplaceAll(t, "%page%", pagePlaceholder);
            const std::string before = how;
            told(Big5("頁碼"), i, pagePlaceholder);
            templates.push_back({t, how});
            how = before;
        }
        if (templates.empty())
            how +=
                (how.empty() ? "" : Big5("；")) + Big5("網址裡沒有頁碼可換成 ") + pagePlaceholder;
    }
    templates.push_back({MarkedAddress(address, choice), how.empty() ? Big5("網址照原樣") : how});

    const std::vector<PageLink> links = PageLinks(lines);
    std::vector<Ranked> ranked;
    for (std::size_t i = 0; i < templates.size(); ++i) {
        const auto& [tmpl, done] = templates[i];
        Outcome o;
        try {
            const Pattern matcher(TemplatePattern(tmpl));
            for (const PageLink& link : links) {
                const std::string& text = lines[link.line - 1];
                const std::string raw = text.substr(link.begin, link.length);
                const std::string resolved = base.empty()
                                                 ? DecodeHtmlEntities(raw)
                                                 : ResolveAddress(base, DecodeHtmlEntities(raw));
                const bool isExample = link.line == sel.line && link.begin <= sel.begin &&
                                       sel.end <= link.begin + link.length;
                if (!isExample && !matcher.MatchOnce(resolved))
                    continue;
                o.takes.push_back({link.line, link.begin, link.length, resolved});
                o.example = o.example || isExample;
            }
        } catch (const PatternError&) {
            continue;
        }
        if (!o.example)  // the selection is not a link's address: it alone
            o.takes.insert(o.takes.begin(), {sel.line, sel.begin, sel.end - sel.begin, address});
        std::sort(o.takes.begin(), o.takes.end(), [](const ProposalTake& a, const ProposalTake& b) {
            return a.line != b.line ? a.line < b.line : a.begin < b.begin;
        });
        Ranked r;
        r.proposal.values.push_back({key, tmpl});
        // Picture page 1 is the album's page: the picture pages and the pictures are asked for
        // from it, unless the section names another Referer_imgDl already.
        if (key == "Url_imgDl_page_0" && context.section.Referer_imgDl.empty())
            r.proposal.values.push_back({"Referer_imgDl", tmpl});
        Explain(r.proposal, o, KeyRule{rule.name, rule.kind, Takes::Many, false, true, false}, 0,
                done);
        if (r.proposal.verdict == ProposalVerdict::AlsoOthers) {
            r.proposal.reason =
                done + Big5("；頁上另有 ") + Num(r.proposal.others) + Big5(" 個網址合於這個樣板");
        }
        // The template with every placeholder it can hold first, then in the order made.
        r.score = {0, 0, 0, 0, i};
        ranked.push_back(std::move(r));
    }
    result.proposals = Best(std::move(ranked), kMostProposals, true);
    if (result.proposals.empty())
        result.refusal = Big5("無法從這段文字做出網址樣板。");
    return result;
}

}  // namespace

const std::vector<std::string>& ProposableKeys() {
    static const std::vector<std::string> keys = [] {
        std::vector<std::string> names;
        for (const KeyRule& rule : kRules)
            names.emplace_back(rule.name);
        return names;
    }();
    return keys;
}

ProposalKind ProposalKindOf(std::string_view key) {
    const KeyRule* rule = RuleOf(key);
    return rule ? rule->kind : ProposalKind::None;
}

ProposalResult ProposeKey(const std::vector<std::string>& lines, const ProposalSelection& sel,
                          std::string_view key, const ProposalContext& context) {
    ProposalResult result;
    const KeyRule* rule = RuleOf(key);
    if (!rule) {
        result.refusal = std::string(key) + Big5(" 不是可以從範例提議的鍵。");
        return result;
    }
    if (sel.line == 0 || sel.line > lines.size()) {
        result.refusal = Big5("選取的行不在頁面上。");
        return result;
    }
    const std::string& line = lines[sel.line - 1];
    if (sel.end > line.size() || sel.begin > sel.end) {
        result.refusal = Big5("選取的文字跨越了行界：請只選一行之內的文字。");
        return result;
    }
    if (sel.begin == sel.end) {
        result.refusal = Big5("沒有選取文字。");
        return result;
    }
    const std::vector<bool> starts = CharStarts(line);
    if (!starts[sel.begin] || !starts[sel.end]) {
        result.refusal = Big5("選取的範圍切開了一個中文字。");
        return result;
    }
    const std::string_view example = std::string_view(line).substr(sel.begin, sel.end - sel.begin);
    if (std::all_of(example.begin(), example.end(), IsBlank)) {
        result.refusal = Big5("選取的只有空白。");
        return result;
    }
    switch (rule->kind) {
        case ProposalKind::Pattern:
            return ProposePattern(lines, sel, *rule, context);
        case ProposalKind::Markers:
            return ProposeMarkers(lines, sel, *rule, context);
        case ProposalKind::Address:
            return ProposeAddress(lines, sel, *rule, context);
        case ProposalKind::None:
            break;
    }
    return result;
}

ProposalContext ProposalContextOf(const SectionReport& report, std::string_view key) {
    ProposalContext context;
    for (const KeyCheck& check : report.keys) {
        for (const SiteKey& site : kSiteKeys) {
            if (site.text != nullptr && check.name == site.name)
                context.section.*site.text = check.expanded;
        }
        for (const ExtraKey& extra : kExtraKeys) {
            if (check.name == extra.name)
                context.section.extras.*extra.member = check.expanded;
        }
    }
    context.siteAddress = context.section.Url;
    if (report.pageFetched)
        context.pageAddress = report.pageSource;
    context.account = report.account;
    context.album = report.album;
    context.page = report.page;
    // The rows the other list keys take: what this one should take too.
    const std::size_t numbers = report.list.numbers;
    const std::size_t titles = report.list.titles;
    const std::size_t counts = report.list.counts;
    if (SameProfileName(key, "re_book"))
        context.rows = std::max(titles, counts);
    else if (SameProfileName(key, "re_title"))
        context.rows = std::max(numbers, counts);
    else if (SameProfileName(key, "re_pics"))
        context.rows = std::max(numbers, titles);
    else if (SameProfileName(key, "re_Thumb_Url_imgDl"))
        context.rows = numbers;
    return context;
}

std::string VerdictText(const Proposal& p) {
    switch (p.verdict) {
        case ProposalVerdict::Exact:
            return Big5("只取到範例");
        case ProposalVerdict::AlsoOthers:
            return Big5("另取到 ") + Num(p.others) + Big5(" 個");
        case ProposalVerdict::TooMuch:
            return Big5("取得太多");
        case ProposalVerdict::TooFew:
            return Big5("取得太少");
    }
    return std::string();
}

}  // namespace tarvo
