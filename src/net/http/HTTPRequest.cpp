/*
 * Writes a request's head: the start line from method, URI and protocol version, then the general
 * and the request header lines, ended by a blank line.
 */
#include "net/http/HTTPRequest.h"

#include "base/object/Class.h"
#include "net/http/HTTPHeaderTables.h"
#include "net/http/HTTPKeys.h"

namespace quarn {

QUARN_REGISTER_CLASS(HTTPRequest, HTTPMessage);

void HTTPRequest::appendHeaderText(std::string& text) const
{
    appendStartLine(text, HTTPKeys::Method, HTTPKeys::URI, HTTPKeys::ProtocolVersion);
    appendHeaderLines(text, HTTPHeaderTables::generalNames());
    appendHeaderLines(text, HTTPHeaderTables::requestNames());
    text.append("\r\n");
}

} // namespace quarn
