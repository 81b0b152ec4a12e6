#include "net/http/HTTPRequest.h"

#include "base/object/Class.h"
#include "net/http/HTTPHeaderTables.h"
#include "net/http/HTTPKeys.h"

namespace quarn {

QUARN_REGISTER_CLASS(HTTPRequest, HTTPMessage);

std::string HTTPRequest::headerText() const
{
    const HTTPKeys& keys = HTTPKeys::instance();
    std::string text;
    text.reserve(256);
    appendStartLine(text, headers().at(keys.method), headers().at(keys.uri), headers().at(keys.protocolVersion));
    appendHeaderLines(text, HTTPHeaderTables::generalKeys());
    appendHeaderLines(text, HTTPHeaderTables::requestKeys());
    text.append("\r\n");
    return text;
}

} // namespace quarn
