#pragma once

#include "sys/net/TcpServer.h"

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace quarn {

class HTTPAuthenticationHandler;
class HTTPConnection;
class HTTPRequestHandler;

/// The listening side of HTTP, and the registry of the handlers that answer
/// and authenticate its requests.
///
/// Request handlers are owned by the server while they are registered;
/// removing one hands it back. Authentication handlers are shared: one may
/// guard several keys. Paths and content types share the one map of
/// authentication handlers. A server-wide authentication handler, when set,
/// checks every request, whatever its path or content type, before the
/// keyed ones.
class HTTPServer : public TcpServer {
    QUARN_OBJECT(HTTPServer)

public:
    HTTPServer();
    /// Connections still alive are closed and deleted in a later loop pass.
    ~HTTPServer() override;

    /// Stores `handler` under `path`; false when the path is taken or the
    /// handler is null (a handler that is not stored is deleted).
    bool addRequestHandler(std::string_view path, std::unique_ptr<HTTPRequestHandler> handler);
    HTTPRequestHandler* requestHandlerForPath(std::string_view path) const;
    /// Hands the handler registered under `path` back; null when none.
    std::unique_ptr<HTTPRequestHandler> removeRequestHandler(std::string_view path);

    /// The same registry by content type. Nothing in this program registers
    /// by content type; the lookup stays as the fallback after the path.
    bool addRequestHandlerForContentType(std::string_view type, std::unique_ptr<HTTPRequestHandler> handler);
    HTTPRequestHandler* requestHandlerForContentType(std::string_view type) const;
    std::unique_ptr<HTTPRequestHandler> removeRequestHandlerForContentType(std::string_view type);

    /// Stores `handler` under `key` (a path or a content type); an earlier
    /// handler under the key is replaced. False for a null handler.
    bool addAuthenticationHandler(std::string_view key, std::shared_ptr<HTTPAuthenticationHandler> handler);
    bool addAuthenticationHandlerForContentType(std::string_view type,
                                                std::shared_ptr<HTTPAuthenticationHandler> handler);
    HTTPAuthenticationHandler* authenticationHandlerFor(std::string_view key) const;
    HTTPAuthenticationHandler* authenticationHandlerForContentType(std::string_view type) const;
    std::shared_ptr<HTTPAuthenticationHandler> removeAuthenticationHandler(std::string_view key);

    /// The handler that checks every request; null (the default) for none.
    void setServerAuthenticationHandler(std::shared_ptr<HTTPAuthenticationHandler> handler);
    HTTPAuthenticationHandler* serverAuthenticationHandler() const { return m_serverAuthentication.get(); }

    /// A new server-side HTTPConnection, counted until it dies.
    TcpClient* createConnection() override;
    /// Called by a dying connection.
    void connectionClosed(HTTPConnection* connection);
    /// Live connections made by this server.
    std::size_t connectionCount() const { return m_connections.size(); }

private:
    // Transparent lookups, so that a string_view finds a key without a copy.
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };
    template <typename Value>
    using TextMap = std::unordered_map<std::string, Value, TextHash, std::equal_to<>>;

    TextMap<std::unique_ptr<HTTPRequestHandler>> m_handlersByPath;
    TextMap<std::unique_ptr<HTTPRequestHandler>> m_handlersByContentType;
    TextMap<std::shared_ptr<HTTPAuthenticationHandler>> m_authentication;
    std::shared_ptr<HTTPAuthenticationHandler> m_serverAuthentication;
    std::unordered_set<HTTPConnection*> m_connections;
};

} // namespace quarn
