#pragma once

#include "base/object/RefCounted.h"
#include "sys/net/TcpEndpoints.h"

namespace quarn {

class HTTPConnection;
class HTTPRequest;

/// Accepts or refuses a peer when its connection is accepted, and a request
/// before it is handled. A refused peer is closed before anything is read;
/// a refused request is answered 403 "Forbidden" and its connection closes
/// after the answer.
///
/// Counted like the request handlers: the server holds a reference for each
/// key it is stored under and one as the server-wide handler, so one
/// handler may guard several keys. Make one with `adoptRef(new ...)`.
class HTTPAuthenticationHandler : public RefCounted {
public:
    QUARN_OBJECT(HTTPAuthenticationHandler);

    /// True to let the request through. `connection` tells who the peer is.
    virtual bool authenticate(HTTPConnection& connection, const HTTPRequest& request) = 0;

    /// True to serve the peer of a new connection at all. Asked only of a
    /// server-wide handler (HTTPServer::setServerAuthenticationHandler), when
    /// the connection is accepted. Every peer here.
    virtual bool admitsPeer(const TcpEndpoints& endpoints);

protected:
    ~HTTPAuthenticationHandler() override;
};

} // namespace quarn
