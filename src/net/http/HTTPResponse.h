#pragma once

#include "net/http/HTTPMessage.h"
#include "net/http/HTTPStatus.h"

namespace quarn {

/// A response: "ProtocolVersion", "StatusCode" (an integer) and
/// "ReasonPhrase" make its start line.
class HTTPResponse : public HTTPMessage {
public:
    QUARN_OBJECT(HTTPResponse);

    using HTTPMessage::HTTPMessage;
    /// A response of HTTP/1.0 with that status and no body.
    explicit HTTPResponse(const HTTPStatus& status);

    bool isResponse() const override { return true; }

    /// The "StatusCode" header as an integer; 0 when absent.
    int statusCode() const;

    /// Start line, the general headers, then the response headers.
    void appendHeaderText(std::string& text) const override;

private:
    /// The head of the usual answer (the start line, then "server",
    /// "content-length" and "content-type", set in that order and nothing
    /// else), written field by field in the order the table keeps them;
    /// false, and nothing written, for any other head.
    bool appendUsualHeaderText(std::string& text) const;
};

} // namespace quarn
