#include "plugin/Pattern.h"

#include <gtest/gtest.h>

#include <string>

namespace tarvo {
namespace {

std::vector<std::string> Wholes(const std::vector<Pattern::Match>& matches) {
    std::vector<std::string> out;
    for (const auto& m : matches)
        out.push_back(m.Group(0));
    return out;
}

TEST(PatternCompile, ErrorNamesOffsetAndReason) {
    try {
        Pattern p("ab(cd");
        FAIL() << "no exception";
    } catch (const PatternError& e) {
        EXPECT_EQ(e.Offset(), 5u);
        EXPECT_STREQ(e.what(), "pattern error at offset 5: missing closing parenthesis");
    }
    try {
        Pattern p("a{2,1}");
        FAIL() << "no exception";
    } catch (const PatternError& e) {
        std::string what = e.what();
        EXPECT_EQ(what.rfind("pattern error at offset " + std::to_string(e.Offset()) + ": ", 0), 0u)
            << what;
        EXPECT_NE(what.find("out of order"), std::string::npos) << what;
    }
}

TEST(PatternCompile, CaptureCountAndSource) {
    Pattern p("(a)(?:b)(c(d))");
    EXPECT_EQ(p.CaptureCount(), 3);
    EXPECT_EQ(p.Source(), "(a)(?:b)(c(d))");
}

TEST(PatternMatch, CountIsHighestGroupThatTookPart) {
    Pattern alt("(a)|(b)");
    auto m = alt.MatchOnce("xb");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->count, 2);
    EXPECT_EQ(m->Group(1), "");
    EXPECT_EQ(m->Group(2), "b");
    EXPECT_EQ(m->start, 1u);
    EXPECT_EQ(m->end, 2u);

    Pattern optional("(a)(b)?");
    m = optional.MatchOnce("ac");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->count, 1);
    EXPECT_EQ(m->Group(1), "a");
    EXPECT_EQ(m->Group(2), "");  // above the count
    EXPECT_EQ(m->Group(-1), "");

    Pattern none("abc");
    m = none.MatchOnce("xxabc");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->count, 0);
    EXPECT_EQ(m->Group(0), "abc");
    EXPECT_EQ(m->Group(1), "");
}

TEST(PatternMatch, CompiledWithoutOptions) {
    EXPECT_FALSE(Pattern("abc").MatchOnce("ABC"));   // case-sensitive
    EXPECT_FALSE(Pattern("a.b").MatchOnce("a\nb"));  // dot stops at a line feed
    EXPECT_FALSE(Pattern("^b").MatchOnce("a\nb"));   // no multi-line mode
    EXPECT_FALSE(Pattern("@null@").MatchOnce("null <null>"));
    EXPECT_TRUE(Pattern("@null@").MatchOnce("x@null@x"));
}

TEST(PatternMatch, BytesAboveAsciiArePlainBytes) {
    // "\w" is ASCII only with the "C" tables; Big5 bytes are neither word characters nor
    // taken as UTF-8.
    Pattern word("(\\w+)");
    EXPECT_EQ(word.AllGroup1("ab\xA4\xA4\xA4\xE5_9"), (std::vector<std::string>{"ab", "_9"}));

    Pattern big5("\xA4\xA4(.)");
    auto m = big5.MatchOnce("x\xA4\xA4\xFF");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->Group(1), "\xFF");

    // Invalid UTF-8 in the subject is fine: no UTF check is made.
    EXPECT_TRUE(
        Pattern("b").MatchOnce("\xC0\xAF\xFE"
                               "b"));
}

TEST(PatternMatch, EmptyMatchesAreRejected) {
    EXPECT_FALSE(Pattern("a*").MatchOnce("bbb"));
    auto m = Pattern("a*").MatchOnce("baa");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->start, 1u);
    EXPECT_EQ(m->Group(0), "aa");
    EXPECT_FALSE(Pattern("x?").MatchOnce(""));
}

