/*
 * Tests how IACNotificationProxy splits an observer URL and compares proxies by URL text, then
 * delivers notifications end to end. A notification sent by an observed dispatcher is put on
 * IACNotificationQueue and, on a later work turn, goes out as one "DoObserve" call to the
 * observer's service on this process's IAC server. A dispatcher aimed at a port where nothing
 * listens must leave the queue without delivering anything.
 */
#include "iac/IACNotificationProxy.h"

#include "IACTestSupport.h"
#include "base/object/NotificationObjectSimple.h"
#include "base/object/ObjectManager.h"
#include "iac/IACNotificationDispatcher.h"
#include "iac/IACNotificationQueue.h"
#include "iac/IACService.h"
#include "iac/IACServiceImpl.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace quarn {
namespace {

using testsupport::RecordingDispatcher;

TEST(IACNotificationProxyTest, SplitsTheURLIntoHostPortAndPath)
{
    struct Case {
        const char* url;
        const char* hostPort;
        const char* host;
        int port;
        const char* path;
    };
    // The scheme is optional, and only the first path segment is kept: "/PR/extra" gives "/PR". A
    // missing path gives "/", and a missing or non-numeric port gives 0.
    const Case cases[] = {
        {"http://localhost:4711/QuarnService", "localhost:4711", "localhost", 4711, "/QuarnService"},
        {"http://10.1.2.3:80/PR/extra", "10.1.2.3:80", "10.1.2.3", 80, "/PR"},
        {"http://host:1", "host:1", "host", 1, "/"},
        {"http://host/Svc", "host", "host", 0, "/Svc"},
        {"host:5/Svc", "host:5", "host", 5, "/Svc"},
        {"http://host:x/Svc", "host:x", "host", 0, "/Svc"},
    };
    for (const Case& c : cases) {
        IACNotificationProxy proxy(c.url);
        EXPECT_EQ(proxy.url(), c.url);
        EXPECT_EQ(proxy.hostPort(), c.hostPort) << c.url;
        EXPECT_EQ(proxy.host(), c.host) << c.url;
        EXPECT_EQ(proxy.port(), c.port) << c.url;
        EXPECT_EQ(proxy.path(), c.path) << c.url;
    }
}

TEST(IACNotificationProxyTest, EqualByURLText)
{
    IACNotificationProxy proxy("http://localhost:4711/QuarnService");
    IACNotificationProxy same("http://localhost:4711/QuarnService");
    IACNotificationProxy otherPort("http://localhost:4712/QuarnService");
    // A plain Object, to check that comparison with something that is not a proxy fails.
    Object notAProxy;

    EXPECT_TRUE(proxy.isEqual(&same));
    EXPECT_EQ(proxy.hash(), same.hash());
    EXPECT_FALSE(proxy.isEqual(&otherPort));
    EXPECT_FALSE(proxy.isEqual(&notAProxy));
    EXPECT_FALSE(proxy.isEqual(nullptr));
}

// The observer side of the wire: a dispatcher that keeps the "DoObserve"
// calls it gets, reached over the IAC server of this process.
class NotificationRoundTripTest : public testsupport::ServiceFixture {};

TEST_F(NotificationRoundTripTest, DoObserveArrivesAtTheObserversService)
{
    IACService service;
    // Port 0 lets the service take a free port, which is read back through impl()->port().
    ASSERT_TRUE(service.start("quarn", 0));
    Ref<RecordingDispatcher> observer = RecordingDispatcher::create();
    ASSERT_TRUE(service.addDispatcher("QuarnService", observer.get()));

    Ref<RecordingDispatcher> observed = RecordingDispatcher::create();
    const std::string url = "http://127.0.0.1:" + std::to_string(service.impl()->port()) + "/QuarnService";
    ASSERT_TRUE(observed->addObserver(std::make_unique<IACNotificationProxy>(url)));

    // The kind 5 set here comes back as params[0]["kind"] on the observer's side.
    NotificationObjectSimple notification(observed.get(), 5);
    observed->send(notification);
    // send only queues the call, so the observer has nothing yet.
    EXPECT_EQ(IACNotificationQueue::instance().pendingCount(), 1u) << "the call waits for a work turn";
    EXPECT_TRUE(observer->calls.empty());

    ASSERT_TRUE(testsupport::runUntil([&] { return !observer->calls.empty(); }));
    const Pot& call = observer->calls[0];
    EXPECT_EQ(call.at(Pot("MethodName")), Pot("DoObserve"));
    Pot params = call.at(Pot("Params"));
    ASSERT_EQ(params.size(), 1u) << "one element: the notification's state";
    EXPECT_EQ(params.at(std::size_t{0}).at(Pot("kind")).asInt(), 5);
    // After the loop drains, the count is still one, so the notification is delivered only once.
    testsupport::drainLoop();
    EXPECT_EQ(observer->calls.size(), 1u);
}

TEST_F(NotificationRoundTripTest, AnUnreachableObserverLosesTheNotificationQuietly)
{
    // Nothing listens on the port of a server that was stopped.
    IACService service;
    ASSERT_TRUE(service.start("quarn", 0));
    const int port = service.impl()->port();
    // Stopping the service leaves a port where nothing listens.
    service.stop();

    auto dispatcher =
        std::make_unique<IACNotificationDispatcher>("/QuarnService", PotArray::of({1}), "127.0.0.1", port);
    EXPECT_EQ(dispatcher->path(), "/QuarnService");
    IACNotificationQueue::instance().post(std::move(dispatcher));
    // The test passes when the queue empties, which means the failed delivery is dropped rather
    // than left pending.
    ASSERT_TRUE(testsupport::runUntil([] { return IACNotificationQueue::instance().pendingCount() == 0; }));
}

} // namespace
} // namespace quarn
