#include "sys/loop/SysLoop.h"

#include <cstdint>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "LoopTestSupport.h"

namespace quarn {
namespace {

using testsupport::LoopTest;

struct Queued {
    SysEventType type;
    std::intptr_t tag;
};

struct TakeCase {
    const char* name;
    std::vector<Queued> queued;
    /// The sets taken with, one event each, and the tag each must give.
    std::vector<std::pair<SysEventSet, std::intptr_t>> takes;
};

class SysLoopQueueTest : public LoopTest {};

// A take hands out the oldest queued event whose type is in the set, wherever
// it sits, and leaves the others in their order for later takes.
TEST_F(SysLoopQueueTest, TakesTheOldestEventInTheSetAndKeepsTheOthersInOrder)
{
    const TakeCase cases[] = {
        {"front first",
         {{SysError, 1}, {SysError, 2}, {SysMessage, 3}},
         {{SysError, 1}, {SysError, 2}, {SysMessage, 3}}},
        {"behind types outside the set",
         {{SysMessage, 1}, {SysMessage, 2}, {SysError, 3}, {SysMessage, 4}, {SysError, 5}},
         {{SysError, 3}, {SysError, 5}, {EventSets::All, 1}, {EventSets::All, 2}, {EventSets::All, 4}}},
        {"alternating sets",
         {{SysMessage, 1}, {SysError, 2}, {SysMessage, 3}, {SysError, 4}},
         {{SysError, 2}, {SysMessage, 1}, {SysMessage, 3}, {SysError, 4}}},
        {"a set of several types",
         {{SysMessage, 1}, {SysError, 2}, {SysTimerExpired, 3}, {SysError, 4}},
         {{SysTimerExpired | SysError, 2}, {SysTimerExpired | SysError, 3}, {EventSets::All, 1}, {EventSets::All, 4}}},
    };
    SysLoop& loop = SysLoop::instance();
    for (const TakeCase& c : cases) {
        for (const Queued& queued : c.queued) {
            SysEvent event;
            event.type = queued.type;
            event.data1 = queued.tag;
            loop.post(std::move(event));
        }
        for (const auto& [types, tag] : c.takes) {
            const SysEvent event = loop.takeEvent(types, 0);
            EXPECT_TRUE(types.contains(event.type)) << c.name << ": took type " << event.type;
            EXPECT_EQ(event.data1, tag) << c.name;
        }
        EXPECT_EQ(loop.queuedCount(), 0u) << c.name;
    }
}

// With nothing in the set queued, a take with a zero limit ends on a timeout
// and leaves the queue as it was.
TEST_F(SysLoopQueueTest, NothingInTheSetEndsOnTheTimeLimit)
{
    SysLoop& loop = SysLoop::instance();
    SysEvent message;
    message.type = SysMessage;
    message.data1 = 7;
    loop.post(std::move(message));

    EXPECT_EQ(loop.takeEvent(SysError, 0).type, SysTimeout);
    EXPECT_EQ(loop.takeEvent(SysEventSet(), 0).type, SysTimeout) << "the empty set takes only the end of its wait";
    ASSERT_EQ(loop.queuedCount(), 1u);
    const SysEvent left = loop.takeEvent(SysMessage, 0);
    EXPECT_EQ(left.type, SysMessage);
    EXPECT_EQ(left.data1, 7);
}

} // namespace
} // namespace quarn