TEST(PatternMatch, SearchStartsAtFrom) {
    Pattern digit("(\\d)");
    auto m = digit.MatchOnce("1a2", 1);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->Group(1), "2");
    EXPECT_EQ(m->start, 2u);
    EXPECT_FALSE(digit.MatchOnce("1a2", 3));
    EXPECT_FALSE(digit.MatchOnce("1a2", 99));
}

// Each pick says where sub-expression 1 stands; one that took no part stands, empty, at its
// match's start.
TEST(PatternMatch, PicksKnowWhereTheyStand) {
    const Pattern pattern("x(\\d+)|y(z)?");
    EXPECT_EQ(pattern.AllPicks("1x22 y x3"),
              (std::vector<Pick>{{"22", 2, 2}, {"", 5, 0}, {"3", 8, 1}}));
    const auto m = pattern.MatchOnce("ab x7", 1);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->PickOf(1), (Pick{"7", 4, 1}));
    EXPECT_EQ(m->PickOf(2), (Pick{"", 3, 0}));
}

TEST(PatternMatch, MatchAllContinuesAfterEachMatch) {
    Pattern number("(\\d+)");
    EXPECT_EQ(number.AllGroup1("a1b22c333d"), (std::vector<std::string>{"1", "22", "333"}));
    EXPECT_TRUE(number.AllGroup1("none").empty());

    // Matches do not overlap: the next search starts where the previous match ended.
    EXPECT_EQ(Wholes(Pattern("aa").MatchAll("aaaaa")), (std::vector<std::string>{"aa", "aa"}));

    // A lazy pattern that could match empty still advances.
    EXPECT_EQ(Wholes(Pattern("a*?").MatchAll("aab")), (std::vector<std::string>{"a", "a"}));

    // A typical album list line.
    Pattern row(";(.+?),(.+?),(\\w+)");
    auto rows = row.MatchAll("[u];t1,3,11;t2,4,12;[/u]");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].Group(1), "t1");
    EXPECT_EQ(rows[0].Group(3), "11");
    EXPECT_EQ(rows[1].Group(2), "4");
    EXPECT_EQ(rows[1].Group(3), "12");
}

TEST(PatternLimits, CatastrophicBacktrackingGivesNoMatch) {
    // The time this costs is measured by bench/list_read; here only the outcome is checked.
    std::string line(6000, 'a');
    line += 'b';
    Pattern evil("(a+)+$");
    EXPECT_FALSE(evil.MatchOnce(line));
    EXPECT_TRUE(evil.MatchAll(line).empty());

    // The object stays usable after a limit was hit.
    EXPECT_TRUE(evil.MatchOnce("aaa"));
}

TEST(PatternLimits, OrdinaryPatternsOnLongLinesStillMatch) {
    // Repeated groups over a whole long line need more than a minimal JIT stack.
    std::string line;
    for (int i = 0; i < 3000; ++i)
        line += "ab";
    line += "c";
    auto m = Pattern("((?:a|b)*)c").MatchOnce(line);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->Group(1).size(), 6000u);

    std::string html = "<td>" + std::string(6000, 'x') + "</td><a href=\"/p/42\">";
    m = Pattern("<a href=\"(.*?)\">").MatchOnce(html);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->Group(1), "/p/42");
}

// Runs of 18 'x' cost just under the per-start limit at every start position of the run, so
// only a budget shared by the whole line bounds the walk.
std::string HostileLine(std::size_t size) {
    std::string line;
    while (line.size() < size)
        line += std::string(18, 'x') + ' ';
    return line + 'y';
}

