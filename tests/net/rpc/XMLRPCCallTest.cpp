/*
 * Runs our XML-RPC proxy against our own HTTP server on the loopback address, with a small service
 * registered under one path. The tests cover value round trips, null results and empty params.
 * Three kinds of failure each come back as an IACExecError record with a set message and code. Two
 * more tests use no service at all: one proxy has no peer and one targets a port nothing listens
 * on. A raw socket then reads the proxy's exact request bytes and closes without answering, to
 * check the error reported when the peer goes away.
 */
#include "net/rpc/XMLRPCHandler.h"
#include "net/rpc/XMLRPCProxy.h"

#include "../NetTestSupport.h"
#include "base/pot/ByteBuffer.h"
#include "base/pot/PotArray.h"
#include "base/pot/PotDict.h"
#include "base/pot/PotFrame.h"
#include "base/pot/PotString.h"
#include "net/http/HTTPServer.h"
#include "net/iacrecords/IACExecError.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace quarn {
namespace {

using testsupport::RawListener;
using testsupport::RawSocket;

// The service the call tests talk to.
class TestService : public XMLRPCHandler {
public:
    // Counts every call, then answers by method name. echo returns the first param, count returns
    // the number of params, and fail returns an error record built from the two params. error
    // returns the ERROR value, and any other name returns null.
    Pot dispatchCall(const Pot& call) override
    {
        std::string method(call.at(Pot("MethodName")).asString().view());
        Pot params = call.at(Pot("Params"));
        ++calls;
        if (method == "echo")
            return params.at(std::size_t{0});
        if (method == "count")
            return static_cast<int32_t>(params.size());
        if (method == "fail")
            return IACExecError(params.at(1).asString().view(), params.at(std::size_t{0}).asInt());
        if (method == "error")
            return Pot::error();
        return Pot();
    }
    int calls = 0;
};

class XMLRPCCallTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The raw pointer is kept before the Ref is moved into the server, which then owns the
        // service.
        Ref<TestService> handler = adoptRef(new TestService);
        service = handler.get();
        ASSERT_TRUE(server.addRequestHandler("/TestService", std::move(handler)));
        ASSERT_TRUE(server.listen(0));
        // The proxy is made after listen(0) so that it can use the port the system chose.
        proxy = std::make_unique<XMLRPCProxy>("127.0.0.1", server.port());
    }
    void TearDown() override
    {
        // The proxy goes first, closing its connection while the server still exists.
        proxy.reset();
        testsupport::drainLoop();
    }

    Pot call(const char* method, const Pot& params) { return proxy->call("/TestService", method, params); }

    HTTPServer server;
    TestService* service = nullptr;
    std::unique_ptr<XMLRPCProxy> proxy;
};

TEST_F(XMLRPCCallTest, ValuesComeBackUnchanged)
{
    PotDict inner;
    inner.set("list", PotArray::of({1, "two", PotArray::of({false})}));
    inner.set("text", "<tag> & more");
    // A frame of class IACResult is sent alongside plain values and must come back as a frame with
    // the same contents.
    PotFrame frame("IACResult");
    frame.set("ReturnValues", PotArray::of({true, 2.5}));
    const char bytes[] = {'\0', '\1', 'x', '\xff'};

    // The list covers each scalar kind, strings needing escapes, nested arrays, a dict, a frame
    // and binary holding zero and high bytes.
    const Pot values[] = {
        Pot(42),    Pot(-7),       Pot(true),
        Pot(false), Pot(0.25),     Pot("plain"),
        Pot(""),    Pot("a<b>&c"), PotArray::of({1, PotArray::of({2, 3}), "x"}),
        inner,      frame,         Pot(ByteBuffer(bytes, sizeof bytes)),
    };
    for (const Pot& value : values) {
        Pot back = call("echo", PotArray::of({value}));
        // Kind is compared on its own, so a value that comes back as another type is named in the
        // failure by its type.
        EXPECT_EQ(back.kind(), value.kind()) << value.typeName().asString();
        EXPECT_EQ(back, value) << value.typeName().asString();
    }
    // One connection served every call: the agent token kept it open.
    EXPECT_EQ(server.connectionCount(), 1u);
}

