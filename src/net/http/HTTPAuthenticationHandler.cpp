/*
 * Default authentication base, registered under RefCounted, whose admitsPeer lets every peer
 * connect unless overridden.
 */
#include "net/http/HTTPAuthenticationHandler.h"

#include "base/object/Class.h"

namespace quarn {

QUARN_REGISTER_CLASS(HTTPAuthenticationHandler, RefCounted);

HTTPAuthenticationHandler::~HTTPAuthenticationHandler() = default;

bool HTTPAuthenticationHandler::admitsPeer(const TcpEndpoints&)
{
    return true;
}

} // namespace quarn
