/*
 * Checks the Properties store through a "test" namespace that SetUp installs fresh for each test
 * from a PotDict and TearDown removes again. The dictionary holds a string, an int, a double, a
 * bool, a nested dictionary and several strings that look like false values. The cases cover how
 * keys split at colons, what each typed reader returns for a missing key, which strings read as
 * false, how values convert between kinds, how namespaces are listed and removed, and that the
 * store sees a caller's dictionary only through in-place writes. The last two tests install the
 * proc, os and env namespaces through SystemProperties, from the running process or from given
 * SystemFacts.
 */
#include "services/properties/Properties.h"

#include "base/pot/PotArray.h"
#include "base/pot/PotDict.h"
#include "services/properties/SystemProperties.h"

#include <unistd.h>

#include <cstdlib>
#include <set>
#include <string>

#include <gtest/gtest.h>

namespace quarn {
namespace {

// Reduces any Pot to a std::string through its asString() reading, so expectations compare plain
// strings.
std::string text(const Pot& value)
{
    return value.asString().str();
}

// Gathers the names in an array Pot into a set, so key lists compare without depending on their
// order.
std::set<std::string> keySet(const Pot& keys)
{
    std::set<std::string> result;
    for (size_t i = 0; i < keys.size(); ++i)
        result.insert(text(keys.at(i)));
    return result;
}

class PropertiesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        PotDict test;
        test.set("word", "value");
        test.set("number", Pot(42));
        test.set("half", Pot(0.5));
        test.set("yes", Pot(true));
        PotDict nested;
        nested.set("leaf", "deep");
        test.set("nested", nested);
        // Strings that may read as false; BoolReadingOfStrings reads each one.
        test.set("s0", "0");
        test.set("sfalse", "false");
        test.set("sempty", "");
        test.set("sno", "no");
        test.set("sTrue", "True");
        test.set("sFALSE", "FALSE");
        // A new Properties sees namespaces installed through another (see SystemPropertiesTest),
        // so TearDown removes this one rather than leave it for later tests.
        m_properties.setNamespace("test", test);
    }
    void TearDown() override { m_properties.removeNamespace("test"); }

    Properties m_properties;
};

TEST_F(PropertiesTest, KeySyntaxReachesTheSameEntry)
{
    // Single, leading, repeated and trailing colons all reduce to the two parts test and word, as
    // PropertyKeyTest checks for split().
    for (const char* key : {"test::word", "test:word", "::test::word", "test::::word", "test::word::"}) {
        SCOPED_TRACE(key);
        EXPECT_EQ(text(m_properties.getText(key)), "value");
    }
    EXPECT_EQ(text(m_properties.getText("test::nested::leaf")), "deep");
    EXPECT_EQ(text(m_properties.getText("test::nested:leaf")), "deep");
}

TEST_F(PropertiesTest, MissingKeysGiveTheDefault)
{
    // Each key misses a different way: unknown entry, unknown namespace, unknown nested entry, a
    // step below a string leaf, and keys with no parts at all.
    for (const char* key : {"test::none", "none::word", "test::nested::none", "test::word::deeper", "", "::"}) {
        SCOPED_TRACE(key);
        EXPECT_EQ(text(m_properties.getText(key, "dflt")), "dflt");
        EXPECT_EQ(m_properties.getInt(key, -7), -7);
        EXPECT_TRUE(m_properties.getBool(key, true));
        EXPECT_DOUBLE_EQ(m_properties.getDouble(key, 2.5), 2.5);
        EXPECT_TRUE(m_properties.get(key).isNull());
    }
    // An unset environment variable reads as empty text when no default is given.
    EXPECT_EQ(text(m_properties.getText("env::QUARN_SURELY_UNSET_VARIABLE")), "");
}

