#include "sys/net/TcpChannel.h"

#include <unistd.h>

#include "sys/net/PosixTcp.h"

namespace quarn {

TcpChannel::TcpChannel(Kind kind) : SysChannel(0, -1, -1), m_kind(kind) {}

TcpChannel::~TcpChannel()
{
    closeSocket();
}

void TcpChannel::setSocket(int fd)
{
    setReadFd(fd);
    setWriteFd(m_kind == Kind::Listening ? -1 : fd);
}

bool TcpChannel::wantsWrite() const
{
    // Watched for writing with nothing to send only while a connect is
    // completing: a connected socket is nearly always writable, and watching
    // it with nothing to send would turn every wait into a busy loop.
    if (m_connectPending)
        return writeFd() >= 0;
    return SysChannel::wantsWrite();
}

void TcpChannel::onReadable()
{
    if (m_kind == Kind::Listening)
        posix_tcp_accept(*this);
    else
        posix_tcp_receive(*this);
}

void TcpChannel::onWritable()
{
    if (m_kind == Kind::Listening)
        return;
    if (m_connectPending)
        posix_tcp_finish_connect(*this);
    else
        posix_tcp_send(*this);
}

void TcpChannel::writeNow()
{
    // A message goes out as soon as it is complete: sends never block
    // (MSG_DONTWAIT), and a socket that cannot take it now leaves the request
    // to the loop's poll. A connect still completing waits for the poll.
    if (m_kind != Kind::Listening && !m_connectPending && SysChannel::wantsWrite())
        posix_tcp_send(*this);
}

void TcpChannel::readNow()
{
    if (m_kind != Kind::Listening && isEnabled() && wantsRead() && readRequest() && readRequest()->remaining() > 0)
        posix_tcp_receive(*this);
}

void TcpChannel::closeRead()
{
    closeSocket();
}

void TcpChannel::closeWrite()
{
    closeSocket();
}

void TcpChannel::closeSocket()
{
    const int fd = readFd() >= 0 ? readFd() : writeFd();
    if (fd < 0)
        return;
    ::close(fd);
    setReadFd(-1);
    setWriteFd(-1);
    m_connectPending = false;
    unregisterFromLoop();
}

} // namespace quarn
