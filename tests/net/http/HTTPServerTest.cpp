#include "net/http/HTTPServer.h"

#include "../NetTestSupport.h"
#include "base/pot/PotString.h"
#include "net/http/HTTPAuthenticationHandler.h"
#include "net/http/HTTPConnection.h"
#include "net/http/HTTPRequest.h"
#include "net/http/HTTPRequestHandler.h"
#include "net/http/HTTPResponse.h"
#include "support/ForkedChild.h"
#include "sys/loop/SysErrorObject.h"
#include "sys/loop/SysLoop.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace quarn {
namespace {

using testsupport::RawSocket;

const std::string OurAgent = "Brackwell-Systems-XMLRPC/0.1 Brackwell-Systems-HTTP/0.1";

// Answers POST with the body it got and GET with a fixed text; records the
// busy count seen while handling.
class EchoHandler : public HTTPRequestHandler {
public:
    std::unique_ptr<HTTPResponse> handleRequest(const HTTPRequest& request) override
    {
        methods.emplace_back(request.header("Method").asString().view());
        return HTTPRequestHandler::handleRequest(request);
    }
    std::unique_ptr<HTTPResponse> doPost(const HTTPRequest& request) override
    {
        busySeen.push_back(HTTPConnection::busyCount());
        auto response = std::make_unique<HTTPResponse>(HTTPStatus::OK);
        response->setBody(request.body() ? *request.body() : std::string(), "text/plain");
        return response;
    }
    std::unique_ptr<HTTPResponse> doGet(const HTTPRequest&) override
    {
        auto response = std::make_unique<HTTPResponse>(HTTPStatus::OK);
        response->setBody(std::string("got"), "text/plain");
        return response;
    }
    std::vector<int> busySeen;
    std::vector<std::string> methods;
};

class Gate : public HTTPAuthenticationHandler {
public:
    explicit Gate(bool accept) : m_accept(accept) {}
    bool authenticate(HTTPConnection& connection, const HTTPRequest& request) override
    {
        ++calls;
        peers.push_back(connection.hostName());
        uris.emplace_back(request.header("URI").asString().view());
        return m_accept;
    }
    int calls = 0;
    std::vector<std::string> peers;
    std::vector<std::string> uris;

private:
    bool m_accept;
};

std::string post(const std::string& path, const std::string& body, const std::string& agent = OurAgent,
                 const std::string& extra = "")
{
    std::string head = "POST " + path + " HTTP/1.0\r\n";
    if (!agent.empty())
        head += "User-Agent: " + agent + "\r\n";
    return head + extra + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

class HTTPServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Ref<EchoHandler> handler = adoptRef(new EchoHandler);
        echo = handler.get();
        ASSERT_TRUE(server.addRequestHandler("/echo", std::move(handler)));
        ASSERT_TRUE(server.listen(0));
        ASSERT_GT(server.port(), 0);
    }
    void TearDown() override { testsupport::drainLoop(); }

    RawSocket connect()
    {
        RawSocket peer = RawSocket::connectTo(server.port());
        EXPECT_TRUE(peer.isValid());
        return peer;
    }

    // Sends `request` and waits for one complete answer, which it returns.
    std::string exchange(RawSocket& peer, const std::string& request)
    {
        EXPECT_TRUE(peer.send(request));
        EXPECT_TRUE(peer.waitFor(testsupport::holdsMessage)) << "no answer to " << request;
        return peer.take();
    }

    HTTPServer server;
    EchoHandler* echo = nullptr;
};

TEST_F(HTTPServerTest, AnswersWithServerTokenAndFixedHeaderOrder)
{
    RawSocket peer = connect();
    EXPECT_EQ(exchange(peer, post("/echo", "ping")), "HTTP/1.0 200 OK\r\n"
                                                     "server: Brackwell-Systems-HTTP/0.1\r\n"
                                                     "content-length: 4\r\n"
                                                     "content-type: text/plain\r\n"
                                                     "\r\n"
                                                     "ping");
    EXPECT_EQ(echo->busySeen, std::vector<int>{1});
    EXPECT_EQ(HTTPConnection::busyCount(), 0);
}

