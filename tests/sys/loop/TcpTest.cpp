/*
 * Exercises TcpServer and TcpClient over the loopback interface, driving the event loop through
 * the LoopTest fixture and testsupport::runUntil and runFor. SetUp has the fixture's Server listen
 * on a port the kernel picks. For each accepted socket, Server either builds and keeps a new
 * Connection or refuses it. Connection records each error's context and message and counts input
 * notifications, and tests check these fields after running the loop. Some tests use plain
 * blocking sockets from rawConnect as peers, so the server side can be checked against a client
 * the loop does not drive.
 */
#include "sys/net/TcpClient.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include "LoopTestSupport.h"
#include "base/pot/ByteBuffer.h"
#include "sys/loop/SysErrorObject.h"
#include "sys/net/TcpChannel.h"
#include "sys/net/TcpServer.h"

namespace quarn {
namespace {

using testsupport::LoopTest;

// Records each error before passing it to the base class, so the base handling still runs. The
// vectors keep arrival order, which FailedConnectsReportTheirContexts compares row by row.
class Connection : public TcpClient {
public:
    void HandleError(Ref<SysErrorObject> error) override
    {
        contexts.push_back(error->context());
        messages.push_back(error->message());
        TcpClient::HandleError(std::move(error));
    }
    // Counts input notifications; SocketInputWakesTheLoop expects exactly one after a single
    // written byte.
    void OnInput() override { ++inputs; }
    std::vector<std::string> contexts;
    std::vector<std::string> messages;
    int inputs = 0;
};

// Keeps every connection it accepts, or refuses them all.
class Server : public TcpServer {
public:
    // Returning nullptr refuses the accepted socket, and RefusedConnectionIsClosedAtOnce expects
    // the server then to close it. Each accepted Connection is owned by `accepted`, so the
    // returned pointer stays valid as long as the Server lives.
    TcpClient* createConnection() override
    {
        if (refuse) {
            ++refused;
            return nullptr;
        }
        accepted.push_back(std::make_unique<Connection>());
        return accepted.back().get();
    }
    bool refuse = false;
    int refused = 0;
    // Appended in accept order, so back() is the newest connection, and a growing size is how
    // tests see that an accept happened.
    std::vector<std::unique_ptr<Connection>> accepted;
};

// A plain blocking socket connected to 127.0.0.1:port, outside the loop.
int rawConnect(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A blocking connect returns once the kernel has queued the connection on the listening
    // socket, so it succeeds before the loop has accepted anything.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        // Callers treat -1 as a failed connect and assert against it.
        return -1;
    }
    return fd;
}

// A port nothing listens on: bound, then released.
int unusedPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    // Binding to port zero lets the kernel pick a free port, which getsockname reads back. After
    // the close nothing listens there, so connects to it are refused.
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

class TcpTest : public LoopTest {
protected:
    void SetUp() override
    {
        LoopTest::SetUp();
        // Port zero asks the kernel for any free port, so tests read the real one from
        // server.port(); the ASSERT stops the test if listening failed.
        ASSERT_TRUE(server.listen(0));
    }

    // Connects `client` to the server and waits for both ends to be up.
    void connectPair(Connection& client, const std::string& host = "127.0.0.1")
    {
        // Counting accepts beforehand tells this connect's accept apart from earlier ones when a
        // test connects more than once.
        const std::size_t before = server.accepted.size();
        client.connect(host, server.port());
        // connect only starts the connection, so the state must still be Connecting and completion
        // must come from the loop.
        EXPECT_EQ(client.state(), TcpClient::Connecting);
        // Both conditions are needed because the client may reach Connected before the server's
        // accept has been dispatched, or the other way round.
        ASSERT_TRUE(testsupport::runUntil(
            [&] { return client.state() != TcpClient::Connecting && server.accepted.size() > before; }));
        ASSERT_EQ(client.state(), TcpClient::Connected);
        ASSERT_TRUE(server.accepted.back()->isConnected());
    }

