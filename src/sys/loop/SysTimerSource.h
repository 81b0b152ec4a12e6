#pragma once

#include <chrono>

#include "sys/loop/SysSource.h"

namespace quarn {

/// A repeating timer on the monotonic clock. While running, each expiry
/// queues one timer event; the loop queues nothing for an expiry that finds
/// the previous event still queued (its source disabled by a nested wait),
/// so a long nested wait never piles up events.
class SysTimerSource : public SysSource {
public:
    using Clock = std::chrono::steady_clock;

    SysTimerSource();
    ~SysTimerSource() override;

    /// Arms the timer to expire every `intervalMs` milliseconds from now; an
    /// interval of 0 (or less) only stops it.
    void start(long intervalMs);
    /// Disarms it and drops its queued events.
    void stop();

    bool isRunning() const { return m_running; }
    long intervalMs() const { return m_intervalMs; }
    Clock::time_point nextExpiry() const { return m_nextExpiry; }

    /// Called by the loop when the expiry time is reached: schedules the next.
    void expired(Clock::time_point now);

private:
    long m_intervalMs = 0;
    bool m_running = false;
    Clock::time_point m_nextExpiry{};
};

} // namespace quarn
