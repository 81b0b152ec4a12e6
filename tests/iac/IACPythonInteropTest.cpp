// The IAC server against a client we did not write: the Python standard
// library's XML-RPC client, run as a child process on the loopback network.

#include "iac/IACService.h"

#include "IACTestSupport.h"
#include "iac/IACServiceImpl.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace quarn {
namespace {

constexpr const char* kPython = "/usr/bin/python3";

std::string scriptPath(const char* name)
{
    const char* root = std::getenv("QUARN_TEST_SOURCE_DIR");
    return std::string(root ? root : ".") + "/tests/iac/" + name;
}

// A child process whose standard output we collect. Ended by its own PID
// only: killed on destruction if it still runs, and always reaped.
class Child {
public:
    explicit Child(std::vector<std::string> args)
    {
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        if (posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        m_stdout = out[0];
        ::fcntl(m_stdout, F_SETFL, ::fcntl(m_stdout, F_GETFL) | O_NONBLOCK);
    }
    ~Child()
    {
        if (m_pid > 0 && !m_exited) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (m_stdout >= 0)
            ::close(m_stdout);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool started() const { return m_pid > 0; }
    const std::string& output() const { return m_output; }

    // Serves our event loop (the child is talking to our server) until the
    // child exits or the limit passes; true with its exit status if it
    // exited.
    bool waitExit(int limitMs, int& status)
    {
        bool exited = iactest::runUntil(
            [&] {
                readOutput();
                int raw = 0;
                if (::waitpid(m_pid, &raw, WNOHANG) != m_pid)
                    return false;
                m_exited = true;
                status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
                return true;
            },
            limitMs);
        readOutput();
        return exited;
    }

private:
    void readOutput()
    {
        char chunk[4096];
        ssize_t n;
        while ((n = ::read(m_stdout, chunk, sizeof chunk)) > 0)
            m_output.append(chunk, static_cast<std::size_t>(n));
    }

    pid_t m_pid = -1;
    int m_stdout = -1;
    bool m_exited = false;
    std::string m_output;
};

class IACPythonInteropTest : public iactest::ServiceFixture {};

TEST_F(IACPythonInteropTest, PythonClientCallsTheSessionControlService)
{
    if (::access(kPython, X_OK) != 0)
        GTEST_SKIP() << kPython << " is not installed";
    iactest::setProperty("proc", "pid", Pot(static_cast<int32_t>(::getpid())));
    IACService service;
    ASSERT_TRUE(service.start("quarn", 0));
    Ref<iactest::RecordingDispatcher> peer = iactest::RecordingDispatcher::create();
    ASSERT_TRUE(service.addDispatcher("Peer", peer.get()));

    Child client({kPython, scriptPath("iac_peer_client.py"), std::to_string(service.impl()->port()),
                  std::to_string(::getpid())});
    ASSERT_TRUE(client.started());
    int status = -1;
    ASSERT_TRUE(client.waitExit(30000, status)) << client.output();
    EXPECT_EQ(status, 0) << client.output();
    EXPECT_NE(client.output().find("0 failed"), std::string::npos) << client.output();
    // Three requests were posted to "/Peer": only the one from 127.0.0.1
    // got through.
    EXPECT_EQ(peer->calls.size(), 1u) << "refused requests never reach a dispatcher";
    Properties().removeNamespace("proc");
}

} // namespace
} // namespace quarn
