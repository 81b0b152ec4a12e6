#include "base/text/Trim.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace quarn {
namespace {

using namespace std::string_literals;

TEST(Trim, BlanksGoFromTheEndsOnlyAndOtherBytesStay)
{
    struct Row {
        std::string text;
        std::string trimmed;
        std::string trimmedEnd;
    };
    const Row rows[] = {
        {"", "", ""},
        {" \t\r\n", "", ""},
        {"word", "word", "word"},
        {"  two words \t", "two words", "  two words"},
        {"\r\nline\r\n", "line", "\r\nline"},
        {" a \t b ", "a \t b", " a \t b"},
        // Vertical tab, form feed and NUL are text here, not blanks.
        {"\v x \f", "\v x \f", "\v x \f"},
        {" \0x\0 "s, "\0x\0"s, " \0x\0"s},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::PrintToString(row.text));
        EXPECT_EQ(trim(row.text), row.trimmed);
        EXPECT_EQ(trimEnd(row.text), row.trimmedEnd);
    }
}

// Callers find where a trimmed header name lies in the bytes it was cut
// from by its address.
TEST(Trim, TheResultIsAPieceOfTheTextItself)
{
    const std::string_view text = "  value \r\n";
    const std::string_view trimmed = trim(text);
    EXPECT_EQ(trimmed.data(), text.data() + 2);
    EXPECT_EQ(trimEnd(text).data(), text.data());
}

} // namespace
} // namespace quarn
