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
    appendStartLine(text, HTTPKeys::Method, HTTPKeys::URI, HTTPKeys::ProtocolVersion);
    appendHeaderLines(text, HTTPHeaderTables::generalNames());
    appendHeaderLines(text, HTTPHeaderTables::requestNames());
    text.append("\r\n");
    return text;
}

} // namespace quarn