TEST_F(HTTPServerTest, OnlyOurAgentTokenKeepsTheConnectionOpen)
{
    struct Case {
        std::string agent;
        bool keepsOpen;
    };
    const Case cases[] = {
        {OurAgent, true},
        {"Brackwell-Systems-HTTP/0.1", true},
        // The token is a pattern: its dots match any character.
        {"Brackwell-Systems-HTTP/0x1", true},
        {"Python-xmlrpc/3.11", false},
        {"brackwell-systems-http/0.1", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("agent '" + c.agent + "'");
        RawSocket peer = connect();
        std::string answer = exchange(peer, post("/echo", "one", c.agent));
        EXPECT_EQ(testsupport::bodyOf(answer), "one");
        if (c.keepsOpen) {
            EXPECT_EQ(testsupport::bodyOf(exchange(peer, post("/echo", "two", c.agent))), "two");
            EXPECT_FALSE(peer.closedByPeer());
        } else {
            EXPECT_TRUE(peer.waitForClose());
        }
    }
}

TEST_F(HTTPServerTest, ContinueIsSentBeforeTheBodyArrives)
{
    RawSocket peer = connect();
    ASSERT_TRUE(peer.send("POST /echo HTTP/1.0\r\nUser-Agent: " + OurAgent
                          + "\r\nExpect: 100-continue\r\nContent-Length: 5\r\n\r\n"));
    ASSERT_TRUE(peer.waitForHead());
    EXPECT_EQ(peer.take(), "HTTP/1.0 100 Continue\r\nserver: Brackwell-Systems-HTTP/0.1\r\n\r\n");

    ASSERT_TRUE(peer.send("hello"));
    ASSERT_TRUE(peer.waitFor(testsupport::holdsMessage));
    EXPECT_EQ(testsupport::bodyOf(peer.received()), "hello");
}

TEST_F(HTTPServerTest, OtherExpectationsAreRefusedWithExpectationFailed)
{
    // Answered once, and the request is not served, whether its body comes
    // with the head, after it, or not at all.
    for (const std::string expectation : {"100-Continue", "foo"}) {
        for (const std::string body : {"", "hello"}) {
            SCOPED_TRACE(expectation + (body.empty() ? ", no body sent" : ", body sent with the head"));
            RawSocket peer = connect();
            ASSERT_TRUE(peer.send("POST /echo HTTP/1.0\r\nUser-Agent: " + OurAgent + "\r\nExpect: " + expectation
                                  + "\r\nContent-Length: 5\r\n\r\n" + body));
            ASSERT_TRUE(peer.waitForHead());
            if (body.empty())
                (void)peer.send("hello");
            EXPECT_TRUE(peer.waitForClose());
            const std::string answer = peer.received();
            EXPECT_EQ(answer.substr(0, answer.find("\r\n")), "HTTP/1.0 417 Expectation Failed");
            EXPECT_EQ(answer.find("HTTP/1.0", 1), std::string::npos) << answer;
        }
    }
    EXPECT_TRUE(echo->methods.empty());
}

TEST_F(HTTPServerTest, UnknownPathIsAuthenticatedByContentTypeThenNotFound)
{
    auto gate = adoptRef(new Gate(true));
    server.addAuthenticationHandlerForContentType("text/xml", gate);
    RawSocket peer = connect();
    std::string answer = exchange(peer, post("/nowhere", "x", OurAgent, "Content-Type: text/xml\r\n"));
    EXPECT_EQ(answer.substr(0, answer.find("\r\n")), "HTTP/1.0 404 Not Found");
    EXPECT_EQ(gate->calls, 1);
    EXPECT_EQ(gate->peers, std::vector<std::string>{"127.0.0.1"});
}

// A content type is a key of the same routes: its handler serves the
// requests of that type whose path has no route of its own.
TEST_F(HTTPServerTest, APathWithoutARouteIsServedByTheRouteOfItsContentType)
{
    Ref<EchoHandler> typed = adoptRef(new EchoHandler);
    ASSERT_TRUE(server.addRequestHandler("text/xml", typed));
    struct Row {
        const char* path;
        const char* contentType;
        const char* status;
        std::size_t echoServed;
        std::size_t typedServed;
    };
    const Row rows[] = {
        {"/nowhere", "text/xml", "HTTP/1.0 200 OK", 0, 1},
        {"/echo", "text/xml", "HTTP/1.0 200 OK", 1, 1},
        {"/nowhere", "text/plain", "HTTP/1.0 404 Not Found", 1, 1},
        {"/nowhere", nullptr, "HTTP/1.0 404 Not Found", 1, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.path) + " " + (row.contentType ? row.contentType : "(no type)"));
        RawSocket peer = connect();
        const std::string type = row.contentType ? "Content-Type: " + std::string(row.contentType) + "\r\n" : "";
        const std::string answer = exchange(peer, post(row.path, "x", OurAgent, type));
        EXPECT_EQ(answer.substr(0, answer.find("\r\n")), row.status);
        EXPECT_EQ(echo->methods.size(), row.echoServed);
        EXPECT_EQ(typed->methods.size(), row.typedServed);
    }
    EXPECT_EQ(server.removeRequestHandler("text/xml"), typed);
    EXPECT_EQ(server.requestHandlerForContentType("text/xml"), nullptr);
}

TEST_F(HTTPServerTest, RefusedRequestIsForbiddenAndClosedWhateverTheAgent)
{
    auto gate = adoptRef(new Gate(false));
    server.addAuthenticationHandler("/echo", gate);
    RawSocket peer = connect();
    std::string answer = exchange(peer, post("/echo", "x"));
    EXPECT_EQ(answer, "HTTP/1.0 403 Forbidden\r\nserver: Brackwell-Systems-HTTP/0.1\r\n\r\n");
    EXPECT_TRUE(peer.waitForClose());
    EXPECT_TRUE(echo->busySeen.empty());
}

