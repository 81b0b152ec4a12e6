/*
 * Tests HTTPConnection as a client, with a RawListener socket outside the loop playing the server.
 * Each exchange is scripted: a StepTimer fires its steps while sendRequestAndWait pumps a nested
 * loop, so the peer reads, answers or closes while the client waits. The fixture connects the
 * client, accepts the peer and waits until the client reports itself connected before each test;
 * TearDown drains the loop. A watchdog timer closes the peer so a wait with no time limit still
 * ends. The bounds test builds its own listener and client per case, with a body limit of 100
 * bytes.
 */
#include "net/http/HTTPConnection.h"

#include "../NetTestSupport.h"
#include "base/pot/PotDict.h"
#include "base/pot/PotString.h"
#include "net/http/HTTPRequest.h"
#include "net/http/HTTPRequestHandler.h"
#include "net/http/HTTPResponse.h"
#include "net/http/HTTPServer.h"
#include "sys/System.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace quarn {
namespace {

using testsupport::RawListener;
using testsupport::RawSocket;
using testsupport::StepTimer;

// Builds a POST to /echo over HTTP/1.0 with a plain-text body; the first test shows the head the
// client writes from it, with the agent token appended to user-agent and content-length and
// content-type added.
std::unique_ptr<HTTPRequest> makeRequest(const std::string& body)
{
    PotDict headers;
    headers.set("Method", "POST");
    headers.set("URI", "/echo");
    headers.set("ProtocolVersion", "HTTP/1.0");
    headers.set("user-agent", "Test/1");
    auto request = std::make_unique<HTTPRequest>(headers, std::nullopt);
    request->setBody(body, "text/plain");
    return request;
}

// A minimal complete answer whose content-length matches the body: "world" gives "content-length:
// 5", a blank line, then the five bytes.
std::string response(const std::string& body)
{
    return "HTTP/1.0 200 OK\r\ncontent-length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Answers a POST with the request's own body, or with `repeat` bytes of 'r' when repeat is above
// zero.
class EchoHandler : public HTTPRequestHandler {
public:
    std::unique_ptr<HTTPResponse> doPost(const HTTPRequest& request) override
    {
        auto reply = std::make_unique<HTTPResponse>(HTTPStatus::OK);
        std::string body = request.body() ? *request.body() : std::string();
        reply->setBody(repeat > 0 ? std::string(repeat, 'r') : body, "text/plain");
        return reply;
    }
    std::size_t repeat = 0;
};

// A client connection to a plain listening socket that plays the server.
class HTTPConnectionTest : public ::testing::Test {
protected:
    // Connect comes before accept because accept pumps the loop until the connection arrives; the
    // last wait makes every test start on an established connection.
    void SetUp() override
    {
        client.connect("127.0.0.1", listener.port());
        peer = listener.accept();
        ASSERT_TRUE(peer.isValid());
        ASSERT_TRUE(testsupport::runUntil([&] { return client.isConnected(); }));
    }
    void TearDown() override { testsupport::drainLoop(); }

    // Closes the peer after `ms` if the exchange under test has not ended,
    // so that a wait without a time limit still ends.
    std::unique_ptr<StepTimer> watchdog(int ms)
    {
        // The single step closes the peer, which the client sees as a close and which ends its
        // wait; the caller keeps the timer alive by holding the pointer.
        return std::make_unique<StepTimer>(ms, std::vector<std::function<void()>>{[this] { peer.close(); }});
    }

    RawListener listener;
    HTTPConnection client;
    RawSocket peer;
};

TEST_F(HTTPConnectionTest, RequestGoesOutInOnePieceAndTheResponseComesBack)
{
    auto request = makeRequest("hello");
    // Steps are 5 ms apart; the empty first step gives the request one more interval to go out
    // before the peer reads it and checks every byte.
    StepTimer script(5, {[] {},
                         [&] {
                             peer.poll();
                             EXPECT_EQ(peer.received(), "POST /echo HTTP/1.0\r\n"
                                                        "user-agent: Test/1 Brackwell-Systems-HTTP/0.1\r\n"
                                                        "content-length: 5\r\n"
                                                        "content-type: text/plain\r\n"
                                                        "\r\n"
                                                        "hello");
                             peer.send(response("world"));
                         }});
    auto guard = watchdog(5000);
    // The script's steps run inside this call's nested loop; it returns the parsed response, or
    // nullptr when none came.
    std::unique_ptr<HTTPResponse> answer = client.sendRequestAndWait(*request);
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer->statusCode(), 200);
    EXPECT_EQ(*answer->body(), "world");
    // After a complete exchange the connection is back to Idle with no waiters counted and stays
    // open for the next call.
    EXPECT_EQ(client.exchangeState(), HTTPConnection::Idle);
    EXPECT_EQ(HTTPConnection::busyCount(), 0);
    EXPECT_TRUE(client.IsOpen());
}

TEST_F(HTTPConnectionTest, BusyCountCoversTheWait)
{
    auto request = makeRequest("x");
    int busyWhileWaiting = -1;
    StepTimer script(5, {[&] {
                         // Read inside the nested wait, so it counts this client's pending call; 1
                         // shows the count covers the wait itself.
                         busyWhileWaiting = HTTPConnection::busyCount();
                         peer.send(response("y"));
                     }});
    auto guard = watchdog(5000);
    EXPECT_NE(client.sendRequestAndWait(*request), nullptr);
    EXPECT_EQ(busyWhileWaiting, 1);
    EXPECT_EQ(HTTPConnection::busyCount(), 0);
}

TEST_F(HTTPConnectionTest, ResponseOfTenThousandBytesIsReadThroughTwoDoublings)
{
    // The answer is 42 bytes of head plus 10000 of body, 10042 in all: 4096 doubles to 8192, still
    // too small, then to 16384.
    EXPECT_EQ(client.readBuffer().capacity(), 4096u);
    auto request = makeRequest("big?");
    const std::string body(10000, 'b');
    StepTimer script(5, {[&] { peer.send(response(body)); }});
    auto guard = watchdog(5000);
    std::unique_ptr<HTTPResponse> answer = client.sendRequestAndWait(*request);
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(*answer->body(), body);
    EXPECT_EQ(client.readBuffer().capacity(), 16384u);
}

TEST_F(HTTPConnectionTest, PeerClosingWithoutAnswerGivesNoResponse)
{
    auto request = makeRequest("x");
    // The head promises 10 body bytes but only 4 come before the close, so the message never
    // completes.
    StepTimer script(5,
                     {[&] { peer.send("HTTP/1.0 200 OK\r\ncontent-length: 10\r\n\r\nhalf"); }, [&] { peer.close(); }});
    EXPECT_EQ(client.sendRequestAndWait(*request), nullptr);
    EXPECT_FALSE(client.IsOpen());
    EXPECT_EQ(client.state(), TcpClient::PeerClosed);
    EXPECT_EQ(HTTPConnection::busyCount(), 0);
}

TEST_F(HTTPConnectionTest, UnaskedResponseIsDroppedAndTheConnectionStaysIdle)
{
    // A peer answering twice: the extra answer must neither wedge the
    // connection in "response ready" nor pass for the next answer.
    ASSERT_TRUE(peer.send(response("stale")));
    (void)testsupport::runUntil([] { return false; }, 200);
    // No request was pending, so the stray answer must leave no current message behind.
    EXPECT_EQ(client.currentMessage(), nullptr);
    EXPECT_EQ(client.exchangeState(), HTTPConnection::Idle);
    EXPECT_TRUE(client.IsOpen());

    auto request = makeRequest("x");
    StepTimer script(5, {[&] { peer.send(response("fresh")); }});
    auto guard = watchdog(5000);
    std::unique_ptr<HTTPResponse> answer = client.sendRequestAndWait(*request);
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(*answer->body(), "fresh");
}

// A call given up before its answer (time limit, stop) must not leave its
// late answer on the connection for the next call to read as its own.
TEST_F(HTTPConnectionTest, ACallAfterAnAbandonedExchangeGetsItsOwnAnswer)
{
    struct Case {
        const char* label;
        bool byStop;
    };
    // Both rows share the fixture's connection; each ends by moving the fresh socket into `peer`,
    // so the next row starts connected.
    for (const Case& row : {Case{"time limit", false}, Case{"stop", true}}) {
        SCOPED_TRACE(row.label);
        if (!client.isConnected()) {
            client.reconnect();
            peer = listener.accept();
            // Up to 100 more tries, 10 ms of loop apart, when accept gave an invalid socket.
            for (int i = 0; i < 100 && !peer.isValid(); ++i) {
                (void)testsupport::runUntil([] { return false; }, 10);
                peer = listener.accept();
            }
            ASSERT_TRUE(peer.isValid());
            ASSERT_TRUE(testsupport::runUntil([&] { return client.isConnected(); }));
        }
        auto first = makeRequest("first");
        std::unique_ptr<StepTimer> stopper;
        if (row.byStop)
            stopper = std::make_unique<StepTimer>(20, std::vector<std::function<void()>>{[] { System().exit(0); }});
        EXPECT_EQ(client.sendRequestAndWait(*first, row.byStop ? -1 : 100), nullptr);
        EXPECT_EQ(client.waitOutcome(),
                  row.byStop ? HTTPConnection::WaitOutcome::Interrupted : HTTPConnection::WaitOutcome::TimedOut);
        EXPECT_TRUE(client.isAbandoned());
        EXPECT_FALSE(client.IsOpen()) << "the abandoned connection is closed";
        if (row.byStop)
            (void)System().dispatch(EventSets::All, 0); // the outer loop takes the stop
        // The late answer goes to the old connection, which is gone.
        (void)peer.send(response("late answer of the first"));

        client.reconnect();
        RawSocket fresh = listener.accept();
        for (int i = 0; i < 100 && !fresh.isValid(); ++i) {
            (void)testsupport::runUntil([] { return false; }, 10);
            fresh = listener.accept();
        }
        ASSERT_TRUE(fresh.isValid());
        ASSERT_TRUE(testsupport::runUntil([&] { return client.isConnected(); }));
        auto second = makeRequest("second");
        StepTimer script(5, {[&] { fresh.send(response("answer of the second")); }});
        std::unique_ptr<HTTPResponse> answer = client.sendRequestAndWait(*second, 5000);
        ASSERT_NE(answer, nullptr);
        EXPECT_EQ(*answer->body(), "answer of the second");
        // Move assignment closes the old peer socket before taking the fresh one, which the next
        // row and TearDown then use.
        peer = std::move(fresh);
    }
}

TEST_F(HTTPConnectionTest, RequestArrivingOnAClientConnectionIsAnsweredNotFound)
{
    // The client side must reject a request that arrives on its own connection with a 404 carrying
    // the server header, and stay open.
    ASSERT_TRUE(peer.send("GET /anything HTTP/1.0\r\n\r\n"));
    ASSERT_TRUE(peer.waitFor(testsupport::holdsMessage));
    EXPECT_EQ(peer.take(), "HTTP/1.0 404 Not Found\r\nserver: Brackwell-Systems-HTTP/0.1\r\n\r\n");
    EXPECT_TRUE(client.IsOpen());
}

// While the client waits for its response, a request to this program's own
// server arrives in pieces between the pieces of that response. Each
// connection must parse with its own offsets and headers.
TEST_F(HTTPConnectionTest, NestedWaitServesAnotherConnectionWithoutMixingHalfMessages)
{
    // Port 0 takes any free port; waiting for one connection makes sure the server has accepted
    // the caller before the script starts.
    HTTPServer server;
    server.addRequestHandler("/echo", adoptRef(new EchoHandler));
    ASSERT_TRUE(server.listen(0));
    RawSocket caller = RawSocket::connectTo(server.port());
    ASSERT_TRUE(testsupport::runUntil([&] { return server.connectionCount() == 1; }));

    const std::string call = "POST /echo HTTP/1.0\r\nuser-agent: Other/2\r\ncontent-length: 12\r\n\r\nfrom-the-ide";
    const std::string answer = response("the answer of the peer");
    // The answer's head is 39 bytes, so 25 cuts inside it and 45 lands six bytes into the body;
    // the 76-byte call splits inside its user-agent line at 30, and its 64-byte head plus six body
    // bytes end at 70.
    StepTimer script(10, {
                             [&] { peer.send(answer.substr(0, 25)); },
                             [&] { caller.send(call.substr(0, 30)); },
                             [&] { peer.send(answer.substr(25, 20)); },
                             [&] { caller.send(call.substr(30, 40)); },
                             [&] { caller.send(call.substr(70)); },
                             [&] {
                                 // Checked before the peer's last bytes go out, so the server must
                                 // answer the caller while the client is still waiting.
                                 caller.poll();
                                 EXPECT_EQ(testsupport::bodyOf(caller.received()), "from-the-ide");
                                 peer.send(answer.substr(45));
                             },
                         });
    auto guard = watchdog(5000);
    auto request = makeRequest("question");
    std::unique_ptr<HTTPResponse> reply = client.sendRequestAndWait(*request);
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(*reply->body(), "the answer of the peer");
    // True only when all six steps ran before the reply was complete.
    EXPECT_TRUE(script.finished());
    ASSERT_TRUE(caller.waitFor(testsupport::holdsMessage));
    EXPECT_EQ(testsupport::bodyOf(caller.received()), "from-the-ide");
}

TEST(HTTPConnectionUnconnectedTest, SendingWithoutAConnectionGivesNoResponse)
{
    // Never connected, so nothing can be sent and no waiter may be counted.
    HTTPConnection client;
    auto request = makeRequest("x");
    EXPECT_EQ(client.sendRequestAndWait(*request), nullptr);
    EXPECT_EQ(HTTPConnection::busyCount(), 0);
}

} // namespace
} // namespace quarn

