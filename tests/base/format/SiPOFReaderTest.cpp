/*
 * Drives SiPOFReader over a table of rows and over single scenarios, and checks three things
 * together: the value read, the accumulated message text and the error object. Each row builds its
 * expected value through a function, so the Pot containers are made inside each test run. Rows
 * read without a context and cover literals, containers, frames and how reading recovers from or
 * stops at failures. The later tests pass a RecordingContext so that definitions, imports and
 * frames reach it. The last tests cover the message cap, the nesting limit and a round trip
 * through SiPOFWriter.
 */
#include "base/format/SiPOFReader.h"

#include "PotTesting.h"
#include "base/format/PotContext.h"
#include "base/format/SiPOFWriter.h"
#include "base/pot/PotArray.h"
#include "base/pot/PotDict.h"
#include "base/pot/PotFrame.h"

#include <functional>
#include <string>
#include <vector>

namespace quarn {
namespace {

using testsupport::isSameValue;

// Sets the pairs in list order. The rows only pass distinct keys, so order never decides which
// value a key holds.
PotDict dictOf(std::initializer_list<std::pair<Pot, Pot>> pairs)
{
    PotDict dict;
    for (const auto& [key, value] : pairs)
        dict.set(key, value);
    return dict;
}

// Slot names are given as C strings and wrapped into string Pots. This matches the string keys the
// reader produces for identifiers such as x in "x : 1".
PotFrame frameOf(const char* className, std::initializer_list<std::pair<const char*, Pot>> slots)
{
    PotFrame frame(className);
    for (const auto& [key, value] : slots)
        frame.set(Pot(key), value);
    return frame;
}

// One table row holds the input text, a factory for the value read, and the exact messages text.
// The messages text is empty when the read must succeed without any message.
struct ReadCase {
    const char* label;
    std::string text;
    std::function<Pot()> expected;
    std::string messages;
};

// Test names show the case's label.
void PrintTo(const ReadCase& c, std::ostream* os)
{
    *os << c.label;
}

class SiPOFReaderCases : public ::testing::TestWithParam<ReadCase> {};

// error() must be null exactly when there are no messages, and otherwise must carry the same text
// as messages().
TEST_P(SiPOFReaderCases, ValueAndMessages)
{
    const ReadCase& row = GetParam();
    SiPOFReader reader;
    // A fresh reader per row, read without a context, so identifiers stay plain strings and
    // definitions are dropped.
    Pot value = reader.read(PotString(row.text));
    EXPECT_TRUE(isSameValue(value, row.expected())) << row.label;
    EXPECT_EQ(reader.messages(), row.messages) << row.label;
    Ref<ErrorObject> error = reader.error();
    if (row.messages.empty()) {
        EXPECT_EQ(error, nullptr) << row.label;
    } else {
        // ASSERT ends the row here, so error->message() is never reached through a null reference.
        ASSERT_NE(error, nullptr) << row.label;
        EXPECT_EQ(error->message(), row.messages) << row.label;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Values, SiPOFReaderCases,
    ::testing::Values(
        ReadCase{"empty text", "", [] { return Pot(); }, ""},
        ReadCase{"only comments", "// a\n-- b", [] { return Pot(); }, ""},
        ReadCase{"one integer", "1", [] { return Pot(1); }, ""},
        ReadCase{"several values make an array", "1 2 3",
                 [] {
                     // Several top-level values are gathered into one array, while a single value
                     // such as "1" comes back on its own.
                     return PotArray::of({Pot(1), Pot(2), Pot(3)});
                 },
                 ""},
        ReadCase{"digit then letter splits", "1e5",
                 [] {
                     // "1e5" is no exponent here: the digit run ends at the letter, giving integer
                     // 1 and then identifier e5.
                     return PotArray::of({Pot(1), Pot("e5")});
                 },
                 ""},
        ReadCase{"signed numbers", "+5 -2.5",
                 [] {
                     // A leading sign belongs to the number: "+5" reads as the integer 5 and
                     // "-2.5" as a double.
                     return PotArray::of({Pot(5), Pot(-2.5)});
                 },
                 ""},
        ReadCase{"integer beyond 32 bits wraps as atoi does", "4294967297", [] { return Pot(1); }, ""},
        ReadCase{"bools", "true false",
                 [] {
                     // true and false read as keywords, giving bools rather than identifier
                     // strings.
                     return PotArray::of({Pot(true), Pot(false)});
                 },
                 ""},
        ReadCase{"nil alone is null", "nil", [] { return Pot(); }, ""},
        ReadCase{"string escapes", R"("q\"b\\s\n")", [] { return Pot("q\"b\\s\\n"); }, ""},
        ReadCase{"bare identifier without context", "hello", [] { return Pot("hello"); }, ""},
        ReadCase{"array with nil element", "array ( 1 nil 2 )",
                 [] {
                     // nil inside an array keeps its slot as null; at the top level a lone nil
                     // gives a null result instead.
                     return PotArray::of({Pot(1), Pot(), Pot(2)});
                 },
                 ""},
        ReadCase{"struct drops null entries, commas optional", "struct ( a : 1, b : nil c : \"x\" )",
                 [] {
                     // The dict gets no entry for b because its value is nil, and the comma
                     // between b and c may be left out.
                     return dictOf({{Pot("a"), Pot(1)}, {Pot("c"), Pot("x")}});
                 },
                 ""},
        ReadCase{"keys of every kind", "struct ( \"s\" : 1 2 : 2 3.5 : 3 true : 4 )",
                 [] {
                     // Keys keep the kind they were read as: string, integer, double and bool keys
                     // all go into the dict unchanged.
                     return dictOf({{Pot("s"), Pot(1)}, {Pot(2), Pot(2)}, {Pot(3.5), Pot(3)}, {Pot(true), Pot(4)}});
                 },
                 ""},
        ReadCase{"frame by identifier", "ReaderPoint ( x : 1, y : 2 )",
                 [] {
                     // An identifier before "(" names the frame's class, and its slot names read
                     // as string keys.
                     return frameOf("ReaderPoint", {{"x", Pot(1)}, {"y", Pot(2)}});
                 },
                 ""},
        ReadCase{"frame without commas", "ReaderPoint ( x : 1 y : 2 )",
                 [] {
                     return frameOf("ReaderPoint", {{"x", Pot(1)}, {"y", Pot(2)}});
                 },
                 ""},
        ReadCase{"frame by string", "\"Reader Quoted\" ( a : 1 )",
                 [] {
                     // A quoted class name may hold a space.
                     return frameOf("Reader Quoted", {{"a", Pot(1)}});
                 },
                 ""},
        ReadCase{"frame with empty name takes the default class", "\"\" ( )", [] { return Pot(PotFrame()); }, ""},
        ReadCase{"nested", "array ( struct ( k : array ( ) ) )",
                 [] {
                     // An empty "array ( )" gives an empty array held under k inside the dict.
                     return PotArray::of({dictOf({{Pot("k"), PotArray()}})});
                 },
                 ""},
        // Failures.
        ReadCase{"unexpected token", ")", [] { return Pot::error(); }, "parse error at line 1: Unexpected Token )\n"},
        ReadCase{"values before a failure survive", "1\n)", [] { return Pot(1); },
                 "parse error at line 2: Unexpected Token )\n"},
        ReadCase{"reading stops at the failure", "1 ) 2", [] { return Pot(1); },
                 "parse error at line 1: Unexpected Token )\n"},
        ReadCase{"end inside an array", "array ( 1", [] { return Pot::error(); },
                 "parse error at line 1: Unexpected end of file\n"},
        ReadCase{"struct without bracket", "struct 5", [] { return Pot::error(); },
                 "parse error at line 1: Expected '('\n"},
        ReadCase{"array without bracket is null and reading goes on", "array 5",
                 [] {
                     // The missing "(" after array is reported but not fatal. The array reads as
                     // null and 5 is read as the next top-level value, so two values make an
                     // array.
                     return PotArray::of({Pot(), Pot(5)});
                 },
                 "parse error at line 1: Expected '('\n"},
        ReadCase{"missing colon skips the token in its place", "struct ( a = 1 b : 2 )",
                 [] {
                     // "=" stands where ":" belongs. It is reported and skipped, and 1 is still
                     // taken as a's value.
                     return dictOf({{Pot("a"), Pot(1)}, {Pot("b"), Pot(2)}});
                 },
                 "parse error at line 1: Expected ':'\n"},
        ReadCase{"bad key", "struct ( ( : 1 )", [] { return Pot::error(); },
                 "parse error at line 1: Unexpected Token (\n"},
        ReadCase{"end where a key belongs", "struct ( a : 1", [] { return Pot::error(); },
                 "parse error at line 1: Unexpected end of file\n"},
        ReadCase{"unterminated string", "\"abc\n1",
                 [] {
                     // The unterminated string ends at the line feed with the text before it kept.
                     // Reading goes on with 1 on the next line.
                     return PotArray::of({Pot("abc"), Pot(1)});
                 },
                 "parse error at line 1: Unterminated string\n"},
        ReadCase{"define without a context keeps nothing", "define x as 5; x", [] { return Pot("x"); }, ""},
        ReadCase{"define without a name", "define 5", [] { return Pot(5); },
                 "parse error at line 1: Identifier expected\n"},
        ReadCase{"define without as", "define x be 5",
                 [] {
                     // After "'as' expected" the define is given up at "be", which is then read as
                     // an ordinary value followed by 5.
                     return PotArray::of({Pot("be"), Pot(5)});
                 },
                 "parse error at line 1: 'as' expected\n"},
        ReadCase{"define without semicolon", "define x as 5 6", [] { return Pot(6); },
                 "parse error at line 1: ';' expected\n"},
        ReadCase{"import with a wrong word", "import .fil(x) 7", [] { return Pot(7); },
                 "parse error at line 1: 'file' expected\n"},
        ReadCase{"import without a context reads on", "import .file(\"lib\") 7", [] { return Pot(7); }, ""}));

