#pragma once

#include "base/object/Object.h"
#include "net/xmlrpc/SAXParser.h"

#include <string_view>

namespace quarn {

/// The small tag scanner that reads XML-RPC documents; no general XML
/// parser.
///
/// A tag is "<", any slashes, then everything up to ">" (so attributes,
/// a declaration's "?" and a self-closing "/" all belong to the element
/// name; see XMLTagScanner). A tag without slashes is a start element; one with slashes is an
/// end element, and the character data between a start tag and the end tag
/// right after it is reported just before that end. Text anywhere else is
/// never reported, entities are not decoded, and comments and CDATA
/// sections are not recognised.
class SimpleSAXParser : public Object, public SAXParser {
public:
    QUARN_OBJECT(SimpleSAXParser);

    SimpleSAXParser() = default;

    void setDocumentHandler(SAXDocumentHandler* handler) override { m_handler = handler; }
    SAXDocumentHandler* documentHandler() const { return m_handler; }

    /// Reports `text` to the handler: startDocument(), the elements, then
    /// endDocument(). Without a handler nothing happens.
    void parse(std::string_view text) override;
    void parse(const SAXInputSource& source) override;
    /// Not supported: throws SAXException.
    void setLocale(std::string_view locale) override;

private:
    SAXDocumentHandler* m_handler = nullptr;
};

} // namespace quarn
