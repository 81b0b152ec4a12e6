#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

namespace quarn::testsupport {

/// The system's Python, which runs the peer scripts written against its
/// standard library.
inline constexpr const char* PythonPath = "/usr/bin/python3";

/// True when PythonPath can be run; the tests that need it skip otherwise.
bool havePython();

/// `relative` below the source tree the tests were built from
/// ($QUARN_TEST_SOURCE_DIR, else the current folder).
std::string sourcePath(std::string_view relative);

/// A child process with pipes on its standard input and output. Ended by
/// its own PID only: on destruction it is killed if it still runs, then
/// reaped.
class ChildProcess {
public:
    /// Starts `args[0]` (a path) with the rest as its arguments.
    explicit ChildProcess(std::vector<std::string> args);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return m_pid > 0; }

    /// Ends the child's standard input.
    void closeInput();

    /// Collects output without waiting.
    void readOutput();

    /// Pumps our event loop (the child may be talking to us) until the
    /// child exits or the limit passes; true with its exit status (128 plus
    /// the signal's number when a signal ended it) when it exited.
    bool waitExit(int limitMs, int& status);

    /// Waits up to `limitMs` for a first line of output; empty when none
    /// came.
    std::string firstLine(int limitMs);

    const std::string& output() const { return m_output; }

private:
    pid_t m_pid = -1;
    int m_stdin = -1;
    int m_stdout = -1;
    bool m_exited = false;
    std::string m_output;
};

} // namespace quarn::testsupport
