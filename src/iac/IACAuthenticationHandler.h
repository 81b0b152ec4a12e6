#pragma once

#include "base/pot/Pot.h"
#include "net/http/HTTPAuthenticationHandler.h"

#include <sys/types.h>

#include <string_view>

namespace quarn {

/// Admits only peers on this machine: "localhost", "127.0.0.1", and the
/// names and addresses that the resolver gives for this machine's node name
/// (the property "os::node"), looked up once, when the handler is made.
///
/// As the server-wide handler it also decides on each new connection, before
/// anything is read from it: the peer's address must be one of those, and
/// the socket at the peer's address and port must belong to this process's
/// effective user, so other users of this machine cannot drive the bridge.
class IACAuthenticationHandler : public HTTPAuthenticationHandler {
public:
    QUARN_OBJECT(IACAuthenticationHandler);

    /// Resolves "os::node" (default "localhost").
    IACAuthenticationHandler();
    /// Uses `hostInfo` as the resolver's answer (a dictionary as resolve()
    /// makes it; anything else admits the loopback names only).
    explicit IACAuthenticationHandler(const Pot& hostInfo);

    /// The dictionary {"name": official name, "aliases": [names],
    /// "addr_list": [dotted IPv4 addresses]} for `node`, in the resolver's
    /// order; empty when the name does not resolve.
    static Pot resolve(std::string_view node);

    const Pot& hostInfo() const { return m_hostInfo; }

    /// True when the peer text (a connection's host text: the dotted
    /// address of an accepted connection) names this machine. Comparisons
    /// are exact.
    bool admits(std::string_view peer) const;

    /// admits() for the connection's peer.
    bool authenticate(HTTPConnection& connection, const HTTPRequest& request) override;

    /// admits() for the peer's address, and the peer's socket owned by the
    /// effective user (the one of when the handler was made: the bridge never
    /// changes it).
    bool admitsPeer(const TcpEndpoints& endpoints) override;

protected:
    ~IACAuthenticationHandler() override;

private:
    Pot m_hostInfo;
    uid_t m_user;
};

} // namespace quarn
