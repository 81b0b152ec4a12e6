// Our XML-RPC ends against an implementation we did not write: the Python
// standard library's client and server, run as child processes on 127.0.0.1.

#include "net/rpc/XMLRPCHandler.h"
#include "net/rpc/XMLRPCProxy.h"

#include "../NetTestSupport.h"
#include "base/pot/ByteBuffer.h"
#include "base/pot/PotArray.h"
#include "base/pot/PotDict.h"
#include "base/pot/PotFrame.h"
#include "base/pot/PotString.h"
#include "net/http/HTTPServer.h"
#include "net/records/IACExecError.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace quarn {
namespace {

constexpr const char* kPython = "/usr/bin/python3";

std::string scriptPath(const char* name)
{
    const char* root = std::getenv("QUARN_TEST_SOURCE_DIR");
    return std::string(root ? root : ".") + "/tests/net/rpc/" + name;
}

// A child process with pipes on its standard input and output. Ended by its
// own PID only: on destruction it is killed if it still runs, then reaped.
class Child {
public:
    explicit Child(std::vector<std::string> args)
    {
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        if (posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        m_stdin = in[1];
        m_stdout = out[0];
        ::fcntl(m_stdout, F_SETFL, ::fcntl(m_stdout, F_GETFL) | O_NONBLOCK);
    }
    ~Child()
    {
        closeInput();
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

    void closeInput()
    {
        if (m_stdin >= 0)
            ::close(m_stdin);
        m_stdin = -1;
    }

    // Collects output without waiting.
    void readOutput()
    {
        char chunk[4096];
        ssize_t n;
        while ((n = ::read(m_stdout, chunk, sizeof chunk)) > 0)
            m_output.append(chunk, static_cast<std::size_t>(n));
    }

    // Pumps our event loop (the child may be talking to us) until the
    // child exits or the limit passes; true with its exit status when it
    // exited.
    bool waitExit(int limitMs, int& status)
    {
        bool exited = nettest::runUntil(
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

    // Waits up to `limitMs` for a first line of output.
    std::string firstLine(int limitMs)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
        while (m_output.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            pollfd fd{m_stdout, POLLIN, 0};
            ::poll(&fd, 1, 50);
            readOutput();
        }
        std::size_t end = m_output.find('\n');
        return end == std::string::npos ? std::string() : m_output.substr(0, end);
    }

    const std::string& output() const { return m_output; }

private:
    pid_t m_pid = -1;
    int m_stdin = -1;
    int m_stdout = -1;
    bool m_exited = false;
    std::string m_output;
};

// The service the Python client calls; see xmlrpc_peer_client.py.
class InteropService : public XMLRPCHandler {
public:
    Pot dispatchCall(const Pot& call) override
    {
        std::string method(call.at(Pot("MethodName")).asString().view());
        Pot params = call.at(Pot("Params"));
        if (method == "echo")
            return params.at(std::size_t{0});
        if (method == "kind")
            return params.at(std::size_t{0}).typeName();
        if (method == "fail")
            return IACExecError(params.at(1).asString().view(), params.at(std::size_t{0}).asInt());
        if (method == "error")
            return Pot::error();
        if (method == "xmlrpcError") {
            PotFrame fault("XMLRPCError");
            fault.set("faultCode", 12);
            fault.set("faultString", "raised by the handler");
            return fault;
        }
        return Pot();
    }
};

TEST(PythonInteropTest, PythonClientCallsOurServer)
{
    if (::access(kPython, X_OK) != 0)
        GTEST_SKIP() << kPython << " is not installed";
    HTTPServer server;
    server.addRequestHandler("/RPC2", std::make_unique<InteropService>());
    ASSERT_TRUE(server.listen(0));

    Child client({kPython, scriptPath("xmlrpc_peer_client.py"), std::to_string(server.port()), "/RPC2"});
    ASSERT_TRUE(client.started());
    int status = -1;
    ASSERT_TRUE(client.waitExit(60000, status)) << client.output();
    EXPECT_EQ(status, 0) << client.output();
    EXPECT_NE(client.output().find("ok   echo struct"), std::string::npos) << client.output();
    nettest::drainLoop();
}

class PythonServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (::access(kPython, X_OK) != 0)
            GTEST_SKIP() << kPython << " is not installed";
        peer = std::make_unique<Child>(std::vector<std::string>{kPython, scriptPath("xmlrpc_peer_server.py")});
        ASSERT_TRUE(peer->started());
        std::string port = peer->firstLine(20000);
        ASSERT_FALSE(port.empty()) << "the Python server did not start";
        proxy = std::make_unique<XMLRPCProxy>("127.0.0.1", std::stoi(port));
    }
    void TearDown() override
    {
        proxy.reset();
        if (peer) {
            peer->closeInput();
            int status = -1;
            EXPECT_TRUE(peer->waitExit(10000, status));
        }
        nettest::drainLoop();
    }

    Pot call(const char* method, const Pot& params) { return proxy->call("/RPC2", method, params); }

    std::unique_ptr<Child> peer;
    std::unique_ptr<XMLRPCProxy> proxy;
};

PotArray arrayOf(std::initializer_list<Pot> values)
{
    PotArray array;
    for (const Pot& value : values)
        array.append(value);
    return array;
}

TEST_F(PythonServerTest, OurProxyCallsPythonServerOnOneConnection)
{
    EXPECT_EQ(call("add", arrayOf({2, 3})), Pot(5));
    EXPECT_EQ(call("no_params", PotArray()), Pot("called without params"));

    PotDict record;
    record.set("name", "a<b & c>");
    record.set("items", arrayOf({1, 2.5, true, arrayOf({"deep"})}));
    const char bytes[] = {'\0', '\x7f', 'q', '\xfe'};
    const Pot values[] = {Pot(-12), Pot(0.125), Pot(false), Pot("x </string> y"), Pot(""), record,
                          Pot(ByteBuffer(bytes, sizeof bytes))};
    for (const Pot& value : values)
        EXPECT_EQ(call("echo", arrayOf({value})), value) << value.typeName().asString();

    EXPECT_EQ(call("describe", arrayOf({Pot(ByteBuffer(bytes, sizeof bytes))})), Pot("Binary:007f71fe"));
    EXPECT_EQ(call("describe", arrayOf({true})), Pot("bool:True"));
    EXPECT_EQ(call("describe", arrayOf({0.5})), Pot("float:0.5"));

    // The Python server kept our connection open, as it does for our token.
    EXPECT_EQ(call("connections", PotArray()), Pot(1));
}

TEST_F(PythonServerTest, PythonFaultBecomesAnErrorRecordWithItsCode)
{
    Pot result = call("fail", arrayOf({4, "refused by the peer"}));
    ASSERT_TRUE(IACExecError::isErrorRecord(result));
    EXPECT_EQ(IACExecError(result).code(), 4);
    EXPECT_EQ(IACExecError(result).message(), "refused by the peer");

    Pot unknownPath = proxy->call("/nowhere", "add", arrayOf({1, 2}));
    ASSERT_TRUE(IACExecError::isErrorRecord(unknownPath));
    EXPECT_EQ(IACExecError(unknownPath).message(), "HTTP status error");
    EXPECT_EQ(IACExecError(unknownPath).code(), 404);
}

} // namespace
} // namespace quarn
