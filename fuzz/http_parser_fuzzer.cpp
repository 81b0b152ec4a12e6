// The HTTP parser on any bytes, pushed in pieces cut at points the input
// chooses: it must not crash, hang or read past the bytes offered, and the
// pieces must not change what it makes of them. The first message parsed
// from the whole buffer at once and the first one parsed from its growing
// prefixes must be the same, and so must the state when none completes.
// Read as a head, the same bytes must give the header table the dictionary
// that the head text rules give.

#include "FuzzValues.h"
#include "base/pot/PotDict.h"
#include "net/http/HTTPHeadText.h"
#include "net/http/HTTPHeaderFields.h"
#include "net/http/HTTPMessage.h"
#include "net/http/SimpleHTTPMessageParser.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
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

    const std::string_view head(reinterpret_cast<const char*>(data), size);
    HTTPHeaderFields fields;
    fields.parse(head);
    Pot reference = PotDict();
    HTTPHeadText::parse(head, reference);
    fuzz::check(fuzz::sameValue(fields.dictionary(), reference), "the header table differs from the head text rules");
    return 0;
}
