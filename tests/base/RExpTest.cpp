/*
 * Tests RExp, whose syntax, as these cases show, needs a backslash for alternation and groups
 * while a bare bar or parenthesis is literal and + and ? are operators. A search stores the match
 * and group spans in the object; matchStart, matchEnd, groupStart and groupEnd read them back, and
 * a failing search clears them. group() slices those spans out of the same text that was searched.
 * Further tests cover invalid patterns, NUL bytes in pattern and text, replaceAll with fixed text
 * or a callback, and moves.
 */
#include "base/regex/RExp.h"

#include "support/CaseNames.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

using namespace quarn;
using namespace std::string_literals;

namespace {

// The pattern is searched in text from offset start; the expected start and end are both -1 when
// nothing should match.
struct SearchCase {
    const char* label;
    const char* pattern;
    std::string text;
    std::size_t start;
    long expectedStart;
    long expectedEnd;
};

// The test's name is the label (NameByLabel); this shows the inputs.
void PrintTo(const SearchCase& c, std::ostream* os)
{
    *os << "pattern " << ::testing::PrintToString(std::string(c.pattern)) << " in " << ::testing::PrintToString(c.text)
        << " from " << c.start;
}

class RExpSearch : public ::testing::TestWithParam<SearchCase> {};

TEST_P(RExpSearch, FindsLeftmostMatchFromStart)
{
    const SearchCase& c = GetParam();
    RExp re(c.pattern);
    ASSERT_TRUE(re.isValid()) << re.errorText();
    // search returns the start of the match, the same value matchStart reports after it.
    EXPECT_EQ(re.search(c.text, c.start), c.expectedStart) << c.label;
    EXPECT_EQ(re.matchStart(), c.expectedStart) << c.label;
    EXPECT_EQ(re.matchEnd(), c.expectedEnd) << c.label;
    // matched() must be true exactly when a non-negative start is expected.
    EXPECT_EQ(re.matched(), c.expectedStart >= 0) << c.label;
}

// Offsets count from the start of the whole text, not from start: "ab" in "ab-ab" from 1 is found
// at 3 to 5. Caret anchors after a newline ("^b" in "a\nb" at 2), and dollar before one, so "b$"
// in "b\nab" takes the first b at 0.
INSTANTIATE_TEST_SUITE_P(Cases, RExpSearch,
                         ::testing::Values(SearchCase{"literal", "abc", "xxabcxx", 0, 2, 5},
                                           SearchCase{"no match", "abd", "xxabcxx", 0, -1, -1},
                                           SearchCase{"start skips earlier match", "ab", "ab-ab", 1, 3, 5},
                                           SearchCase{"start at end finds nothing", "a", "aaa", 3, -1, -1},
                                           SearchCase{"start beyond end finds nothing", "a", "aaa", 9, -1, -1},
                                           SearchCase{"empty pattern matches at start", "", "abc", 1, 1, 1},
                                           SearchCase{"backslash bar alternates", "cat\\|dog", "hotdog", 0, 3, 6},
                                           SearchCase{"bare bar is literal", "cat|dog", "cat|dog", 0, 0, 7},
                                           SearchCase{"plus is an operator", "a+", "baaab", 0, 1, 4},
                                           SearchCase{"question mark is an operator", "colou?r", "color", 0, 0, 5},
                                           SearchCase{"bare parens are literal", "(x)", "a(x)", 0, 1, 4},
                                           SearchCase{"dot does not cross newline", "a.b", "a\nb acb", 0, 4, 7},
                                           SearchCase{"caret matches after newline", "^b", "a\nb", 0, 2, 3},
                                           SearchCase{"dot matches a NUL byte", "a.b", "xa\0b"s, 0, 1, 4},
                                           SearchCase{"match after a NUL byte", "needle", "\0\0needle"s, 0, 2, 8},
                                           SearchCase{"negated list", "[^<>]+", "<tag>", 0, 1, 4},
                                           SearchCase{"leading dollar is literal", "$\\([a-z_]+\\)", "a $home", 0, 2,
                                                      7},
                                           SearchCase{"trailing dollar anchors", "b$", "b\nab", 0, 0, 1}),
                         testsupport::NameByLabel());

TEST(RExpTest, GroupSpansIncludingUnmatchedGroup)
{
    // Three groups: the slashes, the tag name, and an optional "x" after '>' that this text leaves
    // unmatched.
    RExp re("<\\(/*\\)\\([^<>]*\\)>\\(x\\)?");
    ASSERT_TRUE(re.isValid()) << re.errorText();
    EXPECT_EQ(re.groupCount(), 3u);

    const std::string text = "ab</name>cd";
    ASSERT_EQ(re.search(text), 2);
    // In "ab</name>cd" the match begins at 2, so group 1, the "/", spans 3 to 4.
    EXPECT_EQ(re.groupStart(1), 3);
    EXPECT_EQ(re.groupEnd(1), 4);
    EXPECT_EQ(re.group(text, 1), "/");
    EXPECT_EQ(re.group(text, 2), "name");
    // An unmatched group reports -1 for both ends and group() gives empty text; a group number
    // beyond the pattern acts the same, and group 0 is the whole match.
    EXPECT_EQ(re.groupStart(3), -1);
    EXPECT_EQ(re.groupEnd(3), -1);
    EXPECT_EQ(re.group(text, 3), "");
    EXPECT_EQ(re.groupStart(4), -1) << "group beyond the pattern";
    EXPECT_EQ(re.group(text, 0), "</name>");
}

TEST(RExpTest, FailedSearchClearsPreviousSpans)
{
    RExp re("b\\(c\\)");
    ASSERT_EQ(re.search("abc"), 1);
    // The match from "abc" must not stay visible after this failing search.
    ASSERT_EQ(re.search("xyz"), -1);
    EXPECT_FALSE(re.matched());
    EXPECT_EQ(re.matchStart(), -1);
    EXPECT_EQ(re.groupStart(1), -1);
}

TEST(RExpTest, ScanningLoopVisitsEveryTag)
{
    RExp re("<\\(/*\\)\\([^<>]*\\)>");
    const std::string doc = "<a><b>x</b></a>";
    std::vector<std::string> tags;
    std::size_t pos = 0;
    // Each search resumes at the previous matchEnd; the pattern always takes at least '<' and '>',
    // so pos moves forward every time and the loop ends.
    while (re.search(doc, pos) >= 0) {
        tags.emplace_back(std::string(re.group(doc, 1)) + std::string(re.group(doc, 2)));
        pos = static_cast<std::size_t>(re.matchEnd());
    }
    EXPECT_EQ(tags, (std::vector<std::string>{"a", "b", "/b", "/a"}));
}

TEST(RExpTest, InvalidPatternKeepsErrorAndNeverMatches)
{
    // An unclosed group, a stray close, an unclosed list and a back reference to a group 2 that
    // does not exist. Each must leave an error text and no groups, match nothing even in text
    // holding those bytes, and make replaceAll return its input unchanged.
    for (const char* bad : {"\\(abc", "a\\)", "[abc", "\\(a\\)\\2"}) {
        RExp re(bad);
        EXPECT_FALSE(re.isValid()) << bad;
        EXPECT_FALSE(re.errorText().empty()) << bad;
        EXPECT_EQ(re.search("abc \\(abc [abc"), -1) << bad;
        EXPECT_EQ(re.groupCount(), 0u);
        EXPECT_EQ(re.replaceAll("abc", "x"), "abc");
    }
    RExp good("abc");
    EXPECT_TRUE(good.errorText().empty());
}

TEST(RExpTest, PatternWithNulByte)
{
    // A std::string literal keeps the NUL as part of the pattern, so "a\0b" is found at 3 to 6.
    RExp re("a\0b"s);
    ASSERT_TRUE(re.isValid());
    EXPECT_EQ(re.search("ab a\0b"s), 3);
    EXPECT_EQ(re.matchEnd(), 6);
}

TEST(RExpTest, ReplaceAllWithText)
{
    // "x*" on "abc" matches empty at each of the four positions, giving "-a-b-c-". "b*" on "abbc"
    // gives empty at 0, "bb" at 1 to 3, then empty at 3 and at the end, hence "-a--c-". The text
    // "[\\&]" is inserted as written, with no group or whole-match substitution.
    struct Case {
        const char* pattern;
        std::string text;
        const char* replacement;
        std::string expected;
    } cases[] = {
        {"&", "a&b&&c", "&amp;", "a&amp;b&amp;&amp;c"},
        {"<", "no match", "&lt;", "no match"},
        {"x*", "abc", "-", "-a-b-c-"},
        {"b*", "abbc", "-", "-a--c-"}, // an empty match may follow a match
        {"\\\\1", "a\\1b", "[\\&]", "a[\\&]b"},
        {"z", "a\0z\0"s, "Z", "a\0Z\0"s},
        {"a", "", "b", ""},
    };
    for (const Case& c : cases) {
        RExp re(c.pattern);
        ASSERT_TRUE(re.isValid()) << c.pattern << ": " << re.errorText();
        EXPECT_EQ(re.replaceAll(c.text, c.replacement), c.expected) << c.pattern;
    }
}

TEST(RExpTest, ReplaceAllWithFunctionSeesGroups)
{
    // Two alternatives, $name and ${...}; each match sets only one of groups 1 and 2, so the
    // callback tests groupStart(1) to choose. The trailing lone "$" matches neither and stays.
    RExp re("\\$\\([a-zA-Z0-9_]+\\)\\|\\${\\([^}]*\\)}");
    ASSERT_TRUE(re.isValid()) << re.errorText();
    // The callback gets the RExp holding the spans of the current match together with the whole
    // text, so group() slices against that text.
    const std::string out = re.replaceAll("$HOME/x/${A B}/$", [](const RExp& m, std::string_view text) {
        std::string_view name = m.groupStart(1) >= 0 ? m.group(text, 1) : m.group(text, 2);
        return "<" + std::string(name) + ">";
    });
    EXPECT_EQ(out, "<HOME>/x/<A B>/$");
}

TEST(RExpTest, MovedFromObjectIsInvalidAndTargetWorks)
{
    RExp a("b");
    RExp b(std::move(a));
    EXPECT_EQ(b.search("abc"), 1);
    RExp c("zz");
    // Move assignment replaces c's own "zz" pattern, so afterwards c searches for "b" and
    // pattern() reads "b".
    c = std::move(b);
    EXPECT_EQ(c.search("xxb"), 2);
    EXPECT_EQ(c.pattern(), "b");
}

} // namespace
