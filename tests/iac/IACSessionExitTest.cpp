// Session files must not outlive the process that wrote them, however it
// ends. Each case runs a service in a forked child and looks at the disk
// after the child is gone.

#include "iac/IACService.h"

#include "IACTestSupport.h"
#include "iac/IACServiceImpl.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

// Set in the forked children: their exit status is what the test reads, and
// a leak report at exit (of values the interpreter keeps for the whole
// process) would replace it.
bool s_inChild = false;

} // namespace

// The leak checker asks this hook, when present, whether to stay quiet.
extern "C" int __lsan_is_turned_off()
{
    return s_inChild ? 1 : 0;
}

namespace quarn {
namespace {

enum class Ending {
    Exit,    // the program returns from main without stopping the service
    Quit,    // the "IAC" method "Quit" ends the loop; the program shuts down
    Signal,  // SIGTERM ends the loop; shutdown ends the process
};

constexpr int s_childReadyFailed = 100;
constexpr int s_loopEnded = 42;

// The program's main loop, as start-up runs it.
void runLoop(System& system)
{
    while (system.dispatch(SysAllEvents, -1)) {
    }
    for (int i = 0; i < 10; ++i)
        system.dispatch(SysAllEvents, 100);
    system.shutdown();
}

// Tells the parent it runs, then waits for its word (or its end) before
// ending as asked, so the parent sees the file first.
[[noreturn]] void runChild(Ending ending, int readyFd, int goFd)
{
    s_inChild = true;
    rlimit noCore {0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    System system;
    if (!system.initialise(0, nullptr) || !IACService().start("quarn", 0))
        ::_exit(s_childReadyFailed);
    [[maybe_unused]] ssize_t written = ::write(readyFd, "r", 1);
    if (ending != Ending::Signal) {
        char word;
        [[maybe_unused]] ssize_t got = ::read(goFd, &word, 1);
    }
    switch (ending) {
    case Ending::Exit:
        std::exit(0);
    case Ending::Quit: {
        IACResult result;
        IACService().impl()->findDispatcher("IAC")->dispatch(result, iactest::callOf("Quit"));
        runLoop(system);
        ::_exit(result.ok() && system.exitCode() == 0 ? s_loopEnded : 1);
    }
    case Ending::Signal:
        runLoop(system);
        ::_exit(1);
    }
    ::_exit(1);
}

// Forks the child, waits until its service runs, checks that the file is
// there, signals it when asked, and returns its wait status (-1 when it did
// not end in time).
int runAndEnd(Ending ending, const std::string& sessionFile)
{
    int ready[2];
    int go[2];
    if (::pipe2(ready, O_CLOEXEC) != 0)
        return -1;
    if (::pipe2(go, O_CLOEXEC) != 0) {
        ::close(ready[0]);
        ::close(ready[1]);
        return -1;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(ready[0]);
        ::close(go[1]);
        runChild(ending, ready[1], go[0]);
    }
    ::close(ready[1]);
    ::close(go[0]);
    if (pid < 0) {
        ::close(ready[0]);
        ::close(go[1]);
        return -1;
    }
    pollfd watch {ready[0], POLLIN, 0};
    char byte;
    const bool childReady = ::poll(&watch, 1, 10000) == 1 && ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    EXPECT_TRUE(childReady);
    EXPECT_TRUE(iactest::exists(sessionFile)) << "the child's service announced itself";
    if (childReady && ending == Ending::Signal)
        ::kill(pid, SIGTERM);
    // The word to end; closing the pipe would do as well.
    [[maybe_unused]] ssize_t written = ::write(go[1], "g", 1);
    ::close(go[1]);

    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (!childReady || std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return status;
}

class IACSessionExitTest : public iactest::ServiceFixture {};

TEST_F(IACSessionExitTest, TheSessionFileGoesHoweverTheProcessEnds)
{
    struct Case {
        const char* label;
        Ending ending;
        int exitStatus;
    };
    const Case cases[] = {
        {"exit without stop", Ending::Exit, 0},
        {"Quit, then shutdown", Ending::Quit, s_loopEnded},
        {"SIGTERM", Ending::Signal, SIGTERM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string session = std::string("ending-") + std::to_string(static_cast<int>(c.ending));
        iactest::setProperty("args", "session", Pot(session));
        const std::string directory = iacDirectory() + "/" + session;

        const int status = runAndEnd(c.ending, directory + "/quarn");
        ASSERT_NE(status, -1) << "the child did not end";
        ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), c.exitStatus);
        EXPECT_FALSE(iactest::exists(directory + "/quarn"));
        EXPECT_FALSE(iactest::exists(directory)) << "the emptied session directory goes too";
    }
}

} // namespace
} // namespace quarn
