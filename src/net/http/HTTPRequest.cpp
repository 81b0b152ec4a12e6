#include "net/http/HTTPRequest.h"

#include "base/object/Class.h"
#include "net/http/HTTPHeaderTables.h"
#include "net/http/HTTPKeys.h"

namespace quarn {

QUARN_REGISTER_CLASS(HTTPRequest, HTTPMessage);

std::string HTTPRequest::headerText() const
{
    std::string text;
    text.reserve(256);
    appendStartLine(text, headers().at(HTTPKeys::Method), headers().at(HTTPKeys::URI),
                    headers().at(HTTPKeys::ProtocolVersion));
    appendHeaderLines(text, HTTPHeaderTables::generalKeys());
    appendHeaderLines(text, HTTPHeaderTables::requestKeys());
    text.append("\r\n");
    return text;
}

} // namespace quarn
