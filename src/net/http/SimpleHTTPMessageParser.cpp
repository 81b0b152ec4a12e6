#include "net/http/SimpleHTTPMessageParser.h"

#include "base/object/Class.h"
#include "net/http/HTTPHeadText.h"
#include "net/http/HTTPKeys.h"
#include "net/http/HTTPRequest.h"
#include "net/http/HTTPResponse.h"

#include <cstdint>
#include <string_view>
#include <utility>

namespace quarn {

QUARN_REGISTER_CLASS(HTTPMessageParser, Object);
QUARN_REGISTER_CLASS(SimpleHTTPMessageParser, HTTPMessageParser);

HTTPMessageParser::~HTTPMessageParser() = default;

void HTTPMessageParser::Handler::headRead(const HTTPHeaderFields& fields)
{
    endHead(fields.dictionary());
}

SimpleHTTPMessageParser::SimpleHTTPMessageParser() = default;

SimpleHTTPMessageParser::~SimpleHTTPMessageParser() = default;

void SimpleHTTPMessageParser::reset()
{
    m_state = BeforeMessage;
    m_headStart = -1;
    m_bodyStart = -1;
    m_searchFrom = 0;
    m_fields = HTTPHeaderFields();
    m_headers = Pot();
}

const Pot& SimpleHTTPMessageParser::headers() const
{
    if (m_headers.isNull())
        m_headers = m_fields.dictionary();
    return m_headers;
}

void SimpleHTTPMessageParser::parse(const char* data, std::size_t length)
{
    // Each step returns whether it completed, so one call runs through as
    // many states as the bytes allow.
    if (m_state == BeforeMessage && !parseBeforeMessage(data, length))
        return;
    if (m_state == InHead && !parseHead(data, length))
        return;
    if (m_state == InBody)
        parseBody(data, length);
}

bool SimpleHTTPMessageParser::parseBeforeMessage(const char* data, std::size_t length)
{
    if (m_handler)
        m_handler->beginMessage();
    std::size_t at = 0;
    while (at < length && (data[at] == '\r' || data[at] == '\n'))
        ++at;
    if (at == length)
        return false;
    m_headStart = static_cast<long>(at);
    m_searchFrom = at;
    m_state = InHead;
    if (m_handler)
        m_handler->beginHead();
    return true;
}

bool SimpleHTTPMessageParser::parseHead(const char* data, std::size_t length)
{
    long end = HTTPHeadText::findEnd(data, m_searchFrom, length);
    if (end < 0) {
        // A terminator can only begin in the last three bytes searched, or
        // later: there is no need to search the head from its start again.
        if (length > 3 && length - 3 > m_searchFrom)
            m_searchFrom = length - 3;
        return false;
    }
    // The last header line keeps its CR LF; the empty line is left out.
    std::string_view head(data + m_headStart, static_cast<std::size_t>(end + 2 - m_headStart));
    m_fields.parse(head);
    m_headers = Pot();
    m_bodyStart = end + 4;
    m_state = InBody;
    if (m_handler) {
        m_handler->headRead(m_fields);
        m_handler->beginBody();
    }
    return true;
}

bool SimpleHTTPMessageParser::parseBody(const char* data, std::size_t length)
{
    // The length is read as an unsigned 32-bit count, as peers of this layer
    // do: a negative "content-length" is a huge count that never completes.
    auto contentLength = static_cast<std::uint32_t>(m_fields.intOf(HTTPKeys::ContentLength));
    std::size_t available = length - static_cast<std::size_t>(m_bodyStart);
    if (available < contentLength)
        return false;

    std::string body(data + m_bodyStart, contentLength);
    if (m_handler)
        m_handler->endBody(body);
    HTTPHeaderFields fields = std::move(m_fields);
    bool isRequest = fields.hasKey(HTTPKeys::Method);
    // The parser is ready for the next message before the handler sees this
    // one, so that a handler that parses again starts cleanly; reset() also
    // makes the table moved from a new one.
    reset();
    std::unique_ptr<HTTPMessage> message;
    if (isRequest)
        message = std::make_unique<HTTPRequest>(std::move(fields), std::move(body));
    else
        message = std::make_unique<HTTPResponse>(std::move(fields), std::move(body));
    if (m_handler)
        m_handler->endMessage(std::move(message));
    return true;
}

} // namespace quarn
