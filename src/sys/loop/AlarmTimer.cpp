/*
 * A one-shot timer: its constructor starts it, and its first expiry marks it fired and stops it.
 */
#include "sys/loop/AlarmTimer.h"

#include "base/object/Class.h"

namespace quarn {

QUARN_REGISTER_CLASS(AlarmTimer, Timer);

AlarmTimer::AlarmTimer(long seconds, long microseconds) : Timer(seconds, microseconds)
{
    start();
}

AlarmTimer::~AlarmTimer() = default;

void AlarmTimer::Expired(long seconds, long microseconds)
{
    // This is set before the base Timer call, so anything reacting to the expiry already sees
    // isFired() return true.
    m_fired = true;
    stop();
    Timer::Expired(seconds, microseconds);
}

} // namespace quarn
