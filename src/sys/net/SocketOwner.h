#pragma once

#include <sys/types.h>

#include <optional>

#include "sys/net/TcpEndpoints.h"

namespace quarn {

/// Who holds the far end of an accepted connection from this machine: the
/// user that owns the local socket whose own address and port are the
/// connection's peer address and port, and whose far end is the
/// connection's local address and port (an IPv4 socket, or an IPv6 socket
/// speaking IPv4-mapped addresses).
///
/// Only that exact socket counts, in a state of a connection (established,
/// still finishing its handshake, or with its sending half shut down), and
/// only while a process holds it: a socket in TIME-WAIT, one closed by its
/// process and only finishing its exchange with the kernel, or a listener
/// that took over the peer's port has no owner to tell, and gives nothing.
/// So does a peer on another machine, and a connection that is already gone.
namespace SocketOwner {

/// Asks the kernel's socket table through the sock_diag netlink interface
/// first, then reads /proc/net/tcp and /proc/net/tcp6.
std::optional<uid_t> ofPeer(const TcpEndpoints& endpoints);

/// Opens the netlink socket that every question goes through, while
/// descriptors are to be had (it is kept open; ofPeer() opens it otherwise).
void prepare();

/// The two ways alone (for tests): nothing when the way is not available or
/// the socket was not found.
std::optional<uid_t> ofPeerThroughNetlink(const TcpEndpoints& endpoints);
std::optional<uid_t> ofPeerThroughProc(const TcpEndpoints& endpoints);

} // namespace SocketOwner

} // namespace quarn