TEST(PatternLimits, WorkIsBoundedPerLineNotPerStartPosition) {
    Pattern evil("(x+x+)+y");
    for (std::size_t size : {std::size_t{100'000}, std::size_t{1'000'000}}) {
        const std::string line = HostileLine(size);
        EXPECT_TRUE(evil.MatchAll(line).empty()) << size;
        EXPECT_TRUE(evil.AllGroup1(line).empty()) << size;
        EXPECT_FALSE(evil.MatchOnce(line)) << size;
    }
    // The budget belongs to one line: the next one starts afresh.
    ASSERT_TRUE(evil.MatchOnce("xxxxy"));
    EXPECT_EQ(evil.MatchOnce("xxxxy")->Group(1), "xxxx");
}

TEST(PatternLimits, HeavyButOrdinaryMatchesOnLongLinesStillMatch) {
    // A lazy span of 200 KB needs far more than the quick per-start limit.
    const std::string span(200'000, 'a');
    auto m = Pattern("<td>(.*?)</td>").MatchOnce("<td>" + span + "</td>");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->Group(1), span);

    // Many matches, each with a long lazy span, along one long line.
    std::string line;
    for (int i = 0; i < 40; ++i)
        line += "<b>" + std::string(10'000, 'a' + i % 26) + "</b>";
    const auto values = Pattern("<b>(.*?)</b>").AllGroup1(line);
    ASSERT_EQ(values.size(), 40u);
    EXPECT_EQ(values[39], std::string(10'000, 'a' + 39 % 26));

    // A pattern that backtracks heavily at a few start positions of an ordinary line yet matches.
    const std::string text(10'000, 't');
    m = Pattern("(x+x+)+y").MatchOnce(text + std::string(12, 'x') + " " + text + "xxxy");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->start, 20'013u);
    EXPECT_EQ(m->Group(1), "xxx");
}

TEST(PatternLimits, PatternsSeeOnlyTheFirstPartOfAVeryLongLine) {
    Pattern p("<a>([0-9]+)</a>");
    std::string line = "<a>1</a>" + std::string(Pattern::kMaxSubject, 'x') + "<a>2</a>";
    EXPECT_EQ(p.AllGroup1(line), std::vector<std::string>{"1"});
    EXPECT_EQ(p.MatchAll(line).size(), 1u);
    line.replace(0, 8, std::string(8, 'x'));
    EXPECT_FALSE(p.MatchOnce(line));
    // A line of exactly the cap is seen whole.
    line.resize(Pattern::kMaxSubject);
    line.replace(line.size() - 8, 8, "<a>3</a>");
    ASSERT_TRUE(p.MatchOnce(line));
    EXPECT_EQ(p.MatchOnce(line)->Group(1), "3");
}

// A run of 'a' long enough to cost the full per-start match limit at its first start position,
// on a line long enough that the line's step budget outlasts it.
std::string MatchLimitLine() {
    return std::string(26, 'a') + "b" + std::string(200'000, 'c');
}

TEST(PatternLimits, LastSearchEndNamesTheLimitThatEndedTheWalk) {
    using End = Pattern::SearchEnd;
    struct Case {
        const char* pattern;
        std::string line;
        End end;
    };
    const Case cases[] = {
        {"<a>([0-9]+)</a>", "<a>1</a> <a>2</a>", End::Completed},
        {"<a>([0-9]+)</a>", "no match", End::Completed},
        {"(a+)+$", MatchLimitLine(), End::MatchLimit},
        {"(x+x+)+y", HostileLine(100'000), End::StepBudget},
        {"(a+)+$", std::string(6000, 'a') + "b", End::StepBudget},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern + std::string(" on ") + std::to_string(c.line.size()) + " bytes");
        const Pattern p(c.pattern);
        p.MatchOnce(c.line);
        EXPECT_EQ(p.LastSearchEnd(), c.end) << "MatchOnce";
        p.AllGroup1(c.line);
        EXPECT_EQ(p.LastSearchEnd(), c.end) << "AllGroup1";
        p.MatchAll(c.line);
        EXPECT_EQ(p.LastSearchEnd(), c.end) << "MatchAll";
        // Each walk starts afresh.
        p.MatchOnce("x");
        EXPECT_EQ(p.LastSearchEnd(), End::Completed);
    }
}

TEST(PatternObject, MovedPatternKeepsWorking) {
    Pattern a("(x+)");
    Pattern b(std::move(a));
    auto m = b.MatchOnce("axxb");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->Group(1), "xx");

    Pattern c("y");
    c = std::move(b);
    EXPECT_EQ(c.Source(), "(x+)");
    EXPECT_TRUE(c.MatchOnce("x"));
}

}  // namespace
}  // namespace tarvo
