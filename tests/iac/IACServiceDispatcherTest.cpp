/*
 * Checks how an IAC service dispatcher keeps its observers, with no server involved: remote
 * observers are IACNotificationProxy objects keyed by URL, and local ones are plain Objects. The
 * RecordingDispatcher from test support stands in for a real dispatcher, and its create can take a
 * counter that records its destruction. The tests cover adding, finding and removing by URL,
 * notification of a local observer, and what destruction leaves behind.
 */
#include "iac/IACServiceDispatcher.h"

#include "IACTestSupport.h"
#include "base/object/ObjectManager.h"
#include "iac/IACNotificationProxy.h"

#include <gtest/gtest.h>

#include <memory>

namespace quarn {
namespace {

using testsupport::RecordingDispatcher;

TEST(IACServiceDispatcherTest, ARemoteObserverIsKeptOncePerURL)
{
    Ref<RecordingDispatcher> dispatcher = RecordingDispatcher::create();
    const char* url = "http://localhost:4711/QuarnService";
    EXPECT_FALSE(dispatcher->hasObserver(url));
    EXPECT_EQ(dispatcher->findObserver(url), nullptr);

    EXPECT_TRUE(dispatcher->addObserver(std::make_unique<IACNotificationProxy>(url)));
    // A second proxy for the same URL is refused, and so is null; port 4712 makes a different URL,
    // hence the count of 2.
    EXPECT_FALSE(dispatcher->addObserver(std::make_unique<IACNotificationProxy>(url)));
    EXPECT_FALSE(dispatcher->addObserver(nullptr));
    EXPECT_TRUE(dispatcher->addObserver(std::make_unique<IACNotificationProxy>("http://localhost:4712/QuarnService")));
    EXPECT_EQ(dispatcher->observerCount(), 2u);

    IACNotificationProxy* found = dispatcher->findObserver(url);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->url(), url);
    EXPECT_TRUE(dispatcher->isObserved()) << "the proxy observes the dispatcher";

    // Removal is by URL, and a URL that is already gone returns false.
    EXPECT_TRUE(dispatcher->removeObserver(url));
    EXPECT_FALSE(dispatcher->hasObserver(url));
    EXPECT_FALSE(dispatcher->removeObserver(url));
    EXPECT_EQ(dispatcher->observerCount(), 1u);
}

// Counts what it receives from the dispatcher it observes.
class CountingObserver : public Object {
public:
    // update is the path changed() takes to reach an observer.
    void update(const NotificationObject&) override { ++received; }
    int received = 0;
};

TEST(IACServiceDispatcherTest, LocalObserverPairsStayAvailable)
{
    Ref<RecordingDispatcher> dispatcher = RecordingDispatcher::create();
    CountingObserver observer;
    EXPECT_TRUE(dispatcher->addObserver(&observer));
    // One changed() call reaches the observer's update exactly once.
    dispatcher->changed();
    EXPECT_EQ(observer.received, 1);
    EXPECT_TRUE(dispatcher->removeObserver(&observer));
}

TEST(IACServiceDispatcherTest, DyingDispatcherDropsItsRemoteObserversSilently)
{
    int deaths = 0;
    Ref<RecordingDispatcher> dispatcher = RecordingDispatcher::create(&deaths);
    ASSERT_TRUE(dispatcher->addObserver(std::make_unique<IACNotificationProxy>("http://127.0.0.1:1/X")));
    // Dropping the only reference destroys the dispatcher, which the death counter confirms.
    dispatcher = nullptr;
    EXPECT_EQ(deaths, 1);
    // A death notice would have made a notification dispatcher for delete-later.
    EXPECT_FALSE(ObjectManager::instance().hasPendingCleanup());
}

} // namespace
} // namespace quarn
