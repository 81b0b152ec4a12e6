#include "sys/System.h"

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "LoopTestSupport.h"
#include "base/object/ObjectManager.h"
#include "base/pot/ByteBuffer.h"
#include "sys/loop/AlarmTimer.h"
#include "sys/loop/ObjectCleanupHandler.h"
#include "sys/loop/StdinHandler.h"
#include "sys/loop/SysSource.h"
#include "sys/loop/SysTimerSource.h"
#include "sys/loop/Timer.h"
#include "sys/loop/WorkHandler.h"

namespace quarn {
namespace {

using testsupport::LoopTest;
using testsupport::Pipe;

// Counts its turns and asks for another one while `askAgain` is above 0.
class CountingWork : public WorkHandler {
public:
    CountingWork() { System().addWorkHandler(this); }
    void HandleEvent(const SysEvent& event) override
    {
        if (event.type != SysWork)
            return;
        ++turns;
        if (askAgain > 0) {
            --askAgain;
            Schedule();
        }
    }
    int turns = 0;
    int askAgain = 0;
};

class CountingTimer : public Timer {
public:
    using Timer::Timer;
    void Expired(long seconds, long microseconds) override
    {
        ++expiries;
        lastSeconds = seconds;
        lastMicroseconds = microseconds;
        Timer::Expired(seconds, microseconds);
    }
    int expiries = 0;
    long lastSeconds = 0;
    long lastMicroseconds = 0;
};

class CountingAlarm : public AlarmTimer {
public:
    using AlarmTimer::AlarmTimer;
    void Expired(long seconds, long microseconds) override
    {
        ++expiries;
        AlarmTimer::Expired(seconds, microseconds);
    }
    int expiries = 0;
};

class InputCounter : public StdinHandler {
public:
    using StdinHandler::StdinHandler;
    void OnInput() override { ++inputs; }
    void OnRead(ByteBuffer& buffer) override { pieces.emplace_back(buffer.data(), buffer.position()); }
    int inputs = 0;
    std::vector<std::string> pieces;
};

using SystemDispatchTest = LoopTest;

TEST_F(SystemDispatchTest, WorkHandlerThatAsksAgainKeepsTheWaitFromBlocking)
{
    CountingWork work;
    work.askAgain = 3;
    // Ends a blocked wait, so a fault shows as a wrong event, not a hang.
    CountingAlarm reaper(0, 200 * 1000);

    for (int pass = 0; pass < 3; ++pass) {
        bool idle = false;
        EXPECT_TRUE(System().dispatch(EventSets::All, -1, &idle));
        EXPECT_TRUE(idle) << "pass " << pass << " should have ended on a zero timeout";
        EXPECT_EQ(reaper.expiries, 0);
    }
    // No more wishes: the fourth pass blocks until the reaper expires.
    bool idle = true;
    EXPECT_TRUE(System().dispatch(EventSets::All, -1, &idle));
    EXPECT_FALSE(idle);
    EXPECT_EQ(reaper.expiries, 1);
    EXPECT_EQ(work.turns, 4);
}

TEST_F(SystemDispatchTest, SetWithoutWorkWithTimeoutZeroGivesNoWorkTurnAndReturns)
{
    CountingWork work;
    bool idle = false;
    EXPECT_TRUE(System().dispatch(EventSets::AllButWork, 0, &idle));
    EXPECT_TRUE(idle);
    EXPECT_EQ(work.turns, 0);
    // The same handler does run in a pass whose set takes work turns.
    EXPECT_TRUE(System().dispatch(SysWork, 0));
    EXPECT_EQ(work.turns, 1);
}

TEST_F(SystemDispatchTest, RemovedOrDestroyedWorkHandlerGetsNoTurn)
{
    CountingWork kept;
    auto gone = std::make_unique<CountingWork>();
    CountingWork removed;
    System().removeWorkHandler(&removed);
    gone.reset();
    System().dispatch(EventSets::All, 0);
    EXPECT_EQ(kept.turns, 1);
    EXPECT_EQ(removed.turns, 0);
}

TEST_F(SystemDispatchTest, ExitInsideAHandlerEndsTheMainLoopAndDrainPassesStillRun)
{
    class ExitingTimer : public Timer {
    public:
        using Timer::Timer;
        void Expired(long, long) override
        {
            stop();
            System().exit(3);
        }
    } timer(0, 10 * 1000);
    timer.start();

    int passes = 0;
    while (passes < 1000 && System().dispatch(EventSets::All, 100))
        ++passes;
    EXPECT_LT(passes, 1000) << "exit() did not end the loop";
    EXPECT_EQ(System().exitCode(), 3);
    EXPECT_TRUE(System().isStopped());

    CountingWork work;
    for (int i = 0; i < 10; ++i)
        System().dispatch(EventSets::All, 100);
    EXPECT_EQ(work.turns, 10);
    System().exit(0);
}

// A stop asked for while a synchronous operation waits (its nested passes
// run inside a pass of the main loop) must end the main loop too: the
// nested wait ends at once, and the pass that holds it reports the stop.
TEST_F(SystemDispatchTest, AStopTakenInsideANestedWaitStillEndsTheOuterLoop)
{
    // (An interrupt asks for the same stop; the signal tests and the
    // end-to-end tests cover it in processes of their own.)
    Pipe silent;
    bool nestedEnded = false;
    class Stopper : public Timer {
    public:
        Stopper() : Timer(0, 20 * 1000) {}
        void Expired(long, long) override
        {
            stop();
            System().exit(0);
        }
    };
    class Nesting : public Timer {
    public:
        Nesting(int readFd, bool& ended) : Timer(0, 1000), m_reader(readFd), m_ended(ended) {}
        void Expired(long, long) override
        {
            stop();
            Stopper stopper;
            stopper.start();
            std::vector<SysEventHandler*> handlers{&m_reader, &stopper};
            // The nested wait of a synchronous operation: no work turns, no limit.
            while (System().waitFor(handlers, EventSets::AllButWork, -1)) {}
            // Another wait inside the same frame returns at once as well.
            m_ended = !System().waitFor(handlers, EventSets::AllButWork, -1);
        }
        InputCounter m_reader;
        bool& m_ended;
    } nesting(silent.readFd, nestedEnded);
    nesting.start();

    int passes = 0;
    while (passes < 1000 && System().dispatch(EventSets::All, 1000))
        ++passes;
    EXPECT_LT(passes, 1000) << "the outer loop did not see the stop";
    EXPECT_TRUE(nestedEnded);
    // Taken by the outer loop: waits block again (here: until the limit).
    bool idle = false;
    EXPECT_TRUE(System().dispatch(EventSets::All, 10, &idle));
    EXPECT_TRUE(idle);
}

#ifndef NDEBUG
TEST(ObjectCleanupDeathTest, CleanupInsideANestedPassStopsADebugBuild)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            // Disposes from inside the nested pass of a synchronous wait, as a
            // work turn given there would.
            class Disposing : public Timer {
            public:
                Disposing() : Timer(0, 1000) {}
                void Expired(long, long) override
                {
                    stop();
                    ObjectManager::instance().deleteLater(new Object);
                    ObjectCleanupHandler cleanup;
                    SysEvent work;
                    work.type = SysWork;
                    cleanup.HandleEvent(work);
                }
            };
            class Nesting : public Timer {
            public:
                Nesting() : Timer(0, 1000) {}
                void Expired(long, long) override
                {
                    stop();
                    Disposing inner;
                    inner.start();
                    (void)System().waitFor(&inner, EventSets::AllButWork, 2000);
                }
            } outer;
            outer.start();
            for (int i = 0; i < 100; ++i)
                System().dispatch(EventSets::All, 50);
        },
        "nested pass");
}
#endif

