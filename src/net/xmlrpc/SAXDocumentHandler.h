#pragma once

#include <cstddef>
#include <string_view>

namespace quarn {

class SAXAttributeList;
class SAXLocator;

/// Receives the events of a SAXParser, one call per piece of the document,
/// in document order. The operations are listed alphabetically; every one
/// does nothing here, so a handler overrides only what it needs.
///
/// Texts passed in point into the parser's document and are valid only
/// during the call.
class SAXDocumentHandler {
public:
    virtual ~SAXDocumentHandler() = default;

    /// `length` bytes of character data at offset `start` of `text`.
    virtual void characters(const char* text, std::size_t start, std::size_t length);
    virtual void endDocument();
    virtual void endElement(std::string_view name);
    virtual void ignorableWhitespace(const char* text, std::size_t start, std::size_t length);
    virtual void processingInstruction(std::string_view target, std::string_view data);
    virtual void setDocumentLocator(const SAXLocator* locator);
    virtual void startDocument();
    /// `attributes` is null when the parser reports none.
    virtual void startElement(std::string_view name, const SAXAttributeList* attributes);
};

} // namespace quarn
