#include "sys/net/TcpServer.h"

#include <memory>

#include "base/object/Class.h"
#include "sys/loop/SysErrorObject.h"
#include "sys/loop/Timer.h"
#include "sys/net/PosixTcp.h"
#include "sys/net/TcpChannel.h"
#include "sys/net/TcpClient.h"

namespace quarn {

QUARN_REGISTER_CLASS(TcpServer, SysEventHandler);

namespace {

// Resumes a server's accepting once, after its pause.
class AcceptRetryTimer : public Timer {
public:
    explicit AcceptRetryTimer(TcpServer& server) : Timer(0, TcpServer::AcceptRetryMs * 1000), m_server(server) {}
    void Expired(long, long) override
    {
        stop();
        m_server.resumeAccepting();
    }

private:
    TcpServer& m_server;
};

} // namespace

TcpServer::TcpServer() = default;

TcpServer::~TcpServer() = default;

TcpChannel* TcpServer::listeningChannel() const
{
    return static_cast<TcpChannel*>(source());
}

bool TcpServer::listen(int port)
{
    setSource(nullptr);
    setSource(posix_tcp_listening_channel(port));
    return listeningChannel()->readFd() >= 0;
}

void TcpServer::close()
{
    setSource(nullptr);
}

int TcpServer::port() const
{
    return posix_tcp_port(listeningChannel());
}

void TcpServer::HandleEvent(const SysEvent& event)
{
    if (event.type != SysConnected) {
        SysEventHandler::HandleEvent(event);
        return;
    }
    // The accepted channel travels in the event and is ours from here on.
    std::unique_ptr<TcpChannel> accepted(static_cast<TcpChannel*>(event.accepted.release()));
    if (!accepted)
        return;
    TcpEndpoints endpoints{accepted->host(), accepted->port(), accepted->localHost(), accepted->localPort()};
    if (!admits(endpoints))
        return; // closed unread
    TcpClient* client = createConnection();
    if (!client)
        return; // dropping the channel closes the socket
    client->adoptAccepted(std::move(accepted));
    client->setConnected(true);
    // A peer sends its request as soon as it has connected: by the time the
    // connection is accepted and admitted it is usually here, and taking it
    // now saves the loop a wait for it.
    if (TcpChannel* channel = client->tcpChannel())
        channel->readNow();
}

TcpClient* TcpServer::createConnection()
{
    return nullptr;
}

bool TcpServer::admits(const TcpEndpoints&)
{
    return true;
}

bool TcpServer::makeRoomForConnection()
{
    return false;
}

void TcpServer::HandleError(Ref<SysErrorObject>)
{
    if (!isAcceptingPaused())
        return;
    if (makeRoomForConnection()) {
        resumeAccepting();
        return;
    }
    if (!m_acceptRetry)
        m_acceptRetry = std::make_unique<AcceptRetryTimer>(*this);
    if (!m_acceptRetry->isRunning())
        m_acceptRetry->start();
}

void TcpServer::resumeAccepting()
{
    if (m_acceptRetry)
        m_acceptRetry->stop();
    if (TcpChannel* listening = listeningChannel())
        listening->resumeAccepting();
}

bool TcpServer::isAcceptingPaused() const
{
    TcpChannel* listening = listeningChannel();
    return listening && listening->isAcceptingPaused();
}

} // namespace quarn
