#pragma once

#include <functional>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/LoopDriving.h"
#include "sys/System.h"
#include "sys/loop/SysEvent.h"
#include "sys/loop/SysLoop.h"

namespace quarn::testsupport {

/// Both ends of a pipe, closed on destruction (an end set to -1 is skipped).
struct Pipe {
    int readFd = -1;
    int writeFd = -1;

    Pipe()
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) == 0) {
            readFd = fds[0];
            writeFd = fds[1];
        }
    }
    ~Pipe()
    {
        closeRead();
        closeWrite();
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;

    void closeRead()
    {
        if (readFd >= 0)
            ::close(readFd);
        readFd = -1;
    }
    void closeWrite()
    {
        if (writeFd >= 0)
            ::close(writeFd);
        writeFd = -1;
    }
    bool write(const std::string& bytes) const
    {
        return ::write(writeFd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    }
};

/// Runs passes for about `ms` milliseconds whatever happens.
inline void runFor(int ms, SysEventSet types = EventSets::All)
{
    runUntil([] { return false; }, ms, types);
}

/// Each test starts with an empty queue and no pending wake-up left over
/// from an earlier test, and ends with no channel and no queued event.
class LoopTest : public ::testing::Test {
protected:
    void SetUp() override { drain(); }
    void TearDown() override { drain(); }
    /// What a test opened it also closed, and nothing it queued is left for
    /// the next test. Checked here, not in TearDown(): the channels a fixture
    /// holds as members close only after TearDown(). A failure here still
    /// counts against the test.
    ~LoopTest() override
    {
        // Channels of closed connections are deleted in a later turn.
        testsupport::drainLoop();
        drain();
        EXPECT_EQ(SysLoop::instance().channelCount(), 0u) << "a channel outlived its test";
        EXPECT_EQ(SysLoop::instance().queuedCount(), 0u) << "events are left in the queue";
    }

    static void drain()
    {
        for (int i = 0; i < 100 && (SysLoop::instance().queuedCount() > 0 || SysLoop::instance().isStopRequested());
             ++i)
            System().dispatch(EventSets::AllButWork, 0);
    }
};

} // namespace quarn::testsupport
