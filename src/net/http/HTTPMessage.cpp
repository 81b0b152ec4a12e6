#include "net/http/HTTPMessage.h"

#include "base/object/Class.h"
#include "base/pot/PotDict.h"
#include "base/pot/PotString.h"
#include "net/http/HTTPHeaderTables.h"
#include "net/http/HTTPKeys.h"
#include "net/http/HTTPRequest.h"
#include "net/http/HTTPResponse.h"

#include <utility>

namespace quarn {

QUARN_REGISTER_CLASS(HTTPMessage, Object);

HTTPMessage::HTTPMessage(const Pot& headers, std::optional<std::string> body)
    : m_headers(headers.isKind(PotKind::Dict) ? headers : Pot(PotDict()))
    , m_body(std::move(body))
{
}

HTTPMessage::~HTTPMessage() = default;

bool HTTPMessage::isRequest() const
{
    return isKindOf(HTTPRequest::staticClass());
}

bool HTTPMessage::isResponse() const
{
    return isKindOf(HTTPResponse::staticClass());
}

Pot HTTPMessage::header(std::string_view name) const
{
    return m_headers.at(Pot(name));
}

void HTTPMessage::setHeader(std::string_view name, const Pot& value)
{
    setHeader(Pot(name), value);
}

void HTTPMessage::setHeader(const Pot& name, const Pot& value)
{
    // Moving the dictionary out keeps it unshared, so the change is made
    // where it stands unless someone else really holds the same dictionary.
    PotDict dict(std::move(m_headers));
    dict.set(name, value);
    m_headers = std::move(dict);
}

void HTTPMessage::setBody(std::optional<std::string> body, std::string_view contentType)
{
    m_body = std::move(body);
    if (!m_body)
        return;
    setHeader(HTTPKeys::ContentLength, Pot(static_cast<int32_t>(m_body->size())));
    setHeader(HTTPKeys::ContentType, Pot(contentType));
}

std::string HTTPMessage::headerText() const
{
    std::string text;
    appendHeaderLines(text, HTTPHeaderTables::generalKeys());
    return text;
}

void HTTPMessage::appendHeaderLines(std::string& text, std::span<const Pot> keys) const
{
    for (const Pot& key : keys) {
        Pot value = m_headers.at(key);
        if (value.isNull())
            continue;
        text.append(PotString(key).view());
        text.append(": ");
        text.append(value.asString().view());
        text.append("\r\n");
    }
}

void HTTPMessage::appendStartLine(std::string& text, const Pot& first, const Pot& second, const Pot& third) const
{
    text.append(first.asString().view());
    text.push_back(' ');
    text.append(second.asString().view());
    text.push_back(' ');
    text.append(third.asString().view());
    text.append("\r\n");
}

} // namespace quarn
