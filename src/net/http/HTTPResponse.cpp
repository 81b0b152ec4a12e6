#include "net/http/HTTPResponse.h"

#include "base/object/Class.h"
#include "net/http/HTTPHeaderTables.h"
#include "net/http/HTTPKeys.h"

#include <algorithm>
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
    // lists: they go out as they stand, each behind its constant lead,
    // without being placed in the lists. Anything else (another field,
    // another order) takes the lists.
    static constexpr std::string_view Order[] = {
        HTTPKeys::ProtocolVersion, HTTPKeys::StatusCode,    HTTPKeys::ReasonPhrase,
        HTTPKeys::Server,          HTTPKeys::ContentLength, HTTPKeys::ContentType,
    };
    static constexpr std::string_view Lead[] = {
        "", " ", " ", "\r\nserver: ", "\r\ncontent-length: ", "\r\ncontent-type: ",
    };
    static constexpr std::string_view End = "\r\n\r\n";
    static_assert(std::size(Lead) == std::size(Order));
    static_assert(Lead[3].substr(2, Lead[3].size() - 4) == HTTPKeys::Server
                  && Lead[4].substr(2, Lead[4].size() - 4) == HTTPKeys::ContentLength
                  && Lead[5].substr(2, Lead[5].size() - 4) == HTTPKeys::ContentType);
    if (!keepsTable())
        return false;
    const HTTPHeaderFields& table = fields();
    const std::vector<HTTPHeaderFields::Field>& all = table.fields();
    if (all.size() != std::size(Order))
        return false;
    std::string_view values[std::size(Order)];
    char digits[std::size(Order)][16];
    std::size_t length = End.size();
    for (std::size_t i = 0; i < all.size(); ++i) {
        const HTTPHeaderFields::Field& field = all[i];
        if (table.nameOf(field) != Order[i])
            return false;
        if (field.kind == HTTPHeaderFields::Kind::Text) {
            values[i] = table.textOf(field);
        } else if (field.kind == HTTPHeaderFields::Kind::Int) {
            const char* end = std::to_chars(digits[i], digits[i] + sizeof digits[i], field.number).ptr;
            values[i] = std::string_view(digits[i], static_cast<std::size_t>(end - digits[i]));
        } else {
            return false;
        }
        length += Lead[i].size() + values[i].size();
    }
    // One growth of the text, then the pieces copied in.
    const std::size_t at = text.size();
    text.resize(at + length);
    char* out = text.data() + at;
    for (std::size_t i = 0; i < all.size(); ++i) {
        out = std::copy(Lead[i].begin(), Lead[i].end(), out);
        out = std::copy(values[i].begin(), values[i].end(), out);
    }
    std::copy(End.begin(), End.end(), out);
    return true;
}

} // namespace quarn