TEST_F(SystemDispatchTest, AlarmTimerFiresOnceAndTimerRepeatsUntilStopped)
{
    CountingAlarm alarm(0, 20 * 1000);
    CountingTimer timer(0, 20 * 1000);
    timer.start();

    ASSERT_TRUE(testsupport::runUntil([&] { return timer.expiries >= 3 && alarm.expiries >= 1; }));
    testsupport::runFor(100);
    EXPECT_EQ(alarm.expiries, 1);
    EXPECT_TRUE(alarm.isFired());
    EXPECT_FALSE(alarm.isRunning());

    timer.stop();
    const int afterStop = timer.expiries;
    testsupport::runFor(100);
    EXPECT_EQ(timer.expiries, afterStop);
    // The expiry carries the wall-clock time at millisecond resolution.
    EXPECT_GT(timer.lastSeconds, 1600000000L);
    EXPECT_EQ(timer.lastMicroseconds % 1000, 0);
    EXPECT_LT(timer.lastMicroseconds, 1000000);
}

TEST_F(SystemDispatchTest, TimerOfAnotherHandlerStaysQueuedWhileASynchronousReadWaits)
{
    Pipe pipe;
    InputCounter reader(pipe.readFd);
    CountingTimer timer(0, 1000);
    timer.start();
    // The timer falls due before the read starts, and the bytes are there:
    // the wait ends at the timer's own expiry time.
    std::this_thread::sleep_until(static_cast<SysTimerSource*>(timer.source())->nextExpiry());
    ASSERT_TRUE(pipe.write("abc"));

    ByteBuffer buffer(16);
    buffer.setLength(3);
    EXPECT_TRUE(reader.Read(buffer));
    EXPECT_EQ(std::string(buffer.data(), 3), "abc");
    EXPECT_EQ(timer.expiries, 0);
    EXPECT_TRUE(SysLoop::instance().hasQueued(timer.source(), SysTimerExpired));

    System().dispatch(EventSets::All, 1000);
    EXPECT_EQ(timer.expiries, 1);
    timer.stop();
}

