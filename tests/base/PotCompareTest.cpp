/*
 * Pins the total order that Pot::compare imposes across kinds, and the agreement between compare,
 * operator== and hash. A ladder lists values in strictly increasing order, and every pair is
 * checked against their positions. Other cases cover equal values built from different kinds, a
 * string reference that stands for a string key in lookups, and proxies ordered by the object they
 * wrap.
 */
#include "base/pot/ByteBuffer.h"
#include "base/pot/Pot.h"
#include "base/pot/PotArray.h"
#include "base/pot/PotDict.h"
#include "base/pot/PotFrame.h"
#include "base/pot/PotString.h"
#include "base/pot/PotStringRefImpl.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace quarn {
namespace {

// Builds a dictionary by setting each pair in turn.
PotDict dictOf(std::vector<std::pair<Pot, Pot>> pairs)
{
    PotDict dict;
    for (const auto& [key, value] : pairs)
        dict.set(key, value);
    return dict;
}

// Values in strictly increasing order under compare.
std::vector<std::pair<std::string, Pot>> ladder()
{
    // The order runs null, then numbers by value with false and true just before the Int of the
    // same value, NaN above every number, then error, arrays, buffers, dicts, frame, proxy and
    // strings. An array that is a prefix of another comes first, and "A" precedes "a", which
    // precedes "a" with a trailing zero byte.
    return {
        {"null", Pot()},
        {"false", Pot(false)},
        {"int 0", Pot(0)},
        {"true", Pot(true)},
        {"int 1", Pot(1)},
        {"double 1.5", Pot(1.5)},
        {"int 1000", Pot(1000)},
        {"int max", Pot(INT32_MAX)},
        {"NaN", Pot(std::numeric_limits<double>::quiet_NaN())},
        {"ERROR", Pot(PotKind::Error)},
        {"empty array", Pot(PotKind::Array)},
        {"array [1]", PotArray::of({Pot(1)})},
        {"array [1, null]", PotArray::of({Pot(1), Pot()})},
        {"array [\"a\"]", PotArray::of({Pot("a")})},
        {"empty buffer", Pot(PotKind::ByteBuffer)},
        {"buffer a", Pot(ByteBuffer("a", 1))},
        {"empty dict", Pot(PotKind::Dict)},
        {"dict a:1", dictOf({{Pot("a"), Pot(1)}})},
        {"dict a:2", dictOf({{Pot("a"), Pot(2)}})},
        {"dict b:0", dictOf({{Pot("b"), Pot(0)}})},
        {"frame", Pot(PotKind::Frame)},
        {"proxy", Pot::makeProxy(nullptr, false)},
        {"empty string", Pot("")},
        {"string A", Pot("A")},
        {"string a", Pot("a")},
        {"string a\\0", Pot(std::string_view("a\0", 2))},
        {"string \\xe9", Pot("\xe9")},
    };
}

TEST(PotCompare, LadderIsStrictlyIncreasingAndConsistent)
{
    auto values = ladder();
    for (size_t i = 0; i < values.size(); ++i) {
        for (size_t j = 0; j < values.size(); ++j) {
            SCOPED_TRACE(values[i].first + " vs " + values[j].first);
            // compare must return exactly -1, 0 or 1, not just the sign, and checking both i
            // against j and j against i makes the order antisymmetric.
            int expected = i < j ? -1 : (i > j ? 1 : 0);
            EXPECT_EQ(values[i].second.compare(values[j].second), expected);
        }
    }
}

TEST(PotCompare, EqualValuesCompareEqualAndHashAlike)
{
    // Each pair must count as equal though built differently: an Int and the Double of the same
    // value, dictionaries filled in opposite orders, and two quiet NaNs.
    const std::pair<Pot, Pot> pairs[] = {
        {Pot(), Pot(PotKind::Null)},
        {Pot(2), Pot(2.0)},
        {Pot(-7), Pot(-7.0)},
        {Pot("same text"), Pot(std::string_view("same text"))},
        {PotArray::of({Pot(1), Pot("x")}), PotArray::of({Pot(1.0), Pot("x")})},
        {dictOf({{Pot("a"), Pot(1)}, {Pot("b"), Pot(2)}}), dictOf({{Pot("b"), Pot(2)}, {Pot("a"), Pot(1)}})},
        {Pot(ByteBuffer("xy", 2)), Pot(ByteBuffer("xy", 2))},
        {Pot(std::numeric_limits<double>::quiet_NaN()), Pot(std::nan(""))},
    };
    for (const auto& [left, right] : pairs) {
        SCOPED_TRACE(left.asString().str());
        EXPECT_EQ(left.compare(right), 0);
        EXPECT_EQ(right.compare(left), 0);
        EXPECT_TRUE(left == right);
        // Equal values must hash alike so that they act as the same dictionary key.
        EXPECT_EQ(left.hash(), right.hash());
    }
    // true and 1 are not equal, matching the ladder, where true sits just below the Int 1.
    EXPECT_FALSE(Pot(true) == Pot(1));
    // Null hashes to 0.
    EXPECT_EQ(Pot().hash(), 0);
}

TEST(PotCompare, StringRefStandsInForAStringKey)
{
    static const char text[] = "lookup key";
    // A string reference over static text reports kind Null, yet it compares and hashes as the
    // String with the same text.
    Pot ref = Pot::adopt(PotStringRefImpl::create(text));
    EXPECT_EQ(ref.kind(), PotKind::Null);
    EXPECT_EQ(ref.compare(Pot("lookup key")), 0);
    EXPECT_EQ(Pot("lookup key").compare(ref), 0);
    EXPECT_LT(ref.compare(Pot("lookup keys")), 0);
    EXPECT_EQ(ref.hash(), Pot("lookup key").hash());

    PotDict dict;
    dict.set(Pot("lookup key"), Pot(42));
    // The dictionary finds the String key through the reference.
    EXPECT_EQ(dict.at(ref).asInt(), 42);
    EXPECT_TRUE(dict.hasKey(ref));

    static const char other[] = "lookup key";
    Pot sameText = Pot::adopt(PotStringRefImpl::create(other));
    // References to two different arrays with the same text compare equal, so comparison goes by
    // content, not address.
    EXPECT_EQ(ref.compare(sameText), 0);
}

TEST(PotCompare, ProxiesOrderByTheirObject)
{
    // Both proxies wrap no object, so they compare equal and hash alike.
    Pot none = Pot::makeProxy(nullptr, false);
    Pot alsoNone = Pot::makeProxy(nullptr, false);
    EXPECT_EQ(none.compare(alsoNone), 0);
    EXPECT_EQ(none.frameworkObject(), nullptr);
    EXPECT_EQ(none.hash(), alsoNone.hash());
}

} // namespace
} // namespace quarn