// A context that records what the reader asks of it.
class RecordingContext : public PotContext {
public:
    // Answer that importFile gives. A test sets it to false to see how a failed import leaves line
    // counting unchanged.
    bool importAnswer = true;
    // File names in the order importFile received them.
    std::vector<std::string> imported;
    // Number of addFrame calls, one per frame read.
    int frames = 0;

    bool importFile(const Pot& fileName) override
    {
        imported.push_back(fileName.asString().str());
        return importAnswer;
    }
    void addFrame(const Pot&) override { ++frames; }
};

TEST(SiPOFReader, DefinitionsGoToTheContext)
{
    RecordingContext context;
    SiPOFReader reader;
    // The define statement yields no value itself; only the trailing x does, and with a context x
    // resolves to the defined struct.
    Pot value = reader.read(PotString("define x as struct ( a : 1 );\n x"), &context);
    EXPECT_TRUE(isSameValue(value, dictOf({{Pot("a"), Pot(1)}})));
    EXPECT_TRUE(context.hasDefinition(Pot("x")));
    EXPECT_EQ(reader.messages(), "");
}

TEST(SiPOFReader, RedefiningWarnsAndOverwrites)
{
    RecordingContext context;
    SiPOFReader reader;
    Pot value = reader.read(PotString("define x as 5;\ndefine x as 6; x"), &context);
    EXPECT_TRUE(isSameValue(value, Pot(6)));
    EXPECT_EQ(reader.messages(), "parse error at line 2: Overwriting define x\n");
}

