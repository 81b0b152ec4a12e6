// Our XML-RPC ends against an implementation we did not write: the Python
// standard library's client and server, run as child processes on 127.0.0.1.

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
#include "support/ChildProcess.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace quarn {
namespace {

using testsupport::ChildProcess;
using testsupport::PythonPath;

// Builds the path of a helper script kept beside these tests in the source tree.
std::string scriptPath(const char* name)
{
    return testsupport::sourcePath(std::string("tests/net/rpc/") + name);
}

// The service the Python client calls; see xmlrpc_peer_client.py.
class InteropService : public XMLRPCHandler {
public:
    // Picks the answer by the decoded method name. echo returns the first param, kind returns its
    // type name, and fail returns an error record whose code is the first param and whose message
    // is the second. error returns the ERROR value, xmlrpcError returns a fault frame, and any
    // other name gives null.
    Pot dispatchCall(const Pot& call) override
    {
        std::string method(call.at(Pot("MethodName")).asString().view());
        Pot params = call.at(Pot("Params"));
        if (method == "echo")
            return params.at(std::size_t{0});
        if (method == "kind")
            return params.at(std::size_t{0}).typeName();
        if (method == "fail")
            return IACExecError(params.at(1).asString().view(), params.at(std::size_t{0}).asInt());
        if (method == "error")
            return Pot::error();
        if (method == "xmlrpcError") {
            // The handler turns this frame's faultCode and faultString straight into the fault the
            // client receives.
            PotFrame fault("XMLRPCError");
            fault.set("faultCode", 12);
            fault.set("faultString", "raised by the handler");
            return fault;
        }
        return Pot();
    }
};

TEST(PythonInteropTest, PythonClientCallsOurServer)
{
    // The test is skipped, not failed, when the interpreter is absent.
    if (!testsupport::havePython())
        GTEST_SKIP() << PythonPath << " is not installed";
    HTTPServer server;
    server.addRequestHandler("/RPC2", adoptRef(new InteropService));
    // Port 0 lets the system choose a free port, which is then passed to the client script.
    ASSERT_TRUE(server.listen(0));

    ChildProcess client({PythonPath, scriptPath("xmlrpc_peer_client.py"), std::to_string(server.port()), "/RPC2"});
    ASSERT_TRUE(client.started());
    int status = -1;
    // Waits up to 60 seconds for the script. Its output is attached on failure to show what it
    // reported.
    ASSERT_TRUE(client.waitExit(60000, status)) << client.output();
    EXPECT_EQ(status, 0) << client.output();
    // The script reports one line per check, and the struct echo must be among those reported as
    // passing.
    EXPECT_NE(client.output().find("ok   echo struct"), std::string::npos) << client.output();
    // The event loop is drained before the server is destroyed at the end of the scope.
    testsupport::drainLoop();
}

class PythonServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!testsupport::havePython())
            GTEST_SKIP() << PythonPath << " is not installed";
        // The server script takes no arguments and reports the port it chose.
        peer =
            std::make_unique<ChildProcess>(std::vector<std::string>{PythonPath, scriptPath("xmlrpc_peer_server.py")});
        ASSERT_TRUE(peer->started());
        // The script writes its port as its first line. An empty result after 20 seconds means it
        // never came up.
        std::string port = peer->firstLine(20000);
        ASSERT_FALSE(port.empty()) << "the Python server did not start";
        proxy = std::make_unique<XMLRPCProxy>("127.0.0.1", std::stoi(port));
    }
    void TearDown() override
    {
        // The proxy is dropped first, so its connection goes before the child is stopped.
        proxy.reset();
        if (peer) {
            // The child is expected to exit once its input closes. A wait that times out after 10
            // seconds fails the test.
            peer->closeInput();
            int status = -1;
            EXPECT_TRUE(peer->waitExit(10000, status));
        }
        testsupport::drainLoop();
    }

    // Every call in this fixture goes to /RPC2 on the Python server.
    Pot call(const char* method, const Pot& params) { return proxy->call("/RPC2", method, params); }

    std::unique_ptr<ChildProcess> peer;
    std::unique_ptr<XMLRPCProxy> proxy;
};

TEST_F(PythonServerTest, OurProxyCallsPythonServerOnOneConnection)
{
    // All calls here share the one proxy, so the connection count asked for at the end covers
    // every one of them.
    EXPECT_EQ(call("add", PotArray::of({2, 3})), Pot(5));
    EXPECT_EQ(call("no_params", PotArray()), Pot("called without params"));

    PotDict record;
    record.set("name", "a<b & c>");
    record.set("items", PotArray::of({1, 2.5, true, PotArray::of({"deep"})}));
    // The bytes include a zero and a high byte, to show that binary survives the trip unchanged.
    const char bytes[] = {'\0', '\x7f', 'q', '\xfe'};
    const Pot values[] = {
        Pot(-12), Pot(0.125), Pot(false), Pot("x </string> y"), Pot(""), record, Pot(ByteBuffer(bytes, sizeof bytes))};
    for (const Pot& value : values)
        EXPECT_EQ(call("echo", PotArray::of({value})), value) << value.typeName().asString();

    // describe reports how the Python side decoded each value, showing that binary, bool and float
    // arrive as those types.
    EXPECT_EQ(call("describe", PotArray::of({Pot(ByteBuffer(bytes, sizeof bytes))})), Pot("Binary:007f71fe"));
    EXPECT_EQ(call("describe", PotArray::of({true})), Pot("bool:True"));
    EXPECT_EQ(call("describe", PotArray::of({0.5})), Pot("float:0.5"));

    // The Python server kept our connection open, as it does for our token.
    EXPECT_EQ(call("connections", PotArray()), Pot(1));
}

TEST_F(PythonServerTest, PythonFaultBecomesAnErrorRecordWithItsCode)
{
    // A Python fault with code 4 must come back as an error record that keeps both that code and
    // the fault text.
    Pot result = call("fail", PotArray::of({4, "refused by the peer"}));
    ASSERT_TRUE(IACExecError::isErrorRecord(result));
    EXPECT_EQ(IACExecError(result).code(), 4);
    EXPECT_EQ(IACExecError(result).message(), "refused by the peer");

    // A path the Python server does not serve gives an error record for HTTP status 404, not a
    // fault.
    Pot unknownPath = proxy->call("/nowhere", "add", PotArray::of({1, 2}));
    ASSERT_TRUE(IACExecError::isErrorRecord(unknownPath));
    EXPECT_EQ(IACExecError(unknownPath).message(), "HTTP status error");
    EXPECT_EQ(IACExecError(unknownPath).code(), 404);
}

} // namespace
} // namespace quarn
