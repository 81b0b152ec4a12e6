#pragma once

#include <memory>
#include <string>

#include "sys/loop/SysIOHandler.h"

namespace quarn {

class TcpChannel;

/// One TCP connection: opened here with connect(), or accepted by a
/// TcpServer. Its SysIOHandler open flag is set only while the state is
/// Connected.
class TcpClient : public SysIOHandler {
public:
    QUARN_OBJECT(TcpClient);

    enum State {
        Unconnected = 0, ///< no connection, or closed by this side
        Connecting = 1,  ///< connect() issued; the connected event not handled yet
        Connected = 2,
        PeerClosed = 3, ///< end of input or broken output was reported
        Failed = 4,     ///< an error was reported
    };

    TcpClient();
    ~TcpClient() override;

    /// Resolves and connects (blocking the loop's thread for the duration),
    /// adopting the new channel; the previous one is closed. The state is
    /// Connecting until the loop delivers the connected event (Connected) or
    /// the queued error events (Failed): run passes while it is Connecting.
    void connect(const std::string& host, int port);
    /// Closes the socket, drops its queued events and calls setConnected(false).
    void close();

    /// The host text given to connect() (the peer's dotted address for an
    /// accepted connection); empty without a channel.
    std::string hostName() const;
    /// The port given to connect() or the peer's port; -1 without a channel.
    int port() const;

    State state() const { return m_state; }
    bool isConnected() const { return m_state == Connected; }
    /// True when the connection was accepted by a TcpServer.
    bool isServerSide() const { return m_serverSide; }

    /// A connected event makes the connection Connected; others go to
    /// SysIOHandler.
    void HandleEvent(const SysEvent& event) override;
    /// Sets Failed and drops the error.
    void HandleError(Ref<SysErrorObject> error) override;
    /// Both set PeerClosed.
    void OnEnd() override;
    void OnClosed() override;

    /// True: Connected and open; false: Unconnected and not open.
    virtual void setConnected(bool connected);

protected:
    void setState(State state) { m_state = state; }

private:
    friend class TcpServer;

    TcpChannel* tcpChannel() const;
    /// Takes over a channel accepted by a TcpServer.
    void adoptAccepted(std::unique_ptr<TcpChannel> channel);

    bool m_serverSide = false;
    State m_state = Unconnected;
};

} // namespace quarn