TEST(SiPOFReader, UndefinedNameWithContextIsAnError)
{
    RecordingContext context;
    SiPOFReader reader;
    // With a context an unknown identifier is no longer a plain string: the read fails and the
    // message names it.
    Pot value = reader.read(PotString("undefinedThing"), &context);
    EXPECT_TRUE(value.isError());
    EXPECT_EQ(reader.messages(), "parse error at line 1: Undefined name undefinedThing\n");
}

TEST(SiPOFReader, UndefinedNameMessageNamesTheIdentifiersLine)
{
    // The identifier's line, not that of the token read after it.
    RecordingContext context;
    SiPOFReader reader;
    reader.read(PotString("nope\n\n5"), &context);
    EXPECT_EQ(reader.messages(), "parse error at line 1: Undefined name nope\n");
}

TEST(SiPOFReader, FramesAreHandedToTheContext)
{
    RecordingContext context;
    SiPOFReader reader;
    // The inner frame counts too: two frames, one nested in the other, give two calls.
    reader.read(PotString("ReaderCtx ( a : ReaderCtx ( ) )"), &context);
    EXPECT_EQ(context.frames, 2);
}

TEST(SiPOFReader, SuccessfulImportRestartsLineCounting)
{
    const char* text = "1\nimport .file(\"lib\")\n\n)";
    for (bool success : {true, false}) {
        RecordingContext context;
        context.importAnswer = success;
        SiPOFReader reader;
        Pot value = reader.read(PotString(text), &context);
        EXPECT_TRUE(isSameValue(value, Pot(1)));
        ASSERT_EQ(context.imported, std::vector<std::string>{"lib"});
        // After a successful import, lines count from the token that
        // follows the statement.
        EXPECT_EQ(reader.messages(), success ? "parse error at line 1: Unexpected Token )\n"
                                             : "parse error at line 4: Unexpected Token )\n");
    }
}

