#pragma once

#include "net/http/HTTPMessage.h"

namespace quarn {

/// A request. The caller puts "Method", "URI" and "ProtocolVersion" into the
/// headers; the parser does the same for requests it reads.
class HTTPRequest : public HTTPMessage {
public:
    QUARN_OBJECT(HTTPRequest);

    using HTTPMessage::HTTPMessage;

    bool isRequest() const override { return true; }

    /// Start line, the general headers, then the request headers.
    void appendHeaderText(std::string& text) const override;
};

} // namespace quarn
