#include "net/xmlrpc/SimpleSAXParser.h"

#include "base/object/Class.h"
#include "net/xmlrpc/SAXDocumentHandler.h"
#include "net/xmlrpc/SAXException.h"
#include "net/xmlrpc/SAXInputSource.h"

namespace quarn {

QUARN_REGISTER_CLASS(SimpleSAXParser, Object);

namespace {

// Group 1: the slashes after "<"; group 2: the rest up to ">".
constexpr std::string_view s_tagPattern = "<\\(/*\\)\\([^<>]*\\)>";

} // namespace

SimpleSAXParser::SimpleSAXParser()
    : m_tag(s_tagPattern)
{
}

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
    std::size_t afterStartTag = None;
    std::size_t position = 0;
    while (m_tag.search(text, position) >= 0) {
        const auto tagStart = static_cast<std::size_t>(m_tag.matchStart());
        const auto tagEnd = static_cast<std::size_t>(m_tag.matchEnd());
        std::string_view name = m_tag.group(text, 2);
        if (m_tag.groupEnd(1) == m_tag.groupStart(1)) {
            handler->startElement(name, nullptr);
            afterStartTag = tagEnd;
        } else {
            if (afterStartTag != None && afterStartTag != tagStart)
                handler->characters(text.data(), afterStartTag, tagStart - afterStartTag);
            afterStartTag = None;
            handler->endElement(name);
        }
        position = tagEnd;
    }
    handler->endDocument();
}

} // namespace quarn
