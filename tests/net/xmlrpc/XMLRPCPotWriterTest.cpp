/*
 * Tests XMLRPCPotWriter, which turns a Pot value into an XML-RPC <value> element. Each
 * parameterised row builds a value and the exact markup expected. write must return that markup,
 * text() must give it again afterwards, and no error may be set. The rows fix rules such as
 * escaping only &, < and > in strings, writing nothing for null and error values, skipping null
 * array elements and putting a frame's "_frame_" member first.
 */
#include "net/xmlrpc/XMLRPCPotWriter.h"

#include "base/pot/ByteBuffer.h"
#include "base/pot/PotArray.h"
#include "base/pot/PotDict.h"
#include "base/pot/PotFrame.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace quarn {
namespace {

// The value is built by a function so that it is created inside the running test.
struct WriteCase {
    const char* label;
    std::function<Pot()> make;
    std::string markup;
};

// Test names show the case's label.
void PrintTo(const WriteCase& c, std::ostream* os)
{
    *os << c.label;
}

class XMLRPCPotWriterCases : public ::testing::TestWithParam<WriteCase> {};

TEST_P(XMLRPCPotWriterCases, Markup)
{
    const WriteCase& row = GetParam();
    XMLRPCPotWriter writer;
    // Both the returned text and the writer's stored text are compared with the expected markup.
    EXPECT_EQ(writer.write(row.make()).str(), row.markup) << row.label;
    EXPECT_EQ(writer.text().str(), row.markup);
    EXPECT_EQ(writer.error(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, XMLRPCPotWriterCases,
    ::testing::Values(
        WriteCase{"int", [] { return Pot(42); }, "<value><int>42</int></value>"},
        WriteCase{"negative int", [] { return Pot(-2147483647 - 1); }, "<value><int>-2147483648</int></value>"},
        WriteCase{"true", [] { return Pot(true); }, "<value><boolean>1</boolean></value>"},
        WriteCase{"false", [] { return Pot(false); }, "<value><boolean>0</boolean></value>"},
        WriteCase{"double", [] { return Pot(1.5); }, "<value><double>1.5</double></value>"},
        WriteCase{"string escapes only & < >", [] { return Pot("a<b&c>\"'\x01\xe9"); },
                  "<value><string>a&lt;b&amp;c&gt;\"'\x01\xe9</string></value>"},
        WriteCase{"entities in the text are escaped again", [] { return Pot("&amp;"); },
                  "<value><string>&amp;amp;</string></value>"},
        WriteCase{"empty string", [] { return Pot(""); }, "<value><string></string></value>"},
        WriteCase{"null writes nothing", [] { return Pot(); }, ""},
        WriteCase{"ERROR writes nothing", [] { return Pot::error(); }, ""},
        WriteCase{"array skips null elements",
                  [] {
                      // The null in the middle is skipped, leaving two <value> elements in <data>.
                      return Pot(PotArray::of({Pot(1), Pot(), Pot("x")}));
                  },
                  "<value><array><data><value><int>1</int></value>"
                  "<value><string>x</string></value></data></array></value>"},
        WriteCase{"dict in its own order, names not escaped",
                  [] {
                      // "b<" is set before "a" and is written first, so members follow the
                      // dictionary's own order, not sorted order, and the name is written raw.
                      PotDict dict;
                      dict.set(Pot("b<"), Pot(1));
                      dict.set(Pot("a"), Pot(PotArray()));
                      return Pot(dict);
                  },
                  "<value><struct><member><name>b<</name><value><int>1</int></value></member>"
                  "<member><name>a</name><value><array><data></data></array></value></member>"
                  "</struct></value>"},
        WriteCase{"non-string keys by their text",
                  [] {
                      // The integer key 7 is written as the text of its member's <name>.
                      PotDict dict;
                      dict.set(Pot(7), Pot(true));
                      return Pot(dict);
                  },
                  "<value><struct><member><name>7</name><value><boolean>1</boolean></value></member>"
                  "</struct></value>"},
        WriteCase{"frame of a registered class: class name first",
                  [] {
                      // The "_frame_" member comes before the frame's own member "x".
                      PotFrame frame("XwRegistered");
                      frame.set(Pot("x"), Pot(1));
                      return Pot(frame);
                  },
                  "<value><struct><member><name>_frame_</name><value><string>XwRegistered</string></value>"
                  "</member><member><name>x</name><value><int>1</int></value></member></struct></value>"},
        WriteCase{"frame of a class never set: its own _frame_ key too", [] { return Pot(PotFrame("XwNeverSet")); },
                  "<value><struct><member><name>_frame_</name><value><string>XwNeverSet</string></value>"
                  "</member><member><name>_frame_</name><value><string>XwNeverSet</string></value>"
                  "</member></struct></value>"},
        WriteCase{"byte buffer as Base64 lines", [] { return Pot(ByteBuffer("abc", 3)); },
                  "<value><base64>YWJj\n</base64></value>"}));

// escape replaces each &, < and > in turn, leaving other text unchanged, and writeValue returns
// the markup of one value as a string.
TEST(XMLRPCPotWriter, EscapeHelpers)
{
    XMLRPCPotWriter writer;
    EXPECT_EQ(writer.escape("<&>&&"), "&lt;&amp;&gt;&amp;&amp;");
    EXPECT_EQ(writer.escape("plain"), "plain");
    EXPECT_EQ(writer.writeValue(Pot(3)), "<value><int>3</int></value>");
}

} // namespace
} // namespace quarn