TEST_F(SystemDispatchTest, EventsOfADisabledSourceStayQueuedOldestFirst)
{
    Pipe first;
    Pipe second;
    InputCounter older(first.readFd);
    InputCounter newer(second.readFd);
    ASSERT_TRUE(first.write("1"));
    ASSERT_TRUE(second.write("2"));

    // A pass whose set does not take announcements queues both, in order.
    bool idle = false;
    EXPECT_TRUE(System().dispatch(SysDataRead, 100, &idle));
    EXPECT_TRUE(idle);
    ASSERT_TRUE(SysLoop::instance().hasQueued(older.source(), SysInputAvailable));
    ASSERT_TRUE(SysLoop::instance().hasQueued(newer.source(), SysInputAvailable));

    // Restricted to the newer source, the older event is passed over...
    EXPECT_TRUE(System().waitFor(&newer, EventSets::All, 1000));
    EXPECT_EQ(newer.inputs, 1);
    EXPECT_EQ(older.inputs, 0);
    // ...and handed out by the next ordinary pass.
    EXPECT_TRUE(System().dispatch(EventSets::All, 0));
    EXPECT_EQ(older.inputs, 1);
    // Further bytes announce nothing until a read is requested.
    ASSERT_TRUE(first.write("1"));
    testsupport::runFor(50);
    EXPECT_EQ(older.inputs, 1);
}

