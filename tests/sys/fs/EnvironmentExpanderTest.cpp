/*
 * Tests EnvironmentExpander, which replaces $NAME and delimited references such as ${NAME} with
 * environment values. SetUp sets a fixed group of variables and TearDown removes them again. One
 * test runs a table of inputs through the brace expander; the other checks that forDelimiters
 * hands out one shared expander per delimiter string.
 */
#include "sys/fs/EnvironmentExpander.h"

#include <cstdlib>

#include <gtest/gtest.h>

namespace quarn {
namespace {

class EnvironmentExpanderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // QX_DOLLAR holds reference text, to show that values are inserted literally; QX_NOPE is
        // unset and stands for a missing variable.
        setenv("QX_HOME", "/u", 1);
        setenv("QX_EMPTY", "", 1);
        setenv("QX_DOLLAR", "$QX_HOME", 1);
        unsetenv("QX_NOPE");
    }
    void TearDown() override
    {
        unsetenv("QX_HOME");
        unsetenv("QX_EMPTY");
        unsetenv("QX_DOLLAR");
    }
};

TEST_F(EnvironmentExpanderTest, ReplacesSetVariablesOnly)
{
    struct Case {
        const char* input;
        const char* expected;
    };
    const Case cases[] = {
        {"$QX_HOME/x", "/u/x"},
        {"${QX_HOME}x", "/ux"},
        {"$QX_NOPE/x", "$QX_NOPE/x"},
        {"${QX_NOPE}/x", "${QX_NOPE}/x"},
        {"a/$QX_HOME/$QX_HOME", "a//u//u"},
        {"$QX_EMPTY/x", "/x"},          // set to empty still replaces
        {"$QX_DOLLAR/y", "$QX_HOME/y"}, // values are not expanded again
        {"no reference", "no reference"},
        {"$", "$"},
        {"$/x", "$/x"},
        {"${}", "${}"},             // no variable has the empty name
        {"${QX_HOME", "${QX_HOME"}, // unterminated brace: not a braced reference
        {"$$QX_HOME", "$/u"},
        {"$QX_HOME.c", "/u.c"}, // the name stops at the first other character
        {"", ""},
    };
    // The delimiter string pairs opening and closing characters, so "{}" allows braces only.
    EnvironmentExpander& expander = EnvironmentExpander::forDelimiters("{}");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(expander.expand(c.input), c.expected);
    }
}

TEST_F(EnvironmentExpanderTest, PoolKeepsOneExpanderPerDelimiterSet)
{
    EnvironmentExpander& braces = EnvironmentExpander::forDelimiters("{}");
    // Asking again with the same string yields the very same object.
    EXPECT_EQ(&braces, &EnvironmentExpander::forDelimiters("{}"));
    EnvironmentExpander& both = EnvironmentExpander::forDelimiters("{}()");
    EXPECT_NE(&braces, &both);
    EXPECT_EQ(both.expand("$(QX_HOME)/${QX_HOME}"), "/u//u");
    // The brace-only expander leaves a parenthesised reference as plain text.
    EXPECT_EQ(braces.expand("$(QX_HOME)"), "$(QX_HOME)");
}

} // namespace
} // namespace quarn
