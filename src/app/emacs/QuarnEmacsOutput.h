#pragma once

#include <string_view>

namespace quarn {

/// The descriptor that carries the bridge's lines to Emacs, written so that
/// an Emacs that stops reading holds the event loop for a bounded time only.
///
/// Writes never block in the kernel: a pipe (what Emacs gives) is opened a
/// second time through /proc/self/fd, which makes a private open file
/// description of the same pipe that can be non-blocking without touching
/// the description the process inherited (whoever shares that one, a shell
/// for instance, keeps its blocking writes, and nothing is left to put back
/// after a crash or SIGKILL). Any other descriptor but a regular file (a
/// terminal, a socket) is switched to non-blocking itself, and its flag is
/// put back when the output is destroyed or the process exits.
///
/// When the descriptor is full, write() waits for room with poll(), at most
/// the stall limit for the whole of one write. The wait ends at once, and the
/// output fails, when a signal that ends the bridge (SIGINT, SIGHUP, SIGTERM,
/// SIGQUIT) arrives or is pending, or when the event loop is already
/// stopping for one or about to quit: the bridge must be able to end while
/// Emacs does not read. A failed output stays failed: what was not written
/// is lost, and so is every later write.
class QuarnEmacsOutput {
public:
    static constexpr int DefaultStallLimitMs = 10000;
    /// The property that overrides the stall limit (milliseconds).
    static constexpr const char* StallLimitKey = "emacs::stallLimitMs";

    /// Writes to `fd` (not owned); a negative `stallLimitMs` counts as 0.
    QuarnEmacsOutput(int fd, int stallLimitMs = DefaultStallLimitMs);
    ~QuarnEmacsOutput();
    QuarnEmacsOutput(const QuarnEmacsOutput&) = delete;
    QuarnEmacsOutput& operator=(const QuarnEmacsOutput&) = delete;

    /// Writes all of `bytes`, or fails the output. False once failed.
    bool write(std::string_view bytes);

    bool hasFailed() const { return m_failed; }
    int stallLimitMs() const { return m_stallLimitMs; }
    /// The descriptor written to: the private description of a pipe, or
    /// the one given.
    int writtenFd() const { return m_fd; }

private:
    int m_givenFd;
    int m_fd;
    int m_privateFd = -1;
    bool m_restoreBlocking = false;
    int m_stallLimitMs;
    bool m_failed = false;
};

} // namespace quarn
