#include "sys/net/TcpServer.h"

#include <memory>

#include "base/object/Class.h"
#include "sys/net/PosixTcp.h"
#include "sys/net/TcpChannel.h"
#include "sys/net/TcpClient.h"

namespace quarn {

QUARN_REGISTER_CLASS(TcpServer, SysEventHandler);

TcpServer::TcpServer() = default;

TcpServer::~TcpServer() = default;

TcpChannel* TcpServer::listeningChannel() const {
  return static_cast<TcpChannel*>(source());
}

bool TcpServer::listen(int port) {
  setSource(nullptr);
  setSource(posix_tcp_listening_channel(port));
  return listeningChannel()->readFd() >= 0;
}

void TcpServer::close() {
  setSource(nullptr);
}

int TcpServer::port() const {
  return posix_tcp_port(listeningChannel());
}

void TcpServer::HandleEvent(const SysEvent& event) {
  if (event.type != SysConnected) {
    SysEventHandler::HandleEvent(event);
    return;
  }
  // The accepted channel travels in the event and is ours from here on.
  std::unique_ptr<TcpChannel> accepted(reinterpret_cast<TcpChannel*>(event.data1));
  if (!accepted)
    return;
  TcpClient* client = createConnection();
  if (!client)
    return;  // dropping the channel closes the socket
  client->adoptAccepted(std::move(accepted));
  client->setConnected(true);
}

TcpClient* TcpServer::createConnection() {
  return nullptr;
}

}  // namespace quarn