TEST(SiPOFReader, IncompleteImportImportsNothing)
{
    RecordingContext context;
    SiPOFReader reader;
    // "[" where "(" belongs stops the import before importFile is called.
    reader.read(PotString("import .file[x) 1"), &context);
    EXPECT_TRUE(context.imported.empty());
    EXPECT_EQ(reader.messages(), "parse error at line 1: '(' expected\n");
}

TEST(SiPOFReader, MessagesStopAfterTwoThousandCharacters)
{
    // Each of the 200 lines holds a lone quote, an unterminated string, so each gives one message
    // of about 45 characters. That is far more than 2000 characters in all.
    std::string text;
    for (int i = 0; i < 200; ++i)
        text += "\"\n";
    SiPOFReader reader;
    reader.read(PotString(text));
    const std::string& messages = reader.messages();
    EXPECT_GT(messages.size(), 2000u);
    // The last message recorded started while the text was still shorter
    // than 2001 characters.
    std::size_t lastStart = messages.rfind("parse error", messages.size() - 2);
    EXPECT_LE(lastStart, 2000u);
    EXPECT_EQ(messages.substr(0, 39), "parse error at line 1: Unterminated str");
}

TEST(SiPOFReader, DeepNestingFailsInsteadOfExhaustingTheStack)
{
    // Each opener is repeated 100000 times with nothing closed, far past MaxNesting, for arrays,
    // structs and frames alike.
    for (const char* open : {"array (", "struct ( k :", "F ( k :"}) {
        std::string text;
        for (int i = 0; i < 100000; ++i)
            text += open;
        SiPOFReader reader;
        Pot value = reader.read(PotString(text));
        EXPECT_TRUE(value.isError()) << open;
        EXPECT_NE(reader.messages().find("Nesting too deep"), std::string::npos) << open;
    }
}

TEST(SiPOFReader, NestingUpToTheLimitReads)
{
    std::string text;
    // Exactly MaxNesting arrays, each holding the next, followed by the same number of closers.
    for (int i = 0; i < PotReader::MaxNesting; ++i)
        text += "array ( ";
    for (int i = 0; i < PotReader::MaxNesting; ++i)
        text += ") ";
    SiPOFReader reader;
    Pot value = reader.read(PotString(text));
    EXPECT_EQ(reader.messages(), "");
    int depth = 0;
    // Counts each array level reached by following element 0; the count must equal the number of
    // levels written.
    for (Pot at = value; at.kind() == PotKind::Array; at = at.at(0))
        ++depth;
    EXPECT_EQ(depth, PotReader::MaxNesting);
}

TEST(SiPOFReader, WrittenValuesReadBack)
{
    PotFrame frame("RoundPoint");
    // The label holds a quote, a line feed and backslashes, which the writer must escape for the
    // text to read back unchanged.
    frame.set(Pot("label"), Pot("quote \" and\nline feed, back\\\\slash"));
    frame.set(Pot("xs"), PotArray::of({Pot(1), Pot(-2), Pot(), Pot(0.25), Pot(true)}));
    PotDict dict = dictOf({{Pot("frame"), frame}, {Pot(7), Pot("seven")}, {Pot("empty"), PotDict()}});

    SiPOFWriter writer;
    SiPOFReader reader;
    // The same writer and reader serve both passes. With the header, the extra first line is a //
    // comment, which the reader skips.
    for (bool header : {false, true}) {
        Pot back = reader.read(writer.write(dict, header));
        EXPECT_EQ(reader.messages(), "");
        EXPECT_TRUE(isSameValue(back, dict));
    }
}

} // namespace
} // namespace quarn
