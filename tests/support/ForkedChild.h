#pragma once

#include <sys/types.h>

#include <functional>

namespace quarn::testsupport {

/// A forked copy of the test process, for what must be seen from outside a
/// process: how it ends and what it leaves on disk. Ended by its own PID
/// only: killed on destruction if it was not reaped.
///
/// The child runs without core files and without a leak report at exit:
/// its exit status is what the test reads, and a report of the values the
/// interpreter keeps for the whole process would replace it.
class ForkedChild {
public:
    /// Forks; the child runs `body` and exits with status 1 should `body`
    /// return or throw (it is expected to _exit() with its own status).
    explicit ForkedChild(const std::function<void(ForkedChild&)>& body);
    ~ForkedChild();
    ForkedChild(const ForkedChild&) = delete;
    ForkedChild& operator=(const ForkedChild&) = delete;

    bool started() const { return m_pid > 0; }
    pid_t pid() const { return m_pid; }

    // In the child.

    /// Tells the parent the child has come up.
    void tellReady();
    /// Waits for the parent's go() (or for the parent's end).
    void awaitGo();
    /// Whether the parent's go() has come (or the parent has ended),
    /// without waiting.
    bool goGiven();

    // In the parent.

    /// Waits up to `limitMs` for tellReady(); false when the child ended or
    /// stayed silent instead.
    bool waitReady(int limitMs);
    /// Sends `signo` to the child.
    void signal(int signo);
    /// Lets the child past awaitGo().
    void go();
    /// Waits up to `limitMs` for the child to end and returns its wait
    /// status; kills it and returns -1 when it is still running then.
    int reap(int limitMs);
    /// The child's wait status when it has ended, reaping it; -1 while it
    /// still runs (it is left running).
    int reapIfEnded();

private:
    void closeFd(int& fd);

    pid_t m_pid = -1;
    int m_readyRead = -1;
    int m_readyWrite = -1;
    int m_goRead = -1;
    int m_goWrite = -1;
};

} // namespace quarn::testsupport
