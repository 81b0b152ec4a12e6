/*
 * Checks how QuarnEmacsOutput delivers bytes to a descriptor within a stall limit given in
 * milliseconds. The cases are a pipe nobody reads, a reader that keeps up, sockets and regular
 * files, and ending signals that arrive while a write waits. For a pipe the output writes through
 * a non-blocking descriptor of its own and leaves the handed-over descriptor blocking. Other
 * descriptors are switched to non-blocking while the output lives, where that applies, and
 * switched back afterwards. Once a write stalls past the limit or is cut short by a signal,
 * hasFailed stays set and later writes return false at once.
 */
#include "app/emacs/QuarnEmacsOutput.h"

#include "support/ForkedChild.h"
#include "sys/loop/SysLoop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

namespace quarn {
namespace {

using Clock = std::chrono::steady_clock;
using testsupport::ForkedChild;

// F_GETFL reports the flags of the open file description, so descriptors sharing one description,
// as dup gives, report the same answer.
bool isNonBlocking(int fd)
{
    return (::fcntl(fd, F_GETFL) & O_NONBLOCK) != 0;
}

// The state letter of a process ('R', 'S', ...), or 0 when it cannot be read.
char processState(pid_t pid)
{
    // The stat line reads "pid (name) state ...". Since the name may itself hold ") ", the last ")
    // " is searched for. For "12 (a) b) S 1" the letter after it is 'S'. A vanished process yields
    // empty text, no match, and 0.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const std::size_t end = text.rfind(") ");
    return end == std::string::npos || end + 2 >= text.size() ? 0 : text[end + 2];
}

// Truncates to whole milliseconds, so 300.9 ms counts as 300.
long long msSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Owns both ends of one pipe: fds[0] reads and fds[1] writes. Each end still open is closed on
// destruction.
class Pipe {
public:
    Pipe() { EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0); }
    ~Pipe()
    {
        for (int fd : fds)
            if (fd >= 0)
                ::close(fd);
    }
    /// Reads without blocking whatever is there.
    std::string drain()
    {
        // Only the read end is switched to non-blocking, and only for the loop below. An empty
        // pipe then ends the loop with EAGAIN instead of hanging, and the write end's own flags,
        // which the first test checks, are never touched.
        const int flags = ::fcntl(fds[0], F_GETFL);
        ::fcntl(fds[0], F_SETFL, flags | O_NONBLOCK);
        std::string text;
        char chunk[65536];
        ssize_t n;
        while ((n = ::read(fds[0], chunk, sizeof chunk)) > 0)
            text.append(chunk, static_cast<std::size_t>(n));
        ::fcntl(fds[0], F_SETFL, flags);
        return text;
    }
    // -1 marks an end that is not open.
    int fds[2] = {-1, -1};
};

TEST(QuarnEmacsOutputTest, AFullPipeFailsTheOutputAfterTheStallLimitWithoutTouchingTheInheritedDescriptor)
{
    Pipe pipe;
    ASSERT_FALSE(isNonBlocking(pipe.fds[1]));
    // A 300 ms stall limit: with no reader the write can only end by running into it.
    QuarnEmacsOutput output(pipe.fds[1], 300);
    EXPECT_FALSE(isNonBlocking(pipe.fds[1])) << "the descriptor handed over must stay as it was";
    EXPECT_NE(output.writtenFd(), pipe.fds[1]) << "a pipe gets a description of its own";
    EXPECT_TRUE(isNonBlocking(output.writtenFd()));

    // Nobody reads: more than a pipe holds cannot leave.
    const std::string line(256 * 1024, 'x');
    const auto start = Clock::now();
    // The line exceeds what the pipe holds, so the write fills the pipe, waits and returns false.
    EXPECT_FALSE(output.write(line));
    const long long waited = msSince(start);
    // The lower bound proves the output waited the whole limit; the upper bound proves the wait
    // ended.
    EXPECT_GE(waited, 300) << "gave up before the stall limit";
    EXPECT_LT(waited, 5000);
    EXPECT_TRUE(output.hasFailed());
    // Some bytes but not all: the write went out in pieces until the pipe was full, rather than
    // all or nothing.
    const std::string arrived = pipe.drain();
    EXPECT_GT(arrived.size(), 0u);
    EXPECT_LT(arrived.size(), line.size());

    // Failed for good: nothing more is written, and at once.
    const auto again = Clock::now();
    // After the failure the write returns false without waiting (under 100 ms), and no byte
    // reaches the pipe.
    EXPECT_FALSE(output.write("later\n"));
    EXPECT_LT(msSince(again), 100);
    EXPECT_EQ(pipe.drain(), "");
}

TEST(QuarnEmacsOutputTest, AReaderThatKeepsUpGetsEveryByteInOrder)
{
    Pipe pipe;
    std::string received;
    // One MiB plus 7, which is not a multiple of the reader's 8192-byte chunk, so the last read is
    // a short one.
    const std::size_t total = 1024 * 1024 + 7;
    std::thread reader([&] {
        char chunk[8192];
        // Stops once every byte arrived, or at end of file or an error, so the thread cannot hang
        // after the writer stops.
        while (received.size() < total) {
            const ssize_t n = ::read(pipe.fds[0], chunk, sizeof chunk);
            if (n <= 0)
                break;
            received.append(chunk, static_cast<std::size_t>(n));
            // A little behind the writer: the pipe fills now and then and
            // the writer waits.
            std::this_thread::sleep_for(std::chrono::microseconds(200)); // slow on purpose
        }
    });
    {
        // A 20 s limit, far above any pause the slow reader causes, so only a real fault could
        // fail this write.
        QuarnEmacsOutput output(pipe.fds[1], 20000);
        std::string text;
        // A repeating a to z pattern, one char per step up to exactly total bytes. A lost, doubled
        // or reordered chunk changes the received string.
        for (std::size_t i = 0; text.size() < total; ++i)
            text += static_cast<char>('a' + i % 26);
        EXPECT_TRUE(output.write(text));
        // An empty write succeeds and does not mark the output failed.
        EXPECT_TRUE(output.write(""));
        EXPECT_FALSE(output.hasFailed());
        // Joining before the comparison makes the reader thread's last appends visible here.
        reader.join();
        EXPECT_EQ(received, text);
    }
}

TEST(QuarnEmacsOutputTest, OtherDescriptorsAreSwitchedAndPutBack)
{
    struct Row {
        const char* label;
        bool socket;
        bool nonBlockingBefore;
        bool nonBlockingWhileUsed;
    };
    // A socket is made non-blocking while used, whatever it was before. A regular file keeps its
    // blocking flag throughout.
    const Row rows[] = {
        {"blocking socket", true, false, true},
        {"socket already non-blocking", true, true, true},
        {"regular file", false, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        int fds[2] = {-1, -1};
        if (row.socket) {
            ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        } else {
            // mkstemp replaces the XXXXXX and opens the file; unlinking it at once leaves no file
            // behind once both descriptors close.
            char name[] = "/tmp/quarn-output-XXXXXX";
            fds[0] = ::mkstemp(name);
            ASSERT_GE(fds[0], 0);
            ::unlink(name);
            // dup shares the file offset and status flags with fds[0], so the flag checks on
            // fds[1] concern the same description.
            fds[1] = ::dup(fds[0]);
        }
        if (row.nonBlockingBefore)
            ::fcntl(fds[1], F_SETFL, ::fcntl(fds[1], F_GETFL) | O_NONBLOCK);
        {
            QuarnEmacsOutput output(fds[1], 1000);
            // Unlike a pipe, these descriptors are written directly, not through a copy.
            EXPECT_EQ(output.writtenFd(), fds[1]);
            EXPECT_EQ(isNonBlocking(fds[1]), row.nonBlockingWhileUsed);
            EXPECT_TRUE(output.write("line\n"));
        }
        // The output's destructor put the flag back as it found it.
        EXPECT_EQ(isNonBlocking(fds[1]), row.nonBlockingBefore) << "the flag is not what it was";
        // Eight zeroed bytes hold the five read plus a terminator for the string compare.
        char back[8] = {};
        // The shared file offset stands at 5 after the write, so the file is read with pread from
        // offset 0, while the socket is read from its peer.
        EXPECT_EQ(row.socket ? ::read(fds[0], back, 5) : ::pread(fds[0], back, 5, 0), 5);
        EXPECT_EQ(std::string(back), "line\n");
        ::close(fds[0]);
        ::close(fds[1]);
    }
}

// True once the pipe read by `readFd` is full and the process `pid` sleeps
// (so a writer to it waits), within `limitMs`. A bounded poll.
bool waitUntilBlockedOnFullPipe(pid_t pid, int readFd, int limitMs)
{
    // F_GETPIPE_SZ gives the pipe's capacity and FIONREAD the bytes queued. True needs both a full
    // pipe and the child in state 'S'. If the capacity cannot be read, the poll runs out and
    // returns false.
    const int capacity = ::fcntl(readFd, F_GETPIPE_SZ);
    const auto deadline = Clock::now() + std::chrono::milliseconds(limitMs);
    while (Clock::now() < deadline) {
        int queued = 0;
        if (capacity > 0 && ::ioctl(readFd, FIONREAD, &queued) == 0 && queued >= capacity && processState(pid) == 'S')
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2)); // between the polls
    }
    return false;
}

