#include "sys/loop/SysTimerSource.h"

#include "sys/loop/SysLoop.h"

namespace quarn {

SysTimerSource::SysTimerSource()
{
    SysLoop::instance().addTimer(this);
}

SysTimerSource::~SysTimerSource()
{
    SysLoop::instance().removeTimer(this);
}

void SysTimerSource::start(long intervalMs)
{
    stop();
    if (intervalMs <= 0)
        return;
    m_intervalMs = intervalMs;
    m_nextExpiry = Clock::now() + std::chrono::milliseconds(intervalMs);
    m_running = true;
}

void SysTimerSource::stop()
{
    if (!m_running)
        return;
    m_running = false;
    SysLoop::instance().removeEvents(this);
}

void SysTimerSource::expired(Clock::time_point now)
{
    // Count the next period from now rather than from the missed expiry, so a
    // timer that was held up fires once instead of in a burst.
    m_nextExpiry = now + std::chrono::milliseconds(m_intervalMs);
}

} // namespace quarn
