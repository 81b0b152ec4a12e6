/*
 * Forks the test process so a test can watch a child from outside. Two pipes carry a handshake:
 * the child writes a byte on ready in tellReady() and the parent reads it in waitReady(); the
 * parent writes on go in go() and the child blocks on it in awaitGo() or polls it in goGiven().
 * After the fork each side closes the ends it does not use, so when one side ends, the other sees
 * end of file instead of waiting forever. The child never returns from the constructor, and the
 * parent reaps it with reap() or reapIfEnded() or kills it on destruction.
 */
#include "support/ForkedChild.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace {

// Set in forked children; see ForkedChild.
bool s_inChild = false;

} // namespace

// The leak checker asks this hook, when present, whether to stay quiet.
extern "C" int __lsan_is_turned_off()
{
    // Nonzero only in forked children, whose exit status a leak report would replace.
    return s_inChild ? 1 : 0;
}

namespace quarn::testsupport {

ForkedChild::ForkedChild(const std::function<void(ForkedChild&)>& body)
{
    int ready[2];
    int go[2];
    if (::pipe2(ready, O_CLOEXEC) != 0)
        return;
    if (::pipe2(go, O_CLOEXEC) != 0) {
        ::close(ready[0]);
        ::close(ready[1]);
        return;
    }
    m_readyRead = ready[0];
    m_readyWrite = ready[1];
    m_goRead = go[0];
    m_goWrite = go[1];
    m_pid = ::fork();
    if (m_pid == 0) {
        s_inChild = true;
        // A core limit of 0, so a child ended by a signal leaves no core file.
        rlimit noCore{0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
        closeFd(m_readyRead);
        closeFd(m_goWrite);
        // The child never returns into the test: not even by an exception.
        try {
            body(*this);
        } catch (...) {
        }
        ::_exit(1);
    }
    // The parent keeps only the read end of ready and the write end of go.
    closeFd(m_readyWrite);
    closeFd(m_goRead);
    // The fork failed: the parent's ends are closed too, so later calls find -1 and do nothing.
    if (m_pid < 0) {
        closeFd(m_readyRead);
        closeFd(m_goWrite);
    }
}

ForkedChild::~ForkedChild()
{
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    closeFd(m_readyRead);
    closeFd(m_goWrite);
}

void ForkedChild::tellReady()
{
    // The result is ignored; a failed write shows up as a false waitReady().
    [[maybe_unused]] ssize_t written = ::write(m_readyWrite, "r", 1);
}

void ForkedChild::awaitGo()
{
    char word;
    // Returns on the byte, or on end of file when the parent closed go or ended.
    [[maybe_unused]] ssize_t got = ::read(m_goRead, &word, 1);
}

bool ForkedChild::goGiven()
{
    pollfd watch{m_goRead, POLLIN, 0};
    // The pipe is readable also when its write end is closed, and that counts as go.
    return m_goRead >= 0 && ::poll(&watch, 1, 0) == 1;
}

bool ForkedChild::waitReady(int limitMs)
{
    if (m_readyRead < 0)
        return false;
    pollfd watch{m_readyRead, POLLIN, 0};
    char byte;
    // A closed ready pipe polls readable but reads 0 bytes, so a child that ended without telling
    // reads as not ready.
    const bool ready = ::poll(&watch, 1, limitMs) == 1 && ::read(m_readyRead, &byte, 1) == 1;
    // Closed after one try, so later calls return false.
    closeFd(m_readyRead);
    return ready;
}

void ForkedChild::signal(int signo)
{
    if (m_pid > 0)
        ::kill(m_pid, signo);
}

void ForkedChild::go()
{
    // A word, though closing the pipe alone would do as well.
    if (m_goWrite >= 0) {
        [[maybe_unused]] ssize_t written = ::write(m_goWrite, "g", 1);
    }
    // Closing also lets a child still in awaitGo() past on end of file.
    closeFd(m_goWrite);
}

int ForkedChild::reap(int limitMs)
{
    if (m_pid <= 0)
        return -1;
    int status = 0;
    // A bounded poll on the child's end.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (::waitpid(m_pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, &status, 0);
            // Reset so that the destructor neither kills nor waits again.
            m_pid = -1;
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10)); // between the polls
    }
    m_pid = -1;
    return status;
}

int ForkedChild::reapIfEnded()
{
    int status = 0;
    // A waitpid error also gives -1 here, and the child is left as it is.
    if (m_pid <= 0 || ::waitpid(m_pid, &status, WNOHANG) != m_pid)
        return -1;
    m_pid = -1;
    return status;
}

void ForkedChild::closeFd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

} // namespace quarn::testsupport
