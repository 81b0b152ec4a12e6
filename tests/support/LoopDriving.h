#pragma once

#include "sys/System.h"
#include "sys/loop/SysEventSet.h"

#include <chrono>
#include <cstdint>
#include <functional>

namespace quarn::testsupport {

/// Runs dispatch passes of at most `passMs` each until `done` holds or
/// `limitMs` has passed; returns whether `done` held.
inline bool runUntil(const std::function<bool()>& done, int limitMs = 5000, SysEventSet types = EventSets::All,
                     int passMs = 20)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        System().dispatch(types, passMs);
    }
    return true;
}

/// Gives every queued event, deferred deletion included, its turn.
inline void drainLoop()
{
    for (int i = 0; i < 50; ++i)
        System().dispatch(EventSets::All, 0);
}

/// The program's main loop as start-up runs it: passes until the loop is
/// stopped, ten more of up to 100 ms for what is still queued, then shutdown.
inline void runMainLoop(System& system)
{
    while (system.dispatch(EventSets::All, -1)) {}
    for (int i = 0; i < 10; ++i)
        system.dispatch(EventSets::All, 100);
    system.shutdown();
}

} // namespace quarn::testsupport
