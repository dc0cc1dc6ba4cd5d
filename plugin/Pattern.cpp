/*
 * Runs regular expressions over page lines through PCRE2, with a bound on the work one line may
 * cost. A search first runs under kQuickMatchLimit; if it stops there, it is repeated with a
 * second compile of the pattern, whose callouts draw on a step budget shared by the searches of
 * that line. The public searches cut the line, make the budget and go through Impl::Run, which
 * notes an early stop for LastSearchEnd. Const searches rewrite the match data and that note, so
 * one Pattern must not search on two threads at once. PatternSet keeps one compiled Pattern for
 * each source text.
 */
#include "plugin/Pattern.h"

// Must come before pcre2.h, which maps the plain pcre2_ names to the 8-bit library by it.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <array>
#include <new>
#include <utility>

namespace tarvo {

// The steps left to the counted searches of one line.
struct detail::LineBudget {
    std::size_t steps = 0;
    // Set only when a step is asked for and none is left, so a search that ends on its very last
    // step still counts as finished.
    bool exhausted = false;
};

namespace {

using detail::LineBudget;

// JIT stack: the initial size covers ordinary site patterns, the maximum lets heavier ones run
// before the match counts as failed.
constexpr PCRE2_SIZE kJitStackStart = 32 * 1024;
constexpr PCRE2_SIZE kJitStackMax = 1024 * 1024;

std::string ErrorText(int errorCode) {
    std::array<PCRE2_UCHAR, 256> buffer{};
    int length = pcre2_get_error_message(errorCode, buffer.data(), buffer.size());
    if (length < 0)
        return "error " + std::to_string(errorCode);
    return std::string(reinterpret_cast<const char*>(buffer.data()),
                       static_cast<std::size_t>(length));
}

// PCRE2 calls this at each callout of the counted pattern. Zero lets the match go on, and a
// negative value becomes the result of the whole match. With 2 steps left, two callouts pass and
// the third stops the search.
int CountStep(pcre2_callout_block*, void* data) {
    auto* budget = static_cast<LineBudget*>(data);
    if (budget->steps == 0) {
        budget->exhausted = true;
        return PCRE2_ERROR_MATCHLIMIT;  // abandons the whole search
    }
    --budget->steps;
    return 0;
}

LineBudget BudgetFor(std::string_view subject) {
    // The added one gives an empty line steps too; a line of 99 bytes gets 100 times
    // kStepsPerByte.
    return LineBudget{Pattern::kStepsPerByte * (subject.size() + 1), false};
}

// Cuts only the tail, so offsets found in the view hold in the full line as well. The pattern
// takes the cut for the end of the text, so "$" can match there.
std::string_view Seen(std::string_view subject) {
    return subject.substr(0, std::min(subject.size(), Pattern::kMaxSubject));
}

}  // namespace

// Owns the PCRE2 objects. The pointers start null, so the destructor can also clear up after a
// constructor that threw halfway.
struct Pattern::Impl {
    // The quick search.
    pcre2_code* code = nullptr;
    pcre2_match_context* context = nullptr;
    bool jit = false;
    // The counted search: the same pattern with a callout before each item, compiled on first
    // need.
    pcre2_code* counted = nullptr;
    pcre2_match_context* countedContext = nullptr;
    bool countedJit = false;
    bool countedTried = false;

    pcre2_jit_stack* jitStack = nullptr;  // shared: the two searches never run at once
    // Made for the quick pattern; the counted one has the same groups, so it fits both. Each
    // search overwrites it, so results are copied out before the next.
    pcre2_match_data* matchData = nullptr;
    std::string source;
    SearchEnd lastEnd = SearchEnd::Completed;

