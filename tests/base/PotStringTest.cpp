/*
 * Exercises PotString, a byte string whose text lives in an object reached through pyObject(), and
 * its conversions to and from Pot values. The tests require that every byte value, NUL included,
 * survives construction, appending and conversion. A copy first shares its source's object, but no
 * edit to the copy may reach the source. A default handle holds no object yet acts as the empty
 * text. Out-of-range indexes, number parsing and comparison in byte order or with case folded
 * follow fixed rules.
 */
#include "base/pot/PotString.h"
#include "base/pot/Pot.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace quarn {
namespace {

// Holds the 256 byte values in ascending order, 0 through 255, so a round trip is checked against
// every possible char.
std::string everyByte()
{
    std::string bytes;
    for (int i = 0; i < 256; ++i)
        bytes.push_back(static_cast<char>(i));
    return bytes;
}

TEST(PotString, EveryByteSurvivesTheRoundTrip)
{
    // An embedded NUL, a tail and 0xff follow the full byte range, 262 bytes in all, so a copy
    // that stopped at the first NUL would fail at once.
    const std::string bytes = everyByte() + std::string("\0tail\xff", 6);
    // Built from a string_view with its explicit length, so the NULs count as text rather than as
    // an end marker.
    PotString text{std::string_view(bytes)};
    EXPECT_EQ(text.length(), bytes.size());
    EXPECT_EQ(text.view(), bytes);

    Pot value(bytes);
    EXPECT_EQ(value.kind(), PotKind::String);
    EXPECT_EQ(value.size(), bytes.size());
    EXPECT_EQ(value.asString().view(), bytes);
    // Goes PotString to Pot and back to PotString, so neither conversion may stop at a NUL.
    EXPECT_EQ(PotString(Pot(text)).view(), bytes);
}

TEST(PotString, HighBytesAndNulKeepTheirValuesWhenAppended)
{
    // Appending crosses from an all-ASCII string to one with high bytes and
    // back, which changes how the interpreter lays the characters out.
    PotString text("ab");
    text += '\xe9';
    // The explicit length of 2 is what keeps the leading NUL; it then sits between 'c' and the
    // earlier bytes.
    text.append(std::string_view("\0c", 2));
    text += "\xff\x80";
    text += 'z';
    EXPECT_EQ(text.view(), std::string_view("ab\xe9\0c\xff\x80z", 8));
    // Even with a NUL inside, c_str must still end in a terminator at index length(), here index
    // 8.
    EXPECT_EQ(text.c_str()[text.length()], '\0');
}

TEST(PotString, ChangesNeverShowThroughACopy)
{
    PotString original("base");
    PotString copy(original);
    // Before any change the copy and the original refer to the same object; the edits below must
    // leave the original's text alone.
    EXPECT_EQ(copy.pyObject(), original.pyObject());
    copy += "-more";
    copy.insert(0, '>');
    copy.setAt(1, 'B');
    EXPECT_EQ(original, "base");
    EXPECT_EQ(copy, ">Base-more");

    // A PotString taken from a Pot is edited too; the Pot's own string must still read "base".
    Pot value(original);
    PotString fromValue(value);
    fromValue += "!";
    EXPECT_EQ(value.asString(), "base");
}

TEST(PotString, AppendingToItselfDoublesTheText)
{
    PotString text;
    text += "ab";
    text += "\xe9"; // private and non-ASCII: grows in place
    // Source and target are the same object, so the three bytes appended are read while the target
    // grows; the result is the text twice.
    text += text;
    EXPECT_EQ(text.view(), "ab\xe9"
                           "ab\xe9");
    // The view points into the bytes being appended to; substr(1, 2) of the six bytes is "b\xe9",
    // which must arrive intact.
    text.append(text.view().substr(1, 2));
    EXPECT_EQ(text.view(), "ab\xe9"
                           "ab\xe9"
                           "b\xe9");
}

TEST(PotString, EmptyHandleIsTheEmptyText)
{
    PotString empty;
    // A default handle holds no object, yet c_str gives an empty C string rather than null.
    EXPECT_EQ(empty.pyObject(), nullptr);
    EXPECT_STREQ(empty.c_str(), "");
    EXPECT_EQ(empty.length(), 0u);
    EXPECT_TRUE(empty == "");
    // A null C string counts as equal to the empty handle.
    EXPECT_TRUE(empty == static_cast<const char*>(nullptr));
    // A null pointer, a zero length and a zero repeat count all give the handle with no object
    // rather than an empty object.
    EXPECT_EQ(PotString(static_cast<const char*>(nullptr)).pyObject(), nullptr);
    EXPECT_EQ(PotString("x", 0).pyObject(), nullptr);
    EXPECT_EQ(PotString(0, 'x').pyObject(), nullptr);
    EXPECT_EQ(empty.toInt(), 0);
    // at() outside the text gives NUL instead of failing.
    EXPECT_EQ(empty.at(0), '\0');
    // The shared empty string of a value compares as empty too.
    EXPECT_TRUE(PotString(Pot("")) == "");
    EXPECT_EQ(Pot(empty).kind(), PotKind::String);
}

TEST(PotString, Operations)
{
    PotString text(3, 'x');
    EXPECT_EQ(text, "xxx");
    text = "hello world";
    EXPECT_EQ(text.at(4), 'o');
    // "hello world" has 11 bytes, so index 11 is the terminator; at(1000) also gives NUL.
    EXPECT_EQ(text[11], '\0');
    EXPECT_EQ(text.at(1000), '\0');
    EXPECT_EQ(text.substr(6), "world");
    EXPECT_EQ(text.substr(6, 3), "wor");
    // A start of 20, past the 11 bytes, gives empty text rather than an error.
    EXPECT_EQ(text.substr(20, 3), "");
    text.insert(5, ",");
    EXPECT_EQ(text, "hello, world");
    // An insert position past the end appends: 100 on the 12-byte text lands after the last byte.
    text.insert(100, "!");
    EXPECT_EQ(text, "hello, world!");
    // setAt out of range is ignored and the text stays as it was.
    text.setAt(100, 'x');
    EXPECT_EQ(text, "hello, world!");
    // Leading space is skipped and parsing stops at the first non-digit, so " -17x" gives -17.
    EXPECT_EQ(PotString(" -17x").toInt(), -17);
    // A number too large for 32 bits saturates at INT32_MAX rather than wrapping.
    EXPECT_EQ(PotString("12345678901").toInt(), INT32_MAX);
    EXPECT_DOUBLE_EQ(PotString("2.5e2").toDouble(), 250.0);
    EXPECT_EQ((PotString("a") + "bc"), "abc");
    std::ostringstream out;
    // Streaming writes all three bytes, the NUL included.
    out << PotString(std::string_view("a\0b", 3));
    EXPECT_EQ(out.str(), std::string("a\0b", 3));
}

// One comparison row: two C strings, the case mode, and the expected sign, which in the table is
// always -1, 0 or 1.
struct CompareCase {
    const char* left;
    const char* right;
    PotString::Case sense;
    int expected;
};

TEST(PotString, CompareTable)
{
    // A shorter prefix compares less ("ab" before "abc"); with case kept "ABC" is less since 'A'
    // sorts before 'a'; with case folded "abC" vs "ABd" comes down to c against d.
    const CompareCase cases[] = {
        {"abc", "abc", PotString::Case::Sensitive, 0},
        {"abc", "abd", PotString::Case::Sensitive, -1},
        {"abd", "abc", PotString::Case::Sensitive, 1},
        {"ab", "abc", PotString::Case::Sensitive, -1},
        {"ABC", "abc", PotString::Case::Sensitive, -1},
        {"ABC", "abc", PotString::Case::Insensitive, 0},
        {"abC", "ABd", PotString::Case::Insensitive, -1},
        {"", "", PotString::Case::Sensitive, 0},
        {"", "a", PotString::Case::Sensitive, -1},
        {"\xe9", "z", PotString::Case::Sensitive, 1}, // bytes compare unsigned
    };
    for (const CompareCase& c : cases) {
        SCOPED_TRACE(std::string(c.left) + " vs " + c.right);
        // Each row is checked against a C string and against another PotString, so both overloads
        // must agree.
        EXPECT_EQ(PotString(c.left).compare(c.right, c.sense), c.expected);
        EXPECT_EQ(PotString(c.left).compare(PotString(c.right), c.sense), c.expected);
    }
    // The empty handle against a null pointer compares as equal, giving 0.
    EXPECT_EQ(PotString().compare(static_cast<const char*>(nullptr)), 0);
    EXPECT_TRUE(PotString("a") != "b");
    EXPECT_TRUE(PotString("a") < PotString("b"));
}

} // namespace
} // namespace quarn
