/*
 * Round-trip tests of the PBF binary value format: PBFWriter turns a Pot into a PotString that
 * begins with a fixed four-byte header, and PBFReader turns such a stream back into a Pot. Encode
 * cases pin the exact bytes after the header and check that they read back. Other tests cover
 * kinds that lose detail, objects that stay shared, frames reported to a PotContext, large tables
 * and malformed streams, which must still yield a value. error() is expected to be null after a
 * good write or read; some read problems are printed to standard error, which the tests capture.
 */
#include "base/format/PBFReader.h"
#include "base/format/PBFWriter.h"

#include "PotTesting.h"
#include "base/format/PotContext.h"
#include "base/pot/ByteBuffer.h"
#include "base/pot/PotArray.h"
#include "base/pot/PotDict.h"
#include "base/pot/PotFrame.h"

#include <functional>
#include <string>

namespace quarn {
namespace {

using testsupport::isSameValue;

// Every stream written begins with these four bytes; cases hold only what follows, and malformed
// streams are built by prepending them.
const std::string FileHeader("\xf1Q\x01\xff", 4);

struct EncodeCase {
    const char* label;
    std::function<Pot()> make;
    // make is called inside each test, so every instance builds its own value.
    std::string item; // the bytes after the header
};

// Test names show the case's label.
void PrintTo(const EncodeCase& c, std::ostream* os)
{
    *os << c.label;
}

class PBFEncodeCases : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(PBFEncodeCases, BytesAndReadBack)
{
    const EncodeCase& row = GetParam();
    Pot value = row.make();
    PBFWriter writer;
    // The writer returns the whole stream, header included, as a PotString.
    PotString stream = writer.write(value);
    EXPECT_EQ(stream.str(), FileHeader + row.item) << row.label;
    EXPECT_EQ(writer.error(), nullptr);

