#pragma once

#include <memory>

#include "sys/loop/SysEventHandler.h"
#include "sys/net/TcpEndpoints.h"

namespace quarn {

class TcpClient;
class TcpChannel;
class Timer;

/// A listening socket that hands every accepted connection to a new
/// TcpClient made by createConnection().
class TcpServer : public SysEventHandler {
public:
    QUARN_OBJECT(TcpServer);

    TcpServer();
    ~TcpServer() override;

    /// Listens on `port` on every local address (below 1: any free port),
    /// replacing an earlier listening socket. False when no socket could be
    /// opened; the error events are queued for HandleError() as well.
    bool listen(int port);
    /// Closes the listening socket; connections already handed out stay.
    void close();
    /// The port actually bound; -1 without a listening channel.
    int port() const;

    /// A connected event (32) gives its accepted channel to createConnection()'s
    /// client, which becomes Connected on the server side; a peer that
    /// admits() refuses, or a connection without a client, is closed at once,
    /// before anything is read from it. Other events go to SysEventHandler.
    void HandleEvent(const SysEvent& event) override;
    /// An accept that found no descriptor left stops accepting: the server
    /// asks makeRoomForConnection() and resumes at once when it freed one,
    /// otherwise after a short pause (or as soon as resumeAccepting() is
    /// called), so the loop does not spin on a socket it cannot serve.
    void HandleError(Ref<SysErrorObject> error) override;

    /// A new connection handler for an accepted connection, or null to refuse
    /// it. The server does not own what it returns. Null here.
    virtual TcpClient* createConnection();
    /// Whether the peer of a newly accepted connection may be served at all.
    /// True here.
    virtual bool admits(const TcpEndpoints& endpoints);
    /// Called when no descriptor is left for a new connection: true when the
    /// server closed one of its own to make room. False here.
    virtual bool makeRoomForConnection();

    /// Watches the listening socket again after a pause for want of
    /// descriptors; nothing when it is not paused.
    void resumeAccepting();
    bool isAcceptingPaused() const;

    /// How long accepting pauses when nothing could be freed.
    static constexpr long AcceptRetryMs = 250;

private:
    TcpChannel* listeningChannel() const;

    std::unique_ptr<Timer> m_acceptRetry;
};

} // namespace quarn