TEST_F(PropertiesTest, BoolReadingOfStrings)
{
    struct Case {
        const char* key;
        bool expected;
    };
    // Only the exact strings "false", "0" and "" read as false.
    const Case cases[] = {
        {"test::s0", false},   {"test::sfalse", false}, {"test::sempty", false}, {"test::sno", true},
        {"test::sTrue", true}, {"test::sFALSE", true},  {"test::word", true},    {"test::yes", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // Both defaults give the same answer, so the default plays no part once the entry exists.
        EXPECT_EQ(m_properties.getBool(c.key, false), c.expected);
        EXPECT_EQ(m_properties.getBool(c.key, true), c.expected);
    }
    // With another default the stored string comes back unchanged.
    EXPECT_EQ(m_properties.get("test::s0", Pot(5)).kind(), PotKind::String);
}

TEST_F(PropertiesTest, TypedReadersConvert)
{
    EXPECT_EQ(m_properties.getInt("test::number", 0), 42);
    EXPECT_EQ(text(m_properties.getText("test::number")), "42");
    EXPECT_DOUBLE_EQ(m_properties.getDouble("test::half", 0), 0.5);
    // The default 9 is not returned: an entry that exists but is no number reads as 0.
    EXPECT_EQ(m_properties.getInt("test::word", 9), 0); // text that is no number
    EXPECT_EQ(text(m_properties.getText("test::yes")), "true");
    EXPECT_EQ(m_properties.getPath("test::word", Path("d")).text(), "value");
    // An empty string counts as missing for getPath, so the default path comes back.
    EXPECT_EQ(m_properties.getPath("test::sempty", Path("d")).text(), "d");
    EXPECT_EQ(m_properties.getPath("test::none", Path("d")).text(), "d");
}

TEST_F(PropertiesTest, NamespacesAndKeys)
{
    // A one-part key returns the whole namespace dictionary.
    Pot whole = m_properties.get("test");
    EXPECT_EQ(whole.kind(), PotKind::Dict);
    EXPECT_EQ(text(whole.at("word")), "value");
    EXPECT_EQ(keySet(m_properties.keys("test::nested")), (std::set<std::string>{"leaf"}));
    EXPECT_EQ(m_properties.keys("none").kind(), PotKind::Array);
    EXPECT_EQ(m_properties.keys("none").size(), 0u);
    // A key naming a string leaf lists no keys, just as an unknown namespace does.
    EXPECT_EQ(m_properties.keys("test::word").size(), 0u);
    EXPECT_TRUE(m_properties.namespaces().hasKey("test"));

    // removeNamespace hands back the dictionary it removed; a second call finds nothing and
    // returns null.
    Pot removed = m_properties.removeNamespace("test");
    EXPECT_EQ(text(removed.at("word")), "value");
    EXPECT_TRUE(m_properties.getNamespace("test").isNull());
    EXPECT_TRUE(m_properties.removeNamespace("test").isNull());
}

TEST_F(PropertiesTest, InPlaceChangesAreSeenOrdinaryOnesAreNot)
{
    PotDict mine;
    mine.set("a", "1");
    m_properties.setNamespace("mine", mine);

    // InPlace::Yes writes into the dictionary the store shares, so the store now reads 2.
    mine.set("a", "2", InPlace::Yes);
    EXPECT_EQ(text(m_properties.getText("mine::a")), "2");

    // The store shares the dictionary, so an ordinary change goes to a
    // private copy of the caller's.
    mine.set("a", "3");
    EXPECT_EQ(text(m_properties.getText("mine::a")), "2");

    // Writing one key the documented way: through the namespace, in place.
    PotDict(m_properties.getNamespace("mine")).set("b", "x", InPlace::Yes);
    EXPECT_EQ(text(m_properties.getText("mine::b")), "x");

    // Installing again replaces.
    m_properties.setNamespace("mine", PotDict());
    // Key a is gone: the empty dictionary replaced the old one rather than merging with it.
    EXPECT_EQ(text(m_properties.getText("mine::a", "gone")), "gone");
    m_properties.removeNamespace("mine");
}

TEST(SystemPropertiesTest, InstallsProcOsAndEnv)
{
    // Set before install(), which reads the environment into the env namespace.
    setenv("QUARN_PROPERTIES_TEST", "x=y", 1);
    SystemProperties::install();
    Properties properties;
    EXPECT_EQ(properties.getInt("proc::pid", -1), static_cast<int>(getpid()));
    EXPECT_EQ(properties.getInt("proc::uid", -1), static_cast<int>(getuid()));
    EXPECT_EQ(properties.get("proc::user").kind(), PotKind::String);
    EXPECT_EQ(text(properties.getText("os::type")), "unix");
    EXPECT_EQ(properties.get("os::memory").kind(), PotKind::Int);
    // The same 4096 is expected from SystemFacts::gather() in SystemFactsTest.
    EXPECT_EQ(properties.getInt("os::argmax", 0), 4096);
    EXPECT_EQ(text(properties.getText("env::QUARN_PROPERTIES_TEST")), "x=y");
    EXPECT_EQ(keySet(properties.keys("proc")), (std::set<std::string>{"pid", "uid", "gid", "user", "group"}));
    EXPECT_EQ(keySet(properties.keys("os")),
              (std::set<std::string>{"type", "node", "name", "release", "cpu", "memory", "tmpdir", "argmax"}));
    // Names are compared exactly as the environment spells them.
    EXPECT_EQ(text(properties.getText("env::quarn_properties_test", "none")), "none");
    unsetenv("QUARN_PROPERTIES_TEST");
}

TEST(SystemPropertiesTest, EmptyNameIsStoredButNoKeyReachesIt)
{
    SystemFacts facts;
    // Hand-made facts let an entry with an empty name reach the env namespace.
    facts.environment = {{"", "hidden"}, {"A", "1"}};
    SystemProperties::install(facts);
    Properties properties;
    EXPECT_EQ(text(properties.getNamespace("env").at("")), "hidden");
    // "env::" is the one-part key "env": the namespace, not the entry.
    EXPECT_EQ(properties.get("env::").kind(), PotKind::Dict);
    EXPECT_NE(text(properties.getText("env::")), "hidden");
    EXPECT_EQ(text(properties.getText("env::A")), "1");
    // Reinstalls from the running process so later tests see the usual namespaces again.
    SystemProperties::install();
}

} // namespace
} // namespace quarn
