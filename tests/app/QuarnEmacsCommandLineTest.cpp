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

} // namespace
} // namespace quarn
