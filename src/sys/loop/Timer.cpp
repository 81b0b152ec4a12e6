/*
 * Wraps a SysTimerSource, made at construction and handed to setSource(), as an event handler:
 * start, stop and isRunning forward to it, and each timer-expired event calls Expired(), which
 * notifies observers through changed().
 */
#include "sys/loop/Timer.h"

#include "base/object/Class.h"
#include "sys/loop/SysTimerSource.h"

namespace quarn {

QUARN_REGISTER_CLASS(Timer, SysEventHandler);

// Example: Timer(1, 500000) gives 1000 + 500 = 1500 ms; microseconds below 1000 add nothing.
Timer::Timer(long seconds, long microseconds) : m_intervalMs(seconds * 1000 + microseconds / 1000)
{
    setSource(std::make_unique<SysTimerSource>());
}

Timer::~Timer() = default;

SysTimerSource* Timer::timer() const
{
    return static_cast<SysTimerSource*>(source());
}

void Timer::start()
{
    timer()->start(m_intervalMs);
}

void Timer::stop()
{
    timer()->stop();
}

bool Timer::isRunning() const
{
    return timer()->isRunning();
}

void Timer::Expired(long, long)
{
    changed();
}

void Timer::HandleEvent(const SysEvent& event)
{
    if (event.type == SysTimerExpired) {
        Expired(static_cast<long>(event.data1), static_cast<long>(event.data2));
        return;
    }
    SysEventHandler::HandleEvent(event);
}

} // namespace quarn
