/*
 * Tracks one TCP connection's state from the events the loop delivers. connect() replaces the
 * channel and sets Connecting, a connected event moves it to Connected through setConnected(), and
 * an error, end of input or a close moves it to Failed or PeerClosed. A connection that TcpServer
 * accepts comes in through adoptAccepted(), and the server then calls setConnected(true) itself.
 */
#include "sys/net/TcpClient.h"

#include "base/object/Class.h"
#include "sys/net/PosixTcp.h"
#include "sys/net/TcpChannel.h"

namespace quarn {

QUARN_REGISTER_CLASS(TcpClient, SysIOHandler);

TcpClient::TcpClient()
{
    // Starts not open, which matches the initial Unconnected state.
    setOpen(false);
}

TcpClient::~TcpClient() = default;

TcpChannel* TcpClient::tcpChannel() const
{
    return static_cast<TcpChannel*>(channel());
}

void TcpClient::connect(const std::string& host, int port)
{
    // The old connection goes first, so its events cannot mix with the new.
    setChannel(nullptr);
    setAtEnd(false);
    auto channel = posix_tcp_outgoing_channel(host, port);
    setChannel(std::move(channel));
    // These are set only after the new channel is adopted, and Connecting lasts until
    // HandleEvent() sees SysConnected.
    m_serverSide = false;
    m_state = Connecting;
}

void TcpClient::adoptAccepted(std::unique_ptr<TcpChannel> channel)
{
    setChannel(std::move(channel));
    setAtEnd(false);
    m_serverSide = true;
}

void TcpClient::close()
{
    setChannel(nullptr);
    // m_serverSide is left as it is; only connect() or adoptAccepted() changes it.
    setConnected(false);
}

std::string TcpClient::hostName() const
{
    return posix_tcp_host(tcpChannel());
}

int TcpClient::port() const
{
    return posix_tcp_port(tcpChannel());
}

void TcpClient::HandleEvent(const SysEvent& event)
{
    if (event.type == SysConnected) {
        setConnected(true);
        return;
    }
    SysIOHandler::HandleEvent(event);
}

void TcpClient::HandleError(Ref<SysErrorObject>)
{
    m_state = Failed;
}

void TcpClient::OnEnd()
{
    m_state = PeerClosed;
}

void TcpClient::OnClosed()
{
    m_state = PeerClosed;
}

void TcpClient::setConnected(bool connected)
{
    m_state = connected ? Connected : Unconnected;
    setOpen(connected);
}

} // namespace quarn
