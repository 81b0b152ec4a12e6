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
    const HTTPKeys& keys = HTTPKeys::instance();
    PotDict headers;
    headers.set(keys.protocolVersion, Pot("HTTP/1.0"));
    headers.set(keys.statusCode, Pot(status.code));
    headers.set(keys.reasonPhrase, Pot(status.reasonPhrase()));
    return headers;
}

} // namespace

HTTPResponse::HTTPResponse(const HTTPStatus& status)
    : HTTPMessage(headersOf(status), std::nullopt)
{
}

int HTTPResponse::statusCode() const
{
    return headers().at(HTTPKeys::instance().statusCode).asInt();
}

std::string HTTPResponse::headerText() const
{
    const HTTPKeys& keys = HTTPKeys::instance();
    std::string text;
    text.reserve(256);
    appendStartLine(text, headers().at(keys.protocolVersion), headers().at(keys.statusCode), headers().at(keys.reasonPhrase));
    appendHeaderLines(text, HTTPHeaderTables::generalKeys());
    appendHeaderLines(text, HTTPHeaderTables::responseKeys());
    text.append("\r\n");
    return text;
}

} // namespace quarn
