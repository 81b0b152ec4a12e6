#pragma once

#include "sys/loop/SysEventHandler.h"

namespace quarn {

class SysTimerSource;

/// A repeating timer: while started it calls Expired() every interval with
/// the wall-clock time of the expiry. Expiries are timer events (64) of the
/// loop, so a timer runs only inside dispatch passes whose set of types takes them.
class Timer : public SysEventHandler {
public:
    QUARN_OBJECT(Timer);

    /// Not started yet; the interval is seconds * 1000 + microseconds / 1000
    /// milliseconds.
    Timer(long seconds = 0, long microseconds = 0);
    ~Timer() override;

    /// Arms the timer; an interval of 0 only stops it.
    void start();
    /// Disarms it and drops its queued expiries.
    void stop();
    bool isRunning() const;
    long intervalMs() const { return m_intervalMs; }

    /// Called on each expiry; the base tells the observers (changed()).
    virtual void Expired(long seconds, long microseconds);

    void HandleEvent(const SysEvent& event) override;

private:
    SysTimerSource* timer() const;

    long m_intervalMs;
};

} // namespace quarn
