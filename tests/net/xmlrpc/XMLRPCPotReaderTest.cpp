/*
 * Tests XMLRPCPotReader, which turns an XML-RPC call or response into a dictionary holding
 * "MethodName" and a "Params" array of Pot values. The helpers call() and param() wrap value
 * markup into whole documents. The parameterised cases compare the read parameters with expected
 * values through isSameValue. Further tests cover class names taken from "_frame_", faults, reader
 * reuse, the nesting limit, diagnostics on standard error and round trips through XMLRPCPotWriter.
 * Others check that readFirstParam agrees with a full read, that the
 * startElement/characters/endElement callbacks can be driven by hand, and the unescape helper.
 */
#include "net/xmlrpc/XMLRPCPotReader.h"

#include "../../base/format/PotTesting.h"
#include "base/pot/ByteBuffer.h"
#include "base/pot/PotArray.h"
#include "base/pot/PotDict.h"
#include "base/pot/PotFrame.h"
#include "net/xmlrpc/XMLRPCPotWriter.h"

#include <cstring>
#include <functional>
#include <string>
#include <utility>

namespace quarn {
namespace {

using testsupport::isSameValue;

// Builds an expected dictionary, setting each pair in list order with its key wrapped as a string
// Pot.
PotDict dictOf(std::initializer_list<std::pair<const char*, Pot>> pairs)
{
    PotDict dict;
    for (const auto& [key, value] : pairs)
        dict.set(Pot(key), value);
    return dict;
}

// Every generated call is named "m", which is the name the Params test checks for.
std::string call(const std::string& params)
{
    return "<?xml version=\"1.0\"?>\n<methodCall>\n<methodName>m</methodName>\n<params>" + params
           + "</params></methodCall>";
}

std::string param(const std::string& value)
{
    return "<param>" + value + "</param>";
}

// The expected value is a function, so each Pot is built inside the running test rather than when
// the suite is instantiated.
struct ReadCase {
    const char* label;
    std::string document;
    std::function<Pot()> params;
};

// Test names show the case's label.
void PrintTo(const ReadCase& c, std::ostream* os)
{
    *os << c.label;
}

class XMLRPCPotReaderCases : public ::testing::TestWithParam<ReadCase> {};

// Every row must read as a dictionary of exactly two entries, MethodName and Params, with no error
// left on the reader.
TEST_P(XMLRPCPotReaderCases, Params)
{
    const ReadCase& row = GetParam();
    XMLRPCPotReader reader;
    Pot result = reader.read(row.document.data(), row.document.size());
    ASSERT_EQ(result.kind(), PotKind::Dict) << row.label;
    EXPECT_EQ(result.size(), 2u);
    EXPECT_EQ(result.at(Pot("MethodName")).asString().str(), "m") << row.label;
    EXPECT_TRUE(isSameValue(result.at(Pot("Params")), row.params())) << row.label;
    EXPECT_EQ(reader.error(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Documents, XMLRPCPotReaderCases,
    ::testing::Values(
        ReadCase{"no params", call(""), [] { return PotArray(); }},
        ReadCase{"scalars",
                 call(param("<value><int>42</int></value>") + param("<value><i4>-3</i4></value>")
                      + param("<value><boolean>1</boolean></value>") + param("<value><boolean>0</boolean></value>")
                      + param("<value><double>2.5</double></value>") + param("<value><string>s</string></value>")),
                 [] {
                     // Both <int> and <i4> read as integers, and boolean text 1 and 0 reads as
                     // true and false.
                     return PotArray::of({Pot(42), Pot(-3), Pot(true), Pot(false), Pot(2.5), Pot("s")});
                 }},
        ReadCase{"missing numbers read as 0",
                 call(param("<value><int>x</int></value>") + param("<value><double></double></value>")),
                 [] {
                     // Text that is not a number in <int>, and an empty <double>, both read as a
                     // zero of their own type rather than failing.
                     return PotArray::of({Pot(0), Pot(0.0)});
                 }},
        ReadCase{"string entities decoded once",
                 call(param("<value><string>a&lt;b&amp;c&gt;&amp;lt;&quot;</string></value>")),
                 [] { return PotArray::of({Pot("a<b&c>&lt;&quot;")}); }},
        ReadCase{"untyped text is a string, not unescaped", call(param("<value> x &amp; y </value>")),
                 [] { return PotArray::of({Pot("x &amp; y")}); }},
        ReadCase{"blanks at both ends are lost", call(param("<value><string>\t a b \r\n</string></value>")),
                 [] { return PotArray::of({Pot("a b")}); }},
        ReadCase{"empty string and empty untyped value",
                 call(param("<value><array><data><value><string></string></value><value></value>"
                            "</data></array></value>")),
                 [] {
                     // The typed empty string and the bare empty value both end up as "" inside
                     // the one array.
                     return PotArray::of({PotArray::of({Pot(""), Pot("")})});
                 }},
        ReadCase{"base64", call(param("<value><base64>YWJj\n</base64></value>")),
                 [] { return PotArray::of({Pot(ByteBuffer("abc", 3))}); }},
        ReadCase{"struct",
                 call(param("<value><struct><member><name>a</name><value><int>1</int></value></member>"
                            "<member><name>b</name><value><string>x</string></value></member>"
                            "</struct></value>")),
                 [] {
                     // A struct reads as a plain dictionary when none of its members is named
                     // "_frame_".
                     return PotArray::of({dictOf({{"a", Pot(1)}, {"b", Pot("x")}})});
                 }},
        ReadCase{"struct with _frame_ is a frame",
                 call(param("<value><struct><member><name>_frame_</name><value>IACResult</value></member>"
                            "<member><name>ok</name><value><boolean>1</boolean></value></member>"
                            "</struct></value>")),
                 [] {
                     // The untyped "_frame_" member becomes the class name and is not expected
                     // among the frame's own members.
                     PotFrame frame("IACResult");
                     frame.set(Pot("ok"), Pot(true));
                     return PotArray::of({frame});
                 }},
        ReadCase{
            "array in a struct member in an array",
            call(param("<value><array><data><value><int>1</int></value><value><struct><member>"
                       "<name>k</name><value><array><data><value><int>2</int></value>"
                       "<value><int>3</int></value></data></array></value></member></struct></value>"
                       "<value><int>4</int></value></data></array></value>")),
            [] {
                // Expected nesting: an outer array holding 1, a dictionary whose "k" is the array
                // [2, 3], and then 4.
                return PotArray::of({PotArray::of({Pot(1), dictOf({{"k", PotArray::of({Pot(2), Pot(3)})}}), Pot(4)})});
            }},
        ReadCase{"struct in a struct keeps the outer member name",
                 call(param("<value><struct><member><name>outer</name><value><struct><member><name>in"
                            "</name><value><int>1</int></value></member></struct></value></member>"
                            "<member><name>after</name><value><int>2</int></value></member>"
                            "</struct></value>")),
                 [] {
                     // When the inner struct closes, "after" must land back in the outer struct,
                     // and the inner struct must stay under "outer".
                     return PotArray::of({dictOf({{"outer", dictOf({{"in", Pot(1)}})}, {"after", Pot(2)}})});
                 }},
        ReadCase{"a value tag with an attribute is not recognised", call(param("<value type=\"s\">abc</value>")),
                 [] { return PotArray::of({Pot()}); }},
        ReadCase{"unknown elements are passed over", call(param("<value><nil/><extra>9</extra><int>5</int></value>")),
                 [] { return PotArray::of({Pot(5)}); }}));

// One row per kind of "_frame_" value: text is taken as it stands, an integer by its digits, and
// an array gives "_array_".
TEST(XMLRPCPotReader, FrameClassNames)
{
    // The class name is the text of whatever "_frame_" holds; an empty one
    // names the default class.
    struct Row {
        const char* label;
        std::string frameValue;
        const char* className;
    } rows[] = {
        {"string", "<value><string>XrNamed</string></value>", "XrNamed"},
        {"untyped", "<value>XrUntyped</value>", "XrUntyped"},
        {"empty", "<value><string></string></value>", "_default_frame_"},
        {"integer", "<value><int>5</int></value>", "5"},
        {"array", "<value><array><data></data></array></value>", "_array_"},
    };
    // One reader serves all rows, so each row also checks that the previous read left nothing
    // behind.
    XMLRPCPotReader reader;
    for (const Row& row : rows) {
        std::string document = call(param("<value><struct><member><name>_frame_</name>" + row.frameValue
                                          + "</member><member><name>k</name><value><int>1</int></value></member>"
                                            "</struct></value>"));
        // The value checked is the first parameter, the struct carrying "_frame_".
        Pot value = reader.read(document.data(), document.size()).at(Pot("Params")).at(0);
        ASSERT_EQ(value.kind(), PotKind::Frame) << row.label;
        EXPECT_EQ(PotFrame(value).className().asString().str(), row.className) << row.label;
        EXPECT_TRUE(isSameValue(value.at(Pot("k")), Pot(1))) << row.label;
    }
}

// Compare with the writer test for a class that was never set, where "_frame_" is written twice;
// reading those two members must not add a key.
TEST(XMLRPCPotReader, FrameWithoutRegistryEntryReadsBack)
{
    // Its own "_frame_" key is written as a member too; reading gives the
    // same frame.
    PotFrame frame("XrNoRegistryEntry");
    XMLRPCPotWriter writer;
    std::string document = call(param(writer.writeValue(frame)));
    XMLRPCPotReader reader;
    Pot back = reader.read(document.data(), document.size()).at(Pot("Params")).at(0);
    EXPECT_TRUE(isSameValue(back, frame));
}

// A methodResponse has no methodName, so MethodName reads as an empty string.
TEST(XMLRPCPotReader, ResponsesAndFaults)
{
    XMLRPCPotReader reader;
    std::string response =
        "<?xml version=\"1.0\"?><methodResponse><params><param><value><string>ok</string></value></param>"
        "</params></methodResponse>";
    Pot result = reader.read(response.data(), response.size());
    EXPECT_EQ(result.at(Pot("MethodName")).asString().str(), "");
    EXPECT_TRUE(isSameValue(result.at(Pot("Params")), PotArray::of({Pot("ok")})));

    std::string fault = "<methodResponse><fault><value><struct><member><name>faultCode</name><value><int>4"
                        "</int></value></member><member><name>faultString</name><value><string>no</string>"
                        "</value></member></struct></value></fault></methodResponse>";
    result = reader.read(fault.data(), fault.size());
    EXPECT_TRUE(isSameValue(result.at(Pot("Params")),
                            PotArray::of({dictOf({{"faultCode", Pot(4)}, {"faultString", Pot("no")}})})));
}

// A frame answer as IAC peers write it, compact: a class name and one member
// holding an array of `elements`.
std::string frameAnswer(const std::string& elements, const std::string& member = "ReturnValues",
                        const std::string& className = "IACResult", const std::string& declaration = "")
{
    // No whitespace between tags, an optional declaration in front and one newline after the
    // closing tag.
    return declaration + "<methodResponse><params><param><value><struct><member><name>_frame_</name><value><string>"
           + className + "</string></value></member><member><name>" + member + "</name><value><array><data>" + elements
           + "</data></array></value></member></struct></value></param></params></methodResponse>\n";
}

// An answer's first parameter is read without the dictionary around it:
// it must be the value the whole document's reading gives, for answers,
// faults, frames, documents without parameters and ones nested too deeply.
TEST(XMLRPCPotReader, FirstParamIsTheOneOfTheWholeReading)
{
    // Opens 1000 arrays that are never closed, so the document also ends mid-value.
    std::string tooDeep = "<methodResponse><params><param><value>";
    for (int i = 0; i < 1000; ++i)
        tooDeep += "<array><data><value>";
    // Includes a whitespace-formatted frame answer, a second parameter that must be ignored, a
    // fault, an empty parameter list, an empty document and near-miss frame answers with odd
    // booleans, padded names, a duplicate "_frame_" member, trailing markup and a broken
    // declaration.
    const std::string documents[] = {
        "<?xml version='1.0'?>\n<methodResponse>\n<params>\n<param>\n<value><struct>\n<member>\n"
        "<name>_frame_</name>\n<value><string>IACResult</string></value>\n</member>\n<member>\n"
        "<name>ReturnValues</name>\n<value><array><data>\n<value><boolean>0</boolean></value>\n"
        "<value><string>a &amp; b</string></value>\n</data></array></value>\n</member>\n</struct></value>\n"
        "</param>\n</params>\n</methodResponse>\n",
        "<methodResponse><params><param><value><i4>7</i4></value></param><param><value>2nd</value></param>"
        "</params></methodResponse>",
        "<methodResponse><fault><value><struct><member><name>faultCode</name><value><int>4</int></value>"
        "</member><member><name>faultString</name><value><string>no</string></value></member></struct>"
        "</value></fault></methodResponse>",
        "<methodResponse><params></params></methodResponse>",
        "",
        tooDeep,
        // Frame answers, and near ones that the reading must take apart.
        frameAnswer("<value><boolean> 1 </boolean></value><value><string> a&lt;b </string></value>"),
        frameAnswer(""),
        frameAnswer("<value><string></string></value><value><boolean>0</boolean></value>"),
        frameAnswer("<value><boolean>2</boolean></value>"),
        frameAnswer("<value><int>3</int></value>"),
        frameAnswer("<value>untyped</value>"),
        frameAnswer("<value ><boolean>1</boolean></value>"),
        frameAnswer("<value><array><data></data></array></value>"),
        frameAnswer("<value><boolean>1</boolean></value>", "ReturnValues", " I&amp;C "),
        frameAnswer("<value><boolean>1</boolean></value>", "_frame_"),
        frameAnswer("<value><boolean>1</boolean></value>", " Values "),
        frameAnswer("<value><boolean>1</boolean></value>", "ReturnValues", "") + "<extra/>",
        frameAnswer("<value><boolean>1</boolean></value>", "ReturnValues", "IACResult", "<?xml version=\"1.0\"?>"),
        frameAnswer("<value><boolean>1</boolean></value>", "ReturnValues", "IACResult", "<?xml <x>"),
    };
    // Separate readers keep state from one reading path from leaking into the other.
    XMLRPCPotReader whole;
    XMLRPCPotReader first;
    for (const std::string& document : documents) {
        // The expected value is whatever index 0 of the full reading gives, including documents
        // that have no parameters at all.
        const Pot expected = whole.read(document.data(), document.size()).at(Pot("Params")).at(std::size_t{0});
        const Pot seen = first.readFirstParam(document);
        // Only the first 200 characters are printed, which keeps the message short for the deep
        // document.
        EXPECT_TRUE(isSameValue(seen, expected)) << document.substr(0, 200);
        EXPECT_EQ(seen.kind(), expected.kind()) << document.substr(0, 200);
    }
    // The frame answer is a frame, not a plain dictionary, in both.
    EXPECT_EQ(first.readFirstParam(documents[0]).kind(), PotKind::Frame);
}

// Reading a call with a name and a parameter first, then one with neither, shows that stale values
// are not carried over between reads.
TEST(XMLRPCPotReader, EachReadStartsAfresh)
{
    XMLRPCPotReader reader;
    std::string first = call(param("<value><int>1</int></value>"));
    std::string second = "<methodCall><params></params></methodCall>";
    reader.read(first.data(), first.size());
    Pot result = reader.read(second.data(), second.size());
    EXPECT_EQ(result.at(Pot("MethodName")).asString().str(), "");
    EXPECT_EQ(result.at(Pot("Params")).size(), 0u);
}

// Containers still open when a param closes are dumped to standard error with tab indentation, and
// nothing goes to standard output.
TEST(XMLRPCPotReader, OpenContainersAtAParamAreNotedOnStandardError)
{
    XMLRPCPotReader reader;
    // The inner array lacks its </array>, so both arrays are still open at </param>.
    std::string document = call(param("<value><array><data><value><array><data></data></value>"));
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    Pot result = reader.read(document.data(), document.size());
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "array (\n\tarray (\n\t)\n)\n");
    // The inner array's value tag never met a typed element, so it gave the
    // inner array an empty string.
    EXPECT_TRUE(isSameValue(result.at(Pot("Params")), PotArray::of({PotArray::of({Pot("")})})));
}

// With 100000 unclosed arrays the method name still reads, but the parameters come back empty and
// an error mentions nesting.
TEST(XMLRPCPotReader, DeepNestingDropsTheParams)
{
    std::string document = "<methodCall><methodName>deep</methodName><params><param><value>";
    for (int i = 0; i < 100000; ++i)
        document += "<array><data><value>";
    XMLRPCPotReader reader;
    Pot result = reader.read(document.data(), document.size());
    EXPECT_EQ(result.at(Pot("MethodName")).asString().str(), "deep");
    EXPECT_EQ(result.at(Pot("Params")).size(), 0u);
    Ref<ErrorObject> error = reader.error();
    ASSERT_NE(error, nullptr);
    EXPECT_NE(error->message().find("nested"), std::string::npos);

    // The next document is read normally again.
    std::string plain = call(param("<value><int>1</int></value>"));
    // A later well-formed read clears the error.
    reader.read(plain.data(), plain.size());
    EXPECT_EQ(reader.error(), nullptr);
}

// A method name is text like any string: its entities are read, and all
// of it is kept, however it was cut into pieces.
TEST(XMLRPCPotReader, TheMethodNameIsReadWholeWithItsEntities)
{
    // Each row gives a raw method name and the text it must read as: entities are decoded once and
    // outer blanks are dropped.
    const struct {
        const char* document;
        const char* name;
    } rows[] = {
        {"<methodCall><methodName>No&lt;such&gt;&amp;\"method\"</methodName></methodCall>", "No<such>&\"method\""},
        {"<methodCall><methodName> a&amp;b </methodName><params></params></methodCall>", "a&b"},
        {"<methodCall><methodName>&amp;lt;</methodName></methodCall>", "&lt;"},
        {"<methodCall><methodName>plain</methodName></methodCall>", "plain"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.document);
        XMLRPCPotReader reader;
        // The C string is read with strlen as its length, so none of these documents may contain a
        // zero byte.
        EXPECT_EQ(reader.read(row.document, std::strlen(row.document)).at("MethodName"), Pot(row.name));
    }
    // Given in pieces, as a parser may hand over text around each entity.
    XMLRPCPotReader reader;
    // Drives the parser callbacks directly, without any XML text going through a parser.
    reader.startDocument();
    reader.startElement("methodCall", nullptr);
    reader.startElement("methodName", nullptr);
    // The slices below are " No", "&lt;", "such", "&gt;", "&amp;" and the rest, each one handed
    // over as a start offset and a length.
    const std::string text = " No&lt;such&gt;&amp;\"method\" ";
    for (const auto& [start, length] :
         {std::pair<std::size_t, std::size_t>{0, 3}, {3, 4}, {7, 4}, {11, 4}, {15, 5}, {20, text.size() - 20}})
        reader.characters(text.data(), start, length);
    reader.endElement("methodName");
    reader.endElement("methodCall");
    // Only the joined name loses its outer blanks, so trimming must happen after the pieces are
    // put together, not per piece.
    EXPECT_EQ(reader.methodName(), "No<such>&\"method\"");
}

// Only &gt;, &lt; and &amp; are decoded, in one pass: "&amp;lt;" gives "&lt;", a cut-off "&am"
// stays, and &quot; and numeric references are left as written.
TEST(XMLRPCPotReader, UnescapeHelper)
{
    XMLRPCPotReader reader;
    struct Row {
        const char* text;
        const char* value;
    } rows[] = {{"&gt;&lt;&amp;", "><&"}, {"&amp;lt;", "&lt;"},           {"&&gt;", "&>"},
                {"&am", "&am"},           {"&quot;&#60;", "&quot;&#60;"}, {"", ""}};
    for (const Row& row : rows)
        EXPECT_EQ(reader.unescape(row.text), row.value) << row.text;
}

// Each value is written to markup, wrapped as the only parameter of a call, read back and
// compared.
TEST(XMLRPCPotReader, WrittenValuesReadBack)
{
    PotFrame frame("XrRoundTrip");
    frame.set(Pot("text"), Pot("a<b>&c"));
    frame.set(Pot("list"), PotArray::of({Pot(1), Pot(2.25), Pot(false), PotDict()}));
    // The buffer holds a zero byte and 0xfe, which only get through as Base64.
    frame.set(Pot("bytes"), Pot(ByteBuffer("\x00\x01\xfe", 3)));
    // The last value nests a dictionary holding an array inside two arrays; the frame's list ends
    // with an empty dictionary.
    Pot values[] = {Pot(7), Pot("x"), frame, PotArray::of({PotArray::of({dictOf({{"k", PotArray::of({Pot(1)})}})})})};

    XMLRPCPotWriter writer;
    XMLRPCPotReader reader;
    for (const Pot& value : values) {
        std::string document = call(param(writer.writeValue(value)));
        Pot back = reader.read(document.data(), document.size()).at(Pot("Params")).at(0);
        EXPECT_TRUE(isSameValue(back, value));
    }
}

} // namespace
} // namespace quarn
