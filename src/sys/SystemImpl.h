#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "sys/loop/SysEventSet.h"

namespace quarn {

class ObjectCleanupHandler;
class SysEventHandler;
class WorkHandler;
struct SysEvent;

/// The state behind every System handle: flags, the exit code, the work
/// handlers and the dispatch pass. Made on first use and never destroyed,
/// so handlers that outlive static destruction can still leave it.
class SystemImpl {
public:
    using Clock = std::chrono::steady_clock;

    static SystemImpl& instance();

    bool initialize(int argc, char** argv);
    void shutdown();
    bool isInitialized() const { return m_initialized; }

    bool dispatch(SysEventSet types, int timeoutMs, bool* wasIdle);
    bool waitFor(std::span<SysEventHandler* const> handlers, SysEventSet types, int timeoutMs);

    void exit(int code);
    int exitCode() const { return m_exitCode; }
    bool isStopped() const { return m_stop; }
    /// How many passes are running, the current one included: 1 inside the
    /// outermost pass, more inside nested waits, 0 outside any pass.
    int passDepth() const { return m_passDepth; }
    /// Whether a pass taking `types` at the current depth is the outermost
    /// loop's: not inside another pass, and giving work turns.
    bool isOutermost(SysEventSet types) const;
    /// When the last event other than a timer expiry was dispatched.
    Clock::time_point lastActivity() const { return m_lastActivity; }

    void addWorkHandler(WorkHandler* handler);
    void removeWorkHandler(WorkHandler* handler);

private:
    SystemImpl();

    bool pass(SysEventSet types, int timeoutMs, bool* wasIdle);
    bool giveWorkTurns(SysEventSet types);
    void deliver(const SysEvent& event);
    void compactWorkHandlers();

    bool m_initialized = false;
    bool m_stop = false;
    int m_passDepth = 0;
    int m_exitCode = 0;
    Clock::time_point m_lastActivity;

    // Walked by index; a handler removed during a walk becomes null and is
    // compacted away once no walk is running, so walks never skip or repeat.
    std::vector<WorkHandler*> m_workHandlers;
    int m_walkDepth = 0;
    bool m_needsCompaction = false;

    std::unique_ptr<ObjectCleanupHandler> m_cleanupHandler;
};

} // namespace quarn
