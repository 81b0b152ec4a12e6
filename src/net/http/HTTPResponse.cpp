#include "net/http/HTTPResponse.h"

#include "base/object/Class.h"
#include "base/pot/PotDict.h"
#include "net/http/HTTPHeaderTables.h"
#include "net/http/HTTPKeys.h"

namespace quarn {

QUARN_REGISTER_CLASS(HTTPResponse, HTTPMessage);

namespace {

Pot headersOf(const HTTPStatus& status)
{
    PotDict headers;
    headers.set(HTTPKeys::ProtocolVersion, Pot("HTTP/1.0"));
    headers.set(HTTPKeys::StatusCode, Pot(status.code));
    headers.set(HTTPKeys::ReasonPhrase, Pot(status.reasonPhrase()));
    return headers;
}

} // namespace

HTTPResponse::HTTPResponse(const HTTPStatus& status) : HTTPMessage(headersOf(status), std::nullopt) {}

int HTTPResponse::statusCode() const
{
    return headers().at(HTTPKeys::StatusCode).asInt();
}

std::string HTTPResponse::headerText() const
{
    std::string text;
    text.reserve(256);
    appendStartLine(text, headers().at(HTTPKeys::ProtocolVersion), headers().at(HTTPKeys::StatusCode),
                    headers().at(HTTPKeys::ReasonPhrase));
    appendHeaderLines(text, HTTPHeaderTables::generalKeys());
    appendHeaderLines(text, HTTPHeaderTables::responseKeys());
    text.append("\r\n");
    return text;
}

} // namespace quarn
