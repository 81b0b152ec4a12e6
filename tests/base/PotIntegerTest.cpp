/*
 * Checks how Pot reads interpreter integers and doubles as 32-bit ints. Integers of any width read
 * as their low 32 bits in every reading, and an interpreter True adopted from outside reads as an
 * Int. Doubles truncate toward zero and saturate.
 */
#include "base/pot/Pot.h"
#include "base/pot/PotString.h"

#include <Python.h>
#include <gtest/gtest.h>

#include <limits>

namespace quarn {
namespace {

// The interpreter's own calls below need it running: the first value made
// brings it up.
class PotInteger : public ::testing::Test {
protected:
    // Each test first makes a Pot so that the interpreter is up before the PyLong calls.
    void SetUp() override { ASSERT_EQ(Pot(1).kind(), PotKind::Int); }
};

// Integers a script may make beyond 32 bits read as their low 32 bits, in
// every reading.
TEST_F(PotInteger, WiderInterpreterIntegersReadAsTheirLow32Bits)
{
    struct Case {
        long long held;
        int32_t reads;
    };
    // Worked cases: 2^32 + 5 keeps 5; 2^31 sets only the top of 32 bits, so it reads INT32_MIN;
    // -(2^32) - 1 has all low 32 bits set, so it reads -1.
    const Case cases[] = {
        {(1LL << 32) + 5, 5}, {(1LL << 31), INT32_MIN}, {-(1LL << 32) - 1, -1}, {0x1234567890LL, 0x34567890}, {-5, -5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.held);
        Pot value = Pot::adopt(PyLong_FromLongLong(c.held));
        EXPECT_EQ(value.kind(), PotKind::Int);
        EXPECT_EQ(value.asInt(), c.reads);
        // asDouble, the text, compare and hash all follow the 32-bit reading, not the full value.
        EXPECT_EQ(value.asDouble(), static_cast<double>(c.reads));
        EXPECT_EQ(value.asString().toInt(), c.reads);
        EXPECT_EQ(value.compare(Pot(c.reads)), 0);
        EXPECT_EQ(value.hash(), Pot(c.reads).hash());
    }
    // An integer far beyond 64 bits too.
    Pot huge = Pot::adopt(PyLong_FromString("340282366920938463463374607431768211463", nullptr, 10));
    // The low 32 bits of this value are 7.
    EXPECT_EQ(huge.asInt(), 7);
}

TEST_F(PotInteger, ScriptBoolsAreIntegersOnlyTheSharedOnesAreBools)
{
    // adopt takes over a reference, so Py_True gets an extra one first.
    Py_INCREF(Py_True);
    Pot scriptTrue = Pot::adopt(Py_True);
    // The interpreter's own True reads as Int, not Bool.
    EXPECT_EQ(scriptTrue.kind(), PotKind::Int);
    EXPECT_EQ(scriptTrue.asInt(), 1);
    Pot made = Pot::adopt(PyLong_FromLong(1001));
    EXPECT_EQ(made.kind(), PotKind::Int);
    EXPECT_EQ(made.asInt(), 1001);
    EXPECT_EQ(Pot(false).asString(), "false");
    EXPECT_EQ(Pot(false).asInt(), 0);
}

TEST_F(PotInteger, DoublesTruncateTowardZeroAndSaturate)
{
    const std::pair<double, int32_t> cases[] = {
        {2.9, 2},
        {-2.9, -2},
        {3e9, INT32_MAX},
        {-3e9, INT32_MIN},
        {std::numeric_limits<double>::infinity(), INT32_MAX},
        {std::numeric_limits<double>::quiet_NaN(), 0},
    };
    // Doubles truncate toward zero, values out of range clamp to INT32_MIN or INT32_MAX, and NaN
    // reads 0.
    for (const auto& [value, reads] : cases)
        EXPECT_EQ(Pot(value).asInt(), reads) << value;
}

TEST_F(PotInteger, OtherIntegerTypesReadAsLow32Bits)
{
    EXPECT_EQ(Pot(size_t{7}).asInt(), 7);
    // 2^32 + 9 keeps its low bits, 9.
    EXPECT_EQ(Pot(int64_t{(1LL << 32) + 9}).asInt(), 9);
    EXPECT_EQ(Pot(uint16_t{65535}).asInt(), 65535);
}

} // namespace
} // namespace quarn
