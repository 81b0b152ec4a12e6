#include "net/http/HTTPResponse.h"

#include "base/object/Class.h"
#include "net/http/HTTPHeaderTables.h"
#include "net/http/HTTPKeys.h"

namespace quarn {

QUARN_REGISTER_CLASS(HTTPResponse, HTTPMessage);

namespace {

HTTPHeaderFields fieldsOf(const HTTPStatus& status)
{
    // The names and the version are constants: the table takes them
    // without copies, and so the text of a status of the layer's own table.
    // A status may be made anywhere else: its text is copied.
    HTTPHeaderFields fields;
    fields.setStaticText(HTTPKeys::ProtocolVersion, "HTTP/1.0");
    fields.setStaticInt(HTTPKeys::StatusCode, status.code);
    if (const HTTPStatus* known = HTTPStatus::find(status.code); known && known->text == status.text)
        fields.setStaticText(HTTPKeys::ReasonPhrase, known->reasonPhrase());
    else
        fields.setText(HTTPKeys::ReasonPhrase, status.reasonPhrase());
    return fields;
}

} // namespace

HTTPResponse::HTTPResponse(const HTTPStatus& status) : HTTPMessage(fieldsOf(status), std::nullopt) {}

int HTTPResponse::statusCode() const
{
    return headerInt(HTTPKeys::StatusCode);
}

void HTTPResponse::appendHeaderText(std::string& text) const
{
    appendStartLine(text, HTTPKeys::ProtocolVersion, HTTPKeys::StatusCode, HTTPKeys::ReasonPhrase);
    appendHeaderLines(text, HTTPHeaderTables::generalNames());
    appendHeaderLines(text, HTTPHeaderTables::responseNames());
    text.append("\r\n");
}

} // namespace quarn
