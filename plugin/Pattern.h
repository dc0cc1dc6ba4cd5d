#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tarvo {

// A pattern that cannot be compiled. what() names the offset and the reason.
class PatternError : public std::runtime_error {
  public:
    PatternError(const std::string& message, std::size_t offset)
        : std::runtime_error(message), offset_(offset) {}
    std::size_t Offset() const { return offset_; }

  private:
    std::size_t offset_;
};

// One site pattern: compiled once, without options, with the character tables of the "C" locale,
// matched byte-wise (no UTF mode) with the not-empty rule. Uses the JIT where available and a
// match limit, so a hostile line cannot hang a read: a line that hits the limit does not match.
//
// A Pattern owns its match buffers: use one object per operation and thread.
class Pattern {
  public:
    // Match limits applied to every match (PCRE2 match and depth limits).
    static constexpr unsigned kMatchLimit = 1'000'000;
    static constexpr unsigned kDepthLimit = 10'000;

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

        // Sub-expression n, empty when n is above the count or the group did not take part.
        std::string Group(int n) const;
    };

    // Matches once, starting the search at `from` (the match need not begin there).
    std::optional<Match> MatchOnce(std::string_view subject, std::size_t from = 0) const;

    // Every match of the subject: from its start, then again from the end of each match.
    std::vector<Match> MatchAll(std::string_view subject) const;
    // Sub-expression 1 of every match of the subject.
    std::vector<std::string> AllGroup1(std::string_view subject) const;

    // Number of capturing groups of the pattern.
    int CaptureCount() const;

    const std::string& Source() const { return source_; }

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::string source_;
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
