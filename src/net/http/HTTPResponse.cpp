#include "net/http/HTTPResponse.h"

#include "base/object/Class.h"
#include "net/http/HTTPHeaderTables.h"
#include "net/http/HTTPKeys.h"

#include <charconv>
#include <iterator>
#include <vector>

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
    if (appendUsualHeaderText(text))
        return;
    appendStartLine(text, HTTPKeys::ProtocolVersion, HTTPKeys::StatusCode, HTTPKeys::ReasonPhrase);
    appendHeaderLines(text, HTTPHeaderTables::generalNames());
    appendHeaderLines(text, HTTPHeaderTables::responseNames());
    text.append("\r\n");
}

bool HTTPResponse::appendUsualHeaderText(std::string& text) const
{
    // Nearly every answer has this head. The table keeps its fields in the
    // order they were set, which for it is already the order of the header
    // lists: they go out as they stand, without each being placed in the
    // lists. Anything else (another field, another order) takes the lists.
    static constexpr std::string_view Order[] = {
        HTTPKeys::ProtocolVersion, HTTPKeys::StatusCode,    HTTPKeys::ReasonPhrase,
        HTTPKeys::Server,          HTTPKeys::ContentLength, HTTPKeys::ContentType,
    };
    if (!keepsTable())
        return false;
    const HTTPHeaderFields& table = fields();
    const std::vector<HTTPHeaderFields::Field>& all = table.fields();
    if (all.size() != std::size(Order))
        return false;
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (all[i].kind == HTTPHeaderFields::Kind::Value || table.nameOf(all[i]) != Order[i])
            return false;
    }
    auto append = [&](const HTTPHeaderFields::Field& field) {
        if (field.kind == HTTPHeaderFields::Kind::Text) {
            text.append(table.textOf(field));
            return;
        }
        char digits[16];
        text.append(digits, std::to_chars(digits, digits + sizeof digits, field.number).ptr);
    };
    append(all[0]);
    text.push_back(' ');
    append(all[1]);
    text.push_back(' ');
    append(all[2]);
    for (std::size_t i = 3; i < all.size(); ++i) {
        text.append("\r\n");
        text.append(Order[i]);
        text.append(": ");
        append(all[i]);
    }
    text.append("\r\n\r\n");
    return true;
}

} // namespace quarn
