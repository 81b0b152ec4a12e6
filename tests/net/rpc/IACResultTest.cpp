/*
 * Checks the two frame-based record types. IACExecError holds a Message and a Code. IACResult
 * holds a ReturnValues array, and ok() reads it. Setting an error on a result drops its values,
 * and any later add or insert is ignored. A copied result changes apart from its original once
 * either one is changed. An error record can be turned into a result that reports the error.
 */
#include "net/iacrecords/IACResult.h"
#include "net/iacrecords/IACExecError.h"

#include "base/pot/PotArray.h"
#include "base/pot/PotDict.h"

#include <gtest/gtest.h>

namespace quarn {
namespace {

TEST(IACExecErrorTest, MessageAndCode)
{
    IACExecError plain("went wrong");
    EXPECT_EQ(plain.className(), Pot("IACExecError"));
    EXPECT_EQ(plain.message(), "went wrong");
    // Without an explicit code the record holds 1, kept under the Code key as an integer.
    EXPECT_EQ(plain.code(), 1);
    EXPECT_EQ(plain.at(Pot("Code")).kind(), PotKind::Int);

    IACExecError coded("HTTP status error", 404);
    EXPECT_EQ(coded.code(), 404);
    EXPECT_TRUE(IACExecError::isErrorRecord(coded));
}

TEST(IACExecErrorTest, OnlyFramesOfItsClassAreErrorRecords)
{
    PotDict dict;
    dict.set("Message", "m");
    // Each of these must fail the check: null, a plain string equal to the class name, a dict, and
    // frames of other classes, one of which differs only by a trailing letter.
    const Pot notRecords[] = {Pot(), Pot("IACExecError"), dict, PotFrame("IACResult"), PotFrame("IACExecErrors")};
    for (const Pot& value : notRecords)
        EXPECT_FALSE(IACExecError::isErrorRecord(value));
    EXPECT_TRUE(IACExecError::isErrorRecord(PotFrame("IACExecError")));
}

TEST(IACResultTest, OkReadsTheStatusValue)
{
    struct Case {
        const char* label;
        Pot values;
        bool ok;
    };
    // ok() is true only when the first return value is true. A false first value, an empty array
    // or a missing ReturnValues key all give false.
    const Case cases[] = {
        {"false then a value", PotArray::of({false, "x"}), false},
        {"true alone", PotArray::of({true}), true},
        {"empty array", PotArray(), false},
        {"missing", Pot(), false},
    };
    for (const Case& c : cases) {
        IACResult result;
        // For the missing case the key is never set, rather than set to null.
        if (!c.values.isNull())
            result.set("ReturnValues", c.values);
        EXPECT_EQ(result.ok(), c.ok) << c.label;
    }
}

TEST(IACResultTest, ValuesAreAddedAndInserted)
{
    IACResult result;
    EXPECT_EQ(result.className(), Pot("IACResult"));
    EXPECT_FALSE(result.hasKey("ReturnValues"));
    EXPECT_EQ(result.returnValues().size(), 0u);
    result.addReturnValue(true);
    result.addReturnValue("b");
    // Inserting at index 1 puts "a" between true and "b", giving [true, "a", "b"]. Reading index
    // 3, one past the end, then yields null.
    result.insertReturnValue(1, "a");
    EXPECT_EQ(result.returnValues(), PotArray::of({true, "a", "b"}));
    EXPECT_EQ(result.returnValue(2), Pot("b"));
    EXPECT_TRUE(result.returnValue(3).isNull());
    EXPECT_TRUE(result.ok());
    EXPECT_FALSE(result.isError());
    // A result without an error has an empty message.
    EXPECT_EQ(result.message(), "");
}

TEST(IACResultTest, CopiesShareUntilChanged)
{
    IACResult result;
    result.addReturnValue(true);
    // The copy starts with the original's contents. Adding to the copy must leave the original at
    // one value.
    IACResult copy = result;
    copy.addReturnValue(2);
    EXPECT_EQ(result.returnValues().size(), 1u);
    EXPECT_EQ(copy.returnValues().size(), 2u);
}

TEST(IACResultTest, ErrorResultCarriesTheRecordInsteadOfValues)
{
    IACResult result;
    result.addReturnValue(true);
    // Setting the error drops the value already added, so size falls from 1 to 0, and message()
    // now reads the record's text.
    result.setError(IACExecError("Connection broken"));
    EXPECT_TRUE(result.isError());
    EXPECT_FALSE(result.ok());
    EXPECT_EQ(result.message(), "Connection broken");
    EXPECT_EQ(result.returnValues().size(), 0u);
    EXPECT_TRUE(result.returnValue(0).isNull());

    // The snapshot lets the test show that the add and insert below change nothing while the error
    // is set.
    Pot before = result;
    result.addReturnValue(1);
    result.insertReturnValue(0, 1);
    EXPECT_EQ(static_cast<const Pot&>(result), before);
    EXPECT_FALSE(result.hasKey("ReturnValues"));
}

TEST(IACResultTest, ReadingAnErrorRecordAsAResult)
{
    // A result built from an error record is an error result carrying that record's message.
    IACResult fromRecord(IACExecError("Open() : no file", 4));
    EXPECT_TRUE(fromRecord.isError());
    EXPECT_EQ(fromRecord.message(), "Open() : no file");
}

} // namespace
} // namespace quarn