TEST_F(SystemDispatchTest, NestedWaitRestoresTheOuterRestriction)
{
    Pipe a;
    Pipe b;
    Pipe c;
    InputCounter other(c.readFd);
    InputCounter inner(b.readFd);

    class Nesting : public StdinHandler {
    public:
        Nesting(int fd, SysEventHandler* inner, SysEventHandler* other)
            : StdinHandler(fd)
            , m_inner(inner)
            , m_other(other)
        {
        }
        void OnInput() override
        {
            System().waitFor(m_inner, EventSets::All, 1000);
            otherEnabledAfterInnerWait = m_other->source()->isEnabled();
        }
        bool otherEnabledAfterInnerWait = true;

    private:
        SysEventHandler* m_inner;
        SysEventHandler* m_other;
    } outer(a.readFd, &inner, &other);

    ASSERT_TRUE(b.write("b"));
    ASSERT_TRUE(a.write("a"));
    EXPECT_TRUE(System().waitFor(&outer, EventSets::All, 1000));
    EXPECT_EQ(inner.inputs, 1);
    EXPECT_FALSE(outer.otherEnabledAfterInnerWait);
    EXPECT_TRUE(other.source()->isEnabled());
}

// A pass that enables every source, inside a wait restricted to one, must
// enable the others for its own duration only, also after a source disabled
// by the outer wait was destroyed.
TEST_F(SystemDispatchTest, DispatchInsideARestrictedWaitEnablesAllForItsOwnPassOnly)
{
    Pipe a;
    Pipe c;
    Pipe d;
    Pipe e;
    InputCounter other(c.readFd);
    InputCounter late(e.readFd);
    auto doomed = std::make_unique<InputCounter>(d.readFd);

    class Nesting : public StdinHandler {
    public:
        Nesting(int fd, InputCounter& other, std::unique_ptr<InputCounter>& doomed)
            : StdinHandler(fd)
            , m_other(other)
            , m_doomed(doomed)
        {
        }
        void OnInput() override
        {
            otherEnabledBefore = m_other.source()->isEnabled();
            m_doomed.reset();
            System().dispatch(EventSets::AllButWork, 1000);
            otherEnabledAfter = m_other.source()->isEnabled();
        }
        bool otherEnabledBefore = true;
        bool otherEnabledAfter = true;

    private:
        InputCounter& m_other;
        std::unique_ptr<InputCounter>& m_doomed;
    } outer(a.readFd, other, doomed);

    ASSERT_TRUE(c.write("c"));
    ASSERT_TRUE(a.write("a"));
    EXPECT_TRUE(System().waitFor(&outer, EventSets::All, 1000));
    EXPECT_FALSE(outer.otherEnabledBefore);
    EXPECT_EQ(other.inputs, 1) << "the nested pass enables every source";
    EXPECT_FALSE(outer.otherEnabledAfter) << "the outer restriction is back";
    EXPECT_TRUE(other.source()->isEnabled());

    // Every source is enabled again: an ordinary pass hears the last one.
    ASSERT_TRUE(e.write("e"));
    EXPECT_TRUE(System().dispatch(EventSets::All, 1000));
    EXPECT_EQ(late.inputs, 1);
}

TEST_F(SystemDispatchTest, DeleteLaterDisposesAtTheStartOfTheNextPass)
{
    struct Tracked : Object {
        explicit Tracked(bool& flag) : m_flag(flag) {}
        ~Tracked() override { m_flag = true; }
        bool& m_flag;
    };
    bool gone = false;
    bool goneDuringHandler = true;

    class Handing : public Timer {
    public:
        Handing(bool& gone, bool& goneDuringHandler)
            : Timer(0, 1000)
            , m_gone(gone)
            , m_goneDuringHandler(goneDuringHandler)
        {
        }
        void Expired(long, long) override
        {
            stop();
            ObjectManager::instance().deleteLater(new Tracked(m_gone));
            m_goneDuringHandler = m_gone;
        }

    private:
        bool& m_gone;
        bool& m_goneDuringHandler;
    } handing(gone, goneDuringHandler);
    handing.start();

    ASSERT_TRUE(testsupport::runUntil([&] { return !handing.isRunning(); }, 5000, SysTimerExpired));
    EXPECT_FALSE(gone) << "no work turn in a pass without the work type";
    EXPECT_FALSE(goneDuringHandler);
    System().dispatch(EventSets::All, 0);
    EXPECT_TRUE(gone);
}

} // namespace
} // namespace quarn
