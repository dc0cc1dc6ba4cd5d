#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tarvo {

namespace detail {
struct LineBudget;
}

// A pattern that cannot be compiled. what() names the offset and the reason.
class PatternError : public std::runtime_error {
  public:
    PatternError(const std::string& message, std::size_t offset)
        : std::runtime_error(message), offset_(offset) {}
    std::size_t Offset() const { return offset_; }

  private:
    std::size_t offset_;
};

// What a reader takes with a pattern: sub-expression 1 of a match (for the picture markers, the
// text between them), and where it stands in the line as the reader matched it (after the
// section's Encode conversion): its byte offset and length. A sub-expression that took no part
// in the match stands, empty, at the match's start.
struct Pick {
    std::string text;
    std::size_t offset = 0;
    std::size_t length = 0;

    bool operator==(const Pick&) const = default;
};

// One site pattern: compiled once, without options, with the character tables of the "C" locale,
// matched byte-wise (no UTF mode) with the not-empty rule. Uses the JIT where available.
//
// The work spent on one line is bounded, so a hostile line cannot hang a read:
// - patterns see at most the first kMaxSubject bytes of a line;
// - each search first runs with a quick per-start-position limit (kQuickMatchLimit). Ordinary
//   patterns never reach it. A search that does is run again, counting its steps, with the full
//   limits (kMatchLimit, kDepthLimit, kHeapLimitKiB) and a step budget shared by the whole line
//   (kStepsPerByte per byte of the line, across every start position and every repeated match);
// - a search that hits any limit, or the line's budget, does not match, and ends the walk of
//   MatchAll/AllGroup1 there, as no match does.
//
// A Pattern owns its match buffers: use one object per operation and thread.
class Pattern {
  public:
    // How the last walk of MatchOnce, MatchAll or AllGroup1 ended: at its last match or where
    // nothing more matched (Completed), or at one of the bounds above, which ends it the same way.
    enum class SearchEnd {
        Completed,
        MatchLimit,
        DepthLimit,
        HeapLimit,
        JitStackLimit,
        StepBudget,
        OtherError
    };

    // Limits of the counted search (PCRE2 match, depth and heap limits, per start position).
    static constexpr unsigned kMatchLimit = 1'000'000;
    static constexpr unsigned kDepthLimit = 10'000;
    static constexpr unsigned kHeapLimitKiB = 32 * 1024;
    // Per-start-position match limit of the quick search tried first.
    static constexpr unsigned kQuickMatchLimit = 2'000;
    // Steps (PCRE2 automatic callouts) the counted searches of one line may take, per byte.
    static constexpr std::size_t kStepsPerByte = 64;
    // Bytes of a line that patterns see; the rest of a longer line is ignored.
    static constexpr std::size_t kMaxSubject = 1024 * 1024;

    explicit Pattern(std::string_view pattern);  // throws PatternError
    ~Pattern();
    Pattern(Pattern&&) noexcept;
    Pattern& operator=(Pattern&&) noexcept;
    Pattern(const Pattern&) = delete;
    Pattern& operator=(const Pattern&) = delete;

    struct Match {
        // Number of the highest capturing group that took part in the match (0 when none).
        int count = 0;
        std::size_t start = 0;            // offset of the whole match
        std::size_t end = 0;              // offset just after it
        std::vector<std::string> groups;  // groups[0] = whole match, 1..count; unset ones empty
        // Offset of each of groups in the subject; an unset one stands at the match's start.
        std::vector<std::size_t> offsets;

        // Sub-expression n, empty when n is above the count or the group did not take part.
        std::string Group(int n) const;
        // Sub-expression n with its place in the subject (Group and where it stands).
        Pick PickOf(int n) const;
    };

    // Matches once, starting the search at `from` (the match need not begin there).
    std::optional<Match> MatchOnce(std::string_view subject, std::size_t from = 0) const;

    // Every match of the subject: from its start, then again from the end of each match.
    std::vector<Match> MatchAll(std::string_view subject) const;
    // Sub-expression 1 of every match of the subject.
    std::vector<std::string> AllGroup1(std::string_view subject) const;
    // The same, each with its place in the subject.
    std::vector<Pick> AllPicks(std::string_view subject) const;

    // Number of capturing groups of the pattern.
    int CaptureCount() const;

    // How the last MatchOnce, MatchAll or AllGroup1 on this object ended.
    SearchEnd LastSearchEnd() const;

    const std::string& Source() const { return source_; }

  private:
    std::optional<Match> MatchFrom(std::string_view subject, std::size_t from,
                                   detail::LineBudget& budget) const;
    // The walk of AllGroup1 and AllPicks: take(offset, length) for sub-expression 1 of each match.
    template <class Take>
    void WalkGroup1(std::string_view subject, Take&& take) const;

    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::string source_;
};

// What a reader tells of its patterns on the lines of a page, for a check of its section:
// - picks: the key of the pattern, the line number (from 1) and each Pick it takes there, in
//   order; only lines it takes something from;
// - stops: the key, the line and how the walk it ran on that line ended, when one of the bounds
//   of Pattern ended it (a SearchEnd other than Completed) or the line was longer than patterns
//   see (Pattern::kMaxSubject; lineBytes tells the line's length). Only walks the reader ran:
//   a line it never searched with the pattern gives none.
class PatternTrace {
  public:
    using PickSink =
        std::function<void(std::string_view key, std::size_t line, const std::vector<Pick>& picks)>;
    using StopSink = std::function<void(std::string_view key, std::size_t line,
                                        Pattern::SearchEnd end, std::size_t lineBytes)>;

    PatternTrace() = default;
    PatternTrace(PickSink picks, StopSink stops = {})
        : picks_(std::move(picks)), stops_(std::move(stops)) {}

    explicit operator bool() const { return picks_ || stops_; }

    // The picks of a line; nothing is told when there are none.
    void Took(std::string_view key, std::size_t line, const std::vector<Pick>& picks) const {
        if (picks_ && !picks.empty())
            picks_(key, line, picks);
    }
    // After the reader's walk of a line with the pattern (MatchOnce, MatchAll or AllPicks):
    // tells a stop when a bound ended it or the line was longer than the pattern saw.
    void Walked(std::string_view key, std::size_t line, const Pattern& pattern,
                std::size_t lineBytes) const {
        if (!stops_)
            return;
        const Pattern::SearchEnd end = pattern.LastSearchEnd();
        if (end != Pattern::SearchEnd::Completed || lineBytes > Pattern::kMaxSubject)
            stops_(key, line, end, lineBytes);
    }

  private:
    PickSink picks_;
    StopSink stops_;
};

// The compiled patterns of one operation that spans several pages: each pattern text is compiled
// the first time it is asked for and reused afterwards. Like Pattern, one per operation and thread.
class PatternSet {
  public:
    const Pattern& Get(const std::string& source);

  private:
    std::unordered_map<std::string, std::unique_ptr<Pattern>> compiled_;
};

}  // namespace tarvo
