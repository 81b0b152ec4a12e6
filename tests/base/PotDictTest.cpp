/*
 * Checks PotDict, a dictionary handle that shares its storage between copies until a change, and
 * PotFrame, a dictionary that carries a class name under the key "_frame_". Setting a null value
 * deletes a key, and keys and next walk in insertion order. A registry gathers, per class name,
 * every key set on any frame of that class.
 */
#include "base/pot/PotDict.h"
#include "base/pot/Pot.h"
#include "base/pot/PotArray.h"
#include "base/pot/PotFrame.h"
#include "base/pot/PotFrameRegistry.h"
#include "base/pot/PotString.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace quarn {
namespace {

// Reads each entry of an array as text, so key lists can be compared.
std::vector<std::string> texts(const Pot& array)
{
    std::vector<std::string> result;
    for (size_t i = 0; i < array.size(); ++i)
        result.push_back(array.at(i).asString().str());
    return result;
}

TEST(PotDict, NullValueRemovesAndNullKeyChangesNothing)
{
    PotDict dict;
    dict.set(Pot("a"), Pot(1));
    // A null key is ignored, so the size stays 1.
    dict.set(Pot(), Pot(2));
    EXPECT_EQ(dict.size(), 1u);
    // Setting a key to null removes it.
    dict.set(Pot("a"), Pot());
    EXPECT_EQ(dict.size(), 0u);
    EXPECT_FALSE(dict.hasKey(Pot("a")));
    dict.set(Pot("missing"), Pot());
    // Setting or removing a key that is absent changes nothing.
    dict.remove(Pot("missing"));
    EXPECT_EQ(dict.size(), 0u);
}

TEST(PotDict, CopyOnWriteUnlessInPlace)
{
    PotDict original;
    original.set(Pot("a"), Pot(1));
    PotDict copy(original);
    // copy starts out sharing original's storage, so its set and remove work on a private copy.
    copy.set(Pot("b"), Pot(2));
    copy.remove(Pot("a"));
    EXPECT_EQ(original.size(), 1u);
    EXPECT_TRUE(original.hasKey(Pot("a")));

    PotDict alias(original);
    // InPlace::Yes changes the shared storage, so original sees both the new key and the removal.
    alias.set(Pot("c"), Pot(3), InPlace::Yes);
    EXPECT_EQ(original.at(Pot("c")).asInt(), 3);
    alias.remove(Pot("a"), InPlace::Yes);
    EXPECT_FALSE(original.hasKey(Pot("a")));
}

TEST(PotDict, NullBecomesADictionaryOtherKindsStay)
{
    // A null handle becomes a dictionary on the first set.
    PotDict fromNull(Pot{});
    fromNull.set(Pot(1), Pot("one"));
    EXPECT_EQ(fromNull.kind(), PotKind::Dict);
    EXPECT_EQ(fromNull.at(Pot(1)).asString(), "one");

    PotDict text(Pot("text"));
    // A String handle ignores set and keeps its kind, and its keys read null.
    text.set(Pot("k"), Pot(1));
    EXPECT_EQ(text.kind(), PotKind::String);
    EXPECT_TRUE(text.keys().isNull());
}

TEST(PotDict, KeysAndWalkFollowInsertionOrder)
{
    PotDict dict;
    const char* names[] = {"zeta", "alpha", "mid", "beta"};
    for (int i = 0; i < 4; ++i)
        dict.set(Pot(names[i]), Pot(i));
    EXPECT_EQ(texts(dict.keys()), (std::vector<std::string>{"zeta", "alpha", "mid", "beta"}));

    size_t cursor = 0;
    Pot key;
    Pot value;
    int expected = 0;
    // next fills key and value for the entry at cursor and advances it, returning false after the
    // last one, so the loop visits entries in the same insertion order as keys.
    while (dict.next(cursor, key, value)) {
        EXPECT_EQ(key.asString(), names[expected]);
        EXPECT_EQ(value.asInt(), expected);
        ++expected;
    }
    EXPECT_EQ(expected, 4);
}

TEST(PotFrame, KeysListEverySlotOfTheClass)
{
    PotFrame first("RegistryTestRecord");
    first.set(Pot("name"), Pot("a"));
    first.set(Pot("line"), Pot(3));
    PotFrame second("RegistryTestRecord");
    second.set(Pot("extra"), Pot(true));

    // A frame's keys come from the registry for its class, so second lists name and line, which
    // were set on first.
    auto keys = texts(second.keys());
    EXPECT_EQ(std::set<std::string>(keys.begin(), keys.end()), (std::set<std::string>{"name", "line", "extra"}));
    // hasKey still looks only at the frame's own entries.
    EXPECT_FALSE(second.hasKey(Pot("name")));
    // The frame's own dictionary still counts its class key.
    EXPECT_EQ(second.size(), 2u);
}

TEST(PotFrame, WithoutRegistryEntryTheOwnKeysIncludeTheClassKey)
{
    PotFrame frame("RegistryTestUnused");
    // With no registry entry for the class, keys falls back to the frame's own keys, which hold
    // only the class key.
    EXPECT_EQ(texts(frame.keys()), std::vector<std::string>{"_frame_"});
    EXPECT_TRUE(PotFrameRegistry::keysOf(Pot("RegistryTestUnused")).isNull());
}

TEST(PotFrame, FirstEntryTakesTheKeysThatHaveValues)
{
    // Slots set on a frame before it was one (copied from a dictionary)
    // are recorded when the class first gets an entry.
    PotDict dict;
    dict.set(Pot("early"), Pot(1));
    // Setting "_frame_" turns the dictionary into a frame of that class.
    dict.set(Pot("_frame_"), Pot("RegistryTestLate"));
    EXPECT_EQ(dict.kind(), PotKind::Frame);
    dict.set(Pot("late"), Pot(2));
    // The registry entry made then takes "early", which already had a value, and "late", set
    // afterwards; the class key itself is not listed.
    auto keys = texts(PotFrameRegistry::keysOf(Pot("RegistryTestLate")));
    EXPECT_EQ(std::set<std::string>(keys.begin(), keys.end()), (std::set<std::string>{"early", "late"}));
    EXPECT_EQ(dict.typeName().asString(), "RegistryTestLate");
}

} // namespace
} // namespace quarn