TEST_F(XMLRPCCallTest, NullResultAndCallsWithoutParams)
{
    // A null result comes back as null.
    EXPECT_TRUE(call("nothing", PotArray()).isNull());
    EXPECT_EQ(call("count", PotArray()), Pot(0));
    // count returns params.size(), so two params give 2 and none give 0.
    EXPECT_EQ(call("count", PotArray::of({1, 2})), Pot(2));
}

TEST_F(XMLRPCCallTest, FailuresComeBackAsErrorRecords)
{
    struct Case {
        const char* label;
        std::string path;
        const char* method;
        Pot params;
        std::string message;
        int code;
    };
    // The service's error record gets the method name and "() : " put before its message, and
    // keeps code 4. The ERROR value becomes a code 1 record with a fixed message and no prefix. An
    // unregistered path gives an HTTP 404 record.
    const Case cases[] = {
        {"peer's fault keeps its code", "/TestService", "fail", PotArray::of({4, "bad input"}), "fail() : bad input",
         4},
        {"ERROR value", "/TestService", "error", PotArray(), "method specific error", 1},
        {"no handler for the path", "/Elsewhere", "echo", PotArray::of({1}), "HTTP status error", 404},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Pot result = proxy->call(c.path, c.method, c.params);
        ASSERT_TRUE(IACExecError::isErrorRecord(result));
        IACExecError error(result);
        EXPECT_EQ(error.message(), c.message);
        EXPECT_EQ(error.code(), c.code);
    }
}

TEST(XMLRPCProxyTest, UnconnectedOrRefusedProxyReportsConnectionBroken)
{
    // A default-constructed proxy has no peer, so the call fails at once with code 1.
    XMLRPCProxy unconnected;
    IACExecError first(unconnected.call("/S", "m", PotArray()));
    EXPECT_EQ(first.message(), "Connection broken");
    EXPECT_EQ(first.code(), 1);

    int port;
    {
        RawListener closedSoon;
        port = closedSoon.port();
    }
    XMLRPCProxy refused("127.0.0.1", port);
    IACExecError second(refused.call("/S", "m", PotArray()));
    EXPECT_EQ(second.message(), "Connection broken");
    testsupport::drainLoop();
}

TEST(XMLRPCProxyTest, CallOnTheWireAndPeerClosingWhileWaiting)
{
    RawListener listener;
    XMLRPCProxy proxy("127.0.0.1", listener.port());
    RawSocket peer = listener.accept();
    ASSERT_TRUE(peer.isValid());

    const std::string body = "<?xml version=\"1.0\"?><methodCall><methodName>Ping</methodName><params>"
                             "<param><value><int>1</int></value></param></params></methodCall>";
    std::string seen;
    // While call() waits, the timer runs these steps in order. The first reads what the proxy
    // sent, and the second closes the socket without answering.
    testsupport::StepTimer script(5, {[&] {
                                          peer.poll();
                                          seen = peer.take();
                                      },
                                      [&] { peer.close(); }});
    IACExecError result(proxy.call("/Svc", "Ping", PotArray::of({1})));
    // A peer closing during the wait gives a different message from the failed connects above.
    EXPECT_EQ(result.message(), "Connection broken or user interrupt");
    // The request is compared byte for byte. It holds the POST line with HTTP/1.0, the host with
    // its port, the client agent followed by the connection's token, the body's length and content
    // type, and then the body.
    EXPECT_EQ(seen, "POST /Svc HTTP/1.0\r\n"
                    "host: 127.0.0.1:"
                        + std::to_string(listener.port())
                        + "\r\n"
                          "user-agent: Brackwell-Systems-XMLRPC/0.1 Brackwell-Systems-HTTP/0.1\r\n"
                          "content-length: "
                        + std::to_string(body.size())
                        + "\r\n"
                          "content-type: text/xml\r\n"
                          "\r\n"
                        + body);
    // The connection is gone: the next call is not even sent.
    EXPECT_EQ(IACExecError(proxy.call("/Svc", "Ping", PotArray())).message(), "Connection broken");
    testsupport::drainLoop();
}

} // namespace
} // namespace quarn
