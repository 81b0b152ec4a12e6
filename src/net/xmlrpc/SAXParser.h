#pragma once

#include <string_view>

namespace quarn {

class SAXDocumentHandler;
class SAXInputSource;

/// A parser that reports a document to a SAXDocumentHandler.
class SAXParser {
public:
    virtual ~SAXParser() = default;

    /// The handler that receives the events; not owned, may be null.
    virtual void setDocumentHandler(SAXDocumentHandler* handler) = 0;
    virtual void parse(std::string_view text) = 0;
    virtual void parse(const SAXInputSource& source) = 0;
    /// Choosing the language of messages; a parser that has none throws
    /// SAXException.
    virtual void setLocale(std::string_view locale) = 0;
};

} // namespace quarn
