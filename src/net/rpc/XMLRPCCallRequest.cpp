/*
 * Writes the head of an XML-RPC call request from fields stored at construction, and fills no
 * header table for host, length or type. Only the user agent is taken from the table at writing
 * time.
 */
#include "net/rpc/XMLRPCCallRequest.h"

#include "base/object/Class.h"
#include "net/http/HTTPKeys.h"

#include <charconv>
#include <utility>

namespace quarn {

QUARN_REGISTER_CLASS(XMLRPCCallRequest, HTTPRequest);

XMLRPCCallRequest::XMLRPCCallRequest(std::string_view path, std::string host, std::string_view agent, std::string body)
    : HTTPRequest(Pot(), std::move(body))
    , m_path(path)
    , m_host(std::move(host))
    , m_length(this->body()->size())
{
    setHeaderText(HTTPKeys::UserAgent, agent);
}

void XMLRPCCallRequest::appendHeaderText(std::string& text) const
{
    // Room for the 20 decimal digits of a 64-bit count, so the conversion has space for any
    // length.
    char digits[24];
    char* const digitsEnd = std::to_chars(digits, digits + sizeof digits, m_length).ptr;
    std::string_view agent;
    const bool hasAgent = textHeader(HTTPKeys::UserAgent, agent);

    // The fixed text is 82 bytes, so 96 leaves room for a length of up to 14 digits in one
    // reservation.
    text.reserve(text.size() + 96 + m_path.size() + m_host.size() + agent.size());
    text.append("POST ");
    text.append(m_path);
    text.append(" HTTP/1.0\r\nhost: ");
    text.append(m_host);
    if (hasAgent) {
        text.append("\r\nuser-agent: ");
        text.append(agent);
    }
    text.append("\r\ncontent-length: ");
    text.append(digits, digitsEnd);
    // The empty line ends the head; the body follows it.
    text.append("\r\ncontent-type: text/xml\r\n\r\n");
}

} // namespace quarn
