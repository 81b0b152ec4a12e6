/*
 * Installs process-wide signal handlers. Termination signals only set a bit in an atomic set and
 * write a byte to the loop's wake descriptor. Fault signals remove the registered files and exit.
 * install() saves each signal's earlier disposition once, and uninstall() puts those back, except
 * SIGPIPE, which stays ignored. The loop reads and clears the pending bits through takePending();
 * the handler itself never clears them.
 */
#include "sys/loop/SysSignals.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <unistd.h>

#include "sys/exit/ExitFileRegistry.h"

namespace quarn {

namespace {

constexpr int RecordedSignals[] = {SIGINT, SIGHUP, SIGTERM, SIGQUIT};
constexpr int FaultSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr int MaxSignal = 32;

std::atomic<int> s_wakeFd{-1};
std::atomic<unsigned long> s_pending{0};
bool s_installed = false;
struct sigaction s_saved[MaxSignal];
bool s_savedValid[MaxSignal];

void recordSignal(int signo)
{
    // write() can change errno under whatever code the signal interrupted, so the handler restores
    // it before returning.
    const int savedErrno = errno;
    s_pending.fetch_or(1ul << signo);
    const int fd = s_wakeFd.load();
    if (fd >= 0) {
        const char byte = static_cast<char>(signo);
        // A full pipe already guarantees a wake-up; the bit above carries the rest.
        [[maybe_unused]] ssize_t n = ::write(fd, &byte, 1);
    }
    errno = savedErrno;
}

void faultSignal(int signo)
{
    ExitFileRegistry::removeAllFromSignalHandler();
    ::_exit(signo);
}

void setHandler(int signo, void (*handler)(int))
{
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    struct sigaction old {};
    ::sigaction(signo, &action, &old);
    // Only the first disposition seen is kept, so a repeated setHandler() never saves this
    // module's own handler as the one to restore.
    if (!s_savedValid[signo]) {
        s_saved[signo] = old;
        s_savedValid[signo] = true;
    }
}

} // namespace

void SysSignals::install(int wakeFd)
{
    s_wakeFd.store(wakeFd);
    if (s_installed)
        return;
    s_installed = true;
    setHandler(SIGPIPE, SIG_IGN);
    for (int signo : RecordedSignals)
        setHandler(signo, recordSignal);
    const char* createCore = std::getenv("QUARN_CREATE_CORE");
    if (!createCore) {
        for (int signo : FaultSignals)
            setHandler(signo, faultSignal);
    }
}

void SysSignals::uninstall()
{
    if (!s_installed)
        return;
    for (int signo = 1; signo < MaxSignal; ++signo) {
        // SIGPIPE stays ignored: writes after shutdown (a last line to the
        // editor) must not kill the process either.
        if (!s_savedValid[signo] || signo == SIGPIPE)
            continue;
        ::sigaction(signo, &s_saved[signo], nullptr);
        s_savedValid[signo] = false;
    }
    // Cleared after the handlers are restored, so a late signal writes to no descriptor once
    // shutdown closes the pipe.
    s_wakeFd.store(-1);
    s_installed = false;
}

bool SysSignals::isInstalled()
{
    return s_installed;
}

unsigned long SysSignals::takePending()
{
    return s_pending.exchange(0);
}

unsigned long SysSignals::pending()
{
    return s_pending.load();
}

} // namespace quarn
