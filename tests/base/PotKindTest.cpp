/*
 * Runs one table of values through every inspection Pot offers: kind, typeName, asInt, asDouble,
 * asBool, asString and size. Each row makes a fresh value and states every answer, so one row
 * shows how one kind reads in all ways. Further tests cover kind names, frames answering as
 * dictionaries, null checks and element access. They also cover copy sharing and the shared
 * constants that several kinds start from.
 */
#include "base/pot/ByteBuffer.h"
#include "base/pot/Pot.h"
#include "base/pot/PotArray.h"
#include "base/pot/PotDict.h"
#include "base/pot/PotFrame.h"
#include "base/pot/PotString.h"

#include "support/CaseNames.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace quarn {
namespace {

// What every inspection answers for one value.
struct KindCase {
    // The row label, also used as the test name.
    const char* label;
    // Called once per run, so no two rows share a value.
    std::function<Pot()> make;
    PotKind kind;
    const char* typeName;
    int32_t asInt;
    double asDouble;
    bool asBool;
    // The expected asString text.
    const char* text;
    // The expected size: the length of strings and buffers, the entry count of containers, and
    // zero for scalars.
    size_t size;
};

// The test's name is the label (NameByLabel); this shows what is expected.
void PrintTo(const KindCase& c, std::ostream* os)
{
    *os << "a " << c.typeName << " reading as " << ::testing::PrintToString(std::string(c.text));
}

// Parameterised over KindCase rows.
class PotKindTest : public ::testing::TestWithParam<KindCase> {};

TEST_P(PotKindTest, InspectionAnswers)
{
    const KindCase& c = GetParam();
    Pot value = c.make();
    EXPECT_EQ(value.kind(), c.kind);
    EXPECT_EQ(value.typeName().asString(), c.typeName);
    EXPECT_EQ(value.asInt(), c.asInt);
    // EXPECT_DOUBLE_EQ allows for rounding in parsed doubles such as 35.0 from "3.5e1x".
    EXPECT_DOUBLE_EQ(value.asDouble(), c.asDouble);
    EXPECT_EQ(value.asBool(), c.asBool);
    EXPECT_EQ(value.asString(), c.text);
    EXPECT_EQ(value.size(), c.size);
}

// Two entries of different kinds, an Int and a String.
PotArray twoElements()
{
    PotArray array;
    array.append(Pot(1));
    array.append(Pot("x"));
    return array;
}

// Text reads as a number from its leading part: "  42abc" gives 42, "3.5e1x" gives 3 and 35.0, and
// "99999999999" saturates to INT32_MAX. Arrays and dicts read as the texts "_array_" and "_dict_",
// and a frame has size 1 from its class key. The Proxy, Object and out-of-range kind numbers make
// null values. An empty buffer and a proxy read true while an error reads false.
INSTANTIATE_TEST_SUITE_P(
    Kinds, PotKindTest,
    ::testing::Values(
        KindCase{"EmptyHandle", [] { return Pot(); }, PotKind::Null, "null", 0, 0.0, false, "", 0},
        KindCase{"NullKind", [] { return Pot(PotKind::Null); }, PotKind::Null, "null", 0, 0.0, false, "", 0},
        KindCase{"Error", [] { return Pot(PotKind::Error); }, PotKind::Error, "ERROR", 0, 0.0, false, "ERROR", 0},
        KindCase{"StringError", [] { return Pot("ERROR"); }, PotKind::String, "string", 0, 0.0, true, "ERROR", 5},
        KindCase{"False", [] { return Pot(false); }, PotKind::Bool, "bool", 0, 0.0, false, "false", 0},
        KindCase{"True", [] { return Pot(true); }, PotKind::Bool, "bool", 1, 1.0, true, "true", 0},
        KindCase{"BoolKind", [] { return Pot(PotKind::Bool); }, PotKind::Bool, "bool", 0, 0.0, false, "false", 0},
        KindCase{"Int1000IsNoBool", [] { return Pot(1000); }, PotKind::Int, "int", 1000, 1000.0, true, "1000", 0},
        KindCase{"Int1001IsNoBool", [] { return Pot(1001); }, PotKind::Int, "int", 1001, 1001.0, true, "1001", 0},
        KindCase{"IntZero", [] { return Pot(0); }, PotKind::Int, "int", 0, 0.0, false, "0", 0},
        KindCase{"NegativeInt", [] { return Pot(-42); }, PotKind::Int, "int", -42, -42.0, true, "-42", 0},
        KindCase{"IntMin", [] { return Pot(INT32_MIN); }, PotKind::Int, "int", INT32_MIN, -2147483648.0, true,
                 "-2147483648", 0},
        KindCase{"Double", [] { return Pot(-2.75); }, PotKind::Double, "double", -2, -2.75, true, "-2.75", 0},
        KindCase{"DoubleZero", [] { return Pot(0.0); }, PotKind::Double, "double", 0, 0.0, false, "0.0", 0},
        KindCase{"DoubleHuge", [] { return Pot(1e20); }, PotKind::Double, "double", INT32_MAX, 1e20, true, "1e+20", 0},
        KindCase{"StringNumber", [] { return Pot("  42abc"); }, PotKind::String, "string", 42, 42.0, true, "  42abc",
                 7},
        KindCase{"StringDouble", [] { return Pot("3.5e1x"); }, PotKind::String, "string", 3, 35.0, true, "3.5e1x", 6},
        KindCase{"StringBeyondInt", [] { return Pot("99999999999"); }, PotKind::String, "string", INT32_MAX,
                 99999999999.0, true, "99999999999", 11},
        KindCase{"EmptyString", [] { return Pot(""); }, PotKind::String, "string", 0, 0.0, false, "", 0},
        KindCase{"NullText", [] { return Pot(static_cast<const char*>(nullptr)); }, PotKind::String, "string", 0, 0.0,
                 false, "", 0},
        KindCase{"EmptyArray", [] { return Pot(PotKind::Array); }, PotKind::Array, "array", 0, 0.0, false, "_array_",
                 0},
        KindCase{"Array", [] { return Pot(twoElements()); }, PotKind::Array, "array", 0, 0.0, true, "_array_", 2},
        KindCase{"EmptyDict", [] { return Pot(PotKind::Dict); }, PotKind::Dict, "dict", 0, 0.0, false, "_dict_", 0},
        KindCase{"DefaultFrame", [] { return Pot(PotKind::Frame); }, PotKind::Frame, "_default_frame_", 0, 0.0, true,
                 "_frame_", 1},
        KindCase{"NamedFrame", [] { return Pot(PotFrame("Result")); }, PotKind::Frame, "Result", 0, 0.0, true,
                 "_frame_", 1},
        KindCase{"ProxyKind", [] { return Pot(PotKind::Proxy); }, PotKind::Null, "null", 0, 0.0, false, "", 0},
        KindCase{"ObjectKind", [] { return Pot(PotKind::Object); }, PotKind::Null, "null", 0, 0.0, false, "", 0},
        KindCase{"Proxy", [] { return Pot::makeProxy(nullptr, false); }, PotKind::Proxy, "proxy", 0, 0.0, true, "", 0},
        KindCase{"EmptyBuffer", [] { return Pot(PotKind::ByteBuffer); }, PotKind::ByteBuffer, "bytebuffer", 0, 0.0,
                 true, "", 0},
        KindCase{"Buffer", [] { return Pot(ByteBuffer("abc", 3)); }, PotKind::ByteBuffer, "bytebuffer", 0, 0.0, true,
                 "YWJj\n", 3},
        KindCase{"UnknownKind", [] { return Pot(static_cast<PotKind>(12)); }, PotKind::Null, "null", 0, 0.0, false, "",
                 0}),
    testsupport::NameByLabel());

TEST(PotKind, NamesOfKindNumbers)
{
    // kindName gives the name of each known kind and "unknown tag" for any number outside them,
    // negative numbers included.
    EXPECT_STREQ(Pot::kindName(PotKind::Error), "ERROR");
    EXPECT_STREQ(Pot::kindName(PotKind::ByteBuffer), "bytebuffer");
    EXPECT_STREQ(Pot::kindName(static_cast<PotKind>(12)), "unknown tag");
    EXPECT_STREQ(Pot::kindName(static_cast<PotKind>(-1)), "unknown tag");
    // A number outside the kinds leaves the handle empty.
    EXPECT_EQ(Pot(static_cast<PotKind>(-1)).pyObject(), nullptr);
}

TEST(PotKind, FrameIsKindDictButAnswersFrame)
{
    PotFrame frame("C");
    // A frame passes isKind for both Dict and Frame while kind() answers Frame; a plain dict is
    // not a frame.
    EXPECT_TRUE(frame.isKind(PotKind::Dict));
    EXPECT_TRUE(frame.isKind(PotKind::Frame));
    EXPECT_EQ(frame.kind(), PotKind::Frame);
    EXPECT_FALSE(PotDict().isKind(PotKind::Frame));
    // An empty class name falls back to "_default_frame_", whether it goes to the constructor or
    // to ofClass.
    EXPECT_EQ(PotFrame("").className().asString(), "_default_frame_");
    EXPECT_EQ(PotFrame::ofClass(Pot("")).className().asString(), "_default_frame_");
    EXPECT_EQ(PotFrame::ofClass(Pot("Rec")).className().asString(), "Rec");
}

TEST(PotKind, IsNullOnlyForNullValues)
{
    EXPECT_TRUE(Pot().isNull());
    EXPECT_TRUE(Pot(PotKind::Null).isNull());
    EXPECT_TRUE(Pot::null().isNull());
    EXPECT_FALSE(Pot(0).isNull());
    EXPECT_FALSE(Pot("").isNull());
    EXPECT_FALSE(Pot(PotKind::Error).isNull());
    // The error value is an error, but the String "ERROR" is not, though both read as that text.
    EXPECT_TRUE(Pot::error().isError());
    EXPECT_FALSE(Pot("ERROR").isError());
}

TEST(PotKind, ElementAccessOfScalarsAndContainers)
{
    Pot number(7);
    // A scalar answers at(0) with itself and any other index with null, and a string does not
    // index its characters.
    EXPECT_EQ(number.at(0).asInt(), 7);
    EXPECT_TRUE(number.at(1).isNull());
    EXPECT_TRUE(Pot("abc").at(1).isNull());

    PotArray array = twoElements();
    array.append(Pot());
    EXPECT_EQ(array.at(0).asInt(), 1);
    EXPECT_EQ(array[1].asString(), "x");
    EXPECT_TRUE(array.at(2).isNull()); // stored as None
    // A null stored in the array reads back as an empty handle.
    EXPECT_EQ(array.at(2).pyObject(), nullptr);
    // An index past the end reads null.
    EXPECT_TRUE(array.at(3).isNull());

    PotDict dict;
    dict.set(Pot("k"), Pot(1));
    // The Int key 0 is absent, so at(0) reads null; only the String "k" finds the entry.
    EXPECT_TRUE(dict.at(0).isNull());
    EXPECT_EQ(dict.at(Pot("k")).asInt(), 1);
    EXPECT_EQ(dict["k"].asInt(), 1);
    EXPECT_TRUE(dict.at(Pot("missing")).isNull());
    EXPECT_TRUE(dict.at(Pot()).isNull());
    EXPECT_TRUE(dict.hasKey(Pot("k")));
    // A null key is never present.
    EXPECT_FALSE(dict.hasKey(Pot()));
    EXPECT_FALSE(number.hasKey(Pot("k")));
    // A key that the interpreter cannot hash is simply absent.
    EXPECT_TRUE(dict.at(Pot(PotKind::Array)).isNull());
    EXPECT_FALSE(dict.hasKey(Pot(PotKind::Array)));
}

TEST(PotKind, CopiesShareAndSelfAssignmentIsSafe)
{
    Pot a("shared text");
    Pot b(a);
    // Copying shares the same interpreter object.
    EXPECT_EQ(a.pyObject(), b.pyObject());
    Pot& alias = b;
    // Self-assignment through a reference must keep the value.
    b = alias;
    EXPECT_EQ(b.asString(), "shared text");
    Pot moved(std::move(b));
    // Moving leaves the source empty.
    EXPECT_EQ(b.pyObject(), nullptr);
    EXPECT_EQ(moved.pyObject(), a.pyObject());
}

TEST(PotKind, SharedConstantsNeedNoAllocation)
{
    // Zero, 0.0 and the empty string share the object that the kind constructor gives, and true is
    // one shared object. Each array gets a list of its own, which in-place changes rely on.
    EXPECT_EQ(Pot(0).pyObject(), Pot(PotKind::Int).pyObject());
    EXPECT_EQ(Pot(0.0).pyObject(), Pot(PotKind::Double).pyObject());
    EXPECT_EQ(Pot("").pyObject(), Pot(PotKind::String).pyObject());
    EXPECT_EQ(Pot(true).pyObject(), Pot(true).pyObject());
    EXPECT_EQ(Pot(PotKind::ByteBuffer).pyObject(), Pot(PotKind::ByteBuffer).pyObject());
    EXPECT_NE(Pot(PotKind::Array).pyObject(), Pot(PotKind::Array).pyObject());
}

} // namespace
} // namespace quarn
