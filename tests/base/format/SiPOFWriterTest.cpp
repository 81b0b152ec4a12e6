/*
 * Checks the text SiPOFWriter produces. A table of values is compared against their exact layout,
 * and separate tests cover the optional header line, frame slots known to the class but absent on
 * the frame, and byte buffers. The layout rows show one tab of indent per nesting level and a
 * comma after every element but the last. They also show dict and frame keys written as values in
 * ascending order, and strings with quote, line feed and backslash escaped.
 */
#include "base/format/SiPOFWriter.h"

#include "PotTesting.h"
#include "base/pot/ByteBuffer.h"
#include "base/pot/PotArray.h"
#include "base/pot/PotDict.h"
#include "base/pot/PotFrame.h"

#include <functional>
#include <string>

namespace quarn {
namespace {

// One row: a factory for the value and the exact text expected for it.
struct WriteCase {
    const char* label;
    std::function<Pot()> make;
    std::string text;
};

// Test names show the case's label.
void PrintTo(const WriteCase& c, std::ostream* os)
{
    *os << c.label;
}

class SiPOFWriterCases : public ::testing::TestWithParam<WriteCase> {};

TEST_P(SiPOFWriterCases, Text)
{
    const WriteCase& row = GetParam();
    SiPOFWriter writer;
    PotString text = writer.write(row.make());
    EXPECT_EQ(text.str(), row.text) << row.label;
    // text() still returns the last result after write has returned it.
    EXPECT_EQ(writer.text().str(), row.text) << "kept until the next write";
    EXPECT_EQ(writer.error(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Layout, SiPOFWriterCases,
    ::testing::Values(WriteCase{"null", [] { return Pot(); }, "nil"},
                      WriteCase{"integers",
                                [] {
                                    // Each element goes on its own line after a tab, with a comma
                                    // after all but the last.
                                    return PotArray::of({Pot(42), Pot(-7), Pot(0)});
                                },
                                "array (\n\t42,\n\t-7,\n\t0\n)"},
                      WriteCase{"bools",
                                [] {
                                    return PotArray::of({Pot(true), Pot(false)});
                                },
                                "array (\n\ttrue,\n\tfalse\n)"},
                      WriteCase{"double in the interpreter's form", [] { return Pot(1.5); }, "1.5"},
                      WriteCase{"ERROR", [] { return Pot::error(); }, "ERROR"},
                      WriteCase{"string escapes", [] { return Pot("a\"b\nc\\"); }, "\"a\\\"b\\\nc\\\\\""},
                      WriteCase{"empty array", [] { return Pot(PotArray()); }, "array (\n)"},
                      WriteCase{"empty dict", [] { return Pot(PotDict()); }, "struct (\n)"},
                      WriteCase{"null elements are written",
                                [] {
                                    // Null elements are written as nil, so each keeps its slot in
                                    // the array.
                                    return PotArray::of({Pot(), Pot("x")});
                                },
                                "array (\n\tnil,\n\t\"x\"\n)"},
                      WriteCase{"nested containers indent one tab a level",
                                [] {
                                    // An empty inner array still opens and closes on separate
                                    // lines, one tab deeper than its parent.
                                    return PotArray::of({Pot(PotArray()), PotArray::of({Pot(1)})});
                                },
                                "array (\n\tarray (\n\t),\n\tarray (\n\t\t1\n\t)\n)"},
                      WriteCase{"dict keys ascending, written as values",
                                [] {
                                    // Keys are set b before a, yet the text lists a first: order
                                    // follows the keys, not insertion.
                                    PotDict dict;
                                    dict.set(Pot("b"), Pot(2));
                                    dict.set(Pot("a"), Pot("x"));
                                    return Pot(dict);
                                },
                                "struct (\n\t\"a\" : \"x\",\n\t\"b\" : 2\n)"},
                      WriteCase{"keys of other kinds",
                                [] {
                                    // The bool key comes before the integer key. Keys that are not
                                    // strings are written bare, without quotes.
                                    PotDict dict;
                                    dict.set(Pot(2), Pot("two"));
                                    dict.set(Pot(true), Pot(1));
                                    return Pot(dict);
                                },
                                "struct (\n\ttrue : 1,\n\t2 : \"two\"\n)"},
                      WriteCase{"frame by class name",
                                [] {
                                    // Slots are set y then x but come out x then y. The frame
                                    // opens with its class name where a dict has struct.
                                    PotFrame frame("WriterPoint");
                                    frame.set(Pot("y"), Pot(2));
                                    frame.set(Pot("x"), Pot(1));
                                    return Pot(frame);
                                },
                                "WriterPoint (\n\t\"x\" : 1,\n\t\"y\" : 2\n)"},
                      WriteCase{"dict inside a dict",
                                [] {
                                    // The inner struct starts on the same line as its key, and its
                                    // entries go one tab deeper.
                                    PotDict inner;
                                    inner.set(Pot("k"), Pot(1));
                                    PotDict outer;
                                    outer.set(Pot("in"), inner);
                                    return Pot(outer);
                                },
                                "struct (\n\t\"in\" : struct (\n\t\t\"k\" : 1\n\t)\n)"}));

TEST(SiPOFWriter, HeaderOnRequest)
{
    SiPOFWriter writer;
    // The header is a // line written before the value; with false the value stands alone.
    EXPECT_EQ(writer.write(Pot(1), true).str(), "//Any:AnyPrettyIO\n1");
    EXPECT_EQ(writer.write(Pot(1), false).str(), "1");
}

TEST(SiPOFWriter, FrameSlotMissingOnThisFrameIsSkippedButKeepsTheComma)
{
    // Another frame of the class gave the registry a slot "z" that this
    // frame lacks: nothing is written for it, and the comma test still
    // counts it.
    PotFrame other("WriterSparse");
    other.set(Pot("z"), Pot(9));
    PotFrame frame("WriterSparse");
    frame.set(Pot("a"), Pot(1));

    SiPOFWriter writer;
    EXPECT_EQ(writer.write(frame).str(), "WriterSparse (\n\t\"a\" : 1,\n)");
}

TEST(SiPOFWriter, ByteBufferAsBase64Lines)
{
    ByteBuffer bytes("abc", 3);
    SiPOFWriter writer;
    // The three bytes come out as one base64 line ending in a line feed, with no brackets or
    // quotes around it.
    EXPECT_EQ(writer.write(Pot(bytes)).str(), "YWJj\n");
}

} // namespace
} // namespace quarn
