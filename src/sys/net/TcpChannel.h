#pragma once

#include <string>

#include "sys/loop/SysChannel.h"

namespace quarn {

/// A channel on one IPv4 TCP socket: a listening socket, an outgoing
/// connection or an accepted one. The socket functions that open, accept,
/// receive and send live in PosixTcp.h; this class holds the record and
/// routes the loop's readiness callbacks to them.
///
/// The socket is blocking, like the rest of the layer expects; the loop only
/// calls into it when poll() has said the call will not wait, and sends and
/// receives additionally pass MSG_DONTWAIT so a partial buffer never stalls
/// the one thread. The channel owns its socket and closes it when destroyed.
class TcpChannel : public SysChannel {
public:
    enum class Kind { Listening, Outgoing, Accepted };

    /// A channel without a socket yet; the posix_tcp_* functions fill it.
    explicit TcpChannel(Kind kind);
    ~TcpChannel() override;

    Kind kind() const { return m_kind; }

    /// The host text given to the open call, the bound address of a listening
    /// socket, or the peer's dotted address; empty when unset.
    const std::string& host() const { return m_host; }
    void setHost(std::string host) { m_host = std::move(host); }
    /// Host-order port: the bound port, the port given, or the peer's; 0 unset.
    int port() const { return m_port; }
    void setPort(int port) { m_port = port; }
    /// An accepted connection's own end: the local address and port that the
    /// peer reached; empty and 0 otherwise.
    const std::string& localHost() const { return m_localHost; }
    int localPort() const { return m_localPort; }
    void setLocal(std::string host, int port)
    {
        m_localHost = std::move(host);
        m_localPort = port;
    }

    /// A listening channel that stopped accepting (no descriptor was left for
    /// a new connection) is not watched until accepting resumes.
    void pauseAccepting() { setFlag(InputAnnounced); }
    void resumeAccepting() { clearFlag(InputAnnounced); }
    bool isAcceptingPaused() const { return hasFlag(InputAnnounced); }

    /// Takes over `fd` as read descriptor and, unless listening, as write
    /// descriptor too.
    void setSocket(int fd);

    /// A connect() that did not complete at once: the socket is watched for
    /// writability and the outcome becomes a connected or an error event.
    bool isConnectPending() const { return m_connectPending; }
    void setConnectPending(bool pending) { m_connectPending = pending; }

    bool wantsWrite() const override;
    void onReadable() override;
    void onWritable() override;
    void writeNow() override;
    /// The read request served at once, without a wait for the loop's poll:
    /// for an accepted connection, whose peer sent its request as soon as it
    /// had connected. Nothing happens when no byte is there yet (the loop
    /// reads them when they come) or when no read request is set.
    void readNow();
    /// Both close the socket (the sides share it) and leave the loop.
    void closeRead() override;
    void closeWrite() override;

    // The socket layer queues its events through these.
    using SysChannel::advanceRequest;
    using SysChannel::post;
    using SysChannel::postError;

private:
    void closeSocket();

    Kind m_kind;
    std::string m_host;
    int m_port = 0;
    std::string m_localHost;
    int m_localPort = 0;
    bool m_connectPending = false;
};

} // namespace quarn
