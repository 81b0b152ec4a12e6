#include "net/http/HTTPServer.h"

#include "../NetTestSupport.h"
#include "base/pot/PotString.h"
#include "net/http/HTTPAuthenticationHandler.h"
#include "net/http/HTTPConnection.h"
#include "net/http/HTTPRequest.h"
#include "net/http/HTTPRequestHandler.h"
#include "net/http/HTTPResponse.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace quarn {
namespace {

using nettest::RawSocket;

const std::string kOurAgent = "Brackwell-Systems-XMLRPC/0.1 Brackwell-Systems-HTTP/0.1";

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

std::string post(const std::string& path, const std::string& body, const std::string& agent = kOurAgent,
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
    void TearDown() override { nettest::drainLoop(); }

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
        EXPECT_TRUE(peer.waitFor(nettest::holdsMessage)) << "no answer to " << request;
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
        {kOurAgent, true},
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
        EXPECT_EQ(nettest::bodyOf(answer), "one");
        if (c.keepsOpen) {
            EXPECT_EQ(nettest::bodyOf(exchange(peer, post("/echo", "two", c.agent))), "two");
            EXPECT_FALSE(peer.closedByPeer());
        } else {
            EXPECT_TRUE(peer.waitForClose());
        }
    }
}

TEST_F(HTTPServerTest, ContinueIsSentBeforeTheBodyArrives)
{
    RawSocket peer = connect();
    ASSERT_TRUE(peer.send("POST /echo HTTP/1.0\r\nUser-Agent: " + kOurAgent +
                          "\r\nExpect: 100-continue\r\nContent-Length: 5\r\n\r\n"));
    ASSERT_TRUE(peer.waitForHead());
    EXPECT_EQ(peer.take(), "HTTP/1.0 100 Continue\r\nserver: Brackwell-Systems-HTTP/0.1\r\n\r\n");

    ASSERT_TRUE(peer.send("hello"));
    ASSERT_TRUE(peer.waitFor(nettest::holdsMessage));
    EXPECT_EQ(nettest::bodyOf(peer.received()), "hello");
}

TEST_F(HTTPServerTest, OtherExpectationsAreRefusedWithExpectationFailed)
{
    RawSocket peer = connect();
    ASSERT_TRUE(peer.send("POST /echo HTTP/1.0\r\nUser-Agent: " + kOurAgent +
                          "\r\nExpect: 100-Continue\r\nContent-Length: 5\r\n\r\n"));
    ASSERT_TRUE(peer.waitForHead());
    std::string answer = peer.take();
    EXPECT_EQ(answer.substr(0, answer.find("\r\n")), "HTTP/1.0 417 Expectation Failed");
}

TEST_F(HTTPServerTest, UnknownPathIsAuthenticatedByContentTypeThenNotFound)
{
    auto gate = std::make_shared<Gate>(true);
    server.addAuthenticationHandlerForContentType("text/xml", gate);
    RawSocket peer = connect();
    std::string answer = exchange(peer, post("/nowhere", "x", kOurAgent, "Content-Type: text/xml\r\n"));
    EXPECT_EQ(answer.substr(0, answer.find("\r\n")), "HTTP/1.0 404 Not Found");
    EXPECT_EQ(gate->calls, 1);
    EXPECT_EQ(gate->peers, std::vector<std::string>{"127.0.0.1"});
}

TEST_F(HTTPServerTest, RefusedRequestIsForbiddenAndClosedWhateverTheAgent)
{
    auto gate = std::make_shared<Gate>(false);
    server.addAuthenticationHandler("/echo", gate);
    RawSocket peer = connect();
    std::string answer = exchange(peer, post("/echo", "x"));
    EXPECT_EQ(answer, "HTTP/1.0 403 Forbidden\r\nserver: Brackwell-Systems-HTTP/0.1\r\n\r\n");
    EXPECT_TRUE(peer.waitForClose());
    EXPECT_TRUE(echo->busySeen.empty());
}

TEST_F(HTTPServerTest, ServerWideAuthenticationGuardsEveryPathAndType)
{
    auto everyone = std::make_shared<Gate>(false);
    server.setServerAuthenticationHandler(everyone);
    for (const char* path : {"/echo", "/nowhere", "/"}) {
        RawSocket peer = connect();
        std::string answer = exchange(peer, post(path, "x", kOurAgent, "Content-Type: text/other\r\n"));
        EXPECT_EQ(answer.substr(0, answer.find("\r\n")), "HTTP/1.0 403 Forbidden") << path;
    }
    EXPECT_EQ(everyone->uris, (std::vector<std::string>{"/echo", "/nowhere", "/"}));

    // Accepting it lets the keyed handler have its say too.
    auto keyed = std::make_shared<Gate>(false);
    server.setServerAuthenticationHandler(std::make_shared<Gate>(true));
    server.addAuthenticationHandler("/echo", keyed);
    RawSocket peer = connect();
    std::string answer = exchange(peer, post("/echo", "x"));
    EXPECT_EQ(answer.substr(0, answer.find("\r\n")), "HTTP/1.0 403 Forbidden");
    EXPECT_EQ(keyed->calls, 1);
}