    PBFReader reader;
    // isSameValue compares kinds as well as contents, so a value that reads back as another kind
    // fails here.
    EXPECT_TRUE(isSameValue(reader.read(stream), value)) << row.label;
    EXPECT_EQ(reader.error(), nullptr);
}

// Objects are numbered in the order they are written, the outer container first; a value met again
// is written as a reference to that number. The key case shows the numbering: the dict "two" is
// written before "one", so its "k" is written in full and the "k" of "one" becomes the reference.
INSTANTIATE_TEST_SUITE_P(
    Items, PBFEncodeCases,
    ::testing::Values(EncodeCase{"null", [] { return Pot(); }, "\x01"},
                      EncodeCase{"true", [] { return Pot(true); }, "\x82"},
                      EncodeCase{"false", [] { return Pot(false); }, "\x02"},
                      EncodeCase{"zero", [] { return Pot(0); }, "\x03"},
                      EncodeCase{"65536", [] { return Pot(65536); }, "\x46\x06\x01"},
                      EncodeCase{"-256", [] { return Pot(-256); }, "\xc5\x02\x01"},
                      EncodeCase{"double as %g text", [] { return Pot(0.1); },
                                 "\x0c\x0e\x04\x03"
                                 "0.1"},
                      EncodeCase{"string", [] { return Pot("ab"); },
                                 "\x0e\x04\x02"
                                 "ab"},
                      EncodeCase{"empty string", [] { return Pot(""); }, "\x0e\x03"},
                      EncodeCase{"string holding a zero byte", [] { return Pot(std::string_view("a\0b", 3)); },
                                 std::string("\x0e\x04\x03"
                                             "a\0b",
                                             6)},
                      EncodeCase{"empty array", [] { return Pot(PotArray()); }, "\x0f\x10"},
                      EncodeCase{"array elements last first",
                                 [] {
                                     return Pot(PotArray::of({Pot(1), Pot(2)}));
                                 },
                                 "\x0f\x04\x02\x04\x01\x10"},
                      EncodeCase{"null element kept",
                                 [] {
                                     // The null in the middle is written and read back, so the
                                     // array keeps all three elements.
                                     return Pot(PotArray::of({Pot(1), Pot(), Pot(2)}));
                                 },
                                 "\x0f\x04\x02\x01\x04\x01\x10"},
                      EncodeCase{"dict pairs value then key, last key first",
                                 [] {
                                     PotDict dict;
                                     dict.set(Pot("a"), Pot("x"));
                                     dict.set(Pot("b"), Pot("y"));
                                     return Pot(dict);
                                 },
                                 "\x11\x0e\x04\x01y\x0e\x04\x01"
                                 "b\x0e\x04\x01x\x0e\x04\x01"
                                 "a\x12"},
                      EncodeCase{"same string twice is written once",
                                 [] {
                                     // Both elements are the same Pot, so the text "twice" is
                                     // written once and its second use is a reference.
                                     Pot text("twice");
                                     return Pot(PotArray::of({text, text}));
                                 },
                                 // The array is item 0 and the string item 1.
                                 "\x0f\x0e\x04\x05twice\x17\x04\x01\x10"},
                      EncodeCase{"frame: entered before its class name",
                                 [] {
                                     PotFrame frame("PbfPt");
                                     frame.set(Pot("x"), Pot(1));
                                     return Pot(frame);
                                 },
                                 "\x13\x0e\x04\x05PbfPt\x04\x01\x0e\x04\x01x\x14"},
                      EncodeCase{"a key met again is a reference",
                                 [] {
                                     PotDict one;
                                     one.set(Pot("k"), Pot(1));
                                     PotDict two;
                                     two.set(Pot("k"), Pot(2));
                                     return Pot(PotArray::of({one, two}));
                                 },
                                 // array 0, dict "two" 1, "k" 2, dict "one" 3.
                                 "\x0f\x11\x04\x02\x0e\x04\x01k\x12\x11\x04\x01\x17\x04\x02\x12\x10"}));

TEST(PBFWriter, EmptyArrayStream)
{
    PBFWriter writer;
    // write takes a PotArray directly; the result is the header followed only by the empty-array
    // item.
    EXPECT_EQ(writer.write(PotArray()).str(), std::string("\xf1\x51\x01\xff\x0f\x10"));
}

TEST(PBFFormat, LossyKinds)
{
    // Each row pairs a value with what it reads back as, for kinds the format cannot carry
    // exactly: an error value comes back null, a double keeps six significant digits (3.14159265
    // becomes 3.14159), and a ByteBuffer element is dropped, so three elements shrink to two.
    struct Row {
        const char* label;
        Pot value;
        Pot back;
    } rows[] = {
        {"ERROR reads back as null", Pot::error(), Pot()},
        {"six significant digits", Pot(3.14159265), Pot(3.14159)},
        {"byte buffer leaves no element", PotArray::of({Pot(1), Pot(ByteBuffer("xyz", 3)), Pot(2)}),
         PotArray::of({Pot(1), Pot(2)})},
    };
    PBFWriter writer;
    PBFReader reader;
    for (const Row& row : rows)
        EXPECT_TRUE(isSameValue(reader.read(writer.write(row.value)), row.back)) << row.label;
}

TEST(PBFFormat, SharedObjectsStayShared)
{
    PotDict shared;
    shared.set(Pot("k"), Pot("v"));
    PBFWriter writer;
    PBFReader reader;
    // The array holds the same dict twice.
    Pot back = reader.read(writer.write(PotArray::of({shared, shared})));
    ASSERT_EQ(back.size(), 2u);
    EXPECT_TRUE(isSameValue(back.at(0), shared));
    // Reading back must make one object and not two copies: both elements refer to the same
    // pyObject.
    EXPECT_EQ(back.at(0).pyObject(), back.at(1).pyObject());
}

TEST(PBFFormat, FramesReachTheContextAndTheRegistry)
{
    // Counts the addFrame calls the reader makes into the context passed to read.
    class Counting : public PotContext {
    public:
        int frames = 0;
        void addFrame(const Pot&) override { ++frames; }
    } context;

    PotFrame frame("PbfRegistered");
    frame.set(Pot("slot"), Pot(1));
    PotFrame inner("PbfRegistered");
    // The outer frame holds a second frame of the same class, so two frames reach the context.
    frame.set(Pot("inner"), inner);

    PBFWriter writer;
    PBFReader reader;
    Pot back = reader.read(writer.write(frame), &context);
    EXPECT_EQ(context.frames, 2);
    EXPECT_EQ(back.kind(), PotKind::Frame);
    EXPECT_EQ(PotFrame(back).className().asString().str(), "PbfRegistered");
    EXPECT_TRUE(isSameValue(back.at(Pot("slot")), Pot(1)));
}

TEST(PBFFormat, ManyObjectsGrowTheTable)
{
    PotArray array;
    for (int i = 0; i < 10000; ++i)
        array.append(Pot(std::to_string(i)));
    // 10001 elements, the last being the very object at index 5, so one reference must resolve
    // after ten thousand objects are in the table.
    array.append(array.at(5));
    PBFWriter writer;
    PBFReader reader;
    Pot back = reader.read(writer.write(array));
    EXPECT_TRUE(isSameValue(back, array));
}

struct HostileCase {
    const char* label;
    std::string stream; // after the header
    // Builds the value the reader must return for the stream.
    std::function<Pot()> expected;
};

// Test names show the case's label.
void PrintTo(const HostileCase& c, std::ostream* os)
{
    *os << c.label;
}

class PBFHostileCases : public ::testing::TestWithParam<HostileCase> {};

TEST_P(PBFHostileCases, ReadsWithoutHarm)
{
    const HostileCase& row = GetParam();
    PBFReader reader;
    ::testing::internal::CaptureStderr();
    // Notes that the reader may print go to the captured buffer and are thrown away; only the
    // returned value is checked.
    Pot value = reader.read(PotString(FileHeader + row.stream));
    ::testing::internal::GetCapturedStderr();
    // The labels state each outcome: a stream that ends inside a container gives the value on top
    // of the stack, a stray end or an end of another kind is skipped, a reference to an open
    // container or past the table pushes nothing, and an array used as a dict key drops that pair.
    EXPECT_TRUE(isSameValue(value, row.expected())) << row.label;
}

INSTANTIATE_TEST_SUITE_P(
    Streams, PBFHostileCases,
    ::testing::Values(
        HostileCase{"nothing after the header", "", [] { return Pot(); }},
        HostileCase{"truncated array yields the top of the stack", "\x0f\x04\x07", [] { return Pot(7); }},
        HostileCase{"end without a start is skipped", "\x10\x04\x01", [] { return Pot(1); }},
        HostileCase{"end of another kind is skipped", "\x0f\x04\x01\x12\x10",
                    [] { return Pot(PotArray::of({Pot(1)})); }},
        HostileCase{"reference to the open array pushes nothing", "\x0f\x17\x03\x10", [] { return Pot(PotArray()); }},
        HostileCase{"reference past the table pushes nothing", "\x0e\x04\x01x\x17\x04\x05", [] { return Pot("x"); }},
        HostileCase{"reference without an index", "\x04\x02\x17\x0f\x10", [] { return Pot(PotArray()); }},
        HostileCase{"string longer than the input",
                    "\x0e\x04\x40"
                    "ab",
                    [] { return Pot("ab"); }},
        HostileCase{"negative string length", "\x0e\x84\x05", [] { return Pot(""); }},
        HostileCase{"string without a length", "\x0e", [] { return Pot(""); }},
        HostileCase{"unknown tags are skipped", "\x3f\x15\x04\x09", [] { return Pot(9); }},
        HostileCase{"double without its text", "\x0c\x04\x01", [] { return Pot(1); }},
        HostileCase{"double with garbage text", "\x0c\x0e\x04\x01z", [] { return Pot(0.0); }},
        HostileCase{"a zero where an item starts ends the stream", std::string("\x04\x01\x00\x04\x02", 5),
                    [] { return Pot(1); }},
        HostileCase{"frame whose class name is no string", "\x13\x04\x01\x14", [] { return Pot(PotFrame()); }},
        HostileCase{"frame naming itself", "\x13\x17\x03\x14", [] { return Pot(PotFrame()); }},
        HostileCase{"unhashable key is dropped", "\x11\x04\x01\x0f\x10\x12", [] { return Pot(PotDict()); }},
        HostileCase{"a key without a value is dropped", "\x11\x0e\x04\x01k\x12", [] { return Pot(PotDict()); }},
        HostileCase{"bool with extra bits is true", "\x42", [] { return Pot(true); }},
        HostileCase{"eight-byte integer keeps the low 32 bits", "\x0b\x01\x02\x03\x04\x05\x06\x07\x08",
                    [] { return Pot(0x05060708); }}));

TEST(PBFReader, EmptyStackNotesOnStandardError)
{
    PBFReader reader;
    ::testing::internal::CaptureStderr();
    Pot value = reader.read(PotString(""));
    // An input without even the header prints exactly this line and reads as null.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[PBFObjectStackPop] empty stack\n");
    EXPECT_TRUE(value.isNull());
}

TEST(PBFReader, DeepNestingEndsTheStream)
{
    // A million openings of each container kind go past PotReader::MaxNesting; the stream ends
    // there and the result is null.
    for (char open : {'\x0f', '\x11', '\x13'}) {
        std::string stream = FileHeader + std::string(1000000, open);
        PBFReader reader;
        Pot value = reader.read(PotString(stream));
        EXPECT_TRUE(value.isNull()) << int(open);
    }
}

TEST(PBFReader, NestingUpToTheLimitReads)
{
    // Exactly MaxNesting openings and as many closings must read in full.
    std::string stream =
        FileHeader + std::string(PotReader::MaxNesting, '\x0f') + std::string(PotReader::MaxNesting, '\x10');
    PBFReader reader;
    Pot value = reader.read(PotString(stream));
    int depth = 0;
    // Each level holds the next array as its only element, so following at(0) while the kind is
    // Array counts the levels.
    for (Pot at = value; at.kind() == PotKind::Array; at = at.at(0))
        ++depth;
    EXPECT_EQ(depth, PotReader::MaxNesting);
}

} // namespace
} // namespace quarn
