#include "sys/net/PosixTcp.h"

#include <arpa/inet.h>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include "sys/loop/SysEvent.h"
#include "sys/loop/SysLoop.h"
#include "sys/net/TcpChannel.h"

namespace quarn {

namespace {

// The kernel cuts a longer queue to the system's largest
// (net.core.somaxconn): connections that arrive while the loop is busy, or
// while anyone floods the port, wait there instead of being dropped.
constexpr int Backlog = std::numeric_limits<int>::max();
constexpr const char* TcpFallback = "TCP ERROR";

void postTcpError(TcpChannel& channel, int code, const std::string& context)
{
    channel.postError(code, context.c_str(), TcpFallback);
}

std::uint16_t networkPort(int port)
{
    return htons(static_cast<std::uint16_t>(port < 1 ? 0 : port));
}

// The address in dotted decimal, as inet_ntop() writes it; the four bytes
// are written here directly, since inet_ntop() goes through sprintf(),
// which cost every accepted connection thousands of instructions twice.
std::string dotted(const in_addr& address)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(&address.s_addr);
    // Four numbers of at most three digits and three dots: 15 bytes.
    char text[INET_ADDRSTRLEN];
    char* at = text;
    for (int i = 0; i < 4; ++i) {
        if (i > 0)
            *at++ = '.';
        at = std::to_chars(at, at + 3, static_cast<unsigned>(bytes[i])).ptr;
    }
    return std::string(text, at);
}

bool digitsAndDots(const std::string& host)
{
    return host.find_first_not_of("0123456789.") == std::string::npos;
}

void setNoDelay(int fd)
{
    // Messages go out in one piece each; without this a small message after
    // another can wait tens of milliseconds for a delayed acknowledgement.
    int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

enum class Resolved { Address, Failed };

// The address for `host`, or Failed with the error event already queued.
Resolved resolve(TcpChannel& channel, const std::string& host, in_addr& address)
{
    address.s_addr = htonl(INADDR_ANY);
    if (host.empty())
        return Resolved::Address;
    if (digitsAndDots(host)) {
        // inet_aton takes the same forms as inet_addr ("127.1" too) but, unlike
        // it, also accepts 255.255.255.255.
        if (::inet_aton(host.c_str(), &address))
            return Resolved::Address;
        address.s_addr = htonl(INADDR_NONE);
        postTcpError(channel, EINVAL, "inet_addr(): malformed IP address " + host);
        return Resolved::Failed;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* result = nullptr;
    const int status = ::getaddrinfo(host.c_str(), nullptr, &hints, &result);
    if (status != 0 || !result) {
        const int code = status == EAI_SYSTEM ? errno : EHOSTUNREACH;
        postTcpError(channel, code, "gethostbyname(): cannot resolve " + host);
        if (result)
            ::freeaddrinfo(result);
        return Resolved::Failed;
    }
    address = reinterpret_cast<const sockaddr_in*>(result->ai_addr)->sin_addr;
    ::freeaddrinfo(result);
    return Resolved::Address;
}

} // namespace

std::unique_ptr<TcpChannel> posix_tcp_listening_channel(int port)
{
    auto channel = std::make_unique<TcpChannel>(TcpChannel::Kind::Listening);
    posix_tcp_server_open(*channel, port);
    return channel;
}

std::unique_ptr<TcpChannel> posix_tcp_outgoing_channel(const std::string& host, int port)
{
    auto channel = std::make_unique<TcpChannel>(TcpChannel::Kind::Outgoing);
    posix_tcp_client_open(*channel, host, port);
    return channel;
}

bool posix_tcp_server_open(TcpChannel& channel, int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        postTcpError(channel, errno, "posix_tcp_server_open/socket()");
        return false;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = networkPort(port);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        postTcpError(channel, errno, "bind()");
        ::close(fd);
        return false;
    }
    // A connection can go between the poll that reports it and the accept:
    // the accept must then fail at once instead of waiting for the next.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    if (::listen(fd, Backlog) != 0) {
        postTcpError(channel, errno, "listen()");
        ::close(fd);
        return false;
    }
    socklen_t length = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        postTcpError(channel, errno, "getsockname()");
        ::close(fd);
        return false;
    }
    channel.setSocket(fd);
    channel.setPort(ntohs(address.sin_port));
    channel.setHost(dotted(address.sin_addr));
    channel.registerWithLoop();
    return true;
}

