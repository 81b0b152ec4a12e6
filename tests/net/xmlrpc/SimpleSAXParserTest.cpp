/*
 * Fixes how SimpleSAXParser scans text into callbacks on a document handler. A table lists
 * documents alongside the event lines each must produce. EventLog turns every callback into one
 * string, so a case compares the whole sequence at once. The rows show the scanner's loose rules:
 * declarations and attributes stay part of an element's name, entities are not decoded, and
 * characters are reported only for text between a start tag and the end tag that follows it.
 */
#include "net/xmlrpc/SimpleSAXParser.h"

#include "net/xmlrpc/SAXDocumentHandler.h"
#include "net/xmlrpc/SAXException.h"
#include "net/xmlrpc/SAXInputSource.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quarn {
namespace {

// Writes each event as one line: "doc", "<name>", "</name>", "'text'", "end".
class EventLog : public SAXDocumentHandler {
public:
    std::vector<std::string> events;

    void startDocument() override { events.push_back("doc"); }
    void endDocument() override { events.push_back("end"); }
    void startElement(std::string_view name, const SAXAttributeList* attributes) override
    {
        // The parser never passes an attribute list, since attributes stay inside the name.
        EXPECT_EQ(attributes, nullptr);
        events.push_back("<" + std::string(name) + ">");
    }
    void endElement(std::string_view name) override { events.push_back("</" + std::string(name) + ">"); }
    // Text arrives as a buffer with an offset and a length, so only that slice is logged.
    void characters(const char* text, std::size_t start, std::size_t length) override
    {
        events.push_back("'" + std::string(text + start, length) + "'");
    }
};

// Each row holds a label, a document and the event lines it must produce, in order.
struct ScanCase {
    const char* label;
    std::string document;
    std::vector<std::string> events;
};

// Test names show the case's label.
void PrintTo(const ScanCase& c, std::ostream* os)
{
    *os << c.label;
}

// Each table row runs as its own test, shown by its label.
class SimpleSAXParserCases : public ::testing::TestWithParam<ScanCase> {};

TEST_P(SimpleSAXParserCases, Events)
{
    const ScanCase& row = GetParam();
    EventLog log;
    SimpleSAXParser parser;
    parser.setDocumentHandler(&log);
    parser.parse(row.document);
    EXPECT_EQ(log.events, row.events) << row.label;
}

// In the slash row, "1//" is text because the element ends only at "</a>", while "<//b>" still
// gives an end event named b with no matching start. The unterminated "</a" gives no end event and
// drops the text before it.
INSTANTIATE_TEST_SUITE_P(
    Documents, SimpleSAXParserCases,
    ::testing::Values(ScanCase{"empty", "", {"doc", "end"}},
                      ScanCase{"leaf with text", "<a>x y</a>", {"doc", "<a>", "'x y'", "</a>", "end"}},
                      ScanCase{"empty leaf reports no characters", "<a></a>", {"doc", "<a>", "</a>", "end"}},
                      ScanCase{"text after an end tag is not reported",
                               "<a><b>1</b> tail </a>",
                               {"doc", "<a>", "<b>", "'1'", "</b>", "</a>", "end"}},
                      ScanCase{"text before a nested start tag is not reported",
                               "<a>lead<b>1</b></a>",
                               {"doc", "<a>", "<b>", "'1'", "</b>", "</a>", "end"}},
                      ScanCase{"declaration is a start element with its whole inside",
                               "<?xml version=\"1.0\"?><a/>",
                               {"doc", "<?xml version=\"1.0\"?>", "<a/>", "end"}},
                      ScanCase{"attributes belong to the name",
                               "<value type=\"i\">1</value>",
                               {"doc", "<value type=\"i\">", "'1'", "</value>", "end"}},
                      ScanCase{"any number of slashes makes an end tag",
                               "<a>1//</a>x<//b>",
                               {"doc", "<a>", "'1//'", "</a>", "</b>", "end"}},
                      ScanCase{"a lone < inside text is text", "<a>1<2</a>", {"doc", "<a>", "'1<2'", "</a>", "end"}},
                      ScanCase{
                          "entities are not decoded", "<a>&amp;&lt;</a>", {"doc", "<a>", "'&amp;&lt;'", "</a>", "end"}},
                      ScanCase{"unterminated tag is no tag", "<a>x</a", {"doc", "<a>", "end"}},
                      ScanCase{"empty tag names", "<></>", {"doc", "<>", "</>", "end"}}));

TEST(SimpleSAXParser, WithoutHandlerNothingHappens)
{
    SimpleSAXParser parser;
    // A new parser starts without a handler.
    EXPECT_EQ(parser.documentHandler(), nullptr);
    parser.parse("<a>1</a>"); // must simply return
    EventLog log;
    parser.setDocumentHandler(&log);
    // With the handler set back to null, the next parse reports nothing, not even the start and
    // end of the document.
    parser.setDocumentHandler(nullptr);
    parser.parse("<a>1</a>");
    EXPECT_TRUE(log.events.empty());
}

TEST(SimpleSAXParser, ParsesAnInputSource)
{
    EventLog log;
    SimpleSAXParser parser;
    parser.setDocumentHandler(&log);
    // An input source over a string gives the same events as parsing the text directly.
    SAXInputSource source(PotString("<i4>7</i4>"));
    parser.parse(source);
    EXPECT_EQ(log.events, (std::vector<std::string>{"doc", "<i4>", "'7'", "</i4>", "end"}));
}

TEST(SimpleSAXParser, LocalesAreNotSupported)
{
    SimpleSAXParser parser;
    // Asking for a locale throws a SAXException.
    EXPECT_THROW(parser.setLocale("en"), SAXException);
}

} // namespace
} // namespace quarn
