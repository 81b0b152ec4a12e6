/*
 * Gives every handler event an empty body, so a subclass overrides only the events it uses;
 * SimpleSAXParser calls only startDocument, startElement, characters, endElement and endDocument.
 */
#include "net/xmlrpc/SAXDocumentHandler.h"

namespace quarn {

void SAXDocumentHandler::characters(const char*, std::size_t, std::size_t) {}
void SAXDocumentHandler::endDocument() {}
void SAXDocumentHandler::endElement(std::string_view) {}
void SAXDocumentHandler::ignorableWhitespace(const char*, std::size_t, std::size_t) {}
void SAXDocumentHandler::processingInstruction(std::string_view, std::string_view) {}
void SAXDocumentHandler::setDocumentLocator(const SAXLocator*) {}
void SAXDocumentHandler::startDocument() {}
void SAXDocumentHandler::startElement(std::string_view, const SAXAttributeList*) {}

} // namespace quarn
