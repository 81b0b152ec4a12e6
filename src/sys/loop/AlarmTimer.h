#pragma once

#include "sys/loop/Timer.h"

namespace quarn {

/// A timer that starts itself when made and expires once: on its first
/// expiry it marks itself fired, stops, and tells its observers.
class AlarmTimer : public Timer {
public:
    QUARN_OBJECT(AlarmTimer);

    AlarmTimer(long seconds = 0, long microseconds = 0);
    ~AlarmTimer() override;

    bool isFired() const { return m_fired; }

    void Expired(long seconds, long microseconds) override;

private:
    bool m_fired = false;
};

} // namespace quarn
