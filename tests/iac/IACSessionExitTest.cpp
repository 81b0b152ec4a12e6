// Session files must not outlive the process that wrote them, however it
// ends. Each case runs a service in a forked child and looks at the disk
// after the child is gone.

#include "iac/IACService.h"

#include "IACTestSupport.h"
#include "iac/IACServiceImpl.h"
#include "support/ForkedChild.h"
#include "support/LoopDriving.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace quarn {
namespace {

using testsupport::ForkedChild;

enum class Ending {
    Exit,   // the program returns from main without stopping the service
    Quit,   // the "IAC" method "Quit" ends the loop; the program shuts down
    Signal, // SIGTERM ends the loop; shutdown ends the process
};

constexpr int ChildReadyFailed = 100;
constexpr int LoopEnded = 42;

// Tells the parent it runs, then waits for its word (or its end) before
// ending as asked, so the parent sees the file first.
[[noreturn]] void runChild(Ending ending, ForkedChild& child)
{
    System system;
    if (!system.initialize(0, nullptr) || !IACService().start("quarn", 0))
        ::_exit(ChildReadyFailed);
    child.tellReady();
    if (ending != Ending::Signal)
        child.awaitGo();
    switch (ending) {
    case Ending::Exit:
        std::exit(0);
    case Ending::Quit: {
        IACResult result;
        IACService().impl()->findDispatcher("IAC")->dispatch(result, testsupport::callOf("Quit"));
        testsupport::runMainLoop(system);
        ::_exit(result.ok() && system.exitCode() == 0 ? LoopEnded : 1);
    }
    case Ending::Signal:
        testsupport::runMainLoop(system);
        ::_exit(1);
    }
    ::_exit(1);
}

// Forks the child, waits until its service runs, checks that the file is
// there, signals it when asked, and returns its wait status (-1 when it did
// not end in time).
int runAndEnd(Ending ending, const std::string& sessionFile)
{
    ForkedChild child([ending](ForkedChild& self) { runChild(ending, self); });
    if (!child.started())
        return -1;
    const bool childReady = child.waitReady(10000);
    EXPECT_TRUE(childReady);
    EXPECT_TRUE(testsupport::exists(sessionFile)) << "the child's service announced itself";
    if (childReady && ending == Ending::Signal)
        child.signal(SIGTERM);
    child.go();
    return child.reap(childReady ? 20000 : 0);
}

class IACSessionExitTest : public testsupport::ServiceFixture {};

TEST_F(IACSessionExitTest, TheSessionFileGoesHoweverTheProcessEnds)
{
    struct Case {
        const char* label;
        Ending ending;
        int exitStatus;
    };
    const Case cases[] = {
        {"exit without stop", Ending::Exit, 0},
        {"Quit, then shutdown", Ending::Quit, LoopEnded},
        {"SIGTERM", Ending::Signal, SIGTERM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string session = std::string("ending-") + std::to_string(static_cast<int>(c.ending));
        testsupport::setProperty("args", "session", Pot(session));
        const std::string directory = iacDirectory() + "/" + session;

        const int status = runAndEnd(c.ending, directory + "/quarn");
        ASSERT_NE(status, -1) << "the child did not end";
        ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), c.exitStatus);
        EXPECT_FALSE(testsupport::exists(directory + "/quarn"));
        EXPECT_FALSE(testsupport::exists(directory)) << "the emptied session directory goes too";
    }
}

} // namespace
} // namespace quarn
