#pragma once

#include "base/pot/ByteBuffer.h"
#include "net/http/HTTPMessageParser.h"
#include "net/http/SimpleHTTPMessageParser.h"
#include "sys/net/TcpClient.h"

#include <memory>
#include <string_view>

namespace quarn {

class HTTPMessage;
class HTTPRequest;
class HTTPResponse;
class HTTPServer;

/// One HTTP/1.0 conversation over one TCP connection.
///
/// Client side (no server; the base of XMLRPCProxy): connect(), then
/// sendRequestAndWait() for each exchange. Server side (made by HTTPServer for
/// each accepted connection): requests are read, authenticated, routed to the
/// server's handlers by path, then content type, and answered. A server-side
/// connection deletes itself (deferred, through the object manager) when the
/// peer goes, on an error, or after a reply when it is to close.
///
/// Every connection parses with a parser of its own: a nested wait lets
/// other connections' bytes arrive while a message is half read here.
class HTTPConnection : public TcpClient, public HTTPMessageParser::Handler {
    QUARN_OBJECT(HTTPConnection)

public:
    /// Set on a server-side connection that closes itself as soon as a
    /// reply is completely written (beside the open bit 16 and at-end bit 32).
    static constexpr std::uint32_t FlagCloseAfterReply = 64;

    /// Peers that announce this token in their user agent keep their
    /// connection open after a reply; it is appended to every agent header
    /// this layer writes.
    static constexpr std::string_view AgentToken = "Brackwell-Systems-HTTP/0.1";

    static constexpr std::size_t InitialReadCapacity = 4096;

    enum ExchangeState {
        Idle = 0,
        Receiving = 1,
        Sending = 2,
        Handling = 3,
        ResponseReady = 4,
        Authenticating = 5,
    };

    /// `server` is the server that accepted the connection, or null on the
    /// client side. Not owned.
    explicit HTTPConnection(HTTPServer* server = nullptr);
    ~HTTPConnection() override;

    /// Writes one message, head and body in one piece, after appending the
    /// agent token to its "user-agent" (request) or "server" (response)
    /// header. Does not wait: the write completes in later loop passes. A
    /// message sent while an earlier one is still being written goes out
    /// after it. Null only sets the exchange state to Sending.
    void sendMessage(HTTPMessage* message);

    /// Client side: sends `request` and runs the event loop nested (every
    /// event type except work turns and window messages, mask 0xFFFFAFFF, no
    /// time limit) until the response is here. Other connections, the server
    /// socket, timers and standard input keep being served meanwhile, so a
    /// peer's request can be handled in the middle of this call. Returns the
    /// response, or null when the connection broke or the loop was stopped
    /// first.
    std::unique_ptr<HTTPResponse> sendRequestAndWait(HTTPRequest& request);

    ExchangeState exchangeState() const { return m_exchangeState; }
    HTTPServer* server() const { return m_server; }
    /// The read buffer; its position is how many bytes are held.
    const ByteBuffer& readBuffer() const { return m_readBuffer; }
    /// The message parsed and not yet taken, or null.
    const HTTPMessage* currentMessage() const { return m_currentMessage.get(); }
    const SimpleHTTPMessageParser& parser() const { return m_parser; }

    /// The number of exchanges in progress in the process: requests being
    /// handled on the server side plus requests waiting for their response.
    static int busyCount() { return s_busyCount; }

    /// Called by a server that goes away before its connections.
    void detachFromServer() { m_server = nullptr; }

    // TcpClient
    void setConnected(bool connected) override;
    void HandleError(Ref<SysErrorObject> error) override;
    void OnEnd() override;
    void OnClosed() override;

    // SysIOHandler
    void OnRead(ByteBuffer& buffer) override;
    void OnInput() override;
    void OnWritten(ByteBuffer& buffer) override;

    // HTTPMessageParser::Handler
    void endMessage(std::unique_ptr<HTTPMessage> message) override;
    void endHead(const Pot& headers) override;

private:
    void handleRequest(std::unique_ptr<HTTPRequest> request);
    std::unique_ptr<HTTPResponse> authenticate(const HTTPRequest& request, std::string_view uri,
                                               std::string_view contentType);
    bool keepsAlive(const HTTPRequest& request) const;
    void restartReading();
    void discardReceived();
    void scheduleDeletion();
    bool runNestedPass();

    ByteBuffer m_readBuffer;
    ByteBuffer m_writeBuffer;
    std::unique_ptr<HTTPMessage> m_currentMessage;
    HTTPServer* m_server;
    ExchangeState m_exchangeState = Idle;
    SimpleHTTPMessageParser m_parser;

    static int s_busyCount;
};

} // namespace quarn
