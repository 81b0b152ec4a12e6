#pragma once

#include <cstdint>
#include <span>

#include "base/object/Object.h"
#include "sys/loop/SysEventSet.h"

namespace quarn {

class SysEventHandler;
class SystemImpl;
class WorkHandler;

/// Handle on the process's one event loop and operating-system layer. Make
/// one wherever needed (`System().dispatch(...)`); every handle forwards to
/// the same SystemImpl, made on first use.
///
/// A pass takes the events whose types are in its SysEventSet (the named
/// sets are in EventSets); it gives work handlers a turn only when the set
/// holds SysWork. A timeout is in milliseconds; -1 means no limit.
class System : public Object {
public:
    QUARN_OBJECT(System);

    System();
    ~System() override;

    /// Brings up the embedded interpreter with the arguments, then the
    /// low-level layer (self-pipe, signal handlers). False when either fails.
    bool initialize(int argc, char** argv);
    /// Releases the low-level layer and removes the files registered for
    /// removal at exit. If a termination signal (SIGINT, SIGHUP, SIGTERM,
    /// SIGQUIT) stopped the loop, the process then ends through exit() with the
    /// signal's number as status.
    void shutdown();
    bool isInitialized() const;

    /// One pass of the loop with every source enabled: work turns, then the
    /// oldest queued event in `types` goes to its handler, waiting up to
    /// `timeoutMs` for one. `wasIdle` (optional) tells whether the pass only
    /// timed out, stopped or saw an informational message. False when the
    /// loop is to stop (a stop or quit event was taken).
    bool dispatch(SysEventSet types, int timeoutMs, bool* wasIdle = nullptr);
    /// The same pass with only `handler`'s record enabled; every source's
    /// enabled state is restored afterwards, also when passes nest.
    bool waitFor(SysEventHandler* handler, SysEventSet types, int timeoutMs);
    /// The same with the records of every handler in `handlers` enabled.
    bool waitFor(std::span<SysEventHandler* const> handlers, SysEventSet types, int timeoutMs);

    /// Asks the loop to stop with `code`. The request is sticky: until the
    /// outermost pass has reported it, no wait blocks and every pass (nested
    /// ones too) ends at once with false. A termination signal (SIGINT,
    /// SIGHUP, SIGTERM, SIGQUIT) asks the same, with its number as the exit
    /// code.
    void exit(int code);
    int exitCode() const;
    /// Set once a stop or quit event was taken, or exit() was called; stays
    /// set.
    bool isStopped() const;
    /// The termination signal that asked the loop to stop, or 0.
    int terminationSignal() const;

    /// Gives `handler` a turn on every pass (insertion order); not owned.
    /// Adding a handler twice keeps one entry.
    void addWorkHandler(WorkHandler* handler);
    void removeWorkHandler(WorkHandler* handler);

private:
    SystemImpl& m_impl;
};

} // namespace quarn
