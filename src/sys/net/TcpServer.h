#pragma once

#include "sys/loop/SysEventHandler.h"

namespace quarn {

class TcpClient;
class TcpChannel;

/// A listening socket that hands every accepted connection to a new
/// TcpClient made by createConnection().
class TcpServer : public SysEventHandler {
  QUARN_OBJECT(TcpServer)

 public:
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
  /// client, which becomes Connected on the server side; without a client
  /// the connection is closed at once. Other events go to SysEventHandler.
  void HandleEvent(const SysEvent& event) override;

  /// A new connection handler for an accepted connection, or null to refuse
  /// it. The server does not own what it returns. Null here.
  virtual TcpClient* createConnection();

 private:
  TcpChannel* listeningChannel() const;
};

}  // namespace quarn
