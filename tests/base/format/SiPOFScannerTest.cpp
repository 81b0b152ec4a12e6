/*
 * Runs SiPOFScanner over short inputs and compares the whole token stream against an expected
 * list, with each token's code paired with its text. The table covers blanks and comments,
 * keywords and identifiers, number forms, strings and single characters. Two further tests check
 * the unterminated-string flag, and the byte offsets and line numbers the scanner reports.
 */
#include "base/format/SiPOFScanner.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace quarn {
namespace {

using Tokens = std::vector<std::pair<int, std::string>>;

// Collects tokens until End, which is left out, so an input of only blanks and comments gives an
// empty list.
Tokens scanAll(std::string_view text)
{
    SiPOFScanner scanner;
    scanner.start(text);
    Tokens tokens;
    while (scanner.next() != SiPOFToken::End)
        tokens.emplace_back(scanner.token(), std::string(scanner.text()));
    return tokens;
}

struct ScanCase {
    const char* label;
    // A string_view with an explicit length, so rows can hold NUL bytes inside their input.
    std::string_view text;
    Tokens expected;
};

// Test names show the case's label.
void PrintTo(const ScanCase& c, std::ostream* os)
{
    *os << c.label;
}

class SiPOFScannerCases : public ::testing::TestWithParam<ScanCase> {};

TEST_P(SiPOFScannerCases, Tokens)
{
    const ScanCase& row = GetParam();
    EXPECT_EQ(scanAll(row.text), row.expected) << row.label;
}

using namespace SiPOFToken;

// Named kinds use their SiPOFToken codes, while single characters are coded by their byte read as
// unsigned. So byte 0xe9 is code 233, not a negative char value.
INSTANTIATE_TEST_SUITE_P(
    Forms, SiPOFScannerCases,
    ::testing::Values(
        ScanCase{"empty", "", {}}, ScanCase{"blanks, commas and both comment forms", " \t\r\n,, // c 1\n-- c 2\n", {}},
        ScanCase{"keywords",
                 "nil true false struct array define import",
                 {{Nil, "nil"},
                  {Bool, "true"},
                  {Bool, "false"},
                  {Struct, "struct"},
                  {Array, "array"},
                  {Define, "define"},
                  {Import, "import"}}},
        ScanCase{"keyword followed by letters or digits is an identifier",
                 "nil2 trueish _x9 arrays",
                 {{Identifier, "nil2"}, {Identifier, "trueish"}, {Identifier, "_x9"}, {Identifier, "arrays"}}},
        ScanCase{"integers with and without sign", "12 +3 -45", {{Integer, "12"}, {Integer, "+3"}, {Integer, "-45"}}},
        ScanCase{
            "doubles, a lone point included",
            "1.5 .5 5. . -2.5e+3 1.0E7",
            {{Double, "1.5"}, {Double, ".5"}, {Double, "5."}, {Double, "."}, {Double, "-2.5e+3"}, {Double, "1.0E7"}}},
        ScanCase{"a number followed by a letter splits", "1e5", {{Integer, "1"}, {Identifier, "e5"}}},
        ScanCase{"an exponent without digits is not part of the double",
                 "1.5e+",
                 {{Double, "1.5"}, {Identifier, "e"}, {'+', "+"}}},
        ScanCase{"two points make two doubles", "1.2.3", {{Double, "1.2"}, {Double, ".3"}}},
        ScanCase{"a sign alone is a character", "+ -", {{'+', "+"}, {'-', "-"}}},
        ScanCase{"double minus starts a comment even before digits", "1 --2\n3", {{Integer, "1"}, {Integer, "3"}}},
        ScanCase{"single slash is a character", "/ a", {{'/', "/"}, {Identifier, "a"}}},
        ScanCase{"string text is the raw text between the quotes", R"("a\"b\\c\n")", {{String, R"(a\"b\\c\n)"}}},
        ScanCase{"an escaped line feed stays inside the string", "\"a\\\nb\"", {{String, "a\\\nb"}}},
        ScanCase{"an unterminated string stops before the line feed", "\"abc\n5", {{String, "abc"}, {Integer, "5"}}},
        ScanCase{"an unterminated string at the end keeps a final backslash", "\"ab\\", {{String, "ab\\"}}},
        ScanCase{"punctuation is coded by its byte", "( ) : ;", {{'(', "("}, {')', ")"}, {':', ":"}, {';', ";"}}},
        ScanCase{"a NUL byte ends the input outside a string", std::string_view("1 \0 2", 5), {{Integer, "1"}}},
        ScanCase{
            "a NUL byte inside a string is kept", std::string_view("\"a\0b\"", 5), {{String, std::string("a\0b", 3)}}},
        ScanCase{"a byte above 127 is its own unsigned code", "\xe9", {{0xe9, "\xe9"}}}));

TEST(SiPOFScanner, UnterminatedStringIsFlagged)
{
    SiPOFScanner scanner;
    // The first string is cut at the line feed and flagged. The properly closed second string
    // clears the flag again.
    scanner.start("\"open\n\"closed\"");
    ASSERT_EQ(scanner.next(), String);
    EXPECT_TRUE(scanner.wasUnterminated());
    ASSERT_EQ(scanner.next(), String);
    EXPECT_FALSE(scanner.wasUnterminated());
    EXPECT_EQ(scanner.text(), "closed");
}

TEST(SiPOFScanner, PositionsAndLines)
{
    SiPOFScanner scanner;
    scanner.start("a\n\n  b // x\nc");
    scanner.next();
    EXPECT_EQ(scanner.tokenStart(), 0u);
    EXPECT_EQ(scanner.lineAt(scanner.tokenStart()), 1u);
    scanner.next();
    EXPECT_EQ(scanner.tokenStart(), 5u);
    EXPECT_EQ(scanner.position(), 6u);
    EXPECT_EQ(scanner.lineAt(scanner.tokenStart()), 3u);
    scanner.next();
    EXPECT_EQ(scanner.lineAt(scanner.tokenStart()), 4u);
    // rest gives the remaining text from an offset, here only c.
    EXPECT_EQ(scanner.rest(scanner.tokenStart()), "c");
    EXPECT_EQ(scanner.next(), End);
    // End repeats once the input is used up.
    EXPECT_EQ(scanner.next(), End);
}

} // namespace
} // namespace quarn
