#pragma once

#include "base/object/Object.h"

namespace quarn {

class HTTPConnection;
class HTTPRequest;

/// Accepts or refuses a request before it is handled. A refused request is
/// answered 403 "Forbidden" and its connection closes after the answer.
class HTTPAuthenticationHandler : public Object {
    QUARN_OBJECT(HTTPAuthenticationHandler)

public:
    ~HTTPAuthenticationHandler() override;

    /// True to let the request through. `connection` tells who the peer is.
    virtual bool authenticate(HTTPConnection& connection, const HTTPRequest& request) = 0;
};

} // namespace quarn