TEST_F(HTTPServerTest, ServerWideAuthenticationGuardsEveryPathAndType)
{
    auto everyone = adoptRef(new Gate(false));
    server.setServerAuthenticationHandler(everyone);
    for (const char* path : {"/echo", "/nowhere", "/"}) {
        RawSocket peer = connect();
        std::string answer = exchange(peer, post(path, "x", OurAgent, "Content-Type: text/other\r\n"));
        EXPECT_EQ(answer.substr(0, answer.find("\r\n")), "HTTP/1.0 403 Forbidden") << path;
    }
    EXPECT_EQ(everyone->uris, (std::vector<std::string>{"/echo", "/nowhere", "/"}));

    // Accepting it lets the keyed handler have its say too.
    auto keyed = adoptRef(new Gate(false));
    server.setServerAuthenticationHandler(adoptRef(new Gate(true)));
    server.addAuthenticationHandler("/echo", keyed);
    RawSocket peer = connect();
    std::string answer = exchange(peer, post("/echo", "x"));
    EXPECT_EQ(answer.substr(0, answer.find("\r\n")), "HTTP/1.0 403 Forbidden");
    EXPECT_EQ(keyed->calls, 1);
}

TEST_F(HTTPServerTest, MethodWithoutOperationGetsNoReply)
{
    RawSocket peer = connect();
    ASSERT_TRUE(peer.send("BREW /echo HTTP/1.0\r\nUser-Agent: " + OurAgent + "\r\n\r\n"));
    // Handled first, so that the next request does not arrive in the same
    // read (it would be dropped with the rest of the buffer).
    ASSERT_TRUE(testsupport::runUntil([&] { return echo->methods.size() == 1; }));
    // The next request's answer is the first thing to arrive: BREW got none.
    std::string answer = exchange(peer, "GET /echo HTTP/1.0\r\nUser-Agent: " + OurAgent + "\r\n\r\n");
    EXPECT_EQ(testsupport::bodyOf(answer), "got");
    EXPECT_EQ(answer.find("HTTP/1.0"), answer.rfind("HTTP/1.0"));
}

TEST_F(HTTPServerTest, BaseOperationsAnswerNotImplemented)
{
    RawSocket peer = connect();
    std::string answer = exchange(peer, "DELETE /echo HTTP/1.0\r\nUser-Agent: " + OurAgent + "\r\n\r\n");
    EXPECT_EQ(answer.substr(0, answer.find("\r\n")), "HTTP/1.0 501 Not Implemented");
}

TEST_F(HTTPServerTest, BytesAfterAMessageInTheSameReadAreDropped)
{
    RawSocket peer = connect();
    std::string answer = exchange(peer, post("/echo", "first") + post("/echo", "second"));
    EXPECT_EQ(testsupport::bodyOf(answer), "first");
    EXPECT_EQ(testsupport::bodyOf(exchange(peer, post("/echo", "third"))), "third");
}

TEST_F(HTTPServerTest, HalfReceivedMessagesOnTwoConnectionsDoNotMix)
{
    RawSocket a = connect();
    RawSocket b = connect();
    const std::string requestA = "\r\n" + post("/echo", std::string(3000, 'a'));
    const std::string requestB = post("/echo", "short body of b");
    // Each sends part of its head, then part of its body, in turns.
    ASSERT_TRUE(a.send(requestA.substr(0, 30)));
    ASSERT_TRUE(testsupport::runUntil([&] { return server.connectionCount() == 2; }));
    testsupport::drainLoop();
    ASSERT_TRUE(b.send(requestB.substr(0, 20)));
    testsupport::drainLoop();
    ASSERT_TRUE(a.send(requestA.substr(30, 1000)));
    testsupport::drainLoop();
    ASSERT_TRUE(b.send(requestB.substr(20, requestB.size() - 25)));
    testsupport::drainLoop();
    ASSERT_TRUE(a.send(requestA.substr(1030)));
    ASSERT_TRUE(b.send(requestB.substr(requestB.size() - 5)));

    ASSERT_TRUE(a.waitFor(testsupport::holdsMessage));
    ASSERT_TRUE(b.waitFor(testsupport::holdsMessage));
    EXPECT_EQ(testsupport::bodyOf(a.received()), std::string(3000, 'a'));
    EXPECT_EQ(testsupport::bodyOf(b.received()), "short body of b");
}

TEST_F(HTTPServerTest, LargeRequestGrowsTheReadBufferByDoubling)
{
    RawSocket peer = connect();
    const std::string body(10000, 'z');
    std::string answer = exchange(peer, post("/echo", body));
    EXPECT_EQ(testsupport::bodyOf(answer), body);
}

TEST_F(HTTPServerTest, ConnectionsAreCountedAndDeletedWhenThePeerGoes)
{
    {
        RawSocket peer = connect();
        ASSERT_TRUE(testsupport::runUntil([&] { return server.connectionCount() == 1; }));
    }
    EXPECT_TRUE(testsupport::runUntil([&] { return server.connectionCount() == 0; }));
}

