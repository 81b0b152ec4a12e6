/*
 * Checks how the signal handling ends the program's main loop. For each row, a forked child
 * initializes System, registers a scratch directory and file with ExitFileRegistry, reports ready,
 * optionally sits in a blocking read, and then runs the main loop until a signal from the parent
 * ends it. The parent then checks the child's wait status and whether the scratch entries were
 * removed. A separate test calls ExitFileRegistry directly: files go first, a directory goes only
 * once it is empty, and handled entries leave the registry.
 */
#include "sys/loop/SysSignals.h"

#include <csignal>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "base/pot/ByteBuffer.h"
#include "support/ForkedChild.h"
#include "support/LoopDriving.h"
#include "sys/System.h"
#include "sys/exit/ExitFileRegistry.h"
#include "sys/loop/StdinHandler.h"
#include "sys/loop/SysEvent.h"

namespace quarn {
namespace {

// A scratch folder holding one file, both registered for removal at exit
// by the child that runs the loop.
struct Scratch {
    std::string dir;
    std::string file;

    Scratch()
    {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/quarn-signal-XXXXXX";
        if (char* made = ::mkdtemp(pattern.data()))
            dir = made;
        file = dir + "/session";
        // The file is created empty with mode 0600 and closed at once; only its existence matters.
        const int fd = ::open(file.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
        if (fd >= 0)
            ::close(fd);
    }
    // Errors are ignored here, since the child may already have removed both.
    ~Scratch()
    {
        ::unlink(file.c_str());
        ::rmdir(dir.c_str());
    }
    bool fileExists() const { return ::access(file.c_str(), F_OK) == 0; }
    bool dirExists() const { return ::access(dir.c_str(), F_OK) == 0; }
};

// Both differ from every signal number tested, so the exit status shows whether the main loop
// returned rather than the signal handling ending the process.
constexpr int LoopEndedByQuit = 42;
constexpr int LoopEndedOtherwise = 43;

// Forks a child that starts the system, registers the scratch entries,
// runs the program's main loop and ends; with `readFirst` it first waits in
// a synchronous read of a pipe that gets no data. Sends `signo` once the
// child is ready and returns its wait status, or -1 when it did not end in
// time.
int runLoopChildAndSignal(const Scratch& scratch, int signo, bool createCore, bool readFirst)
{
    testsupport::ForkedChild child([&](testsupport::ForkedChild& self) {
        // The core choice is set in the environment before System starts; the last row shows
        // SIGABRT then keeps its default action.
        if (createCore)
            ::setenv("QUARN_CREATE_CORE", "1", 1);
        else
            ::unsetenv("QUARN_CREATE_CORE");
        System system;
        // Codes 100 to 102 mark set-up failures, so a broken start is not mistaken for a row's
        // result.
        if (!system.initialize(0, nullptr))
            ::_exit(100);
        ExitFileRegistry::registerDirectory(scratch.dir);
        ExitFileRegistry::registerFile(scratch.file);
        // Ready is sent only after registration, so the signal cannot come before the entries it
        // should remove exist.
        self.tellReady();
        if (readFirst) {
            // Nothing is written to this pipe and its write end stays open, so the read blocks
            // until the signal arrives.
            int silent[2];
            if (::pipe(silent) != 0)
                ::_exit(101);
            StdinHandler reader(silent[0]);
            ByteBuffer buffer(16);
            buffer.setLength(1);
            // A true result is treated as a set-up failure.
            if (reader.Read(buffer))
                ::_exit(102);
        }
        testsupport::runMainLoop(system);
        ::_exit(system.exitCode() == 0 ? LoopEndedByQuit : LoopEndedOtherwise);
    });
    if (!child.started())
        return -1;
    // Waits up to 10 s for the child. Without a ready message no signal is sent, and the child is
    // reaped without waiting.
    const bool childReady = child.waitReady(10000);
    if (childReady)
        child.signal(signo);
    // Up to 20 s is allowed for the child to clean up and end after the signal.
    return child.reap(childReady ? 20000 : 0);
}

struct SignalRow {
    const char* label;
    int signo;
    bool createCore;
    bool readFirst;
    int exitStatus; // expected exit status, or -1: killed by the signal
    // Whether both the scratch file and the directory are gone afterwards.
    bool filesRemoved;
};

TEST(SignalTest, SignalsEndTheLoopAsConfigured)
{
    // Every row except the last expects the child to exit with the signal's number as its status
    // after removing the scratch entries. SIGABRT with cores wanted is expected to die by the
    // signal and leave both in place.
    const SignalRow rows[] = {
        {"SIGTERM exits with its number", SIGTERM, false, false, SIGTERM, true},
        {"SIGHUP exits with its number", SIGHUP, false, false, SIGHUP, true},
        {"SIGQUIT exits with its number", SIGQUIT, false, false, SIGQUIT, true},
        {"SIGTERM also with cores wanted", SIGTERM, true, false, SIGTERM, true},
        {"SIGTERM during a synchronous read", SIGTERM, false, true, SIGTERM, true},
        {"SIGINT exits with its number", SIGINT, false, false, SIGINT, true},
        {"SIGINT during a synchronous read", SIGINT, false, true, SIGINT, true},
        {"SIGSEGV cleans up and exits", SIGSEGV, false, false, SIGSEGV, true},
        {"SIGABRT cleans up and exits", SIGABRT, false, false, SIGABRT, true},
        {"SIGABRT keeps its default for a core", SIGABRT, true, false, -1, false},
    };
    for (const SignalRow& row : rows) {
        SCOPED_TRACE(row.label);
        // A fresh scratch for each row, removed at the end of the iteration whatever the child
        // did.
        Scratch scratch;
        ASSERT_TRUE(scratch.fileExists());
        const int status = runLoopChildAndSignal(scratch, row.signo, row.createCore, row.readFirst);
        ASSERT_NE(status, -1) << "the child did not end";
        // A negative expected status means death by the signal itself.
        if (row.exitStatus < 0) {
            ASSERT_TRUE(WIFSIGNALED(status));
            EXPECT_EQ(WTERMSIG(status), row.signo);
        } else {
            ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
            EXPECT_EQ(WEXITSTATUS(status), row.exitStatus);
        }
        // Both must match, so a directory left behind after its file was removed fails the row.
        EXPECT_EQ(!scratch.fileExists(), row.filesRemoved);
        EXPECT_EQ(!scratch.dirExists(), row.filesRemoved);
    }
}

TEST(ExitFileRegistryTest, RemovesFilesThenEmptyDirectoriesOnce)
{
    Scratch scratch;
    const std::string kept = scratch.dir + "/kept";
    const std::string other = scratch.dir + "/other";
    // Two extra files: kept is registered and then unregistered, and other is never registered, so
    // the directory stays non-empty after removal.
    for (const std::string& path : {kept, other}) {
        const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    ExitFileRegistry::registerDirectory(scratch.dir);
    ExitFileRegistry::registerFile(scratch.file);
    ExitFileRegistry::registerFile(kept);
    // unregister drops the entry, so removeAll leaves kept on disk.
    ExitFileRegistry::unregister(kept);
    EXPECT_TRUE(ExitFileRegistry::isRegistered(scratch.file));
    EXPECT_FALSE(ExitFileRegistry::isRegistered(kept));

    // The session file goes, then the directory is not removed because kept and other remain in
    // it.
    ExitFileRegistry::removeAll();
    EXPECT_FALSE(scratch.fileExists());
    EXPECT_EQ(::access(kept.c_str(), F_OK), 0);
    EXPECT_TRUE(scratch.dirExists()) << "a directory that is not empty stays";
    // Even the directory that could not be removed is no longer registered.
    EXPECT_FALSE(ExitFileRegistry::isRegistered(scratch.dir));

    // Registering again after removal works; removal is not repeated for the
    // entries already handled.
    ::unlink(kept.c_str());
    ::unlink(other.c_str());
    // With the folder now empty, a new registration removes it; the earlier file entry is not
    // tried again.
    ExitFileRegistry::registerDirectory(scratch.dir);
    ExitFileRegistry::removeAll();
    EXPECT_FALSE(scratch.dirExists());
}

} // namespace
} // namespace quarn
