#include "sys/loop/WorkQueue.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "LoopTestSupport.h"

namespace quarn {
namespace {

using testsupport::LoopTest;
using Labels = std::vector<std::string>;

// A record that says when it is destroyed.
struct Job {
    Job(std::string label, Labels* destroyed) : label(std::move(label)), destroyed(destroyed) {}
    ~Job() { destroyed->push_back(label); }
    Job(const Job&) = delete;
    Job& operator=(const Job&) = delete;

    std::string label;
    Labels* destroyed;
};

// Records what it handles; `ready` answers canWork(), and canGoOn() holds
// for `goOnFor` more records (any number when negative). `during` runs in
// the middle of handling a record.
class JobQueue : public WorkQueue<Job> {
public:
    explicit JobQueue(Turn turn, Labels& destroyed) : WorkQueue(turn), m_destroyed(destroyed) {}

    void post(const std::string& label) { enqueue(std::make_unique<Job>(label, &m_destroyed)); }
    void postNull() { enqueue(nullptr); }
    void turn()
    {
        SysEvent work;
        work.type = SysWork;
        HandleEvent(work);
    }

    Labels handled;
    bool ready = true;
    mutable int goOnFor = -1;
    std::function<void(const Job&)> during;

protected:
    bool canWork() const override { return ready; }
    bool canGoOn() const override { return goOnFor < 0 || goOnFor-- > 0; }
    void handle(Job& job) override
    {
        handled.push_back(job.label);
        if (during)
            during(job);
    }

private:
    Labels& m_destroyed;
};

using Turn = JobQueue::Turn;

const char* turnName(Turn turn)
{
    return turn == Turn::OneRecord ? "one record a turn" : "the queued records a turn";
}

// Oldest first, with a record queued while the first is handled: it is not
// handled in the turn that was running, however many records that turn
// takes.
TEST(WorkQueueTest, RecordsGoOldestFirstAndOneQueuedDuringATurnWaitsForTheNext)
{
    struct Row {
        Turn turn;
        std::vector<Labels> afterEachTurn;
    };
    const Row rows[] = {
        {Turn::OneRecord, {{"a"}, {"a", "b"}, {"a", "b", "c"}, {"a", "b", "c", "late"}, {"a", "b", "c", "late"}}},
        {Turn::QueuedRecords, {{"a", "b", "c"}, {"a", "b", "c", "late"}, {"a", "b", "c", "late"}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(turnName(row.turn));
        Labels destroyed;
        JobQueue queue(row.turn, destroyed);
        queue.during = [&](const Job& job) {
            if (job.label == "a")
                queue.post("late");
        };
        for (const char* label : {"a", "b", "c"})
            queue.post(label);
        for (std::size_t turn = 0; turn < row.afterEachTurn.size(); ++turn) {
            queue.turn();
            EXPECT_EQ(queue.handled, row.afterEachTurn[turn]) << "after turn " << turn + 1;
            EXPECT_EQ(destroyed, queue.handled) << "a record is destroyed once handled, not before";
        }
        EXPECT_EQ(queue.pendingCount(), 0u);
        EXPECT_FALSE(queue.TakePending());
    }
}

// The readiness asked before each record ends a turn of queued records
// where it fails; what is left goes out, in order, in a later turn. A turn
// of one record asks it too: not ready, nothing is taken.
TEST(WorkQueueTest, ATurnEndsWhereItCannotGoOnAndLeavesTheRestQueued)
{
    struct Row {
        Turn turn;
        int goOnFor;
        Labels firstTurn;
    };
    const Row rows[] = {
        {Turn::QueuedRecords, 2, {"a", "b"}},
        {Turn::QueuedRecords, 0, {}},
        {Turn::OneRecord, 0, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(turnName(row.turn)) + ", going on for " + std::to_string(row.goOnFor));
        Labels destroyed;
        JobQueue queue(row.turn, destroyed);
        for (const char* label : {"a", "b", "c"})
            queue.post(label);
        queue.goOnFor = row.goOnFor;
        queue.turn();
        EXPECT_EQ(queue.handled, row.firstTurn);
        EXPECT_EQ(queue.pendingCount(), 3 - row.firstTurn.size());
        queue.goOnFor = -1;
        while (queue.pendingCount() > 0 && queue.handled.size() < 3)
            queue.turn();
        EXPECT_EQ(queue.handled, (Labels{"a", "b", "c"}));
    }
}

// The loop asks TakePending() twice a pass (for a turn, then whether to
// wait): the answer comes from the queue and the readiness, and asking does
// not use it up.
TEST(WorkQueueTest, ATurnIsWantedWhileRecordsWaitAndWorkCanBeDone)
{
    Labels destroyed;
    JobQueue queue(Turn::OneRecord, destroyed);
    EXPECT_FALSE(queue.TakePending()) << "nothing queued";
    queue.postNull();
    EXPECT_FALSE(queue.TakePending()) << "a null record is not queued";
    queue.post("a");
    queue.ready = false;
    EXPECT_FALSE(queue.TakePending()) << "not ready";
    EXPECT_FALSE(queue.hasRunnableWork());
    EXPECT_EQ(queue.pendingCount(), 1u);
    queue.ready = true;
    EXPECT_TRUE(queue.TakePending());
    EXPECT_TRUE(queue.TakePending()) << "asking does not clear the wish";
    EXPECT_TRUE(queue.hasRunnableWork());
    queue.turn();
    EXPECT_FALSE(queue.TakePending());
}

TEST(WorkQueueTest, RecordsStillQueuedAreDestroyedUnhandledWithTheQueue)
{
    Labels destroyed;
    Labels handled;
    {
        JobQueue queue(Turn::OneRecord, destroyed);
        for (const char* label : {"a", "b", "c"})
            queue.post(label);
        queue.turn();
        handled = queue.handled;
        EXPECT_EQ(destroyed, (Labels{"a"}));
    }
    EXPECT_EQ(handled, (Labels{"a"}));
    EXPECT_EQ(destroyed, (Labels{"a", "b", "c"})) << "each record destroyed once";
}

using WorkQueueLoopTest = LoopTest;

// In the loop: a record whose handling runs the loop nested lets the queue
// have a turn inside its own, which takes the next record and not the one
// being handled; every record is handled once, in order.
TEST_F(WorkQueueLoopTest, ATurnReachedAgainFromANestedLoopTakesTheNextRecord)
{
    Labels destroyed;
    JobQueue queue(Turn::OneRecord, destroyed);
    Labels seenInsideA;
    bool nested = false;
    queue.during = [&](const Job& job) {
        if (job.label != "a" || nested)
            return;
        nested = true;
        System().dispatch(EventSets::All, 0);
        seenInsideA = queue.handled;
    };
    System().addWorkHandler(&queue);
    for (const char* label : {"a", "b", "c"})
        queue.post(label);
    ASSERT_TRUE(testsupport::runUntil([&] { return queue.pendingCount() == 0; }));
    EXPECT_EQ(seenInsideA, (Labels{"a", "b"}));
    EXPECT_EQ(queue.handled, (Labels{"a", "b", "c"}));
    EXPECT_EQ(destroyed, (Labels{"b", "a", "c"})) << "each record is destroyed when its own handling ends";
}

} // namespace
} // namespace quarn
