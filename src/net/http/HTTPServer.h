#pragma once

#include "base/object/Ref.h"

#include "sys/net/TcpServer.h"

#include <cstddef>
#include <cstdint>

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace quarn {

class HTTPAuthenticationHandler;
class HTTPConnection;
class HTTPRequestHandler;
class Timer;

/// The listening side of HTTP, and the registry of the handlers that answer
/// and authenticate its requests.
///
/// Request handlers are counted: a route holds a reference on its handler
/// while it is registered; removing one hands that reference back.
/// Authentication handlers are counted too: one may guard several keys, each
/// holding a reference. Paths and content types share the one map of
/// authentication handlers. A server-wide authentication handler, when set,
/// first decides on every new connection from its peer alone (a refused
/// peer is closed before anything is read from it), then checks every
/// request, whatever its path or content type, before the keyed ones.
///
/// Bounds: at most connectionLimit() connections at once (a new one makes
/// room by closing one: see makeRoomForConnection()); a connection holding
/// part of a request that has been quiet for idleLimitMs() is closed; heads
/// and bodies are bounded by each connection (HTTPConnection), and the read
/// buffers of all the server's connections together by maxBufferedBytes()
/// (a request that would pass it is answered 503 and closed).
class HTTPServer : public TcpServer {
public:
    QUARN_OBJECT(HTTPServer);

    HTTPServer();
    /// Connections still alive are closed and deleted in a later loop pass.
    ~HTTPServer() override;

    /// Routes requests for `key` to `handler`: requests to that path, or,
    /// when `key` is a content type, requests of that type whose path has
    /// no route. One map holds both kinds of key (this program routes by
    /// path only). False when the key is taken or the handler is null.
    bool addRequestHandler(std::string_view key, Ref<HTTPRequestHandler> handler);
    HTTPRequestHandler* requestHandlerForPath(std::string_view path) const;
    HTTPRequestHandler* requestHandlerForContentType(std::string_view type) const
    {
        return requestHandlerForPath(type);
    }
    /// Withdraws the route of `key` and hands its reference back; null when
    /// none.
    Ref<HTTPRequestHandler> removeRequestHandler(std::string_view key);

    /// Stores `handler` under `key` (a path or a content type); an earlier
    /// handler under the key is replaced. False for a null handler.
    bool addAuthenticationHandler(std::string_view key, Ref<HTTPAuthenticationHandler> handler);
    bool addAuthenticationHandlerForContentType(std::string_view type, Ref<HTTPAuthenticationHandler> handler);
    HTTPAuthenticationHandler* authenticationHandlerFor(std::string_view key) const;
    HTTPAuthenticationHandler* authenticationHandlerForContentType(std::string_view type) const;
    /// Withdraws the handler under `key` and hands its reference back; null
    /// when none.
    Ref<HTTPAuthenticationHandler> removeAuthenticationHandler(std::string_view key);

    /// The handler that checks every request; null (the default) for none.
    void setServerAuthenticationHandler(Ref<HTTPAuthenticationHandler> handler);
    HTTPAuthenticationHandler* serverAuthenticationHandler() const { return m_serverAuthentication.get(); }

    static constexpr std::size_t DefaultMaxConnections = 64;
    static constexpr std::size_t DefaultMaxBufferedBytes = 64 * 1024 * 1024;
    static constexpr std::int64_t DefaultIdleLimitMs = 30000;

    void setMaxConnections(std::size_t count) { m_maxConnections = count; }
    std::size_t maxConnections() const { return m_maxConnections; }
    /// maxConnections(), or half the process's descriptor limit when that is
    /// lower; never below one.
    std::size_t connectionLimit() const;
    void setIdleLimitMs(std::int64_t limit);
    std::int64_t idleLimitMs() const { return m_idleLimitMs; }
    /// The body limit of the connections made from now on.
    void setMaxBodyBytes(std::size_t bytes) { m_maxBodyBytes = bytes; }
    std::size_t maxBodyBytes() const { return m_maxBodyBytes; }

    /// The bound on the bytes that the server's connections hold in their
    /// read buffers beyond their first HTTPConnection::InitialReadCapacity,
    /// all together.
    void setMaxBufferedBytes(std::size_t bytes) { m_maxBufferedBytes = bytes; }
    std::size_t maxBufferedBytes() const { return m_maxBufferedBytes; }
    /// What the connections hold of that bound now.
    std::size_t bufferedBytes() const { return m_bufferedBytes; }
    /// What is left of it.
    std::size_t bufferRoom() const;
    /// A connection's read buffer grows by `bytes`: false, and nothing
    /// taken, when that would pass the bound.
    bool takeBufferRoom(std::size_t bytes);
    /// A connection's read buffer shrank by `bytes`, or the connection went.
    void giveBackBufferRoom(std::size_t bytes);

    /// A new server-side HTTPConnection, counted until it dies; room is made
    /// first when the connections are at their limit (null when every one is
    /// in the middle of an exchange).
    TcpClient* createConnection() override;
    /// The server-wide authentication handler's say on the peer.
    bool admits(const TcpEndpoints& endpoints) override;
    /// Closes one connection to make room for a new one: among those with
    /// nothing begun, the one quiet longest; failing that, the newest of
    /// those receiving a request. One whose request is being served or
    /// whose reply is being written is never closed (false when every one
    /// is).
    bool makeRoomForConnection() override;
    /// Called by a dying connection.
    void connectionClosed(HTTPConnection* connection);
    /// Live connections made by this server.
    std::size_t connectionCount() const { return m_connections.size(); }
    const std::unordered_set<HTTPConnection*>& connections() const { return m_connections; }

    /// Closes the connections that hold part of a request and have been
    /// quiet for the idle limit (run by the server's own timer as well).
    void closeIdleConnections();

private:
    bool closeQuietest();
    void dropConnection(HTTPConnection* connection);

    // Transparent lookups, so that a string_view finds a key without a copy.
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };
    template <typename Value>
    using TextMap = std::unordered_map<std::string, Value, TextHash, std::equal_to<>>;

    TextMap<Ref<HTTPRequestHandler>> m_requestHandlers;
    TextMap<Ref<HTTPAuthenticationHandler>> m_authentication;
    Ref<HTTPAuthenticationHandler> m_serverAuthentication;
    std::unordered_set<HTTPConnection*> m_connections;
    std::size_t m_maxConnections = DefaultMaxConnections;
    std::int64_t m_idleLimitMs = DefaultIdleLimitMs;
    std::size_t m_maxBodyBytes;
    std::size_t m_maxBufferedBytes = DefaultMaxBufferedBytes;
    std::size_t m_bufferedBytes = 0;
    std::unique_ptr<Timer> m_idleTimer;
};

} // namespace quarn
