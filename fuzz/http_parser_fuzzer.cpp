// The HTTP parser on any bytes, pushed in pieces cut at points the input
// chooses: it must not crash, hang or read past the bytes offered, and the
// pieces must not change what it makes of them. The first message parsed
// from the whole buffer at once and the first one parsed from its growing
// prefixes must be the same, and so must the state when none completes.
// Read as a head, the same bytes must give a header table that keeps the
// rules of a head: the start line's words first, names in lower case and
// found ignoring case, values trimmed, names and values free of line ends; the
// same table whatever mix of CR and LF ends the lines, and again when its
// fields are written out as a head and read back.

#include "FuzzValues.h"
#include "base/text/Trim.h"
#include "net/http/HTTPHeaderFields.h"
#include "net/http/HTTPKeys.h"
#include "net/http/HTTPMessage.h"
#include "net/http/SimpleHTTPMessageParser.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

using namespace quarn;

namespace {

class FirstMessage : public HTTPMessageParser::Handler {
public:
    void endMessage(std::unique_ptr<HTTPMessage> completed) override
    {
        if (!message)
            message = std::move(completed);
    }
    void endHead(const Pot& headers) override { fuzz::check(headers.kind() == PotKind::Dict, "head is no dictionary"); }
    std::unique_ptr<HTTPMessage> message;
};

// Offers `data[0, length)` in a buffer of exactly that size, so that reading
// past it is caught by the address sanitizer.
void offer(SimpleHTTPMessageParser& parser, const uint8_t* data, std::size_t length)
{
    std::unique_ptr<char[]> copy(new char[length ? length : 1]);
    if (length)
        std::memcpy(copy.get(), data, length);
    parser.parse(copy.get(), length);
    fuzz::check(parser.headStart() < static_cast<long>(length) || length == 0, "head starts past the buffer");
    fuzz::check(parser.bodyStart() <= static_cast<long>(length), "body starts past the buffer");
}

void checkSame(const FirstMessage& whole, const FirstMessage& pieces, const SimpleHTTPMessageParser& a,
               const SimpleHTTPMessageParser& b)
{
    fuzz::check(!whole.message == !pieces.message, "pieces changed whether a message completes");
    if (!whole.message) {
        fuzz::check(a.state() == b.state(), "pieces changed the state");
        fuzz::check(a.headStart() == b.headStart() && a.bodyStart() == b.bodyStart(), "pieces moved the offsets");
        return;
    }
    fuzz::check(whole.message->isRequest() == pieces.message->isRequest(), "pieces changed the kind");
    fuzz::check(fuzz::sameValue(whole.message->headers(), pieces.message->headers()), "pieces changed the head");
    fuzz::check(*whole.message->body() == *pieces.message->body(), "pieces changed the body");
    // Writing the head of what was read must work for any input.
    (void)whole.message->headerText();
}

bool isPseudoName(std::string_view name)
{
    return name == HTTPKeys::Method || name == HTTPKeys::URI || name == HTTPKeys::ProtocolVersion
           || name == HTTPKeys::StatusCode || name == HTTPKeys::ReasonPhrase;
}

bool holdsLineEnd(std::string_view text)
{
    return text.find_first_of("\r\n") != std::string_view::npos;
}

std::string upper(std::string_view text)
{
    std::string result(text);
    for (char& c : result) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return result;
}

// The start line and the header fields of a table written out as a head:
// reading it back must give the same table.
std::string headOf(const HTTPHeaderFields& fields)
{
    std::string head;
    std::string held;
    if (fields.hasKey(HTTPKeys::StatusCode)) {
        head.append(fields.stringOf(HTTPKeys::ProtocolVersion, held)).append(" ");
        head.append(fields.stringOf(HTTPKeys::StatusCode, held)).append(" ");
        head.append(fields.stringOf(HTTPKeys::ReasonPhrase, held)).append("\r\n");
    } else if (fields.hasKey(HTTPKeys::Method)) {
        head.append(fields.stringOf(HTTPKeys::Method, held)).append(" ");
        head.append(fields.stringOf(HTTPKeys::URI, held)).append(" ");
        head.append(fields.stringOf(HTTPKeys::ProtocolVersion, held)).append("\r\n");
    }
    for (const HTTPHeaderFields::Field& field : fields.fields()) {
        const std::string_view name = fields.nameOf(field);
        if (isPseudoName(name))
            continue;
        head.append(name);
        // A name cut at a NUL byte may end in a blank that trimming would
        // drop; a NUL after it keeps the blank.
        if (!name.empty() && isBlank(name.back()))
            head.push_back('\0');
        head.append(": ").append(fields.textOf(field)).append("\r\n");
    }
    return head;
}

void checkHeadRules(std::string_view head)
{
    HTTPHeaderFields fields;
    fields.parse(head);

    // A head of nothing but line ends has no start line; any other has one,
    // read into its three names ahead of every header.
    const bool hasStartLine = head.find_first_not_of("\r\n") != std::string_view::npos;
    fuzz::check(fields.empty() == !hasStartLine, "a start line was lost or made up");
    if (hasStartLine) {
        fuzz::check(fields.size() >= 3, "the start line gave fewer than three fields");
        const bool status = fields.hasKey(HTTPKeys::StatusCode);
        fuzz::check(fields.at(HTTPKeys::StatusCode).kind() == (status ? PotKind::Int : PotKind::Null),
                    "the status code is no integer");
        for (std::size_t i = 0; i < 3; ++i) {
            const HTTPHeaderFields::Field& field = fields.fields()[i];
            fuzz::check(isPseudoName(fields.nameOf(field)), "a header came before the start line's words");
            if (field.kind == HTTPHeaderFields::Kind::Text) {
                const std::string_view word = fields.textOf(field);
                fuzz::check(word.find_first_of(" \t\r\n") == std::string_view::npos,
                            "a word of the start line holds a blank");
            }
        }
    }

    std::size_t colons = 0;
    for (char c : head)
        colons += c == ':';
    std::size_t headers = 0;
    for (const HTTPHeaderFields::Field& field : fields.fields()) {
        const std::string_view name = fields.nameOf(field);
        if (isPseudoName(name))
            continue;
        ++headers;
        fuzz::check(field.kind == HTTPHeaderFields::Kind::Text, "a header's value is no text");
        const std::string_view value = fields.textOf(field);
        // Names are trimmed before they are cut at a NUL byte, so only the
        // start of one is sure to be no blank.
        fuzz::check(name.empty() || !isBlank(name.front()), "a name starts with a blank");
        fuzz::check(value == trim(value), "a value is not trimmed");
        fuzz::check(!holdsLineEnd(name) && !holdsLineEnd(value), "a line end inside a name or value");
        fuzz::check(name.find_first_of(std::string_view(":\0", 2)) == std::string_view::npos,
                    "a name holds a colon or a NUL");
        for (char c : name)
            fuzz::check(c < 'A' || c > 'Z', "a name is not in lower case");
        fuzz::check(fields.find(name) == &field, "a name is not found, or kept twice");
        fuzz::check(fields.findIgnoringCase(upper(name)) == &field, "a name is not found ignoring case");
    }
    fuzz::check(headers <= colons, "more headers than colons");

    // Lines end at any CR or LF and empty lines are skipped: how a peer ends
    // its lines changes nothing.
    std::string lineFeeds(head);
    for (char& c : lineFeeds) {
        if (c == '\r')
            c = '\n';
    }
    HTTPHeaderFields again;
    again.parse(lineFeeds);
    fuzz::check(fuzz::sameValue(fields.dictionary(), again.dictionary()), "line ends changed the table");

    HTTPHeaderFields written;
    written.parse(headOf(fields));
    fuzz::check(fuzz::sameValue(fields.dictionary(), written.dictionary()), "the table written and read back differs");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    // The first two bytes choose the cut points: a step size and a pattern.
    std::size_t step = 1 + data[0] % 64;
    uint8_t pattern = data[1];
    data += 2;
    size -= 2;

    FirstMessage whole;
    SimpleHTTPMessageParser wholeParser;
    wholeParser.setHandler(&whole);
    offer(wholeParser, data, size);

    FirstMessage pieces;
    SimpleHTTPMessageParser piecesParser;
    piecesParser.setHandler(&pieces);
    std::size_t length = 0;
    unsigned turn = 0;
    while (length < size && !pieces.message) {
        std::size_t next = step + ((pattern >> (turn++ % 8)) & 1 ? step : 0);
        length = std::min(size, length + next);
        offer(piecesParser, data, length);
    }
    checkSame(whole, pieces, wholeParser, piecesParser);

    checkHeadRules(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