    void NoteEnd(int rc, const LineBudget& budget) {
        if (rc >= 0 || rc == PCRE2_ERROR_NOMATCH)
            return;
        // The budget is asked first because CountStep stops a search with the same code as PCRE2's
        // own match limit.
        if (budget.exhausted)
            lastEnd = SearchEnd::StepBudget;
        else if (rc == PCRE2_ERROR_MATCHLIMIT)
            lastEnd = SearchEnd::MatchLimit;
        else if (rc == PCRE2_ERROR_DEPTHLIMIT)
            lastEnd = SearchEnd::DepthLimit;
        else if (rc == PCRE2_ERROR_HEAPLIMIT || rc == PCRE2_ERROR_NOMEMORY)
            lastEnd = SearchEnd::HeapLimit;
        else if (rc == PCRE2_ERROR_JIT_STACKLIMIT)
            lastEnd = SearchEnd::JitStackLimit;
        else
            lastEnd = SearchEnd::OtherError;
    }

    // PCRE2_NOTEMPTY refuses empty matches: "a*" finds nothing in "bbb". The JIT entry skips the
    // usual argument checks, so useJit may be true only after a successful JIT compile of this
    // same code.
    static int Exec(pcre2_code* re, bool useJit, std::string_view subject, std::size_t from,
                    pcre2_match_data* data, pcre2_match_context* ctx) {
        const auto* text = reinterpret_cast<PCRE2_SPTR>(subject.data());
        return useJit ? pcre2_jit_match(re, text, subject.size(), from, PCRE2_NOTEMPTY, data, ctx)
                      : pcre2_match(re, text, subject.size(), from, PCRE2_NOTEMPTY, data, ctx);
    }

    bool PrepareCounted() {
        if (countedTried)
            return counted != nullptr;
        // Set before the compile, so the second compile is made at most once for a Pattern.
        countedTried = true;
        int errorCode = 0;
        PCRE2_SIZE errorOffset = 0;
        counted = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(source.data()), source.size(),
                                PCRE2_AUTO_CALLOUT, &errorCode, &errorOffset, nullptr);
        countedContext = pcre2_match_context_create(nullptr);
        if (!counted || !countedContext)
            return false;
        // This limit still holds beside the step budget, so a counted search can end at either.
        pcre2_set_match_limit(countedContext, kMatchLimit);
        pcre2_set_depth_limit(countedContext, kDepthLimit);
        pcre2_set_heap_limit(countedContext, kHeapLimitKiB);
        if (pcre2_jit_compile(counted, PCRE2_JIT_COMPLETE) == 0) {
            countedJit = true;
            if (jitStack)
                pcre2_jit_stack_assign(countedContext, nullptr, jitStack);
        }
        return true;
    }

    // Searches from `from` within the line's budget; the return value of the PCRE2 match (>0 for
    // a match, matchData holding it).
    int Run(std::string_view subject, std::size_t from, LineBudget& budget) {
        const int rc = RunOnce(subject, from, budget);
        NoteEnd(rc, budget);
        return rc;
    }

    int RunOnce(std::string_view subject, std::size_t from, LineBudget& budget) {
        if (budget.exhausted)
            return PCRE2_ERROR_MATCHLIMIT;
        const int rc = Exec(code, jit, subject, from, matchData, context);
        // Only the match limit leads to the counted search; a match, a plain miss and other errors
        // stand as they are.
        if (rc != PCRE2_ERROR_MATCHLIMIT || !PrepareCounted())
            return rc;
        // Set anew for every counted search, because the budget is a local of the calling method
        // and an older pointer would dangle.
        pcre2_set_callout(countedContext, CountStep, &budget);
        // Starts again at `from`, since nothing of the abandoned quick search can be carried over.
        return Exec(counted, countedJit, subject, from, matchData, countedContext);
    }

    ~Impl() {
        if (matchData)
            pcre2_match_data_free(matchData);
        if (jitStack)
            pcre2_jit_stack_free(jitStack);
        if (countedContext)
            pcre2_match_context_free(countedContext);
        if (counted)
            pcre2_code_free(counted);
        if (context)
            pcre2_match_context_free(context);
        if (code)
            pcre2_code_free(code);
    }
};

