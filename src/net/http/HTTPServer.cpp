#include "net/http/HTTPServer.h"

#include "base/object/Class.h"
#include "base/object/ObjectManager.h"
#include "net/http/HTTPAuthenticationHandler.h"
#include "net/http/HTTPConnection.h"
#include "net/http/HTTPRequestHandler.h"
#include "sys/loop/Timer.h"

#include <sys/resource.h>

#include <algorithm>

#include <vector>

namespace quarn {

QUARN_REGISTER_CLASS(HTTPServer, TcpServer);

namespace {

template <typename Map>
auto* find(const Map& map, std::string_view key)
{
    auto it = map.find(key);
    return it == map.end() ? nullptr : it->second.get();
}

template <typename Map, typename Handle>
bool store(Map& map, std::string_view key, Handle handler)
{
    if (!handler || map.find(key) != map.end())
        return false;
    map.emplace(std::string(key), std::move(handler));
    return true;
}

template <typename Map>
auto take(Map& map, std::string_view key)
{
    typename Map::mapped_type taken;
    auto it = map.find(key);
    if (it != map.end()) {
        taken = std::move(it->second);
        map.erase(it);
    }
    return taken;
}

} // namespace

namespace {

// Looks for connections gone quiet in the middle of a request.
class IdleTimer : public Timer {
public:
    IdleTimer(HTTPServer& server, long intervalMs)
        : Timer(intervalMs / 1000, (intervalMs % 1000) * 1000)
        , m_server(server)
    {
    }
    void Expired(long, long) override { m_server.closeIdleConnections(); }

private:
    HTTPServer& m_server;
};

long idleCheckIntervalMs(std::int64_t limitMs)
{
    // Often enough that a connection goes at most a little after its limit.
    return static_cast<long>(std::clamp<std::int64_t>(limitMs / 4, 10, 1000));
}

} // namespace

HTTPServer::HTTPServer() : m_maxBodyBytes(HTTPConnection::defaultMaxBodyBytes())
{
    m_requestHandlers.reserve(10);
}

HTTPServer::~HTTPServer()
{
    m_idleTimer.reset();
    // Connections outlive their server only until the next loop pass: each
    // is told first, so it does not call back into a server that is gone.
    // One whose request is being served (the server is closed from inside
    // that request, as a peer's shutdown notice does) still owes its peer
    // the reply: it closes itself once the reply is written.
    std::vector<HTTPConnection*> connections(m_connections.begin(), m_connections.end());
    m_connections.clear();
    for (HTTPConnection* connection : connections) {
        connection->detachFromServer();
        const HTTPConnection::ExchangeState state = connection->exchangeState();
        if (state == HTTPConnection::Handling || state == HTTPConnection::Sending) {
            connection->setFlag(HTTPConnection::FlagCloseAfterReply);
            continue;
        }
        connection->close();
        ObjectManager::instance().deleteLater(connection);
    }
}

bool HTTPServer::addRequestHandler(std::string_view key, Ref<HTTPRequestHandler> handler)
{
    return store(m_requestHandlers, key, std::move(handler));
}

HTTPRequestHandler* HTTPServer::requestHandlerForPath(std::string_view path) const
{
    return find(m_requestHandlers, path);
}

Ref<HTTPRequestHandler> HTTPServer::removeRequestHandler(std::string_view key)
{
    return take(m_requestHandlers, key);
}

bool HTTPServer::addAuthenticationHandler(std::string_view key, Ref<HTTPAuthenticationHandler> handler)
{
    if (!handler)
        return false;
    m_authentication.insert_or_assign(std::string(key), std::move(handler));
    return true;
}

bool HTTPServer::addAuthenticationHandlerForContentType(std::string_view type, Ref<HTTPAuthenticationHandler> handler)
{
    return addAuthenticationHandler(type, std::move(handler));
}

HTTPAuthenticationHandler* HTTPServer::authenticationHandlerFor(std::string_view key) const
{
    return find(m_authentication, key);
}

HTTPAuthenticationHandler* HTTPServer::authenticationHandlerForContentType(std::string_view type) const
{
    return find(m_authentication, type);
}

Ref<HTTPAuthenticationHandler> HTTPServer::removeAuthenticationHandler(std::string_view key)
{
    return take(m_authentication, key);
}

void HTTPServer::setServerAuthenticationHandler(Ref<HTTPAuthenticationHandler> handler)
{
    m_serverAuthentication = std::move(handler);
}

bool HTTPServer::admits(const TcpEndpoints& endpoints)
{
    return !m_serverAuthentication || m_serverAuthentication->admitsPeer(endpoints);
}

std::size_t HTTPServer::connectionLimit() const
{
    // Never more than half the descriptors the process may have: the rest
    // stay for its own work (its calls, its files, the questions it asks
    // about peers).
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        return std::max<std::size_t>(1, std::min<std::size_t>(m_maxConnections, limit.rlim_cur / 2));
    return std::max<std::size_t>(1, m_maxConnections);
}

TcpClient* HTTPServer::createConnection()
{
    // The limit is never below one, so the first connection is taken without
    // asking for the descriptor limit.
    if (!m_connections.empty() && m_connections.size() >= connectionLimit() && !closeQuietest())
        return nullptr;
    auto* connection = new HTTPConnection(this);
    connection->setMaxBodyBytes(m_maxBodyBytes);
    m_connections.insert(connection);
    if (!m_idleTimer)
        m_idleTimer = std::make_unique<IdleTimer>(*this, idleCheckIntervalMs(m_idleLimitMs));
    if (!m_idleTimer->isRunning())
        m_idleTimer->start();
    return connection;
}

bool HTTPServer::makeRoomForConnection()
{
    return closeQuietest();
}

void HTTPServer::connectionClosed(HTTPConnection* connection)
{
    m_connections.erase(connection);
    if (m_connections.empty() && m_idleTimer)
        m_idleTimer->stop();
    // Its descriptor is free again.
    resumeAccepting();
}

void HTTPServer::setIdleLimitMs(std::int64_t limit)
{
    m_idleLimitMs = limit;
    if (m_idleTimer) {
        const bool running = m_idleTimer->isRunning();
        m_idleTimer = std::make_unique<IdleTimer>(*this, idleCheckIntervalMs(limit));
        if (running)
            m_idleTimer->start();
    }
}

void HTTPServer::dropConnection(HTTPConnection* connection)
{
    // Out of the count at once; the object goes in a later pass.
    m_connections.erase(connection);
    connection->detachFromServer();
    connection->close();
    ObjectManager::instance().deleteLater(connection);
}

bool HTTPServer::closeQuietest()
{
    // A connection receiving a request may be the IDE's own, kept alive and
    // in the middle of its next call: newcomers that only connect go first,
    // and among those receiving, the newest.
    HTTPConnection* quietest = nullptr;
    HTTPConnection* newestReceiving = nullptr;
    for (HTTPConnection* connection : m_connections) {
        if (connection->isBusy())
            continue;
        if (connection->holdsPartialMessage()) {
            if (!newestReceiving || connection->creationOrder() > newestReceiving->creationOrder())
                newestReceiving = connection;
            continue;
        }
        if (!quietest || connection->activityOrder() < quietest->activityOrder())
            quietest = connection;
    }
    HTTPConnection* chosen = quietest ? quietest : newestReceiving;
    if (!chosen)
        return false;
    dropConnection(chosen);
    return true;
}

std::size_t HTTPServer::bufferRoom() const
{
    return m_bufferedBytes >= m_maxBufferedBytes ? 0 : m_maxBufferedBytes - m_bufferedBytes;
}

bool HTTPServer::takeBufferRoom(std::size_t bytes)
{
    if (bytes > bufferRoom())
        return false;
    m_bufferedBytes += bytes;
    return true;
}

void HTTPServer::giveBackBufferRoom(std::size_t bytes)
{
    m_bufferedBytes -= std::min(bytes, m_bufferedBytes);
}

void HTTPServer::closeIdleConnections()
{
    const std::int64_t now = HTTPConnection::nowMs();
    std::vector<HTTPConnection*> idle;
    for (HTTPConnection* connection : m_connections) {
        if (connection->holdsPartialMessage() && !connection->isBusy()
            && now - connection->lastActivityMs() >= m_idleLimitMs)
            idle.push_back(connection);
    }
    for (HTTPConnection* connection : idle)
        dropConnection(connection);
    if (m_connections.empty() && m_idleTimer)
        m_idleTimer->stop();
}

} // namespace quarn
