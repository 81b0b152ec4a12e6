/*
 * Checks QuarnEmacsCommandLine::parse with a given separator. The first character is the command,
 * and the text after it up to the separator is field 1, the current file. Field 3 is the
 * selection, and field 2 may give a LINE:COLUMN place.
 */
#include "app/emacs/QuarnEmacsCommandLine.h"

#include <gtest/gtest.h>

namespace quarn {
namespace {

TEST(QuarnEmacsCommandLineTest, FieldRules)
{
    struct Row {
        const char* line;
        char separator;
        char command;
        const char* currentFile;
        const char* selection;
    };
    // With a space separator a run of spaces counts as one, so in "g  12 MyClass" 12 moves into
    // the file field and no selection is left. With ';' a leading space stays in the field, fields
    // past the third are ignored, and an empty line gives command 0.
    const Row rows[] = {
        {"g main.c 12 MyClass", ' ', 'g', "main.c", "MyClass"},
        {"gmain.c 12 MyClass", ' ', 'g', "main.c", "MyClass"},
        {"g  12 MyClass", ' ', 'g', "12", ""},
        {"|;", ' ', '|', ";", ""},
        {"x;a.c;3;operator +", ';', 'x', "a.c", "operator +"},
        {"x a.c;3;sym", ';', 'x', " a.c", "sym"},
        {"|", ' ', '|', "", ""},
        {"Z a.c 1 b", ' ', 'Z', "a.c", "b"},
        {"g a.c 1 Sy", ' ', 'g', "a.c", "Sy"},
        {"m", ' ', 'm', "", ""},
        {"g   a.c    1    sel   more fields", ' ', 'g', "a.c", "sel"},
        {"q a.c", ' ', 'q', "a.c", ""},
        {"", ' ', 0, "", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line);
        QuarnEmacsCommandLine parsed = QuarnEmacsCommandLine::parse(row.line, row.separator);
        EXPECT_EQ(parsed.command, row.command);
        EXPECT_EQ(parsed.currentFile, row.currentFile);
        EXPECT_EQ(parsed.selection, row.selection);
    }
}

// Field 2 names the place of the selection's name only as LINE:COLUMN, both
// from 1 and within the IDE's integers; anything else is no place.
TEST(QuarnEmacsCommandLineTest, ThePlaceInTheSecondField)
{
    struct Row {
        const char* line;
        std::uint32_t placeLine; // 0: no place
        std::uint32_t placeColumn;
    };
    // The largest line accepted is 2147483647. One more, a zero, a sign, trailing text, a doubled
    // colon, a missing line or a missing field all give no place.
    const Row rows[] = {
        {"g\ta.c\t12:5\tName", 12, 5},
        {"g\ta.c\t1:1\tName", 1, 1},
        {"g\ta.c\t2147483647:3\tName", 2147483647u, 3},
        {"g\ta.c\t12\tName", 0, 0},
        {"g\ta.c\t0:5\tName", 0, 0},
        {"g\ta.c\t12:0\tName", 0, 0},
        {"g\ta.c\t2147483648:1\tName", 0, 0},
        {"g\ta.c\t99999999999:1\tName", 0, 0},
        {"g\ta.c\t-3:4\tName", 0, 0},
        {"g\ta.c\t3:4x\tName", 0, 0},
        {"g\ta.c\t3::4\tName", 0, 0},
        {"g\ta.c\t:4\tName", 0, 0},
        {"g\ta.c", 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line);
        // place() returns an optional, and rows with placeLine 0 expect it empty.
        const auto place = QuarnEmacsCommandLine::parse(row.line, '\t').place();
        if (row.placeLine == 0) {
            EXPECT_FALSE(place.has_value());
            continue;
        }
        ASSERT_TRUE(place.has_value());
        EXPECT_EQ(place->line, row.placeLine);
        EXPECT_EQ(place->column, row.placeColumn);
    }
}

} // namespace
} // namespace quarn