    Server server;
};

TEST_F(TcpTest, ListeningOnPortZeroReportsTheBoundPort)
{
    EXPECT_GT(server.port(), 0);
    // The cast relies on the server's source being a TcpChannel, which gives access to the raw
    // descriptors.
    auto* channel = static_cast<TcpChannel*>(server.source());
    EXPECT_EQ(channel->writeFd(), -1) << "a listening socket is only read";
    EXPECT_EQ(channel->host(), "0.0.0.0");
    server.close();
    // -1 marks a server that is no longer listening.
    EXPECT_EQ(server.port(), -1);
}

// Connections that arrive faster than the loop accepts them wait in the
// kernel's queue; a short queue would drop the IDE's connects behind anyone
// else's. The kernel tells a listening socket's queue bound in its TCP_INFO.
TEST_F(TcpTest, TheListeningQueueIsTheSystemsLargest)
{
    // The system-wide cap is read from /proc; when it cannot be read, the test is skipped rather
    // than failed.
    std::ifstream setting("/proc/sys/net/core/somaxconn");
    unsigned largest = 0;
    if (!(setting >> largest))
        GTEST_SKIP() << "the system's largest listening queue cannot be read";
    auto* channel = static_cast<TcpChannel*>(server.source());
    tcp_info info{};
    socklen_t length = sizeof info;
    ASSERT_EQ(::getsockopt(channel->readFd(), IPPROTO_TCP, TCP_INFO, &info, &length), 0);
    ASSERT_EQ(info.tcpi_state, TCP_LISTEN);
    // The kernel cuts a listen backlog down to somaxconn, so equality holds only if listen asked
    // for at least that much.
    EXPECT_EQ(info.tcpi_sacked, largest) << "the queue's bound";
}

TEST_F(TcpTest, ConnectionsComeUpOnBothSides)
{
    Connection client;
    connectPair(client);
    EXPECT_FALSE(client.isServerSide());
    EXPECT_TRUE(client.IsOpen());
    EXPECT_EQ(client.hostName(), "127.0.0.1");
    // The client's port is the server's port it dialled; the accepted side's port is the peer's
    // ephemeral port, so only its sign is checked.
    EXPECT_EQ(client.port(), server.port());

    Connection& accepted = *server.accepted.back();
    EXPECT_TRUE(accepted.isServerSide());
    EXPECT_EQ(accepted.hostName(), "127.0.0.1") << "the peer's dotted address, not a name";
    EXPECT_GT(accepted.port(), 0);
}

// Every address of 127.0.0.0/8 is this machine's: a peer bound to one of
// them shows it, digits of one to three per byte, zeros kept.
TEST_F(TcpTest, AnAcceptedPeerIsNamedByItsDottedAddress)
{
    for (const char* source : {"127.0.0.1", "127.10.200.255", "127.255.0.9", "127.1.22.100"}) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(fd, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        ASSERT_EQ(::inet_pton(AF_INET, source, &address.sin_addr), 1);
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << source;
        address.sin_port = htons(static_cast<std::uint16_t>(server.port()));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const std::size_t before = server.accepted.size();
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << source;
        ASSERT_TRUE(testsupport::runUntil([&] { return server.accepted.size() > before; })) << source;
        EXPECT_EQ(server.accepted.back()->hostName(), source);
        ::close(fd);
    }
}

TEST_F(TcpTest, BytesTravelBothWays)
{
    Connection client;
    connectPair(client);
    Connection& accepted = *server.accepted.back();

    ByteBuffer request("ping\n", 5);
    EXPECT_TRUE(client.Write(request));
    ByteBuffer received(64);
    // setLength(5) asks Read for exactly the five bytes of the ping line, and the test expects
    // them all in one call.
    received.setLength(5);
    EXPECT_TRUE(accepted.Read(received));
    EXPECT_EQ(std::string(received.data(), 5), "ping\n");

    // Large enough that one send cannot be expected to take it all, so the writer must go on while
    // the reader drains.
    std::string big(200000, 'z');
    ByteBuffer reply(big.data(), big.size());
    ByteBuffer bigReceived(big.size());
    bigReceived.setLength(big.size());
    // The read is started before the write so the client empties the socket from the loop;
    // position() counts the bytes received so far.
    ASSERT_TRUE(client.startRead(bigReceived));
    EXPECT_TRUE(accepted.Write(reply)) << "a large write must not stall on a full socket";
    ASSERT_TRUE(testsupport::runUntil([&] { return bigReceived.position() == big.size(); }));
    EXPECT_EQ(std::string(bigReceived.data(), big.size()), big);
}

TEST_F(TcpTest, SocketInputWakesTheLoop)
{
    Connection client;
    connectPair(client);
    ByteBuffer bytes("x", 1);
    ASSERT_TRUE(client.Write(bytes));
    Connection& accepted = *server.accepted.back();
    ASSERT_TRUE(testsupport::runUntil([&] { return accepted.inputs > 0; }));
    // One byte gives exactly one notification, so the same readiness must not be reported twice.
    EXPECT_EQ(accepted.inputs, 1);
}

TEST_F(TcpTest, PeerThatClosesGivesEndOfInputAndPeerClosed)
{
    Connection client;
    connectPair(client);
    ByteBuffer buffer(16);
    buffer.setLength(4);
    // A pending read is what lets the client notice end of input when the peer closes.
    ASSERT_TRUE(client.startRead(buffer));

    server.accepted.back()->close();
    // Closing is immediate on the closing side; only the far side needs loop turns to notice.
    EXPECT_EQ(server.accepted.back()->state(), TcpClient::Unconnected);
    ASSERT_TRUE(testsupport::runUntil([&] { return client.state() != TcpClient::Connected; }));
    EXPECT_EQ(client.state(), TcpClient::PeerClosed);
    EXPECT_TRUE(client.AtEnd());
    EXPECT_FALSE(client.IsOpen());
    EXPECT_TRUE(client.contexts.empty()) << "a closed peer is no error";
}

TEST_F(TcpTest, WritingToAClosedPeerEndsInOutputClosed)
{
    Connection client;
    connectPair(client);
    server.accepted.back()->close();

    // The first bytes may still be taken by the kernel; the peer's reset
    // then breaks the connection.
    bool written = true;
    // Caps the attempts at 100 and runs the loop briefly after each write, so the peer's reset can
    // arrive between writes.
    for (int i = 0; i < 100 && written; ++i) {
        ByteBuffer bytes("data", 4);
        written = client.Write(bytes);
        testsupport::runFor(5);
    }
    EXPECT_FALSE(written);
    // A write that fails after the peer closed leaves PeerClosed, not Failed.
    EXPECT_EQ(client.state(), TcpClient::PeerClosed);
}

TEST_F(TcpTest, RefusedConnectionIsClosedAtOnce)
{
    server.refuse = true;
    // The refusal happens only when the loop accepts and calls createConnection, which is why the
    // test waits for the refused count.
    const int fd = rawConnect(server.port());
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(testsupport::runUntil([&] { return server.refused == 1; }));

    pollfd watch{fd, POLLIN, 0};
    // Waits up to 5000 ms for readability; a closed peer makes the socket readable, and recv then
    // returns 0, or -1 after a reset.
    ASSERT_EQ(::poll(&watch, 1, 5000), 1);
    char byte;
    EXPECT_LE(::recv(fd, &byte, 1, 0), 0) << "the accepted socket should be closed";
    ::close(fd);
}

TEST_F(TcpTest, EmptyHostConnectsToThisMachine)
{
    Connection client;
    // The empty host still reaches the local server, and hostName keeps the empty string as given.
    connectPair(client, "");
    EXPECT_EQ(client.hostName(), "");
    EXPECT_TRUE(client.contexts.empty());
}

TEST_F(TcpTest, FailedConnectsReportTheirContexts)
{
    struct Row {
        const char* label;
        std::string host;
        int port;
        std::vector<std::string> contexts;
    };
    // A port that was bound and then released refuses connections, so every row ends with a
    // connect() error.
    const int closedPort = unusedPort();
    // When an address does not parse, inet_addr() is reported first and connect() is still
    // attempted and fails, giving two contexts in that order.
    const std::vector<Row> rows = {
        {"nobody listening", "127.0.0.1", closedPort, {"connect()"}},
        {"five numbers", "1.2.3.4.5", closedPort, {"inet_addr(): malformed IP address 1.2.3.4.5", "connect()"}},
        {"number out of range",
         "127.0.0.300",
         closedPort,
         {"inet_addr(): malformed IP address 127.0.0.300", "connect()"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        Connection client;
        client.connect(row.host, row.port);
        // Waits for as many errors as expected, then runs the loop 20 more so that an extra error
        // would show up in the comparison.
        ASSERT_TRUE(testsupport::runUntil([&] { return client.contexts.size() >= row.contexts.size(); }));
        testsupport::runFor(20);
        EXPECT_EQ(client.contexts, row.contexts);
        EXPECT_EQ(client.state(), TcpClient::Failed);
        EXPECT_FALSE(client.IsOpen());
    }
}

TEST_F(TcpTest, ErrorMessageNamesContextTextAndCode)
{
    Connection client;
    client.connect("127.0.0.1", unusedPort());
    ASSERT_TRUE(testsupport::runUntil([&] { return !client.messages.empty(); }));
    // The expected message is the context, then the strerror text, then the numeric code in
    // parentheses.
    EXPECT_EQ(client.messages.front(),
              "connect(): " + std::string(std::strerror(ECONNREFUSED)) + " (" + std::to_string(ECONNREFUSED) + ")");
}

TEST_F(TcpTest, ClosingTheServerDropsConnectionsNotYetHandedOut)
{
    const int fd = rawConnect(server.port());
    ASSERT_GE(fd, 0);
    // Let the accept happen without delivering the event, then close.
    System().dispatch(SysDataRead, 100);
    // Closing must also drop sockets the server accepted but had not yet handed to
    // createConnection, so `accepted` stays empty and the raw peer reads end of input.
    server.close();
    testsupport::runFor(20);
    EXPECT_TRUE(server.accepted.empty());
    pollfd watch{fd, POLLIN, 0};
    ASSERT_EQ(::poll(&watch, 1, 5000), 1);
    char byte;
    EXPECT_LE(::recv(fd, &byte, 1, 0), 0);
    ::close(fd);
}

} // namespace
} // namespace quarn
