#include "app/emacs/QuarnEmacsOutput.h"

#include "sys/loop/SysEvent.h"
#include "sys/loop/SysLoop.h"
#include "sys/loop/SysSignals.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace quarn {

namespace {

using Clock = std::chrono::steady_clock;

// The signals after which the bridge ends: the event loop records them.
constexpr int EndingSignals[] = {SIGINT, SIGHUP, SIGTERM, SIGQUIT};

unsigned long endingSignalBits()
{
    unsigned long bits = 0;
    for (int signo : EndingSignals)
        bits |= 1ul << signo;
    return bits;
}

// True when the bridge is on its way out: a waiting line would only hold
// the end up.
bool endRequested()
{
    SysLoop& loop = SysLoop::instance();
    return (SysSignals::pending() & endingSignalBits()) != 0 || loop.terminationSignal() != 0 || loop.isStopRequested();
}

// Descriptors switched to non-blocking by an output still alive; put back at
// exit when the process ends without destroying it (a second termination
// signal, exit() from deep inside). Never freed: read by an at-exit handler.
std::vector<int>& switchedFds()
{
    static auto* fds = new std::vector<int>;
    return *fds;
}

void setBlocking(int fd)
{
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0 && (flags & O_NONBLOCK))
        (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
}

void putBackAtExit()
{
    for (int fd : switchedFds())
        setBlocking(fd);
}

// A second open file description of the pipe `fd`, non-blocking, or -1 when
// `fd` is no pipe or the reopening fails.
int reopenPipe(int fd)
{
    struct stat given {};
    if (::fstat(fd, &given) != 0 || !S_ISFIFO(given.st_mode))
        return -1;
    char path[40];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    const int reopened = ::open(path, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (reopened < 0)
        return -1;
    struct stat opened {};
    if (::fstat(reopened, &opened) != 0 || opened.st_dev != given.st_dev || opened.st_ino != given.st_ino) {
        ::close(reopened);
        return -1;
    }
    return reopened;
}

// Waits until `fd` has room, the deadline passes or the bridge is to end.
// The ending signals are blocked while the state is checked and let through
// only inside ppoll(), so one that arrives in between still ends the wait.
bool waitForRoom(int fd, Clock::time_point deadline)
{
    sigset_t ending;
    sigset_t previous;
    sigemptyset(&ending);
    for (int signo : EndingSignals)
        sigaddset(&ending, signo);
    if (::pthread_sigmask(SIG_BLOCK, &ending, &previous) != 0)
        return false;
    bool room = false;
    while (!endRequested()) {
        const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            break;
        const timespec limit{static_cast<time_t>(left / 1000000000), static_cast<long>(left % 1000000000)};
        pollfd ready{fd, POLLOUT, 0};
        const int polled = ::ppoll(&ready, 1, &limit, &previous);
        if (polled > 0) {
            // An error or hang-up is for the write to report.
            room = true;
            break;
        }
        if (polled < 0 && errno != EINTR)
            break;
    }
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return room;
}

} // namespace

QuarnEmacsOutput::QuarnEmacsOutput(int fd, int stallLimitMs)
    : m_givenFd(fd)
    , m_fd(fd)
    , m_stallLimitMs(std::max(stallLimitMs, 0))
{
    m_privateFd = reopenPipe(fd);
    if (m_privateFd >= 0) {
        m_fd = m_privateFd;
        return;
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0 || S_ISREG(status.st_mode))
        return;
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || (flags & O_NONBLOCK) || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0)
        return;
    m_restoreBlocking = true;
    static const bool registered = std::atexit(putBackAtExit) == 0;
    (void)registered;
    switchedFds().push_back(fd);
}

QuarnEmacsOutput::~QuarnEmacsOutput()
{
    if (m_privateFd >= 0)
        ::close(m_privateFd);
    if (m_restoreBlocking) {
        setBlocking(m_givenFd);
        std::vector<int>& fds = switchedFds();
        const auto found = std::find(fds.begin(), fds.end(), m_givenFd);
        if (found != fds.end())
            fds.erase(found);
    }
}

bool QuarnEmacsOutput::write(std::string_view bytes)
{
    if (m_failed)
        return false;
    // The stall limit counts from the first time this write finds no room.
    bool waited = false;
    Clock::time_point deadline;
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(m_fd, bytes.data() + written, bytes.size() - written);
        if (n > 0) {
            written += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR && !endRequested())
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!waited) {
                waited = true;
                deadline = Clock::now() + std::chrono::milliseconds(m_stallLimitMs);
            }
            if (waitForRoom(m_fd, deadline))
                continue;
        }
        m_failed = true;
        return false;
    }
    return true;
}

} // namespace quarn
