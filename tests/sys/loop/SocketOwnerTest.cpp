/*
 * Checks the SocketOwner lookups that name the user who owns the far end of a local TCP
 * connection, given the endpoints as the serving side sees them. Each test builds real loopback
 * connections with Listener and connectFrom, or endpoints that match no live connection, and runs
 * every entry of Ways against the same expected answer. That answer is the caller's effective uid,
 * another user's uid, or no owner. Some tests fork through ForkedChild, whose ready and go
 * handshake keeps the child's socket open exactly while the parent asks.
 */
#include "sys/net/SocketOwner.h"

#include <arpa/inet.h>
#include <grp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "support/ForkedChild.h"

namespace quarn {
namespace {

using testsupport::ForkedChild;

// Used both as the user and group ids the forked child drops to, and as the owner the lookups must
// then report for that child's connection.
constexpr uid_t Nobody = 65534;

// A listening socket on 127.0.0.1 that the test accepts from by hand.
class Listener {
public:
    // Binds with port 0 so the kernel picks a free port, then reads it back with getsockname; if
    // bind or listen fails, m_port stays 0, which the tests catch with ASSERT_GT on port().
    Listener()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(m_fd, 5) != 0)
            return;
        socklen_t length = sizeof address;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
    }
    ~Listener() { ::close(m_fd); }

    int port() const { return m_port; }

    // Accepts one connection; its endpoints as the server side sees them.
    TcpEndpoints accept(int& fd)
    {
        sockaddr_in peer{}, local{};
        socklen_t length = sizeof peer;
        // Blocks until a client has connected, so every caller connects before calling accept;
        // peer receives the connecting side's address and local receives the server's own.
        fd = ::accept4(m_fd, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
        length = sizeof local;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length);
        char peerText[INET_ADDRSTRLEN] = {}, localText[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &peer.sin_addr, peerText, sizeof peerText);
        ::inet_ntop(AF_INET, &local.sin_addr, localText, sizeof localText);
        // The field order is peer address, peer port, local address, local port, with both ports
        // converted to host order; fd is left open for the caller to close.
        return {peerText, ntohs(peer.sin_port), localText, ntohs(local.sin_port)};
    }

private:
    int m_fd = -1;
    int m_port = 0;
};