namespace quarn {
namespace {

TEST(HTTPConnectionBoundsTest, AnAnswerOverItsBoundsBreaksTheExchange)
{
    const std::string head = "HTTP/1.0 200 OK\r\n";
    struct Case {
        const char* label;
        std::string answer;
        bool answered;
    };
    // The first case overruns the head limit; the next three declare a body over the 100-byte
    // limit or a negative length; the last sits exactly at the limit and must pass.
    const Case cases[] = {
        {"a head that does not end", head + "x-long: " + std::string(100 * 1024, 'h'), false},
        {"a gigabyte declared", head + "content-length: 1000000000\r\n\r\n" + std::string(1000, 'b'), false},
        {"one byte over the limit", head + "content-length: 101\r\n\r\n" + std::string(101, 'b'), false},
        {"a negative length", head + "content-length: -5\r\n\r\n", false},
        {"at the limit", head + "content-length: 100\r\n\r\n" + std::string(100, 'b'), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        RawListener listener;
        HTTPConnection client;
        // Set before connecting, so the limit governs every byte this case reads.
        client.setMaxBodyBytes(100);
        client.connect("127.0.0.1", listener.port());
        RawSocket peer = listener.accept();
        ASSERT_TRUE(peer.isValid());
        ASSERT_TRUE(testsupport::runUntil([&] { return client.isConnected(); }));

        auto request = makeRequest("x");
        StepTimer script(5, {[&] { peer.send(c.answer); }});
        // Ends a wait that the bounds did not end.
        StepTimer guard(5000, {[&] { peer.close(); }});
        std::unique_ptr<HTTPResponse> answer = client.sendRequestAndWait(*request);
        EXPECT_EQ(answer != nullptr, c.answered);
        EXPECT_EQ(client.IsOpen(), c.answered) << "a broken exchange closes its connection";
        // The buffer stays within head limit plus body limit, so it never grew toward a declared
        // gigabyte.
        EXPECT_LE(client.readBuffer().capacity(), HTTPConnection::MaxHeadBytes + 100);
        if (!c.answered) {
            // The 2000 ms wait is shorter than the guard's 5000 ms, so a close seen here came from
            // the client.
            EXPECT_TRUE(peer.waitForClose(2000)) << "closed at once, not by the guard";
        }
        // Lets the closed connection's pending events finish before the next case builds a new
        // listener and client.
        testsupport::drainLoop();
    }
}

} // namespace
} // namespace quarn