TEST(HTTPServerRegistryTest, HandlersAreStoredOnceAndHandedBackOnRemoval)
{
    HTTPServer server;
    Ref<EchoHandler> first = adoptRef(new EchoHandler);
    HTTPRequestHandler* stored = first.get();
    EXPECT_TRUE(server.addRequestHandler("/a", std::move(first)));
    EXPECT_FALSE(server.addRequestHandler("/a", adoptRef(new EchoHandler)));
    EXPECT_FALSE(server.addRequestHandler("/b", nullptr));

    EXPECT_EQ(server.requestHandlerForPath("/a"), stored);
    EXPECT_EQ(server.requestHandlerForPath("/b"), nullptr);
    EXPECT_EQ(server.requestHandlerForContentType("text/xml"), nullptr);
    Ref<HTTPRequestHandler> removed = server.removeRequestHandler("/a");
    EXPECT_EQ(removed.get(), stored);
    EXPECT_EQ(removed->referenceCount(), 1) << "the route's reference, handed back";
    EXPECT_EQ(server.requestHandlerForPath("/a"), nullptr);
    EXPECT_EQ(server.removeRequestHandler("/a"), nullptr);
}

// Ends its own server from inside a request, as a peer's shutdown notice
// ends the bridge's service: the server and its route go, with the route's
// reference; the connection's reference keeps the handler alive until it
// has answered.
class ServerEndingHandler : public HTTPRequestHandler {
public:
    ServerEndingHandler(std::unique_ptr<HTTPServer>& server, bool& gone) : m_server(server), m_gone(gone) {}
    ~ServerEndingHandler() override { m_gone = true; }
    std::unique_ptr<HTTPResponse> doPost(const HTTPRequest&) override
    {
        m_server.reset();
        auto response = std::make_unique<HTTPResponse>(HTTPStatus::OK);
        response->setBody(std::string("bye"), "text/plain");
        return response;
    }

private:
    std::unique_ptr<HTTPServer>& m_server;
    bool& m_gone;
};

TEST(HTTPServerEndTest, ARequestThatEndsItsServerIsStillAnswered)
{
    auto server = std::make_unique<HTTPServer>();
    bool handlerGone = false;
    ASSERT_TRUE(server->addRequestHandler("/end", adoptRef(new ServerEndingHandler(server, handlerGone))));
    ASSERT_TRUE(server->listen(0));
    RawSocket idle = RawSocket::connectTo(server->port());
    RawSocket peer = RawSocket::connectTo(server->port());
    ASSERT_TRUE(idle.isValid() && peer.isValid());

    ASSERT_TRUE(peer.send(post("/end", "x")));
    ASSERT_TRUE(peer.waitFor(testsupport::holdsMessage)) << "no answer: " << peer.received();
    EXPECT_EQ(server, nullptr);
    EXPECT_TRUE(handlerGone) << "the last reference went with the answer";
    EXPECT_EQ(testsupport::bodyOf(peer.take()), "bye");
    EXPECT_TRUE(peer.waitForClose()) << "a connection without its server closes after the reply, "
                                        "whatever the agent";
    EXPECT_TRUE(idle.waitForClose()) << "a connection with nothing in progress closes with the server";
    EXPECT_EQ(HTTPConnection::busyCount(), 0);
    testsupport::drainLoop();
}

TEST(HTTPServerRegistryTest, PathsAndContentTypesShareOneAuthenticationMap)
{
    HTTPServer server;
    auto gate = adoptRef(new Gate(true));
    server.addAuthenticationHandler("text/xml", gate);
    EXPECT_EQ(server.authenticationHandlerForContentType("text/xml"), gate.get());
    server.addAuthenticationHandlerForContentType("/path", gate);
    EXPECT_EQ(server.authenticationHandlerFor("/path"), gate.get());
    EXPECT_EQ(server.authenticationHandlerFor("/other"), nullptr);
    EXPECT_EQ(server.removeAuthenticationHandler("/path"), gate);
    EXPECT_EQ(server.authenticationHandlerFor("/path"), nullptr);
}

TEST(HTTPServerRegistryTest, EveryKeyAndTheServerWideSlotHoldAReferenceOnTheirAuthenticationHandler)
{
    auto gate = adoptRef(new Gate(true));
    {
        HTTPServer server;
        server.addAuthenticationHandler("/a", gate);
        server.addAuthenticationHandler("/b", gate);
        server.setServerAuthenticationHandler(gate);
        EXPECT_EQ(gate->referenceCount(), 4);

        // A replaced handler loses the key's reference; a removed one gets it
        // handed back.
        server.addAuthenticationHandler("/a", adoptRef(new Gate(false)));
        EXPECT_EQ(gate->referenceCount(), 3);
        Ref<HTTPAuthenticationHandler> taken = server.removeAuthenticationHandler("/b");
        EXPECT_EQ(taken, gate);
        EXPECT_EQ(gate->referenceCount(), 3);
        server.setServerAuthenticationHandler(nullptr);
        EXPECT_EQ(gate->referenceCount(), 2);
        server.setServerAuthenticationHandler(gate);
    }
    EXPECT_EQ(gate->referenceCount(), 1) << "the server's references go with it";
}

} // namespace
} // namespace quarn

