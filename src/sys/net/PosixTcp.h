#pragma once

#include <memory>
#include <string>

namespace quarn {

class TcpChannel;

// The socket layer: plain functions over TcpChannel records. Every failure is
// reported asynchronously, as an error event (1024) queued for the channel
// with the errno value, the system's text for it ("TCP ERROR" when there is
// none; "SYS ERROR" for a failed send) and the failing call's name as
// context. End of input and a closed peer are events of their own (8, 16),
// not errors. Everything runs on the loop's thread.

/// A listening channel bound to `port` on every local address (a port below
/// 1: any free port). Returned even when opening failed; it then has no
/// socket and error events are queued.
std::unique_ptr<TcpChannel> posix_tcp_listening_channel(int port);
/// An outgoing connection to `host`:`port`, resolved and connected before
/// the call returns (blocking). On success a connected event (32) is
/// queued; on failure the channel has no socket and error events are queued.
std::unique_ptr<TcpChannel> posix_tcp_outgoing_channel(const std::string& host, int port);

/// Binds and listens (with the system's largest backlog), then records the
/// bound port and address.
bool posix_tcp_server_open(TcpChannel& channel, int port);
/// Resolves `host` and connects. An empty host means address 0 (this
/// machine) without a lookup; a host of digits and dots only is parsed, not
/// looked up; anything else is resolved for IPv4. Sets TCP_NODELAY.
bool posix_tcp_client_open(TcpChannel& channel, const std::string& host, int port);

/// Readiness callbacks (called by TcpChannel).
void posix_tcp_accept(TcpChannel& listening);
void posix_tcp_receive(TcpChannel& channel);
void posix_tcp_send(TcpChannel& channel);
void posix_tcp_finish_connect(TcpChannel& channel);

/// The channel's host text (empty without a channel or host) and port (-1
/// without a channel).
std::string posix_tcp_host(const TcpChannel* channel);
int posix_tcp_port(const TcpChannel* channel);

} // namespace quarn