Pattern::Pattern(std::string_view pattern) : impl_(std::make_unique<Impl>()), source_(pattern) {
    int errorCode = 0;
    PCRE2_SIZE errorOffset = 0;
    // No compile context: the built-in character tables are those of the "C" locale.
    impl_->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(source_.data()), source_.size(), 0,
                                &errorCode, &errorOffset, nullptr);
    if (!impl_->code) {
        throw PatternError(
            "pattern error at offset " + std::to_string(errorOffset) + ": " + ErrorText(errorCode),
            errorOffset);
    }

    impl_->context = pcre2_match_context_create(nullptr);
    // Sized by the pattern's own groups, so a match never returns 0, PCRE2's sign for too little
    // room.
    impl_->matchData = pcre2_match_data_create_from_pattern(impl_->code, nullptr);
    if (!impl_->context || !impl_->matchData)
        throw std::bad_alloc();
    pcre2_set_match_limit(impl_->context, kQuickMatchLimit);
    pcre2_set_depth_limit(impl_->context, kDepthLimit);
    pcre2_set_heap_limit(impl_->context, kHeapLimitKiB);
    // Kept for PrepareCounted, which may compile the same text much later.
    impl_->source = source_;

    // The JIT is an optimisation only: without it (not built in, no executable memory) the
    // interpreter runs the same pattern.
    if (pcre2_jit_compile(impl_->code, PCRE2_JIT_COMPLETE) == 0) {
        impl_->jit = true;
        impl_->jitStack = pcre2_jit_stack_create(kJitStackStart, kJitStackMax, nullptr);
        // Without a stack of its own, JIT code runs on PCRE2's small default one, so a failed
        // creation costs only room.
        if (impl_->jitStack)
            pcre2_jit_stack_assign(impl_->context, nullptr, impl_->jitStack);
    }
}

Pattern::~Pattern() = default;
// A moved-from Pattern has a null impl_. The searches test for that and find nothing instead of
// crashing.
Pattern::Pattern(Pattern&&) noexcept = default;
Pattern& Pattern::operator=(Pattern&&) noexcept = default;

std::string Pattern::Match::Group(int n) const {
    // Group 0 is the whole match. A number out of range gives the same empty text as a group that
    // took no part.
    if (n < 0 || n > count || static_cast<std::size_t>(n) >= groups.size())
        return {};
    return groups[static_cast<std::size_t>(n)];
}

Pick Pattern::Match::PickOf(int n) const {
    Pick pick;
    pick.text = Group(n);
    // A group past the stored ones falls back to the start of the match. When "(a)|b" matches "b"
    // at offset 4, PickOf(1) is empty text at 4.
    pick.offset = n >= 0 && static_cast<std::size_t>(n) < offsets.size()
                      ? offsets[static_cast<std::size_t>(n)]
                      : start;
    pick.length = pick.text.size();
    return pick;
}

std::optional<Pattern::Match> Pattern::MatchOnce(std::string_view subject, std::size_t from) const {
    if (impl_)
        impl_->lastEnd = SearchEnd::Completed;
    // The cut comes before the budget, so the steps follow the bytes that are searched, not the
    // full length. A `from` past the cut finds nothing.
    subject = Seen(subject);
    LineBudget budget = BudgetFor(subject);
    return MatchFrom(subject, from, budget);
}

std::optional<Pattern::Match> Pattern::MatchFrom(std::string_view subject, std::size_t from,
                                                 LineBudget& budget) const {
    if (!impl_ || from > subject.size())
        return std::nullopt;
    const int rc = impl_->Run(subject, from, budget);
    // No match, and every error (match or depth limit, JIT stack exhausted), is "no match".
    if (rc <= 0)
        return std::nullopt;

    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(impl_->matchData);
    Match match;
    // The return value is one more than the highest group that was set, not the pattern's group
    // count. "(a)(b)?" on "a" returns 2, so count is 1.
    match.count = rc - 1;
    match.start = ovector[0];
    match.end = ovector[1];
    match.groups.resize(static_cast<std::size_t>(rc));
    // Every offset begins as the match start, which a group that was not set keeps: in "(x)|(y)"
    // matching "y", group 1 stays empty at that place.
    match.offsets.assign(static_cast<std::size_t>(rc), match.start);
    for (int i = 0; i < rc; ++i) {
        PCRE2_SIZE begin = ovector[2 * i];
        PCRE2_SIZE end = ovector[2 * i + 1];
        if (begin == PCRE2_UNSET || end < begin)
            continue;
        match.groups[static_cast<std::size_t>(i)] = std::string(subject.substr(begin, end - begin));
        match.offsets[static_cast<std::size_t>(i)] = begin;
    }
    return match;
}

