#include "net/http/HTTPConnection.h"

#include "base/object/Class.h"
#include "base/object/ObjectManager.h"
#include "base/pot/PotDict.h"
#include "base/pot/PotString.h"
#include "net/http/HTTPAuthenticationHandler.h"
#include "net/http/HTTPKeys.h"
#include "net/http/HTTPRequest.h"
#include "net/http/HTTPRequestHandler.h"
#include "net/http/HTTPResponse.h"
#include "net/http/HTTPServer.h"
#include "sys/System.h"
#include "sys/loop/SysErrorObject.h"
#include "sys/loop/SysEvent.h"
#include "sys/loop/SysLoop.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <utility>

namespace quarn {

QUARN_REGISTER_CLASS(HTTPConnection, TcpClient);

int HTTPConnection::s_busyCount = 0;
std::size_t HTTPConnection::s_defaultMaxBodyBytes = HTTPConnection::DefaultMaxBodyBytes;
std::uint64_t HTTPConnection::s_activities = 0;

namespace {

// Counts one exchange in progress for as long as it lives.
class BusyScope {
public:
    explicit BusyScope(int& count) : m_count(count) { ++m_count; }
    ~BusyScope() { --m_count; }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    int& m_count;
};

} // namespace

HTTPConnection::HTTPConnection(HTTPServer* server)
    : m_server(server)
    , m_maxBodyBytes(s_defaultMaxBodyBytes)
    , m_lastActivityMs(nowMs())
    , m_activityOrder(++s_activities)
    , m_creationOrder(m_activityOrder)
{
    m_parser.setHandler(this);
}

HTTPConnection::~HTTPConnection()
{
    if (m_server) {
        m_server->giveBackBufferRoom(m_bufferedBytes);
        m_server->connectionClosed(this);
    }
    // The channel goes before the buffers its requests point into.
    close();
}

void HTTPConnection::setConnected(bool connected)
{
    TcpClient::setConnected(connected);
    if (!connected)
        return;
    m_abandoned = false;
    resetReadBuffer();
    m_writeBuffer = ByteBuffer();
    m_parser.reset();
    m_currentMessage.reset();
    m_exchangeState = Idle;
    m_refusal = Refusal::None;
    m_declaredLength = 0;
    noteActivity();
    restartReading();
}

void HTTPConnection::detachFromServer()
{
    if (m_server)
        m_server->giveBackBufferRoom(m_bufferedBytes);
    m_bufferedBytes = 0;
    m_server = nullptr;
}

void HTTPConnection::resetReadBuffer()
{
    if (m_server)
        m_server->giveBackBufferRoom(m_bufferedBytes);
    m_bufferedBytes = 0;
    m_readBuffer = ByteBuffer(InitialReadCapacity);
}

bool HTTPConnection::growReadBuffer(std::size_t needed)
{
    const std::size_t before = m_readBuffer.capacity();
    const std::size_t after = ByteBuffer::roundedCapacity(needed);
    if (after <= before)
        return true;
    if (m_server) {
        if (!m_server->takeBufferRoom(after - before))
            return false;
        m_bufferedBytes += after - before;
    }
    m_readBuffer.reserve(needed);
    return true;
}

void HTTPConnection::noteActivity()
{
    m_lastActivityMs = nowMs();
    m_activityOrder = ++s_activities;
}

std::int64_t HTTPConnection::nowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

bool HTTPConnection::holdsPartialMessage() const
{
    return !m_currentMessage && (m_readBuffer.position() > 0 || m_parser.state() != HTTPMessageParser::BeforeMessage);
}

bool HTTPConnection::isBusy() const
{
    return m_serving || m_writeBuffer.position() < m_writeBuffer.length();
}

void HTTPConnection::HandleError(Ref<SysErrorObject> error)
{
    TcpClient::HandleError(std::move(error));
    scheduleDeletion();
    connectionLost();
}

void HTTPConnection::OnEnd()
{
    TcpClient::OnEnd();
    scheduleDeletion();
    connectionLost();
}

void HTTPConnection::OnClosed()
{
    TcpClient::OnClosed();
    scheduleDeletion();
    connectionLost();
}

void HTTPConnection::connectionLost()
{
    if (isServerSide() || !m_onConnectionLost)
        return;
    // A copy: the callback may replace or drop the one stored here.
    std::function<void()> callback = m_onConnectionLost;
    callback();
}

void HTTPConnection::scheduleDeletion()
{
    if (isServerSide())
        ObjectManager::instance().deleteLater(this);
}

// --- Writing -----------------------------------------------------------------

void HTTPConnection::sendMessage(HTTPMessage* message)
{
    m_exchangeState = Sending;
    if (!message)
        return;

    const std::string_view agentKey = message->isRequest() ? HTTPKeys::UserAgent : HTTPKeys::Server;
    std::string_view present;
    // Built in a buffer kept between messages, as the head is.
    std::string& agent = m_agentText;
    agent.clear();
    if (message->textHeader(agentKey, present)) {
        agent.reserve(present.size() + 1 + AgentToken.size());
        agent.assign(present);
        if (!agent.empty())
            agent.push_back(' ');
    }
    agent.append(AgentToken);
    message->setHeaderText(agentKey, agent);

    // A message sent while an earlier one is still going out (an interim
    // 100 Continue, say) is queued behind its unsent bytes instead of
    // replacing them. The request is stopped while the buffer may grow.
    stopWrite();
    if (m_writeBuffer.position() >= m_writeBuffer.length())
        m_writeBuffer.clear();
    // The head is written into a buffer kept between messages: no string
    // made and let go for each.
    m_headText.clear();
    if (m_headText.capacity() < 256)
        m_headText.reserve(256);
    message->appendHeaderText(m_headText);
    const std::string* body = message->body();
    m_writeBuffer.reserve(m_writeBuffer.length() + m_headText.size() + (body ? body->size() : 0));
    m_writeBuffer.append(m_headText);
    if (body)
        m_writeBuffer.append(*body);
    // One write request for head and body: they leave in one piece.
    if (channel())
        startWrite(m_writeBuffer);
}

void HTTPConnection::OnWritten(ByteBuffer& buffer)
{
    noteActivity();
    if (buffer.position() < buffer.length())
        return; // the rest goes out with the same request
    stopWrite();
    m_writeBuffer.clear();
    m_exchangeState = Idle;
    if (hasFlag(FlagCloseAfterReply) && isServerSide()) {
        close();
        scheduleDeletion();
    }
}

// --- Reading -----------------------------------------------------------------

void HTTPConnection::restartReading()
{
    if (channel())
        startRead(m_readBuffer);
}

void HTTPConnection::discardReceived()
{
    // Bytes that followed a complete message in the buffer are dropped with
    // it: a peer of this layer sends one message and waits for the answer.
    stopRead();
    m_readBuffer.clear();
    m_parser.reset();
}

std::size_t HTTPConnection::readLimit() const
{
    if (m_parser.state() != HTTPMessageParser::InBody)
        return MaxHeadBytes;
    // The head is in and its body was found within the limit. The buffer
    // only fills up while the message is incomplete, so doubling it stays
    // below twice what the message needs, and below the two limits.
    return MaxHeadBytes + m_maxBodyBytes;
}

void HTTPConnection::OnInput()
{
    // Input waits while the read buffer is full: make room, up to what the
    // message in progress may still need, and read on.
    stopRead();
    if (m_currentMessage)
        return; // the waiting sender takes it, and reading starts afresh
    const std::size_t limit = readLimit();
    if (m_readBuffer.capacity() >= limit) {
        // A head that has not ended by its bound (a body's bound is where
        // its message completes).
        refuse(m_parser.state() == HTTPMessageParser::InBody ? Refusal::BodyTooLarge : Refusal::HeadTooLarge);
        return;
    }
    if (!growReadBuffer(std::min(m_readBuffer.capacity() * 2, limit))) {
        // The other connections hold what this one needs.
        refuse(Refusal::NoRoom);
        return;
    }
    restartReading();
}

void HTTPConnection::OnRead(ByteBuffer& buffer)
{
    // A client connection that waits for nothing stays idle while bytes
    // nobody asked for come in: they must not hold up later requests.
    if (isServerSide() || m_awaitingResponse)
        m_exchangeState = Receiving;
    noteActivity();
    if (!m_currentMessage)
        m_parser.parse(buffer.data(), buffer.position());
    if (m_refusal != Refusal::None) {
        refuse(m_refusal);
        return;
    }
    if (!m_currentMessage) {
        if (m_parser.state() != HTTPMessageParser::InBody && buffer.position() >= MaxHeadBytes) {
            refuse(Refusal::HeadTooLarge);
            return;
        }
        restartReading();
        return;
    }

    discardReceived();
    // A large request's buffer is not kept for the next one: what the
    // server's connections hold stays what their requests in progress need.
    if (m_server && m_readBuffer.capacity() > MaxHeadBytes)
        resetReadBuffer();
    restartReading();
    if (m_currentMessage->isResponse()) {
        if (!m_awaitingResponse) {
            // An answer nobody waits for (a peer answering twice) is
            // dropped; the connection is ready for the next request.
            m_currentMessage.reset();
            m_exchangeState = Idle;
            return;
        }
        // It stays for the sender waiting in sendRequestAndWait().
        m_exchangeState = ResponseReady;
        return;
    }

    std::unique_ptr<HTTPRequest> request(static_cast<HTTPRequest*>(m_currentMessage.release()));
    if (!m_server) {
        // A client-side connection serves nothing.
        HTTPResponse notFound(HTTPStatus::NotFound);
        sendMessage(&notFound);
        return;
    }
    handleRequest(std::move(request));
}

void HTTPConnection::endMessage(std::unique_ptr<HTTPMessage> message)
{
    m_currentMessage = std::move(message);
}

void HTTPConnection::headRead(const HTTPHeaderFields& headers)
{
    // Read as the parser reads it: a negative length is a huge count.
    m_declaredLength = static_cast<std::uint32_t>(headers.intOf(HTTPKeys::ContentLength));
    if (m_declaredLength > m_maxBodyBytes) {
        // Refused once the parse call returns; the peer is not asked to go
        // on with a body it may not send.
        m_refusal = Refusal::BodyTooLarge;
        return;
    }
    if (m_server && m_declaredLength > m_server->bufferRoom() + m_bufferedBytes) {
        // The server's other connections hold too much for this body.
        m_refusal = Refusal::NoRoom;
        return;
    }
    Pot expect = headers.at(HTTPKeys::Expect);
    if (expect.isNull())
        return;
    // The comparison is exact: "100-Continue" is not the expectation this
    // layer meets. A request whose expectation is not met is answered 417
    // once and not served.
    const bool met = expect.asString() == "100-continue";
    if (!met && isServerSide()) {
        m_refusal = Refusal::ExpectationFailed;
        return;
    }
    HTTPResponse interim(met ? HTTPStatus::Continue : HTTPStatus::ExpectationFailed);
    sendMessage(&interim);
}

void HTTPConnection::refuse(Refusal why)
{
    // Nothing more is read: what the peer still sends stays unread and goes
    // with the connection.
    stopRead();
    m_readBuffer.clear();
    m_parser.reset();
    m_currentMessage.reset();
    m_refusal = Refusal::None;
    if (!isServerSide()) {
        // An answer over the bounds breaks the exchange that waits for it,
        // as a connection lost would.
        close();
        connectionLost();
        return;
    }
    const HTTPStatus* status = &HTTPStatus::RequestEntityTooLarge;
    if (why == Refusal::HeadTooLarge)
        status = &HTTPStatus::HeaderFieldsTooLarge;
    else if (why == Refusal::ExpectationFailed)
        status = &HTTPStatus::ExpectationFailed;
    else if (why == Refusal::NoRoom)
        status = &HTTPStatus::ServiceUnavailable;
    HTTPResponse reply(*status);
    setFlag(FlagCloseAfterReply);
    sendMessage(&reply);
}

// --- Serving -----------------------------------------------------------------

namespace {

// Marks a connection as serving for as long as it lives.
class ServingScope {
public:
    explicit ServingScope(bool& serving) : m_serving(serving), m_was(serving) { m_serving = true; }
    ~ServingScope() { m_serving = m_was; }
    ServingScope(const ServingScope&) = delete;
    ServingScope& operator=(const ServingScope&) = delete;

private:
    bool& m_serving;
    bool m_was;
};

} // namespace

void HTTPConnection::handleRequest(std::unique_ptr<HTTPRequest> request)
{
    BusyScope busy(s_busyCount);
    ServingScope serving(m_serving);
    // Views of the request's own bytes: the request does not change while
    // it is served.
    std::string uriHeld;
    std::string contentTypeHeld;
    const std::string_view uri = request->headerString(HTTPKeys::URI, uriHeld);
    const std::string_view contentType = request->headerString(HTTPKeys::ContentType, contentTypeHeld);

    m_exchangeState = Authenticating;
    std::unique_ptr<HTTPResponse> reply = authenticate(*request, uri, contentType);
    if (!reply) {
        if (keepsAlive(*request))
            clearFlag(FlagCloseAfterReply);
        else
            setFlag(FlagCloseAfterReply);

        m_exchangeState = Handling;
        HTTPRequestHandler* route = m_server->requestHandlerForPath(uri);
        if (!route)
            route = m_server->requestHandlerForContentType(contentType);
        // The handler may be withdrawn while it serves (a service removing
        // itself): this reference keeps it alive until it has answered.
        Ref<HTTPRequestHandler> handler(route);
        if (handler)
            reply = handler->handleRequest(*request);
        else
            reply = std::make_unique<HTTPResponse>(HTTPStatus::NotFound);
    }
    // A handler may have run the loop nested; the peer may be gone since.
    // No reply at all (a method without operation) leaves the peer waiting,
    // as it always did.
    sendMessage(reply.get());
}

std::unique_ptr<HTTPResponse> HTTPConnection::authenticate(const HTTPRequest& request, std::string_view uri,
                                                           std::string_view contentType)
{
    HTTPAuthenticationHandler* keyed = m_server->authenticationHandlerFor(uri);
    if (!keyed)
        keyed = m_server->authenticationHandlerForContentType(contentType);
    for (HTTPAuthenticationHandler* handler : {m_server->serverAuthenticationHandler(), keyed}) {
        if (handler && !handler->authenticate(*this, request)) {
            setFlag(FlagCloseAfterReply);
            return std::make_unique<HTTPResponse>(HTTPStatus::Forbidden);
        }
    }
    return nullptr;
}

bool HTTPConnection::keepsAlive(const HTTPRequest& request) const
{
    std::string held;
    return containsAgentToken(request.headerString(HTTPKeys::UserAgent, held));
}

bool HTTPConnection::containsAgentToken(std::string_view agent)
{
    // The token is matched as peers of this layer have always matched it,
    // as a regular expression: each of its dots stands for any byte but a
    // line feed, every other byte for itself.
    static constexpr std::string_view Token = AgentToken;
    if (agent.size() < Token.size())
        return false;
    // The bytes between the dots are compared as blocks, each dot's byte
    // on its own.
    auto matchesAt = [agent](std::size_t at) {
        std::size_t from = 0;
        for (std::size_t dot = Token.find('.'); dot != std::string_view::npos; dot = Token.find('.', from)) {
            if (agent.compare(at + from, dot - from, Token.substr(from, dot - from)) != 0 || agent[at + dot] == '\n')
                return false;
            from = dot + 1;
        }
        return agent.compare(at + from, Token.size() - from, Token.substr(from)) == 0;
    };
    const std::size_t last = agent.size() - Token.size();
    for (std::size_t at = agent.find(Token.front()); at <= last; at = agent.find(Token.front(), at + 1)) {
        if (matchesAt(at))
            return true;
    }
    return false;
}

// --- Client side -------------------------------------------------------------

bool HTTPConnection::runNestedPass(std::chrono::steady_clock::time_point deadline)
{
    int limitMs = -1;
    if (deadline != std::chrono::steady_clock::time_point::max()) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            m_waitOutcome = WaitOutcome::TimedOut;
            return false;
        }
        limitMs = static_cast<int>(std::min<long long>(left.count(), 0x7fffffff));
    }
    // Every type but work turns and window messages: a waiting call keeps
    // serving sockets, timers and input, but deferred work waits until the
    // call is over.
    if (!System().dispatch(EventSets::AllButWorkAndWindow, limitMs)) {
        SysLoop& loop = SysLoop::instance();
        if (m_waitsThroughStop && limitMs >= 0 && loop.isStopRequested()) {
            // Held until the exchange is over (sendRequestAndWait()).
            m_heldStop = loop.requestedStop();
            loop.acknowledgeStop();
            return true;
        }
        m_waitOutcome = WaitOutcome::Interrupted;
        return false;
    }
    return true;
}