namespace quarn {
namespace {

// Admits no peer at all, and counts what it was asked.
class NoPeers : public HTTPAuthenticationHandler {
public:
    bool admitsPeer(const TcpEndpoints& endpoints) override
    {
        seen.push_back(endpoints);
        return false;
    }
    bool authenticate(HTTPConnection&, const HTTPRequest&) override
    {
        ++requests;
        return true;
    }
    std::vector<TcpEndpoints> seen;
    int requests = 0;
};

TEST_F(HTTPServerTest, ARefusedPeerIsClosedBeforeAnythingIsReadOrSent)
{
    auto gate = adoptRef(new NoPeers);
    server.setServerAuthenticationHandler(gate);
    RawSocket peer = connect();
    // Even a peer that asks to go on with its body gets no word.
    ASSERT_TRUE(peer.send("POST /echo HTTP/1.0\r\nUser-Agent: " + OurAgent
                          + "\r\nExpect: 100-continue\r\nContent-Length: 5\r\n\r\n"));
    EXPECT_TRUE(peer.waitForClose());
    EXPECT_EQ(peer.received(), "");
    ASSERT_EQ(gate->seen.size(), 1u);
    EXPECT_EQ(gate->seen[0].peerHost, "127.0.0.1");
    EXPECT_EQ(gate->seen[0].localHost, "127.0.0.1");
    EXPECT_EQ(gate->seen[0].localPort, server.port());
    EXPECT_GT(gate->seen[0].peerPort, 0);
    EXPECT_EQ(gate->requests, 0);
    EXPECT_TRUE(echo->methods.empty());
    EXPECT_EQ(server.connectionCount(), 0u);
}

// The largest read buffer among the server's connections.
std::size_t largestReadBuffer(const HTTPServer& server)
{
    std::size_t largest = 0;
    for (const HTTPConnection* connection : server.connections())
        largest = std::max(largest, connection->readBuffer().capacity());
    return largest;
}

TEST_F(HTTPServerTest, HeadsAndBodiesOverTheirLimitsAreRefusedAndClosed)
{
    server.setMaxBodyBytes(1000);
    const std::string head = "POST /echo HTTP/1.0\r\nUser-Agent: " + OurAgent + "\r\n";
    struct Case {
        const char* label;
        std::string request;
        std::string firstLine; // of the first answer
        bool served;
    };
    const Case cases[] = {
        {"a head that does not end", head + "X-Long: " + std::string(200 * 1024, 'h'),
         "HTTP/1.0 431 Request Header Fields Too Large", false},
        {"line ends before the head count", std::string(70 * 1024, '\n') + head + "\r\n",
         "HTTP/1.0 431 Request Header Fields Too Large", false},
        {"a body over the limit", head + "Content-Length: 1001\r\n\r\n" + std::string(1001, 'b'),
         "HTTP/1.0 413 Request Entity Too Large", false},
        {"a body over the limit that asks to go on", head + "Expect: 100-continue\r\nContent-Length: 1001\r\n\r\n",
         "HTTP/1.0 413 Request Entity Too Large", false},
        {"a negative length", head + "Content-Length: -1\r\n\r\n", "HTTP/1.0 413 Request Entity Too Large", false},
        {"a body at the limit", head + "Content-Length: 1000\r\n\r\n" + std::string(1000, 'b'), "HTTP/1.0 200 OK",
         true},
        {"a body at the limit that asks to go on", head + "Expect: 100-continue\r\nContent-Length: 3\r\n\r\n",
         "HTTP/1.0 100 Continue", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        RawSocket peer = connect();
        // Sent while the loop runs: the peer's buffers do not hold it all.
        std::size_t sent = 0;
        bool closed = false;
        ASSERT_TRUE(testsupport::runUntil([&] {
            while (sent < c.request.size()) {
                ssize_t n =
                    ::send(peer.fd(), c.request.data() + sent, c.request.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
                if (n <= 0) {
                    closed = n < 0 && errno != EAGAIN && errno != EWOULDBLOCK;
                    break;
                }
                sent += static_cast<std::size_t>(n);
            }
            EXPECT_LE(largestReadBuffer(server), HTTPConnection::MaxHeadBytes + server.maxBodyBytes());
            peer.poll();
            return closed || peer.received().find("\r\n\r\n") != std::string::npos;
        }));
        ASSERT_TRUE(peer.waitForHead());
        std::string answer = peer.received();
        EXPECT_EQ(answer.substr(0, answer.find("\r\n")), c.firstLine);
        if (c.served) {
            EXPECT_FALSE(peer.closedByPeer());
            if (c.firstLine == "HTTP/1.0 100 Continue") {
                peer.take();
                EXPECT_EQ(testsupport::bodyOf(exchange(peer, "abc")), "abc");
            }
        } else {
            EXPECT_TRUE(peer.waitForClose());
            EXPECT_EQ(answer.find("100 Continue"), std::string::npos);
        }
    }
    EXPECT_TRUE(testsupport::runUntil([&] { return server.connectionCount() == 0; }));
}

TEST_F(HTTPServerTest, AtTheConnectionLimitTheQuietestConnectionMakesRoom)
{
    server.setMaxConnections(3);
    RawSocket first = connect();
    ASSERT_TRUE(testsupport::runUntil([&] { return server.connectionCount() == 1; }));
    RawSocket second = connect();
    RawSocket third = connect();
    ASSERT_TRUE(testsupport::runUntil([&] { return server.connectionCount() == 3; }));
    // The first speaks up: the second is now the one quiet longest.
    ASSERT_TRUE(first.send("GET"));
    ASSERT_TRUE(testsupport::runUntil([&] {
        for (const HTTPConnection* connection : server.connections())
            if (connection->holdsPartialMessage())
                return true;
        return false;
    }));
    RawSocket fourth = connect();
    EXPECT_TRUE(second.waitForClose());
    EXPECT_EQ(testsupport::bodyOf(exchange(fourth, post("/echo", "room"))), "room");
    EXPECT_EQ(testsupport::bodyOf(exchange(first, " /echo HTTP/1.0\r\nUser-Agent: " + OurAgent + "\r\n\r\n")), "got");
    third.poll();
    EXPECT_FALSE(third.closedByPeer());
    EXPECT_LE(server.connectionCount(), 3u);
}

// Room for a newcomer is made from connections with nothing begun, quiet
// longest first; then from those receiving a request, newest first: an
// older connection's request in progress (the IDE's, on the connection it
// keeps) outlives a crowd of new ones.
TEST_F(HTTPServerTest, AtTheConnectionLimitARequestInProgressOutlivesNewcomers)
{
    server.setMaxConnections(3);
    auto receiving = [&] {
        std::size_t count = 0;
        for (const HTTPConnection* connection : server.connections())
            count += connection->holdsPartialMessage();
        return count;
    };
    const std::string head = "POST /echo HTTP/1.0\r\nUser-Agent: " + OurAgent + "\r\nContent-Length: 4\r\n\r\n";
    RawSocket kept = connect();
    ASSERT_TRUE(kept.send(head + "ke"));
    ASSERT_TRUE(testsupport::runUntil([&] { return receiving() == 1; }));
    RawSocket idle = connect();
    ASSERT_TRUE(testsupport::runUntil([&] { return server.connectionCount() == 2; }));
    RawSocket partial = connect();
    ASSERT_TRUE(partial.send(head));
    ASSERT_TRUE(testsupport::runUntil([&] { return receiving() == 2 && server.connectionCount() == 3; }));

    RawSocket second = connect();
    EXPECT_TRUE(idle.waitForClose()) << "nothing begun: the first to go";
    ASSERT_TRUE(second.send(head));
    ASSERT_TRUE(testsupport::runUntil([&] { return receiving() == 3; }));
    RawSocket third = connect();
    EXPECT_TRUE(second.waitForClose()) << "the newest request in progress goes next";
    partial.poll();
    EXPECT_FALSE(partial.closedByPeer());

    ASSERT_TRUE(kept.send("pt"));
    ASSERT_TRUE(kept.waitFor(testsupport::holdsMessage));
    EXPECT_EQ(testsupport::bodyOf(kept.received()), "kept");
    EXPECT_LE(server.connectionCount(), 3u);
}

// The bodies buffered by all connections together stay within the server's
// bound: a request that does not fit is answered 503, and the room comes
// back once the requests that held it are served.
TEST_F(HTTPServerTest, BufferedBodiesTogetherStayWithinTheServersBound)
{
    constexpr std::size_t Bound = 256 * 1024;
    server.setMaxBufferedBytes(Bound);
    const std::string head = "POST /echo HTTP/1.0\r\nUser-Agent: " + OurAgent + "\r\n";
    auto declaring = [&](std::size_t length) {
        return head + "Content-Length: " + std::to_string(length) + "\r\n\r\n";
    };
    auto firstLine = [](const std::string& answer) { return answer.substr(0, answer.find("\r\n")); };

    // Each of these holds most of its body; together they would pass the bound.
    std::vector<RawSocket> holders;
    const std::size_t body = 100 * 1024;
    for (int i = 0; i < 4; ++i) {
        holders.push_back(connect());
        std::string request = declaring(body) + std::string(body - 1, 'a' + i);
        std::size_t sent = 0;
        ASSERT_TRUE(testsupport::runUntil([&] {
            while (sent < request.size()) {
                const ssize_t n = ::send(holders.back().fd(), request.data() + sent, request.size() - sent,
                                         MSG_NOSIGNAL | MSG_DONTWAIT);
                if (n <= 0)
                    break;
                sent += static_cast<std::size_t>(n);
            }
            EXPECT_LE(server.bufferedBytes(), Bound);
            return sent == request.size() || holders.back().closedByPeer();
        }));
        // Until the server has read it all, or closed it.
        ASSERT_TRUE(testsupport::runUntil([&] {
            std::size_t settled = 0;
            for (const HTTPConnection* connection : server.connections())
                settled += connection->readBuffer().position() == request.size();
            for (RawSocket& holder : holders) {
                holder.poll();
                settled += holder.closedByPeer();
            }
            EXPECT_LE(server.bufferedBytes(), Bound);
            return settled == holders.size();
        }));
    }
    EXPECT_LE(server.bufferedBytes(), Bound);
    std::size_t refused = 0;
    for (RawSocket& holder : holders) {
        if (!holder.closedByPeer())
            continue;
        // The answer may be lost to the reset that the unread rest causes.
        if (!holder.received().empty()) {
            EXPECT_EQ(firstLine(holder.received()), "HTTP/1.0 503 Service Unavailable");
        }
        ++refused;
    }
    EXPECT_GE(refused, 2u) << "at most two bodies of 100 KiB fit in 256 KiB";
    EXPECT_LT(refused, 4u);

    // A body declared larger than what is left is refused at its head.
    RawSocket late = connect();
    ASSERT_TRUE(late.send(declaring(Bound)));
    EXPECT_TRUE(late.waitForClose());
    EXPECT_EQ(firstLine(late.received()), "HTTP/1.0 503 Service Unavailable");
    // Small requests need no room and are served meanwhile.
    RawSocket small = connect();
    EXPECT_EQ(testsupport::bodyOf(exchange(small, post("/echo", "small"))), "small");

    // The bodies that fit are served, and their room comes back.
    for (std::size_t i = 0; i < holders.size(); ++i) {
        RawSocket& holder = holders[i];
        if (holder.closedByPeer())
            continue;
        ASSERT_TRUE(holder.send(std::string(1, static_cast<char>('a' + i))));
        ASSERT_TRUE(holder.waitFor(testsupport::holdsMessage));
        EXPECT_EQ(testsupport::bodyOf(holder.received()), std::string(body, static_cast<char>('a' + i)));
    }
    EXPECT_TRUE(testsupport::runUntil([&] { return server.bufferedBytes() == 0; }));
    RawSocket again = connect();
    EXPECT_EQ(testsupport::bodyOf(exchange(again, post("/echo", std::string(body, 'z')))), std::string(body, 'z'));
}

TEST_F(HTTPServerTest, APartialRequestLeftQuietIsClosedButAnIdleConnectionStays)
{
    server.setIdleLimitMs(200);
    RawSocket partial = connect();
    RawSocket idle = connect();
    RawSocket kept = connect();
    EXPECT_EQ(testsupport::bodyOf(exchange(kept, post("/echo", "k"))), "k");
    ASSERT_TRUE(partial.send("POST /echo HTTP/1.0\r\nContent-Length: 10\r\n\r\nabc"));
    EXPECT_TRUE(partial.waitForClose(3000));
    EXPECT_EQ(partial.received(), "");
    testsupport::runUntil([] { return false; }, 400);
    idle.poll();
    kept.poll();
    EXPECT_FALSE(idle.closedByPeer()) << "nothing begun, nothing to wait for";
    EXPECT_FALSE(kept.closedByPeer()) << "a kept-alive connection between requests stays";
    EXPECT_EQ(testsupport::bodyOf(exchange(kept, post("/echo", "again"))), "again");
}

} // namespace
} // namespace quarn

namespace quarn {
namespace {

// The server of the descriptor test: counts the accepts refused for want
// of a descriptor and the connections it took on.
class CountingServer : public HTTPServer {
public:
    void HandleError(Ref<SysErrorObject> error) override
    {
        if (error && (error->code() == EMFILE || error->code() == ENFILE))
            ++refusals;
        HTTPServer::HandleError(error);
    }
    TcpClient* createConnection() override
    {
        ++taken;
        return HTTPServer::createConnection();
    }
    int refusals = 0;
    int taken = 0;
};

// What the child saw in the second it was watched: wake-ups of its loop,
// the milliseconds they came in, the accepts refused until then.
struct WatchReport {
    unsigned long long wakeups = 0;
    long long milliseconds = 0;
    int refusals = 0;
    bool read = false;
};

// Reads the child's one-line report from `fd`, waiting up to `limitMs`.
WatchReport readReport(int fd, int limitMs)
{
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (line.find('\n') == std::string::npos) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd watch{fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&watch, 1, static_cast<int>(left.count())) != 1)
            return {};
        char chunk[64];
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n <= 0)
            return {};
        line.append(chunk, static_cast<std::size_t>(n));
    }
    WatchReport report;
    std::istringstream fields(line);
    report.read = static_cast<bool>(fields >> report.wakeups >> report.milliseconds >> report.refusals);
    return report;
}

// The server runs in a forked child whose descriptors run out: its own
// connections fill them in one case, descriptors held elsewhere in the
// other (freed once the child has been watched). Either way the child must
// not spin, and a request must be answered once a descriptor can be had.
//
// Spinning shows in the child's own count of loop wake-ups over a second
// from its first refused accept. The child wakes at the end of each pass
// (ten a second here), for each timer (the pause before accepting again
// comes four times a second) and for each peer's event: 15 to 25 a second
// as measured. A loop that spins on a socket it cannot serve wakes some
// 100000 times a second, thousands even on a loaded machine, and load only
// lowers the count of a loop that does not spin.
TEST(HTTPServerDescriptorsTest, RunningOutOfDescriptorsNeitherSpinsNorStopsServing)
{
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizers' runtime needs free descriptors of its own: it checks
    // an object's type through a pipe, and without one it reports errors
    // that are not there and ends the child. `make test` runs this test on
    // the plain build too.
    GTEST_SKIP() << "a process without a free descriptor cannot run under the sanitizers";
#endif
    constexpr int PassMs = 100;
    constexpr auto Watched = std::chrono::seconds(1);
    constexpr unsigned long long MaxWakeupsPerSecond = 200;
    for (const bool heldElsewhere : {false, true}) {
        SCOPED_TRACE(heldElsewhere ? "descriptors held elsewhere, freed later" : "filled by connections");
        // More connections than the child has descriptors (while they are
        // held elsewhere, no more than its listening queue takes); they stay
        // open.
        const int crowdSize = heldElsewhere ? 3 : 12;
        CountingServer server;
        ASSERT_TRUE(server.addRequestHandler("/echo", adoptRef(new EchoHandler)));
        ASSERT_TRUE(server.listen(0));
        const int port = server.port();
        int reportPipe[2];
        ASSERT_EQ(::pipe2(reportPipe, O_CLOEXEC), 0);
        testsupport::ForkedChild child([&](testsupport::ForkedChild& self) {
            ::close(reportPipe[0]);
            // A few descriptors beyond the highest open now. The free
            // numbers below it (an inherited descriptor can sit far up)
            // are taken too: only those few are left to the server.
            const int anchor = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            if (anchor < 0)
                ::_exit(2);
            int highest = anchor;
            for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
                highest = std::max(highest, std::atoi(entry.path().filename().c_str()));
            rlimit limit{static_cast<rlim_t>(highest + 7), static_cast<rlim_t>(highest + 7)};
            if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
                ::_exit(2);
            std::vector<int> held;
            for (int fd; (fd = ::dup(anchor)) >= 0;) {
                if (fd < highest)
                    continue; // a gap, filled until the child ends
                if (!heldElsewhere) {
                    ::close(fd);
                    break;
                }
                held.push_back(fd);
            }
            self.tellReady();
            // From the first refused accept the loop is watched for a
            // second, and (filled by connections) until the whole crowd
            // has been taken on, which a spinning loop may never do: five
            // seconds at most. Then the count goes to the parent and the
            // descriptors held elsewhere are let go.
            const SysLoop& loop = SysLoop::instance();
            std::chrono::steady_clock::time_point outSince;
            std::uint64_t wakeupsThen = 0;
            bool reported = false;
            testsupport::runUntil(
                [&] {
                    const auto now = std::chrono::steady_clock::now();
                    if (server.refusals > 0 && wakeupsThen == 0) {
                        outSince = now;
                        wakeupsThen = loop.waitStepCount();
                    }
                    if (!reported && wakeupsThen != 0 && now - outSince >= Watched
                        && (heldElsewhere || server.taken >= crowdSize || now - outSince >= 5 * Watched)) {
                        const auto watchedMs =
                            std::chrono::duration_cast<std::chrono::milliseconds>(now - outSince).count();
                        const std::string line = std::to_string(loop.waitStepCount() - wakeupsThen) + " "
                                                 + std::to_string(watchedMs) + " " + std::to_string(server.refusals)
                                                 + "\n";
                        [[maybe_unused]] const ssize_t written = ::write(reportPipe[1], line.data(), line.size());
                        reported = true;
                        for (int fd : held)
                            ::close(fd);
                        held.clear();
                    }
                    return self.goGiven();
                },
                20000, EventSets::All, PassMs);
            ::_exit(0);
        });
        ::close(reportPipe[1]);
        ASSERT_TRUE(child.started());
        ASSERT_TRUE(child.waitReady(5000));
        std::vector<RawSocket> crowd;
        for (int i = 0; i < crowdSize; ++i)
            crowd.push_back(RawSocket::connectTo(port));

        const WatchReport report = readReport(reportPipe[0], 15000);
        ::close(reportPipe[0]);
        ASSERT_TRUE(report.read) << "the child sent no count";
        EXPECT_GT(report.refusals, 0) << "the child never ran out of descriptors";
        ASSERT_GT(report.milliseconds, 0);
        EXPECT_GT(report.wakeups, 0U);
        EXPECT_LE(report.wakeups * 1000 / static_cast<unsigned long long>(report.milliseconds), MaxWakeupsPerSecond)
            << report.wakeups << " wake-ups in " << report.milliseconds << " ms while out of descriptors";

        RawSocket caller = RawSocket::connectTo(port);
        ASSERT_TRUE(caller.isValid());
        ASSERT_TRUE(caller.send(post("/echo", "through")));
        // The loop that would serve it is the child's: wait on the socket,
        // without pumping ours.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!testsupport::holdsMessage(caller.received()) && !caller.closedByPeer()) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd watch{caller.fd(), POLLIN, 0};
            if (left.count() <= 0 || ::poll(&watch, 1, static_cast<int>(left.count())) < 0)
                break;
            caller.poll();
        }
        EXPECT_EQ(testsupport::bodyOf(caller.received()), "through");
        crowd.clear();
        child.go();
        EXPECT_NE(child.reap(10000), -1);
    }
}

} // namespace
} // namespace quarn