std::vector<Pattern::Match> Pattern::MatchAll(std::string_view subject) const {
    std::vector<Match> matches;
    if (impl_)
        impl_->lastEnd = SearchEnd::Completed;
    subject = Seen(subject);
    // One budget for the whole walk, so many costly matches in a line cannot each claim a full
    // allowance.
    LineBudget budget = BudgetFor(subject);
    std::size_t from = 0;
    while (auto match = MatchFrom(subject, from, budget)) {
        // Not-empty matches always move forward; the check only guards against \K tricks.
        if (match->end <= from)
            break;
        // The next search begins where this match ended, so matches do not overlap: "a." on "abac"
        // gives 0 to 2, then 2 to 4.
        from = match->end;
        matches.push_back(std::move(*match));
    }
    return matches;
}

// Calls `take` once for each match, with the cut subject and the offset and length of group 1.
template <class Take>
void Pattern::WalkGroup1(std::string_view subject, Take&& take) const {
    // The walk of MatchAll, without making a Match of each (this runs for every page line).
    if (!impl_)
        return;
    impl_->lastEnd = SearchEnd::Completed;
    subject = Seen(subject);
    LineBudget budget = BudgetFor(subject);
    std::size_t from = 0;
    while (from <= subject.size()) {
        const int rc = impl_->Run(subject, from, budget);
        if (rc <= 0)
            break;
        const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(impl_->matchData);
        if (ovector[1] <= from)
            break;
        from = ovector[1];
        // A match without group 1 still gives an empty entry at its start, so entries stay in step
        // with matches. "(a)|b" on "ab" gives "a" at 0 and an empty text at 1.
        if (rc > 1 && ovector[2] != PCRE2_UNSET && ovector[3] >= ovector[2])
            take(subject, ovector[2], ovector[3] - ovector[2]);
        else
            take(subject, ovector[0], std::size_t{0});
    }
}

std::vector<std::string> Pattern::AllGroup1(std::string_view subject) const {
    std::vector<std::string> values;
    WalkGroup1(subject, [&values](std::string_view text, std::size_t at, std::size_t length) {
        // Copied, because the text is only a view of the caller's line.
        values.emplace_back(text.substr(at, length));
    });
    return values;
}

std::vector<Pick> Pattern::AllPicks(std::string_view subject) const {
    std::vector<Pick> picks;
    WalkGroup1(subject, [&picks](std::string_view text, std::size_t at, std::size_t length) {
        picks.push_back(Pick{std::string(text.substr(at, length)), at, length});
    });
    return picks;
}

int Pattern::CaptureCount() const {
    if (!impl_)
        return 0;
    // Asks the compiled pattern, so groups count even when no match has set them.
    uint32_t count = 0;
    pcre2_pattern_info(impl_->code, PCRE2_INFO_CAPTURECOUNT, &count);
    return static_cast<int>(count);
}

// Tells of the latest search call only, as each one resets the note at its start.
Pattern::SearchEnd Pattern::LastSearchEnd() const {
    return impl_ ? impl_->lastEnd : SearchEnd::Completed;
}

const Pattern& PatternSet::Get(const std::string& source) {
    auto it = compiled_.find(source);
    if (it == compiled_.end()) {
        // A source that does not compile throws before the emplace and leaves no entry, so the
        // next Get tries it again. The Pattern sits behind a pointer and does not move when
        // entries are added.
        it = compiled_.emplace(source, std::make_unique<Pattern>(source)).first;
    }
    return *it->second;
}

}  // namespace tarvo
