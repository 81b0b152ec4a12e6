/*
 * Tests Path, a value that stores path text as given. nativeText and normalize give the normal
 * form, append joins one component, and parent and baseName split the path. expand replaces
 * environment references. Copies behave as independent values after append, assignment, normalize
 * or expand on either side.
 */
#include "sys/fs/Path.h"

#include <cstdlib>

#include <gtest/gtest.h>

namespace quarn {
namespace {

TEST(PathTest, EmptyAndText)
{
    EXPECT_TRUE(Path().isEmpty());
    // A null C string is treated like no text at all.
    EXPECT_TRUE(Path(static_cast<const char*>(nullptr)).isEmpty());
    EXPECT_FALSE(Path("a").isEmpty());
    EXPECT_EQ(Path("a/./b/").text(), "a/./b/");    // stored as given
    // nativeText gives the normal form without changing the stored text.
    EXPECT_EQ(Path("a/./b/").nativeText(), "a/b"); // native text is the normal form
    EXPECT_EQ(Path("/x").drive(), "");
}

TEST(PathTest, TakesTheSystemsText)
{
    PotString text("a/b");
    // A PotString converts into a Path without a cast.
    Path path = text;
    EXPECT_EQ(path.text(), "a/b");
    path.append(PotString("c"));
    EXPECT_EQ(path.text(), "a/b/c");
    // An empty component leaves the path unchanged.
    path.append(PotString());
    EXPECT_EQ(path.text(), "a/b/c");
}

TEST(PathTest, IsAbsolute)
{
    EXPECT_TRUE(Path("/").isAbsolute());
    EXPECT_TRUE(Path("/a/b").isAbsolute());
    EXPECT_FALSE(Path("a/b").isAbsolute());
    EXPECT_FALSE(Path("").isAbsolute());
    EXPECT_FALSE(Path("./a").isAbsolute());
}

TEST(PathTest, AppendJoinsOneComponent)
{
    EXPECT_EQ(Path("a/").append("b.c").text(), "a/b.c");
    EXPECT_EQ(Path("a").append("b.c").text(), "a/b.c");
    // An absolute component replaces the whole path.
    EXPECT_EQ(Path("a").append("/x").text(), "/x");
    EXPECT_EQ(Path().append("b").text(), "b");
    EXPECT_EQ(Path("a").append("").text(), "a");
    EXPECT_EQ(Path("a").append(static_cast<const char*>(nullptr)).text(), "a");
    EXPECT_EQ(Path("a").append("b").append("c").text(), "a/b/c");
}

TEST(PathTest, CopiesNeverSeeEachOthersChanges)
{
    Path original("a/b");
    Path copy = original;
    EXPECT_EQ(copy, original);
    copy.append("c");
    EXPECT_EQ(original.text(), "a/b");
    EXPECT_EQ(copy.text(), "a/b/c");

    // Assigning new text to the original must not reach a copy made earlier.
    Path other = original;
    original = "z";
    EXPECT_EQ(other.text(), "a/b");

    // normalize on one copy and assignment to another each leave the remaining copies alone.
    Path third = other;
    third.normalize();
    other = "q/../r";
    Path fourth = other;
    fourth.normalize();
    EXPECT_EQ(other.text(), "q/../r");
    EXPECT_EQ(fourth.text(), "r");
}

TEST(PathTest, NormalizeAndMark)
{
    Path path("x/y/../../..");
    path.normalize();
    EXPECT_EQ(path.text(), "..");

    Path marked("a/./b");
    // Mark::Yes records that the path is normalized; the append below clears that record, so
    // a/b/.. becomes a.
    marked.normalize(Path::Mark::Yes);
    EXPECT_EQ(marked.text(), "a/b");
    // A change clears the mark: the next normalize works again.
    marked.append("..");
    EXPECT_EQ(marked.text(), "a/b/..");
    marked.normalize(Path::Mark::Yes);
    EXPECT_EQ(marked.text(), "a");
}

TEST(PathTest, BaseNameAndParent)
{
    Path path("/srv/src/a.c");
    EXPECT_EQ(path.baseName(), "a.c");
    EXPECT_EQ(path.parent().text(), "/srv/src");
    // Three steps up from /srv/src/a.c: /srv/src, /srv, then /.
    EXPECT_EQ(path.parent().parent().parent().text(), "/");
    EXPECT_EQ(Path("config").parent().text(), ".");
    // The parent of empty text stays empty, unlike a bare name, whose parent is ".".
    EXPECT_TRUE(Path().parent().isEmpty());
}

TEST(PathTest, Equality)
{
    Path a("a/b");
    EXPECT_EQ(a, Path("a/b"));
    // Equality compares the stored text, so a trailing slash makes two paths differ.
    EXPECT_NE(a, Path("a/b/"));
    EXPECT_TRUE(a.isEqual(&a));
    // isEqual takes a pointer, and null counts as unequal.
    EXPECT_FALSE(a.isEqual(nullptr));
}

TEST(PathTest, ExpandUsesTheEnvironment)
{
    setenv("QP_HOME", "/u", 1);
    unsetenv("QP_NOPE");
    struct Case {
        const char* input;
        const char* expected;
    };
    const Case cases[] = {
        {"$QP_HOME/x", "/u/x"},
        {"${QP_HOME}x", "/ux"},
        {"$QP_NOPE/x", "$QP_NOPE/x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        Path path(c.input);
        Path before = path;
        // An unset variable is left as text, as the third case shows.
        path.expand();
        EXPECT_EQ(path.text(), c.expected);
        EXPECT_EQ(before.text(), c.input); // a shared copy keeps its text
    }
    // Only QP_HOME was set, so only it is removed.
    unsetenv("QP_HOME");
}

} // namespace
} // namespace quarn
