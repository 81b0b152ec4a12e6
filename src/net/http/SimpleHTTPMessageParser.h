#pragma once

#include "net/http/HTTPHeaderFields.h"
#include "net/http/HTTPMessageParser.h"

namespace quarn {

/// The HTTP/1.0 parser: a head ended by an empty line, then exactly
/// "content-length" bytes of body. It never rejects input: what it cannot
/// read leaves fields empty, and incomplete input only makes it wait for the
/// same buffer, longer. There is no time-out; an owner that gives up on a
/// message calls reset().
class SimpleHTTPMessageParser : public HTTPMessageParser {
public:
    QUARN_OBJECT(SimpleHTTPMessageParser);

    SimpleHTTPMessageParser();
    ~SimpleHTTPMessageParser() override;

    void parse(const char* data, std::size_t length) override;
    void reset() override;

    /// Offsets into the owner's buffer; -1 while unset.
    long headStart() const { return m_headStart; }
    long bodyStart() const { return m_bodyStart; }
    /// The head of the message in progress, once it is complete.
    const HTTPHeaderFields& fields() const { return m_fields; }
    /// The same as a dictionary, made when asked for.
    const Pot& headers() const;

private:
    bool parseBeforeMessage(const char* data, std::size_t length);
    bool parseHead(const char* data, std::size_t length);
    bool parseBody(const char* data, std::size_t length);

    long m_headStart = -1;
    long m_bodyStart = -1;
    // Where the search for the end of the head resumes: the bytes before it
    // were already searched in an earlier call on the same, shorter buffer.
    std::size_t m_searchFrom = 0;
    HTTPHeaderFields m_fields;
    mutable Pot m_headers;
};

} // namespace quarn