bool posix_tcp_client_open(TcpChannel& channel, const std::string& host, int port)
{
    in_addr resolved{};
    const Resolved outcome = resolve(channel, host, resolved);
    channel.setHost(host);
    channel.setPort(port < 1 ? 0 : port);

    // Non-blocking: an address that never answers must not hold the loop
    // in connect(); the attempt completes (or fails) through the loop.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        postTcpError(channel, errno, "posix_tcp_client_open/socket()");
        return false;
    }
    if (outcome == Resolved::Failed) {
        // No address: connecting to what is left over (all ones after a bad
        // dotted address, 0 = this machine after a failed lookup) could reach
        // the wrong host, so the connect is reported failed without being tried.
        postTcpError(channel, EDESTADDRREQ, "connect()");
        ::close(fd);
        return false;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr = resolved;
    address.sin_port = networkPort(port);
    int status;
    status = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    const int code = status == 0 ? 0 : errno;
    if (status != 0 && code != EINPROGRESS && code != EINTR) {
        postTcpError(channel, code, "connect()");
        ::close(fd);
        return false;
    }
    channel.setSocket(fd);
    setNoDelay(fd);
    if (status == 0) {
        channel.post(SysConnected);
    } else {
        // Interrupted or in progress: the connection completes in the
        // background; writability tells when (posix_tcp_finish_connect).
        channel.setConnectPending(true);
    }
    channel.registerWithLoop();
    return true;
}

void posix_tcp_finish_connect(TcpChannel& channel)
{
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(channel.writeFd(), SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        error = errno;
    channel.setConnectPending(false);
    if (error != 0) {
        postTcpError(channel, error, "connect()");
        channel.closeWrite();
        return;
    }
    channel.post(SysConnected);
}

void posix_tcp_accept(TcpChannel& listening)
{
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    int fd;
    do {
        fd = ::accept4(listening.readFd(), reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        const int code = errno;
        if (code == EAGAIN || code == EWOULDBLOCK || code == ECONNABORTED)
            return; // the peer gave up before it was accepted
        if (code == EMFILE || code == ENFILE || code == ENOBUFS || code == ENOMEM) {
            // The connection stays pending and the socket readable: watching it
            // again before something frees up would fail the same way on every
            // pass. The owner resumes accepting (TcpServer).
            listening.pauseAccepting();
        }
        postTcpError(listening, code, "accept()");
        return;
    }
    setNoDelay(fd);
    sockaddr_in local{};
    socklen_t localLength = sizeof local;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLength) != 0)
        local = sockaddr_in{};
    auto* accepted = new TcpChannel(TcpChannel::Kind::Accepted);
    accepted->setSocket(fd);
    accepted->setHost(dotted(peer.sin_addr));
    accepted->setPort(ntohs(peer.sin_port));
    accepted->setLocal(dotted(local.sin_addr), ntohs(local.sin_port));
    // Until a handler adopts it, the new channel belongs to this event: the
    // loop deletes it with the event if the event is dropped.
    SysEvent event;
    event.type = SysConnected;
    event.source = &listening;
    event.accepted.reset(accepted);
    SysLoop::instance().post(std::move(event));
    accepted->registerWithLoop();
}

void posix_tcp_receive(TcpChannel& channel)
{
    SysRequest* request = channel.readRequest();
    if (!request || request->remaining() == 0) {
        channel.setFlag(SysChannel::InputAnnounced);
        channel.post(SysInputAvailable);
        return;
    }
    ssize_t n;
    do {
        n = ::recv(channel.readFd(), request->data + request->position, request->remaining(), MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    if (n == 0 || (n < 0 && errno == ECONNRESET)) {
        channel.setFlag(SysChannel::InputEnded);
        channel.post(SysEndOfInput);
        return;
    }
    if (n < 0) {
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            postTcpError(channel, errno, "revc()");
        return;
    }
    channel.advanceRequest(SysDirection::Read, static_cast<std::size_t>(n));
}

void posix_tcp_send(TcpChannel& channel)
{
    SysRequest* request = channel.writeRequest();
    if (!request || request->remaining() == 0)
        return;
    ssize_t n;
    do {
        n = ::send(channel.writeFd(), request->data + request->position, request->remaining(),
                   MSG_NOSIGNAL | MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        const int code = errno;
        if (code == EAGAIN || code == EWOULDBLOCK)
            return;
        if (code == EPIPE || code == ECONNRESET || code == ECONNABORTED || code == ETIMEDOUT) {
            channel.setFlag(SysChannel::OutputClosed);
            channel.post(SysOutputClosed);
            return;
        }
        // The request cannot go on; withdrawing it keeps the loop from retrying
        // the same failing call on every pass.
        channel.setWriteRequest(nullptr);
        channel.postError(code, "write()", "SYS ERROR");
        return;
    }
    channel.advanceRequest(SysDirection::Write, static_cast<std::size_t>(n));
}

std::string posix_tcp_host(const TcpChannel* channel)
{
    return channel ? channel->host() : std::string();
}

int posix_tcp_port(const TcpChannel* channel)
{
    return channel ? channel->port() : -1;
}

} // namespace quarn
