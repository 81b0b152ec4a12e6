/*
 * Tests SiPOFEscape, whose escape puts a backslash before a quote or a line feed and doubles
 * backslashes, except that a lone backslash with a character after it is copied as is together
 * with that character. unescape removes a backslash standing before a quote, a backslash or a line
 * feed and keeps any other. Round trips hold for the table below; the text checked separately
 * shows where they do not.
 */
#include "base/format/SiPOFEscape.h"

#include <gtest/gtest.h>

#include <string>

namespace quarn {
namespace {

struct EscapeCase {
    const char* label;
    std::string text;
    std::string written;
};

// Test names show the case's label.
void PrintTo(const EscapeCase& c, std::ostream* os)
{
    *os << c.label;
}

class SiPOFEscapeCases : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(SiPOFEscapeCases, EscapeAndReadBack)
{
    const EscapeCase& row = GetParam();
    std::string written;
    // The written form is checked first, then that unescape gives the original text back.
    SiPOFEscape::escape(row.text, written);
    EXPECT_EQ(written, row.written) << row.label;

    std::string back;
    SiPOFEscape::unescape(written, back);
    EXPECT_EQ(back, row.text) << row.label;
}

// A pair of backslashes becomes four, and so does a lone one at the end become two; a backslash
// before 'n' stays single, and unescape keeps it since 'n' is not a quote, backslash or line feed.
INSTANTIATE_TEST_SUITE_P(
    RoundTrips, SiPOFEscapeCases,
    ::testing::Values(EscapeCase{"plain", "abc", "abc"}, EscapeCase{"quote and line feed", "a\"b\nc", "a\\\"b\\\nc"},
                      EscapeCase{"backslash pair becomes four", "a\\\\b", "a\\\\\\\\b"},
                      EscapeCase{"backslash at the end doubles", "ab\\", "ab\\\\"},
                      EscapeCase{"backslash before a letter is kept", "a\\nb", "a\\nb"},
                      EscapeCase{"three backslashes at the end", "\\\\\\", "\\\\\\\\\\\\"},
                      EscapeCase{"backslash pair then a quote", "\\\\\"", "\\\\\\\\\\\""},
                      EscapeCase{"NUL and high bytes pass", std::string("a\0\xff", 3), std::string("a\0\xff", 3)}));

TEST(SiPOFEscape, LoneBackslashBeforeQuoteIsNotEscaped)
{
    // The character after a lone backslash is copied as is, so this text
    // does not survive: it reads back as the quote alone.
    std::string written;
    SiPOFEscape::escape("\\\"", written);
    EXPECT_EQ(written, "\\\"");
    std::string back;
    SiPOFEscape::unescape(written, back);
    EXPECT_EQ(back, "\"");
}

TEST(SiPOFEscape, UnescapeRules)
{
    struct Row {
        std::string raw;
        std::string value;
    } rows[] = {
        {"\\\"", "\""}, {"\\\\", "\\"}, {"\\\n", "\n"}, {"\\t", "\\t"}, {"x\\", "x\\"}, {"\\", "\\"},
    };
    for (const Row& row : rows) {
        std::string value;
        SiPOFEscape::unescape(row.raw, value);
        EXPECT_EQ(value, row.value) << row.raw;
    }
}

} // namespace
} // namespace quarn
