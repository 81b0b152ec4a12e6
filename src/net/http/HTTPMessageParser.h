#pragma once

#include "base/object/Object.h"
#include "base/pot/Pot.h"

#include <cstddef>
#include <memory>
#include <string>

namespace quarn {

class HTTPHeaderFields;
class HTTPMessage;

/// Turns the bytes received on one connection into messages. Push style: the
/// owner appends what arrives to one buffer and offers the whole buffer again
/// after every read; the parser remembers how far it got as offsets into that
/// buffer. So the state belongs to one buffer: every connection keeps a
/// parser of its own, and a buffer that is emptied or replaced needs reset().
class HTTPMessageParser : public Object {
public:
    QUARN_OBJECT(HTTPMessageParser);

    /// Receives the parser's progress. The parser does not own its handler.
    class Handler {
    public:
        virtual ~Handler() = default;

        /// A parse call found no message in progress.
        virtual void beginMessage() {}
        /// A message is complete; the handler owns it from here on.
        virtual void endMessage(std::unique_ptr<HTTPMessage> message) = 0;
        /// The first byte of a head was found.
        virtual void beginHead() {}
        /// The head is complete; the parser keeps the table. By default it
        /// hands the table's dictionary to endHead().
        virtual void headRead(const HTTPHeaderFields& fields);
        /// The head is complete, as a dictionary (see headRead()).
        virtual void endHead(const Pot& headers) { (void)headers; }
        /// The body starts, right after the head.
        virtual void beginBody() {}
        /// The body is complete (empty without "content-length"); the message
        /// that follows takes it over, so the handler must copy what it keeps.
        virtual void endBody(const std::string& body) { (void)body; }
    };

    enum State { BeforeMessage = 0, InHead = 1, InBody = 2 };

    ~HTTPMessageParser() override;

    /// Parses `data[0, length)`, the owner's whole buffer, as far as the bytes
    /// allow, and returns when no further step can complete. Bytes after a
    /// complete message are not looked at.
    virtual void parse(const char* data, std::size_t length) = 0;
    /// Forgets the message in progress.
    virtual void reset() = 0;

    void setHandler(Handler* handler) { m_handler = handler; }
    Handler* handler() const { return m_handler; }
    int state() const { return m_state; }

protected:
    int m_state = BeforeMessage;
    Handler* m_handler = nullptr;
};

} // namespace quarn