int connectFrom(int family, int port)
{
    const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int status = -1;
    if (family == AF_INET) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        status = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    } else {
        // An IPv6 socket reaching the IPv4 server through a mapped address.
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        ::inet_pton(AF_INET6, "::ffff:127.0.0.1", &address.sin6_addr);
        address.sin6_port = htons(static_cast<std::uint16_t>(port));
        // The server socket is AF_INET, so the connection it accepts still shows an IPv4 peer, and
        // both loop passes in the first test hand the lookups IPv4 text.
        status = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
    if (status != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

using Way = std::function<std::optional<uid_t>(const TcpEndpoints&)>;

struct NamedWay {
    const char* name;
    Way way;
};

// Every test runs all three lookups through this table, with the name fed to SCOPED_TRACE so a
// failure names the one that disagreed; all three must give the same answer in each case.
const NamedWay Ways[] = {
    {"netlink", SocketOwner::ofPeerThroughNetlink},
    {"proc", SocketOwner::ofPeerThroughProc},
    {"either", SocketOwner::ofPeer},
};

TEST(SocketOwnerTest, AConnectionOfThisProcessBelongsToItsUser)
{
    Listener listener;
    ASSERT_GT(listener.port(), 0);
    for (int family : {AF_INET, AF_INET6}) {
        SCOPED_TRACE(family == AF_INET ? "IPv4 peer" : "IPv4-mapped IPv6 peer");
        const int client = connectFrom(family, listener.port());
        ASSERT_GE(client, 0);
        int served = -1;
        const TcpEndpoints endpoints = listener.accept(served);
        for (const NamedWay& way : Ways) {
            SCOPED_TRACE(way.name);
            EXPECT_EQ(way.way(endpoints), std::optional<uid_t>(::geteuid()));
            // The peer's end is matched together with the end it reached.
            TcpEndpoints elsewhere = endpoints;
            // Port 1 is not the listener's port, so only the local end differs from a live
            // connection; reporting an owner here would mean the peer's end was matched on its
            // own.
            elsewhere.localPort = 1;
            EXPECT_EQ(way.way(elsewhere), std::nullopt);
        }
        ::close(client);
        ::close(served);
    }
}

TEST(SocketOwnerTest, APeerThatClosedItsSocketHasNoOwner)
{
    Listener listener;
    const int client = connectFrom(AF_INET, listener.port());
    ASSERT_GE(client, 0);
    int served = -1;
    const TcpEndpoints endpoints = listener.accept(served);
    ::close(client);
    // Give the kernel the moment it takes to see our side acknowledge the end.
    char byte;
    ::recv(served, &byte, 1, 0);
    // By now the blocking recv has returned 0 for the client's close, so the connection is over on
    // the peer's side and no lookup may report an owner.
    for (const NamedWay& way : Ways) {
        SCOPED_TRACE(way.name);
        EXPECT_EQ(way.way(endpoints), std::nullopt);
    }
    ::close(served);
}

// A socket of this user listening where a peer's port was: the kernel's own
// lookup of a connection falls back to a listener on the address, so only
// an exact match of both ends may name the owner.
TEST(SocketOwnerTest, AListenerOnThePeersPortIsNotThePeer)
{
    Listener server;
    ASSERT_GT(server.port(), 0);
    for (const bool anyAddress : {false, true}) {
        SCOPED_TRACE(anyAddress ? "listening on every address" : "listening on 127.0.0.1");
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(anyAddress ? INADDR_ANY : INADDR_LOOPBACK);
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(::listen(fd, 5), 0);
        socklen_t length = sizeof address;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        // A connection from that port to the server, whose peer socket is gone.
        const TcpEndpoints endpoints{"127.0.0.1", ntohs(address.sin_port), "127.0.0.1", server.port()};
        for (const NamedWay& way : Ways) {
            SCOPED_TRACE(way.name);
            EXPECT_EQ(way.way(endpoints), std::nullopt);
        }
        ::close(fd);
    }
}

// The peer socket left behind by a connection that was closed on its side
// first, while a listener of this user took over its port.
TEST(SocketOwnerTest, AClosedPeerWhosePortIsListenedOnHasNoOwner)
{
    Listener server;
    const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // SO_REUSEADDR on the client before it connects lets the squatter bind the same address and
    // port later, while this side's closed connection still lingers.
    const int on = 1;
    ::setsockopt(client, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(server.port()));
    ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // The client's own address and port, which the squatter takes over after the close.
    sockaddr_in own{};
    socklen_t length = sizeof own;
    ::getsockname(client, reinterpret_cast<sockaddr*>(&own), &length);
    int served = -1;
    const TcpEndpoints endpoints = server.accept(served);
    ::close(client);
    char byte;
    ::recv(served, &byte, 1, 0);

    const int squatter = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ::setsockopt(squatter, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // If the kernel refuses the bind or the listen, the case cannot be built, so the test is
    // skipped rather than failed.
    if (::bind(squatter, reinterpret_cast<sockaddr*>(&own), sizeof own) != 0 || ::listen(squatter, 5) != 0) {
        ::close(squatter);
        ::close(served);
        GTEST_SKIP() << "the kernel keeps the closed peer's port from a listener";
    }
    for (const NamedWay& way : Ways) {
        SCOPED_TRACE(way.name);
        EXPECT_EQ(way.way(endpoints), std::nullopt);
    }
    ::close(squatter);
    ::close(served);
}

TEST(SocketOwnerTest, AnotherUsersConnectionBelongsToThatUser)
{
    // Switching to another user's ids needs root, so the test is skipped under any other user.
    if (::geteuid() != 0)
        GTEST_SKIP() << "connecting as another user needs root";
    Listener listener;
    const int port = listener.port();
    ForkedChild child([port](ForkedChild& self) {
        // Supplementary groups and group ids are dropped before the user id, because the group
        // calls would fail once the user id is no longer root; exit code 2 marks a failed drop and
        // 3 a failed connect.
        if (::setgroups(0, nullptr) != 0 || ::setresgid(Nobody, Nobody, Nobody) != 0
            || ::setresuid(Nobody, Nobody, Nobody) != 0)
            ::_exit(2);
        const int fd = connectFrom(AF_INET, port);
        if (fd < 0)
            ::_exit(3);
        // The child keeps fd open until go(), so the connection owned by Nobody stays live for the
        // whole query loop in the parent.
        self.tellReady();
        self.awaitGo();
        ::_exit(0);
    });
    ASSERT_TRUE(child.started());
    ASSERT_TRUE(child.waitReady(5000));
    int served = -1;
    const TcpEndpoints endpoints = listener.accept(served);
    for (const NamedWay& way : Ways) {
        SCOPED_TRACE(way.name);
        EXPECT_EQ(way.way(endpoints), std::optional<uid_t>(Nobody));
    }
    child.go();
    EXPECT_EQ(child.reap(5000), 0);
    ::close(served);
}

TEST(SocketOwnerTest, AForkedChildAndItsParentEachGetTheirOwnAnswers)
{
    // Both ask at the same time, many times over: through one shared
    // netlink socket, each would read some of the other's answers.
    constexpr int Questions = 400;
    // Runs before the fork, so both processes start from whatever it prepared and then ask their
    // questions at the same time.
    SocketOwner::prepare();
    ForkedChild child([](ForkedChild& self) {
        Listener listener;
        const int fd = connectFrom(AF_INET, listener.port());
        int served = -1;
        const TcpEndpoints endpoints = listener.accept(served);
        if (fd < 0 || served < 0)
            ::_exit(2);
        self.tellReady();
        self.awaitGo();
        // Any answer other than its own uid makes the child exit with 3, which the parent sees in
        // the wait status it checks.
        for (int i = 0; i < Questions; ++i) {
            if (SocketOwner::ofPeerThroughNetlink(endpoints) != std::optional<uid_t>(::geteuid()))
                ::_exit(3);
        }
        ::_exit(0);
    });
    ASSERT_TRUE(child.started());
    Listener listener;
    const int fd = connectFrom(AF_INET, listener.port());
    int served = -1;
    const TcpEndpoints endpoints = listener.accept(served);
    ASSERT_TRUE(child.waitReady(5000));
    child.go();
    int wrong = 0;
    for (int i = 0; i < Questions; ++i)
        wrong += SocketOwner::ofPeerThroughNetlink(endpoints) != std::optional<uid_t>(::geteuid());
    EXPECT_EQ(wrong, 0);
    const int status = child.reap(10000);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
    ::close(served);
    ::close(fd);
}

TEST(SocketOwnerTest, EndpointsThatAreNotAddressesNameNoSocket)
{
    for (const NamedWay& way : Ways) {
        SCOPED_TRACE(way.name);
        // "localhost" is a name rather than a numeric address, and port 0 is no connection's port,
        // so every lookup must refuse both without naming an owner.
        EXPECT_EQ(way.way({"localhost", 1, "127.0.0.1", 2}), std::nullopt);
        EXPECT_EQ(way.way({"127.0.0.1", 0, "127.0.0.1", 2}), std::nullopt);
    }
}

} // namespace
} // namespace quarn
