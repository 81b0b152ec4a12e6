#pragma once

#include "base/pot/ByteBuffer.h"
#include "net/http/HTTPMessageParser.h"
#include "net/http/SimpleHTTPMessageParser.h"
#include "sys/loop/SysEventType.h"
#include "sys/net/TcpClient.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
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
public:
    QUARN_OBJECT(HTTPConnection);

    /// Set on a server-side connection that closes itself as soon as a
    /// reply is completely written (beside the open bit 16 and at-end bit 32).
    static constexpr std::uint32_t FlagCloseAfterReply = 64;

    /// Peers that announce this token in their user agent keep their
    /// connection open after a reply; it is appended to every agent header
    /// this layer writes.
    static constexpr std::string_view AgentToken = "Brackwell-Systems-HTTP/0.1";

    static constexpr std::size_t InitialReadCapacity = 4096;

    /// The largest head read, leading empty lines and the empty line that
    /// ends it included. A longer one is answered 431 on the server side,
    /// and breaks the exchange on the client side.
    static constexpr std::size_t MaxHeadBytes = 64 * 1024;
    /// The body limit a connection starts with unless told otherwise.
    static constexpr std::size_t DefaultMaxBodyBytes = 16 * 1024 * 1024;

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

    /// How the last sendRequestAndWait() ended.
    enum class WaitOutcome {
        Answered,    ///< the response is here
        Broken,      ///< the connection closed or failed first
        Interrupted, ///< the loop was asked to stop first
        TimedOut,    ///< the time limit ran out first
    };

    /// Client side: sends `request` and runs the event loop nested (every
    /// event type except work turns and window messages,
    /// EventSets::AllButWorkAndWindow)
    /// until the response is here, for at most `timeLimitMs` milliseconds
    /// (-1: no limit). Other connections, the server socket, timers and
    /// standard input keep being served meanwhile, so a peer's request can be
    /// handled in the middle of this call. Returns the response, or null
    /// when the connection broke, the loop was asked to stop or the time ran
    /// out first (waitOutcome() tells which).
    ///
    /// An exchange given up before its answer came is abandoned: the
    /// connection is closed, so a late answer can never be read as the
    /// answer of a later request, and reconnect() opens it again.
    std::unique_ptr<HTTPResponse> sendRequestAndWait(HTTPRequest& request, int timeLimitMs = -1);
    WaitOutcome waitOutcome() const { return m_waitOutcome; }
    /// Whether the exchanges of sendRequestAndWait() go on through a request
    /// to stop the loop (exit(), a termination signal) until their answer
    /// comes or their time limit ends (needed: a limit); the stop is held
    /// meanwhile, and requested again once the exchange is over. For a
    /// request whose effect on the peer must be known (a registration that
    /// must be undone).
    void setWaitsThroughStop(bool waits) { m_waitsThroughStop = waits; }
    /// True after an abandoned exchange closed the connection and until
    /// reconnect() is called: the peer was not lost, the connection was
    /// given up.
    bool isAbandoned() const { return m_abandoned; }
    /// Connects again to where the abandoned connection went.
    void reconnect();

protected:
    /// Closes the connection, remembering where it went: a later call
    /// reconnects (isAbandoned() until then).
    void abandonExchange();

