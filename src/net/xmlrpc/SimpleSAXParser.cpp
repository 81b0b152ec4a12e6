/*
 * Drives a borrowed handler through a document by walking its tags with XMLTagScanner. A tag
 * without slashes becomes startElement, a tag with slashes becomes endElement, and only the text
 * between a start tag and an end tag that directly follows it goes to characters. parse(source)
 * just parses the source's text, and setLocale always throws.
 */
#include "net/xmlrpc/SimpleSAXParser.h"

#include "base/object/Class.h"
#include "net/xmlrpc/SAXDocumentHandler.h"
#include "net/xmlrpc/SAXException.h"
#include "net/xmlrpc/SAXInputSource.h"
#include "net/xmlrpc/XMLTagScanner.h"

namespace quarn {

QUARN_REGISTER_CLASS(SimpleSAXParser, Object);

void SimpleSAXParser::parse(const SAXInputSource& source)
{
    parse(source.text());
}

void SimpleSAXParser::setLocale(std::string_view)
{
    throw SAXException("SimpleSAXParser: locales are not supported");
}

void SimpleSAXParser::parse(std::string_view text)
{
    if (m_handler == nullptr)
        return;
    // The handler is borrowed: hold the pointer for the whole document even
    // if a callback changes the parser's handler.
    SAXDocumentHandler* handler = m_handler;
    handler->startDocument();

    constexpr std::size_t None = std::string_view::npos;
    // The offset just past the latest start tag, or None once an end tag has closed it; for
    // "<a>x</a>" it is 3, so characters gets offset 3 and length 1.
    std::size_t afterStartTag = None;
    std::size_t position = 0;
    XMLTagScanner::Tag tag;
    while (XMLTagScanner::next(text, position, tag)) {
        if (tag.slashes.empty()) {
            handler->startElement(tag.name, nullptr);
            afterStartTag = tag.end;
        } else {
            // Text between two start tags or between two end tags is dropped, because
            // afterStartTag was moved or reset; an empty text is not reported.
            if (afterStartTag != None && afterStartTag != tag.start)
                handler->characters(text.data(), afterStartTag, tag.start - afterStartTag);
            afterStartTag = None;
            handler->endElement(tag.name);
        }
        // Scanning resumes after this tag, so tags are reported strictly in document order.
        position = tag.end;
    }
    handler->endDocument();
}

} // namespace quarn