// In a child of its own: the signal handlers of the event loop are installed
// there, and the ending signal must not reach the test process's loop.
TEST(QuarnEmacsOutputTest, AnEndingSignalEndsTheWaitForAnEmacsThatDoesNotRead)
{
    // DuringTheWait: the parent signals the child once it is blocked. PendingBefore: the child
    // raises the signal just before writing. TakenByTheLoop: the child raises it and one
    // zero-timeout loop step handles it, and the later write must still end.
    enum class When { DuringTheWait, PendingBefore, TakenByTheLoop };
    struct Row {
        const char* label;
        int signo;
        When when;
    };
    const Row rows[] = {
        {"SIGTERM during the wait", SIGTERM, When::DuringTheWait},
        {"SIGHUP during the wait", SIGHUP, When::DuringTheWait},
        {"SIGINT during the wait", SIGINT, When::DuringTheWait},
        {"SIGQUIT during the wait", SIGQUIT, When::DuringTheWait},
        {"SIGTERM already pending", SIGTERM, When::PendingBefore},
        {"SIGTERM already taken by the loop", SIGTERM, When::TakenByTheLoop},
        {"SIGINT already taken by the loop", SIGINT, When::TakenByTheLoop},
    };
    // A 60 s limit, so only the signal can end the write within the 5 s checked below.
    constexpr int StallLimitMs = 60000;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        Pipe pipe;
        // The exit codes tell the failures apart: 2 if the loop did not start, 3 if the write did
        // not fail as expected, 0 if it failed after the signal.
        ForkedChild child([&](ForkedChild& self) {
            // The loop is started in the child so its signal handlers are installed only there.
            if (!SysLoop::instance().start())
                ::_exit(2);
            QuarnEmacsOutput output(pipe.fds[1], StallLimitMs);
            if (row.when != When::DuringTheWait) {
                ::raise(row.signo);
                if (row.when == When::TakenByTheLoop)
                    SysLoop::instance().waitStep(0);
            }
            // Ready is reported after any early signal and before the write, so the parent does
            // not signal too soon.
            self.tellReady();
            const std::string line(256 * 1024, 'x');
            // 256 KiB into a pipe nobody reads blocks until the signal ends the wait.
            const bool written = output.write(line);
            ::_exit(!written && output.hasFailed() ? 0 : 3);
        });
        ASSERT_TRUE(child.started());
        ASSERT_TRUE(child.waitReady(5000));
        const auto start = Clock::now();
        if (row.when == When::DuringTheWait) {
            // In the wait: the pipe is full and the child sleeps.
            EXPECT_TRUE(waitUntilBlockedOnFullPipe(child.pid(), pipe.fds[0], 5000));
            child.signal(row.signo);
        }
        // -1 means the child did not exit within 10 s.
        const int status = child.reap(10000);
        ASSERT_NE(status, -1) << "still waiting for the pipe after the signal";
        EXPECT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_LT(msSince(start), 5000);
    }
}

} // namespace
} // namespace quarn