public:
    /// Client side: called once each time the peer ends the connection or
    /// it fails (not when this side closes it).
    void setOnConnectionLost(std::function<void()> callback) { m_onConnectionLost = std::move(callback); }
    const std::function<void()>& onConnectionLost() const { return m_onConnectionLost; }
    /// Client side: a connection that the peer ended, or that failed, is
    /// taken as given up (isAbandoned()): the next call connects again to
    /// where it went. Nothing happens to a connection in another state.
    void abandonLostConnection();

    ExchangeState exchangeState() const { return m_exchangeState; }
    HTTPServer* server() const { return m_server; }
    /// The read buffer; its position is how many bytes are held.
    const ByteBuffer& readBuffer() const { return m_readBuffer; }
    /// The message parsed and not yet taken, or null.
    const HTTPMessage* currentMessage() const { return m_currentMessage.get(); }
    const SimpleHTTPMessageParser& parser() const { return m_parser; }

    /// Whether a user agent's text holds AgentToken, its dots standing for
    /// any byte but a line feed (the rule peers of this layer match it by).
    static bool containsAgentToken(std::string_view agent);

    /// The number of exchanges in progress in the process: requests being
    /// handled on the server side plus requests waiting for their response.
    static int busyCount() { return s_busyCount; }

    /// Called by a server that goes away before its connections, or that
    /// drops this one: what the read buffer holds of the server's bound is
    /// given back.
    void detachFromServer();

    /// The largest body this connection reads. A larger declared
    /// "content-length" is answered 413 (server side; no "100 Continue" is
    /// sent for it) or breaks the exchange (client side) before any of the
    /// body is read. The read buffer never grows beyond the head and this.
    /// On the server side it grows only while the server's bound on all its
    /// connections' buffers allows: a body that cannot fit in what is left
    /// is answered 503 (at its head when it is declared larger than that),
    /// and the connection closed. After a request the buffer goes back to
    /// its first size when it has grown beyond MaxHeadBytes.
    void setMaxBodyBytes(std::size_t bytes) { m_maxBodyBytes = bytes; }
    std::size_t maxBodyBytes() const { return m_maxBodyBytes; }
    /// The limit that new connections start with (DefaultMaxBodyBytes
    /// unless set).
    static void setDefaultMaxBodyBytes(std::size_t bytes) { s_defaultMaxBodyBytes = bytes; }
    static std::size_t defaultMaxBodyBytes() { return s_defaultMaxBodyBytes; }

    /// When bytes last moved on this connection (or it came up), on the
    /// monotonic clock, in milliseconds.
    std::int64_t lastActivityMs() const { return m_lastActivityMs; }
    /// Orders connections by their last activity, finer than the clock: the
    /// smaller, the longer this connection has been quiet.
    std::uint64_t activityOrder() const { return m_activityOrder; }
    /// Orders connections by when they were made: the larger, the newer.
    std::uint64_t creationOrder() const { return m_creationOrder; }
    /// Server side: the bytes of the read buffer beyond its first
    /// InitialReadCapacity, taken from the server's bound
    /// (HTTPServer::maxBufferedBytes()).
    std::size_t bufferedBytes() const { return m_bufferedBytes; }
    /// Part of a message has arrived and the rest has not.
    bool holdsPartialMessage() const;
    /// A request of this connection is being handled, or a reply is still
    /// being written: closing it now would cut an exchange short.
    bool isBusy() const;
    /// The monotonic clock used for lastActivityMs().
    static std::int64_t nowMs();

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
    void headRead(const HTTPHeaderFields& headers) override;

private:
    enum class Refusal { None, HeadTooLarge, BodyTooLarge, ExpectationFailed, NoRoom };

    void handleRequest(std::unique_ptr<HTTPRequest> request);
    /// The read buffer's bound for the message being read.
    std::size_t readLimit() const;
    /// Ends the message being read: the server side answers 431 or 413 and
    /// closes after the answer, the client side closes at once.
    void refuse(Refusal why);
    std::unique_ptr<HTTPResponse> authenticate(const HTTPRequest& request, std::string_view uri,
                                               std::string_view contentType);
    bool keepsAlive(const HTTPRequest& request) const;
    void restartReading();
    void discardReceived();
    /// Grows the read buffer to hold `needed` bytes; false (nothing grown)
    /// when the server's bound does not allow it.
    bool growReadBuffer(std::size_t needed);
    /// A fresh read buffer of the first size; what the old one held of the
    /// server's bound is given back.
    void resetReadBuffer();
    void scheduleDeletion();
    void connectionLost();
    bool runNestedPass(std::chrono::steady_clock::time_point deadline);
    void noteActivity();

    ByteBuffer m_readBuffer;
    ByteBuffer m_writeBuffer;
    // The head of the message being sent, written here first; kept with its
    // room from one message to the next.
    std::string m_headText;
    // The agent header of the message being sent.
    std::string m_agentText;
    std::unique_ptr<HTTPMessage> m_currentMessage;
    HTTPServer* m_server;
    ExchangeState m_exchangeState = Idle;
    SimpleHTTPMessageParser m_parser;
    std::size_t m_maxBodyBytes;
    // The declared body length of the message being read, once its head is in.
    std::uint64_t m_declaredLength = 0;
    Refusal m_refusal = Refusal::None;
    bool m_serving = false;
    std::int64_t m_lastActivityMs;
    // Client side: whether a sendRequestAndWait() waits for a response; a
    // response nobody waits for is dropped.
    bool m_awaitingResponse = false;
    bool m_waitsThroughStop = false;
    // The stop held during an exchange that waits through it.
    SysEventType m_heldStop = SysNoEvent;
    WaitOutcome m_waitOutcome = WaitOutcome::Answered;
    bool m_abandoned = false;
    std::string m_abandonedHost;
    int m_abandonedPort = 0;
    std::function<void()> m_onConnectionLost;
    std::uint64_t m_activityOrder = 0;
    std::uint64_t m_creationOrder = 0;
    std::size_t m_bufferedBytes = 0;

    static int s_busyCount;
    static std::size_t s_defaultMaxBodyBytes;
    static std::uint64_t s_activities;
};

} // namespace quarn