TEST_F(HTTPServerTest, MethodWithoutOperationGetsNoReply)
{
    RawSocket peer = connect();
    ASSERT_TRUE(peer.send("BREW /echo HTTP/1.0\r\nUser-Agent: " + kOurAgent + "\r\n\r\n"));
    // Handled first, so that the next request does not arrive in the same
    // read (it would be dropped with the rest of the buffer).
    ASSERT_TRUE(nettest::runUntil([&] { return echo->methods.size() == 1; }));
    // The next request's answer is the first thing to arrive: BREW got none.
    std::string answer = exchange(peer, "GET /echo HTTP/1.0\r\nUser-Agent: " + kOurAgent + "\r\n\r\n");
    EXPECT_EQ(nettest::bodyOf(answer), "got");
    EXPECT_EQ(answer.find("HTTP/1.0"), answer.rfind("HTTP/1.0"));
}

TEST_F(HTTPServerTest, BaseOperationsAnswerNotImplemented)
{
    RawSocket peer = connect();
    std::string answer = exchange(peer, "DELETE /echo HTTP/1.0\r\nUser-Agent: " + kOurAgent + "\r\n\r\n");
    EXPECT_EQ(answer.substr(0, answer.find("\r\n")), "HTTP/1.0 501 Not Implemented");
}

TEST_F(HTTPServerTest, BytesAfterAMessageInTheSameReadAreDropped)
{
    RawSocket peer = connect();
    std::string answer = exchange(peer, post("/echo", "first") + post("/echo", "second"));
    EXPECT_EQ(nettest::bodyOf(answer), "first");
    EXPECT_EQ(nettest::bodyOf(exchange(peer, post("/echo", "third"))), "third");
}

TEST_F(HTTPServerTest, HalfReceivedMessagesOnTwoConnectionsDoNotMix)
{
    RawSocket a = connect();
    RawSocket b = connect();
    const std::string requestA = "\r\n" + post("/echo", std::string(3000, 'a'));
    const std::string requestB = post("/echo", "short body of b");
    // Each sends part of its head, then part of its body, in turns.
    ASSERT_TRUE(a.send(requestA.substr(0, 30)));
    ASSERT_TRUE(nettest::runUntil([&] { return server.connectionCount() == 2; }));
    nettest::drainLoop();
    ASSERT_TRUE(b.send(requestB.substr(0, 20)));
    nettest::drainLoop();
    ASSERT_TRUE(a.send(requestA.substr(30, 1000)));
    nettest::drainLoop();
    ASSERT_TRUE(b.send(requestB.substr(20, requestB.size() - 25)));
    nettest::drainLoop();
    ASSERT_TRUE(a.send(requestA.substr(1030)));
    ASSERT_TRUE(b.send(requestB.substr(requestB.size() - 5)));

    ASSERT_TRUE(a.waitFor(nettest::holdsMessage));
    ASSERT_TRUE(b.waitFor(nettest::holdsMessage));
    EXPECT_EQ(nettest::bodyOf(a.received()), std::string(3000, 'a'));
    EXPECT_EQ(nettest::bodyOf(b.received()), "short body of b");
}

TEST_F(HTTPServerTest, LargeRequestGrowsTheReadBufferByDoubling)
{
    RawSocket peer = connect();
    const std::string body(10000, 'z');
    std::string answer = exchange(peer, post("/echo", body));
    EXPECT_EQ(nettest::bodyOf(answer), body);
}

TEST_F(HTTPServerTest, ConnectionsAreCountedAndDeletedWhenThePeerGoes)
{
    {
        RawSocket peer = connect();
        ASSERT_TRUE(nettest::runUntil([&] { return server.connectionCount() == 1; }));
    }
    EXPECT_TRUE(nettest::runUntil([&] { return server.connectionCount() == 0; }));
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
    ServerEndingHandler(std::unique_ptr<HTTPServer>& server, bool& gone)
        : m_server(server), m_gone(gone)
    {
    }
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
    ASSERT_TRUE(peer.waitFor(nettest::holdsMessage)) << "no answer: " << peer.received();
    EXPECT_EQ(server, nullptr);
    EXPECT_TRUE(handlerGone) << "the last reference went with the answer";
    EXPECT_EQ(nettest::bodyOf(peer.take()), "bye");
    EXPECT_TRUE(peer.waitForClose()) << "a connection without its server closes after the reply, "
                                        "whatever the agent";
    EXPECT_TRUE(idle.waitForClose()) << "a connection with nothing in progress closes with the server";
    EXPECT_EQ(HTTPConnection::busyCount(), 0);
    nettest::drainLoop();
}

TEST(HTTPServerRegistryTest, PathsAndContentTypesShareOneAuthenticationMap)
{
    HTTPServer server;
    auto gate = std::make_shared<Gate>(true);
    server.addAuthenticationHandler("text/xml", gate);
    EXPECT_EQ(server.authenticationHandlerForContentType("text/xml"), gate.get());
    server.addAuthenticationHandlerForContentType("/path", gate);
    EXPECT_EQ(server.authenticationHandlerFor("/path"), gate.get());
    EXPECT_EQ(server.authenticationHandlerFor("/other"), nullptr);
    EXPECT_EQ(server.removeAuthenticationHandler("/path"), gate);
    EXPECT_EQ(server.authenticationHandlerFor("/path"), nullptr);
}

} // namespace
} // namespace quarn
