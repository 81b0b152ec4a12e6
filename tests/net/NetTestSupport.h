#pragma once

#include "support/LoopDriving.h"
#include "sys/System.h"
#include "sys/loop/SysEvent.h"
#include "sys/loop/SysLoop.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include <gtest/gtest.h>

namespace quarn::testsupport {

/// A plain socket on 127.0.0.1, outside the loop: the far end of the
/// connections under test. Reads never block; waiting pumps the loop.
class RawSocket {
public:
    RawSocket() = default;
    explicit RawSocket(int fd) : m_fd(fd) { setNonBlocking(); }
    ~RawSocket() { close(); }
    RawSocket(const RawSocket&) = delete;
    RawSocket& operator=(const RawSocket&) = delete;
    RawSocket(RawSocket&& other) noexcept
        : m_fd(other.m_fd)
        , m_received(std::move(other.m_received))
        , m_closed(other.m_closed)
    {
        other.m_fd = -1;
    }
    RawSocket& operator=(RawSocket&& other) noexcept
    {
        if (this != &other) {
            close();
            m_fd = std::exchange(other.m_fd, -1);
            m_received = std::move(other.m_received);
            m_closed = other.m_closed;
        }
        return *this;
    }

    /// Connects within `limitMs`: a listener that stopped accepting (its
    /// queue full, its process stopped) gives an invalid socket instead of
    /// the system's two minutes of retries.
    static RawSocket connectTo(int port, int limitMs = 5000)
    {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0)
            return RawSocket();
        sockaddr_in address = loopback(port);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 && !connected(fd, limitMs)) {
            ::close(fd);
            return RawSocket();
        }
        int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        return RawSocket(fd);
    }

    bool isValid() const { return m_fd >= 0; }
    int fd() const { return m_fd; }

    bool send(const std::string& bytes)
    {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            ssize_t n = ::send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            sent += static_cast<std::size_t>(n);
        }
        return true;
    }

    /// Takes what has arrived, without waiting.
    void poll()
    {
        char chunk[65536];
        while (m_fd >= 0 && !m_closed) {
            ssize_t n = ::recv(m_fd, chunk, sizeof chunk, 0);
            if (n > 0) {
                m_received.append(chunk, static_cast<std::size_t>(n));
                continue;
            }
            if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
                m_closed = true;
            return;
        }
    }

    /// Pumps the loop until `done` holds for what was received.
    bool waitFor(const std::function<bool(const std::string&)>& done, int limitMs = 5000)
    {
        return runUntil(
            [&] {
                poll();
                return done(m_received);
            },
            limitMs);
    }
    /// Pumps the loop until a complete head has arrived.
    bool waitForHead(int limitMs = 5000)
    {
        return waitFor([](const std::string& r) { return r.find("\r\n\r\n") != std::string::npos; }, limitMs);
    }
    bool waitForClose(int limitMs = 5000)
    {
        return runUntil(
            [&] {
                poll();
                return m_closed;
            },
            limitMs);
    }

    std::string& received() { return m_received; }
    /// Removes and returns the received bytes.
    std::string take() { return std::exchange(m_received, std::string()); }
    bool closedByPeer() const { return m_closed; }

    void close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

    static sockaddr_in loopback(int port)
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return address;
    }

private:
    // Whether a non-blocking connect() that has begun completes in time.
    static bool connected(int fd, int limitMs)
    {
        if (errno != EINPROGRESS)
            return false;
        pollfd watch{fd, POLLOUT, 0};
        int error = 0;
        socklen_t length = sizeof error;
        return ::poll(&watch, 1, limitMs) == 1 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0
               && error == 0;
    }

    void setNonBlocking()
    {
        if (m_fd >= 0)
            ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) | O_NONBLOCK);
    }

    int m_fd = -1;
    std::string m_received;
    bool m_closed = false;
};

/// A plain listening socket on 127.0.0.1 (any free port), outside the loop:
/// stands in for a peer's server.
class RawListener {
public:
    RawListener()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address = RawSocket::loopback(0);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_fd, 4);
        socklen_t length = sizeof address;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) | O_NONBLOCK);
    }
    ~RawListener() { ::close(m_fd); }
    RawListener(const RawListener&) = delete;
    RawListener& operator=(const RawListener&) = delete;

    int port() const { return m_port; }

    /// Pumps the loop until a connection is accepted; an invalid socket when
    /// none came in time.
    RawSocket accept(int limitMs = 5000)
    {
        int fd = -1;
        runUntil(
            [&] {
                fd = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
                return fd >= 0;
            },
            limitMs);
        return RawSocket(fd);
    }

private:
    int m_fd = -1;
    int m_port = 0;
};

/// The body of the first message in `bytes` (after its empty line), cut to
/// its "content-length".
inline std::string bodyOf(const std::string& bytes)
{
    std::size_t end = bytes.find("\r\n\r\n");
    if (end == std::string::npos)
        return {};
    std::size_t at = bytes.find("content-length: ");
    std::size_t length = at == std::string::npos || at > end ? 0 : std::stoul(bytes.substr(at + 16));
    return bytes.substr(end + 4, length);
}

/// True when `bytes` hold one complete message with its body.
inline bool holdsMessage(const std::string& bytes)
{
    std::size_t end = bytes.find("\r\n\r\n");
    if (end == std::string::npos)
        return false;
    std::size_t at = bytes.find("content-length: ");
    std::size_t length = at == std::string::npos || at > end ? 0 : std::stoul(bytes.substr(at + 16));
    return bytes.size() >= end + 4 + length;
}

} // namespace quarn::testsupport

#include "sys/loop/Timer.h"

#include <vector>

namespace quarn::testsupport {

/// Runs one step on each expiry, every `intervalMs`, then stops: a script of
/// what a peer does while this program waits inside a nested loop.
class StepTimer : public Timer {
public:
    StepTimer(int intervalMs, std::vector<std::function<void()>> steps)
        : Timer(0, intervalMs * 1000L)
        , m_steps(std::move(steps))
    {
        start();
    }
    void Expired(long, long) override
    {
        if (m_next < m_steps.size())
            m_steps[m_next++]();
        if (m_next >= m_steps.size())
            stop();
    }
    bool finished() const { return m_next >= m_steps.size(); }

private:
    std::vector<std::function<void()>> m_steps;
    std::size_t m_next = 0;
};

} // namespace quarn::testsupport
