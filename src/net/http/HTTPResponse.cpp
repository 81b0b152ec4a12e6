#include "net/http/HTTPResponse.h"

#include "base/object/Class.h"
#include "net/http/HTTPHeaderTables.h"
#include "net/http/HTTPKeys.h"

namespace quarn {

QUARN_REGISTER_CLASS(HTTPResponse, HTTPMessage);

HTTPResponse::HTTPResponse(const HTTPStatus& status) : HTTPMessage(Pot(), std::nullopt)
{
    setHeaderText(HTTPKeys::ProtocolVersion, "HTTP/1.0");
    setHeaderInt(HTTPKeys::StatusCode, status.code);
    setHeaderText(HTTPKeys::ReasonPhrase, status.reasonPhrase());
}

int HTTPResponse::statusCode() const
{
    return headerInt(HTTPKeys::StatusCode);
}

std::string HTTPResponse::headerText() const
{
    std::string text;
    text.reserve(256);
    appendStartLine(text, HTTPKeys::ProtocolVersion, HTTPKeys::StatusCode, HTTPKeys::ReasonPhrase);
    appendHeaderLines(text, HTTPHeaderTables::generalNames());
    appendHeaderLines(text, HTTPHeaderTables::responseNames());
    text.append("\r\n");
    return text;
}

} // namespace quarn
