/*
 * Runs a helper program for a test. The constructor spawns it with one pipe as its standard input
 * and another as its standard output, keeping the parent's ends in m_stdin and m_stdout, the
 * latter non-blocking. readOutput() appends whatever is waiting to m_output. waitExit() and
 * firstLine() call it while they wait for an exit or a newline, so output keeps being drained
 * while they wait. The destructor closes the input, kills and reaps a child not yet seen to exit,
 * then closes the output.
 */
#include "support/ChildProcess.h"

#include "support/LoopDriving.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

// The parent's environment, passed unchanged to the child.
extern char** environ;

namespace quarn::testsupport {

bool havePython()
{
    return ::access(PythonPath, X_OK) == 0;
}

std::string sourcePath(std::string_view relative)
{
    const char* root = std::getenv("QUARN_TEST_SOURCE_DIR");
    return std::string(root ? root : ".") + "/" + std::string(relative);
}

ChildProcess::ChildProcess(std::vector<std::string> args)
{
    int in[2], out[2];
    // O_CLOEXEC keeps these ends out of the child except where dup2 copies them to 0 and 1,
    // because the copies lose the flag.
    if (::pipe2(in, O_CLOEXEC) != 0)
        return;
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    // On failure m_pid is -1 and started() is false; the pipe ends are still stored below.
    if (posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        m_pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    // Only the child holds the other ends now, so closeInput() gives it end of input and its exit
    // gives our reads end of file.
    m_stdin = in[1];
    m_stdout = out[0];
    ::fcntl(m_stdout, F_SETFL, ::fcntl(m_stdout, F_GETFL) | O_NONBLOCK);
}

ChildProcess::~ChildProcess()
{
    closeInput();
    if (m_pid > 0 && !m_exited) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    if (m_stdout >= 0)
        ::close(m_stdout);
}

void ChildProcess::closeInput()
{
    if (m_stdin >= 0)
        ::close(m_stdin);
    m_stdin = -1;
}

void ChildProcess::readOutput()
{
    if (m_stdout < 0)
        return;
    char chunk[4096];
    ssize_t n;
    // Reads until the non-blocking pipe is empty (-1) or closed (0).
    while ((n = ::read(m_stdout, chunk, sizeof chunk)) > 0)
        m_output.append(chunk, static_cast<std::size_t>(n));
}

bool ChildProcess::waitExit(int limitMs, int& status)
{
    if (!started())
        return false;
    bool exited = runUntil(
        [&] {
            readOutput();
            int raw = 0;
            // With WNOHANG, waitpid returns 0 while the child still runs.
            if (::waitpid(m_pid, &raw, WNOHANG) != m_pid)
                return false;
            m_exited = true;
            // Example: a child killed by SIGKILL (9) gives 137.
            status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
            return true;
        },
        limitMs);
    // A last read gathers output written just before the exit.
    readOutput();
    return exited;
}

std::string ChildProcess::firstLine(int limitMs)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (m_stdout >= 0 && m_output.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd fd{m_stdout, POLLIN, 0};
        ::poll(&fd, 1, 50);
        readOutput();
    }
    std::size_t end = m_output.find('\n');
    return end == std::string::npos ? std::string() : m_output.substr(0, end);
}

} // namespace quarn::testsupport
