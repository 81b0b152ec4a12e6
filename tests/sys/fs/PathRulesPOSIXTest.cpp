/*
 * Table tests of the POSIX path rules. normalForm resolves . and .. purely as text,
 * appendComponent joins one component, and baseName and parent split a path. Each is checked on
 * edge cases such as the root, empty text, repeated slashes and leading .. that cannot be
 * resolved.
 */
#include "sys/fs/PathRulesPOSIX.h"

#include <gtest/gtest.h>

namespace quarn {
namespace {

struct TextCase {
    const char* input;
    const char* expected;
};

TEST(PathRulesPOSIXTest, NormalForm)
{
    // Traced: x/y/../../.. drops y, then x, and keeps the third .. because nothing is left to
    // remove, giving ..; a .. right after the root also stays, as in /../x.
    const TextCase cases[] = {
        {"a/./b", "a/b"},
        {"a/b/../c", "a/c"},
        {"/../x", "/../x"},
        {"../../x", "../../x"},
        {"x/y/../../..", ".."},
        {"dir/", "dir"},
        {"dir///", "dir"},
        {"/", "/"},
        {"///", "/"},
        {"", ""},
        {".", "."},
        {"./", "."},
        {"./a", "a"},
        {"a/.", "a"},
        {"a/./", "a"},
        {"//a//b", "//a//b"}, // no dot component: left alone
        {"//a/./b", "//a/b"}, // empty components survive the walk
        {"a/../b/../c", "c"},
        {"a/b/c/../../d", "a/d"},
        {"../a/..", ".."},
        {"a/...", "a/..."}, // "..." is an ordinary name
        {"a/.hidden", "a/.hidden"},
        {"a/..b", "a/..b"},
        {"/a/..", "/"}, // the root survives
        {"a/..", "."},  // a relative path never becomes empty
        {"/a/b/../../..", "/.."},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(pathrules::normalForm(c.input), c.expected);
    }
}

TEST(PathRulesPOSIXTest, NormalFormIsStable)
{
    // Normalising a normal form again changes nothing, even where .. or empty components were
    // kept.
    const char* inputs[] = {"a/./b/../c/", "/../x", "x/y/../../..", "//a/./b", "a/.."};
    for (const char* input : inputs) {
        SCOPED_TRACE(input);
        std::string once = pathrules::normalForm(input);
        EXPECT_EQ(pathrules::normalForm(once), once);
    }
}

TEST(PathRulesPOSIXTest, AppendComponent)
{
    struct Case {
        const char* path;
        const char* component;
        const char* expected;
    };
    // An absolute component replaces the path, an empty one leaves it as it was, and a trailing
    // slash is not doubled.
    const Case cases[] =
        {
            {"a/", "b.c", "a/b.c"}, {"a", "b.c", "a/b.c"}, {"a", "/x", "/x"},
            {"", "b", "b"},         {"a", "", "a"},        {"", "", ""},
            {"/", "x", "/x"},       {"a", "b/c", "a/b/c"}, {"a", "../b", "a/../b"}, // appending is not normalising
        };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " + " + c.component);
        EXPECT_EQ(pathrules::appendComponent(c.path, c.component), c.expected);
    }
}

TEST(PathRulesPOSIXTest, BaseNameAndParent)
{
    struct Case {
        const char* path;
        const char* base;
        const char* parent;
    };
    // A trailing slash gives an empty base name, with the part before it as the parent. A bare
    // name's parent is ., the root's parent is the root, and empty text stays empty.
    const Case cases[] = {
        {"a/b/c", "c", "a/b"}, {"/a", "a", "/"},  {"a", "a", "."},   {"config", "config", "."}, {"/", "", "/"},
        {"", "", ""},          {"a/b/", "", "a"}, {"//a", "a", "/"}, {"a//b", "b", "a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(pathrules::baseName(c.path), c.base);
        EXPECT_EQ(pathrules::parent(c.path), c.parent);
    }
}

} // namespace
} // namespace quarn