std::unique_ptr<HTTPResponse> HTTPConnection::sendRequestAndWait(HTTPRequest& request, int timeLimitMs)
{
    BusyScope busy(s_busyCount);
    const auto deadline = timeLimitMs < 0 ? std::chrono::steady_clock::time_point::max()
                                          : std::chrono::steady_clock::now() + std::chrono::milliseconds(timeLimitMs);
    m_waitOutcome = WaitOutcome::Broken;
    m_currentMessage.reset();
    m_awaitingResponse = true;
    sendMessage(&request);
    bool waiting = true;
    while (waiting && IsOpen() && m_exchangeState != Idle)
        waiting = runNestedPass(deadline);

    if (waiting) {
        m_exchangeState = Receiving;
        // Whatever arrived before the request was out belongs to no exchange.
        discardReceived();
        restartReading();
        while (waiting && IsOpen() && m_exchangeState != ResponseReady)
            waiting = runNestedPass(deadline);
    }
    m_awaitingResponse = false;
    if (m_heldStop != SysNoEvent) {
        SysLoop::instance().requestStop(m_heldStop);
        m_heldStop = SysNoEvent;
    }

    std::unique_ptr<HTTPResponse> response;
    if (m_currentMessage && m_currentMessage->isResponse()) {
        response.reset(static_cast<HTTPResponse*>(m_currentMessage.release()));
        m_waitOutcome = WaitOutcome::Answered;
    }
    m_currentMessage.reset();
    m_exchangeState = Idle;
    if (!response && IsOpen()) {
        abandonExchange();
        return response;
    }
    discardReceived();
    restartReading();
    return response;
}

void HTTPConnection::abandonExchange()
{
    // The peer may still answer; on this connection that answer would pass
    // for the answer of the next request. A new connection starts clean.
    m_abandonedHost = hostName();
    m_abandonedPort = port();
    close();
    m_abandoned = true;
}

void HTTPConnection::abandonLostConnection()
{
    if (!isServerSide() && (state() == PeerClosed || state() == Failed))
        abandonExchange();
}

void HTTPConnection::reconnect()
{
    if (!m_abandoned)
        return;
    m_abandoned = false;
    connect(m_abandonedHost, m_abandonedPort);
}

} // namespace quarn
