/*
 * Runs the IAC client proxy against real loopback listeners and a live IACService started under
 * the ServiceFixture. Each listener listens on port 0 and reads back the port the system assigned,
 * so tests never hard-code one. Connection tests cover the proxy's connection states: a null
 * address is refused, a zero timeout leaves the socket Connecting, and a failed attempt does not
 * block a later one. Lookup by name goes through a session file chosen by the args::session
 * property, which is set before the service or proxy starts.
 */
#include "iac/IACProxy.h"

#include "IACTestSupport.h"
#include "iac/IACProxyImpl.h"
#include "iac/IACService.h"
#include "iac/IACServiceImpl.h"
#include "sys/net/TcpServer.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace quarn {
namespace {

using testsupport::RecordingDispatcher;

// A port on which nothing listens (it was free a moment ago).
int unusedPort()
{
    TcpServer probe;
    // Port 0 lets the system choose a free port; -1 reports that no probe could be opened, which
    // callers reject with ASSERT_GT.
    if (!probe.listen(0))
        return -1;
    int port = probe.port();
    // Closing frees the port, so a connect right after is refused, though another process may take
    // it in between.
    probe.close();
    return port;
}

class IACProxyTest : public testsupport::ServiceFixture {};

TEST_F(IACProxyTest, ANullAddressIsRefused)
{
    IACProxy proxy;
    // A default Pot carries no address, so connectTo fails at once and the socket never leaves
    // Unconnected.
    EXPECT_FALSE(proxy.connectTo(Pot(), 1));
    EXPECT_EQ(proxy.impl()->state(), TcpClient::Unconnected);
}

TEST_F(IACProxyTest, TimeoutZeroOnlyStartsTheConnection)
{
    TcpServer listener;
    ASSERT_TRUE(listener.listen(0));
    IACProxy proxy;
    // With limit 0 connectTo returns false without waiting even though a listener exists; the
    // state check shows the attempt was only begun.
    EXPECT_FALSE(proxy.connectTo(Pot("127.0.0.1:" + std::to_string(listener.port())), 0));
    EXPECT_EQ(proxy.impl()->state(), TcpClient::Connecting);
    // No second connectTo is made: the pending attempt completes by itself while events are
    // processed.
    EXPECT_TRUE(testsupport::runUntil([&] { return proxy.isConnected(); })) << "the attempt goes on by itself";
}

TEST_F(IACProxyTest, ThisMachinesNodeNameIsReachedThroughLocalhost)
{
    // A name no resolver knows: only the rewrite can make it connect.
    testsupport::setProperty("os", "node", Pot("quarn-node.invalid"));
    TcpServer listener;
    ASSERT_TRUE(listener.listen(0));
    IACProxy proxy;
    // Because os::node names this machine, connectTo swaps that host for localhost, as hostName()
    // shows.
    EXPECT_TRUE(proxy.connectTo(Pot("quarn-node.invalid:" + std::to_string(listener.port())), 5));
    EXPECT_EQ(proxy.impl()->hostName(), "localhost");
    // The node name is removed so later tests that expect none still see localhost.
    Properties().removeNamespace("os");
}

TEST_F(IACProxyTest, AFailedAttemptWaitsForTheLimitAndALaterCallStartsAfresh)
{
    const int port = unusedPort();
    ASSERT_GT(port, 0);
    const Pot address("127.0.0.1:" + std::to_string(port));
    IACProxy proxy;
    // Nothing listens on the port, so the attempt returns false once the limit of 1 runs out.
    EXPECT_FALSE(proxy.connectTo(address, 1));
    EXPECT_FALSE(proxy.isConnected());

    TcpServer listener;
    if (!listener.listen(port))
        GTEST_SKIP() << "port " << port << " was taken meanwhile";
    // The same proxy now connects, so a failed attempt leaves nothing behind that blocks a fresh
    // one.
    EXPECT_TRUE(proxy.connectTo(address, 5));
}

TEST_F(IACProxyTest, AMissingSessionFileFailsWithinTheLimit)
{
    testsupport::setProperty("args", "session", Pot("nobody-here"));
    IACProxy proxy;
    // No session file exists for session nobody-here, so the lookup fails and returns false within
    // its limit.
    EXPECT_FALSE(proxy.connectByName("quarn", 1));
    EXPECT_FALSE(proxy.isConnected());
}

TEST_F(IACProxyTest, FindsAServerThroughItsSessionFileAndCallsIt)
{
    // The same session for both ends, as start-up's discovery leaves it.
    testsupport::setProperty("args", "session", Pot("loopback"));
    IACService service;
    ASSERT_TRUE(service.start("quarn", 0));

    IACProxy proxy;
    EXPECT_TRUE(proxy.isReady());
    // The port comes from the session file the service wrote for loopback, which the port
    // comparison below confirms.
    ASSERT_TRUE(proxy.connectByName("quarn", 5));
    EXPECT_TRUE(proxy.isConnected());
    EXPECT_EQ(proxy.impl()->port(), service.impl()->port());

    IACResult listed = proxy.call("IAC", "List", PotArray());
    ASSERT_TRUE(listed.ok()) << listed.message();
    // Index 1 skips the leading success flag, as GetSilentMode's {true, true} below shows.
    EXPECT_EQ(listed.returnValue(1), PotArray::of({"IAC"}));

    IACResult status = proxy.call("IAC", "Status", PotArray());
    EXPECT_EQ(status.returnValue(1).at(Pot("session")).asString().str(), iacDirectory() + "/loopback");

    EXPECT_TRUE(proxy.call("IAC", "SetSilentMode", PotArray::of({true})).ok());
    EXPECT_EQ(proxy.call("IAC", "GetSilentMode", PotArray()).returnValues(), PotArray::of({true, true}));

    IACResult unknown = proxy.call("IAC", "Nope", PotArray());
    EXPECT_TRUE(unknown.isError());
    // The proxy prefixes the server's message with the method name and an empty argument list.
    EXPECT_EQ(unknown.message(), "Nope() : Unknown method: Nope");

    IACResult noService = proxy.call("Missing", "List", PotArray());
    EXPECT_TRUE(noService.isError());
    // An unregistered path has no route, so the failure arrives as HTTP status 404 rather than as
    // an IAC error code.
    EXPECT_EQ(noService.message(), "HTTP status error");
    EXPECT_EQ(noService.at(Pot("Code")).asInt(), 404);

    EXPECT_TRUE(proxy.isReady());
}

// Calls `probe` while it serves a call.
class ProbingDispatcher : public IACServiceDispatcher {
public:
    static Ref<ProbingDispatcher> create() { return adoptRef(new ProbingDispatcher); }
    void dispatch(IACResult& result, const Pot&) override
    {
        result.addReturnValue(true);
        // probe is empty until the test sets it, so a dispatch before then only returns true.
        if (probe)
            probe();
    }
    std::function<void()> probe;
};

TEST_F(IACProxyTest, NotReadyWhileAnyExchangeIsInProgress)
{
    IACService service;
    ASSERT_TRUE(service.start("quarn", 0));
    Ref<ProbingDispatcher> dispatcher = ProbingDispatcher::create();
    ASSERT_TRUE(service.addDispatcher("Probe", dispatcher.get()));

    IACProxy caller;
    IACProxy bystander;
    // Only the caller connects; the bystander never does, yet it still reports not ready below.
    ASSERT_TRUE(caller.connectTo(Pot(service.serverAddress()), 5));
    bool callerReady = true;
    bool bystanderReady = true;
    // The probe runs inside the dispatch, so it samples both proxies while the exchange is open.
    dispatcher->probe = [&] {
        callerReady = caller.isReady();
        bystanderReady = bystander.isReady();
    };
    EXPECT_TRUE(caller.call("Probe", "Now", PotArray()).ok());
    EXPECT_FALSE(callerReady);
    EXPECT_FALSE(bystanderReady) << "another proxy waits for the exchange too";
    // Once call returns, both proxies report ready again.
    EXPECT_TRUE(caller.isReady());
    EXPECT_TRUE(bystander.isReady());
}

} // namespace
} // namespace quarn
