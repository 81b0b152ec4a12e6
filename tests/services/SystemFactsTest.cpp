/*
 * Checks SystemFacts: how bytes round up to megabytes, how environ-style entries split into names
 * and values, that gather() reports this process's ids and its uname() fields, and how tmpdir
 * follows TMPDIR.
 */
#include "services/properties/SystemFacts.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <cstdlib>

#include <gtest/gtest.h>

namespace quarn {
namespace {

TEST(SystemFactsTest, MegabytesAreRoundedUp)
{
    EXPECT_EQ(SystemFacts::megabytesRoundedUp(0), 0);
    EXPECT_EQ(SystemFacts::megabytesRoundedUp(1), 1);
    EXPECT_EQ(SystemFacts::megabytesRoundedUp(1048576), 1);
    EXPECT_EQ(SystemFacts::megabytesRoundedUp(1048577), 2);
    // 24 GiB less 5 bytes is just under 24 × 1024 megabytes and rounds up to exactly that.
    EXPECT_EQ(SystemFacts::megabytesRoundedUp(24ULL * 1024 * 1048576 - 5), 24 * 1024);
}

TEST(SystemFactsTest, EnvironmentSplitsAtTheFirstEquals)
{
    char a[] = "HOME=/u";
    char b[] = "EQ=a=b";
    char c[] = "=hidden";
    char d[] = "BARE";
    char e[] = "EMPTY=";
    char* env[] = {a, b, c, d, e, nullptr};
    using Entry = std::pair<std::string, std::string>;
    // Only the first '=' splits an entry: "EQ=a=b" gives the value "a=b", "=hidden" an empty name,
    // and "BARE", which has no '=', an empty value.
    std::vector<Entry> expected = {{"HOME", "/u"}, {"EQ", "a=b"}, {"", "hidden"}, {"BARE", ""}, {"EMPTY", ""}};
    EXPECT_EQ(SystemFacts::splitEnvironment(env), expected);
    // A null environment array gives an empty list.
    EXPECT_TRUE(SystemFacts::splitEnvironment(nullptr).empty());
}

TEST(SystemFactsTest, GatherReportsThisProcess)
{
    SystemFacts facts = SystemFacts::gather();
    EXPECT_EQ(facts.pid, static_cast<int>(getpid()));
    EXPECT_EQ(facts.uid, static_cast<int>(getuid()));
    EXPECT_EQ(facts.gid, static_cast<int>(getgid()));
    EXPECT_FALSE(facts.user.empty());
    EXPECT_FALSE(facts.group.empty());
    EXPECT_EQ(facts.type, "unix");
    struct utsname names;
    ASSERT_EQ(uname(&names), 0);
    EXPECT_EQ(facts.name, names.sysname);
    EXPECT_EQ(facts.release, names.release);
    EXPECT_EQ(facts.cpu, names.machine);
    EXPECT_GT(facts.memory, 0);
    EXPECT_EQ(facts.argmax, 4096);
    bool sawPath = false;
    for (const auto& [name, value] : facts.environment)
        sawPath = sawPath || (name == "PATH" && value == std::getenv("PATH"));
    // PATH must be found with the same value exactly when the process has one.
    EXPECT_EQ(sawPath, std::getenv("PATH") != nullptr);
}

TEST(SystemFactsTest, TmpdirFollowsTMPDIRUnlessEmpty)
{
    // Copied at once, because the setenv calls below may invalidate the pointer getenv returned.
    const char* saved = std::getenv("TMPDIR");
    std::string keep = saved ? saved : "";
    struct Case {
        const char* value; // nullptr: unset
        const char* expected;
    };
    // An empty TMPDIR counts as unset, and both fall back to /tmp.
    const Case cases[] = {{"/var/tmp/x", "/var/tmp/x"}, {"", "/tmp"}, {nullptr, "/tmp"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        if (c.value)
            setenv("TMPDIR", c.value, 1);
        else
            unsetenv("TMPDIR");
        EXPECT_EQ(SystemFacts::gather().tmpdir, c.expected);
    }
    if (saved)
        setenv("TMPDIR", keep.c_str(), 1);
    else
        unsetenv("TMPDIR");
}

} // namespace
} // namespace quarn
