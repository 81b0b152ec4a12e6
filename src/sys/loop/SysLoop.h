#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <utility>
#include <vector>

#include <poll.h>

#include "sys/loop/SysEvent.h"
#include "sys/loop/SysEventSet.h"

namespace quarn {

class SysChannel;
class SysSource;
class SysTimerSource;

/// The low-level half of the event loop: the registered sources, the event
/// queue and the wait step. It knows nothing of handler classes; SystemImpl
/// drives it and hands taken events to their owners.
///
/// The wait step makes one poll() over the enabled channels' descriptors
/// and the read end of a self-pipe (written by signal handlers), with the
/// nearest timer expiry as its limit. Ready descriptors get their channel's
/// callback at once, which queues events; expired timers queue timer events.
///
/// Made on first use and never destroyed, so sources may be created and
/// destroyed in any order, before start() and after shutdown().
class SysLoop {
public:
    using Clock = std::chrono::steady_clock;

    static SysLoop& instance();

    /// Opens the self-pipe and installs the signal handlers. Idempotent;
    /// false when the pipe cannot be made.
    bool start();
    /// Restores the signal handlers, closes the pipe and drops every queued
    /// event. Sources stay registered: their handlers own them.
    void shutdown();
    bool isStarted() const { return m_started; }

    // --- The queue ---------------------------------------------------------

    void post(SysEvent&& event);
    /// Queues an event of `type` from `source` (may be null) with no data,
    /// and answers it for the caller to add data, until the next change of
    /// the queue.
    SysEvent& post(SysEventType type, SysSource* source);
    /// Queues an error event for `source` (may be null): data1 = `code`,
    /// message = the system's text for it (or `fallback`), text = `context`.
    void postError(SysSource* source, int code, const char* context, const char* fallback);
    /// Takes the oldest queued event whose type is in `types` and whose
    /// source is enabled or absent, running wait steps until there is one.
    /// A stop or quit ends every wait, whatever `types` holds. With
    /// `timeoutMs` >= 0 a timeout event (SysTimeout) ends the wait when the
    /// time is up; with -1 there is no limit.
    SysEvent takeEvent(SysEventSet types, int timeoutMs);
    /// Drops every queued event of `source`. A dropped accept event takes its
    /// not yet adopted connection channel with it.
    void removeEvents(const SysSource* source);
    bool hasQueued(const SysSource* source, SysEventType type) const;
    std::size_t queuedCount() const { return m_queue.size(); }

    /// One wait: poll with `timeoutMs` (-1: no limit) and queue what happened.
    void waitStep(int timeoutMs);
    /// The wait steps made so far, one poll() each. A loop that wakes with
    /// nothing to do shows here as a count that grows faster than its
    /// timers and peers explain.
    std::uint64_t waitStepCount() const { return m_waitSteps; }

    // --- Stopping ------------------------------------------------------------
    //
    // A stop is sticky: from the request (exit(), a termination signal)
    // until the outermost pass has taken it, no wait step blocks and
    // each queues the stop's event unless one is queued already, so every
    // nested wait returns at once and the outer loops see the stop too.

    /// Asks every wait to end with an event of `type`: SysQuit (exit()) or
    /// SysStop (a termination signal). A stop is not lowered to
    /// a quit.
    void requestStop(SysEventType type);
    /// SysQuit or SysStop while a stop is requested, else SysNoEvent.
    SysEventType requestedStop() const { return m_requestedStop; }
    bool isStopRequested() const { return m_requestedStop != SysNoEvent; }
    /// Takes the requested stop's queued events out of the queue; the stop
    /// stays requested.
    void takeStopEvents();
    /// The outermost loop has seen the stop: waits may block again.
    void acknowledgeStop() { m_requestedStop = SysNoEvent; }

    /// The first termination signal (SIGINT, SIGHUP, SIGTERM, SIGQUIT) seen by a wait
    /// step, or 0. It requests a stop (SysStop); a second such signal ends the
    /// process at once through exit() with its number.
    int terminationSignal() const { return m_terminationSignal; }

    // --- Registration (used by the source classes) --------------------------

    void addSource(SysSource* source);
    /// Called by every source's destructor: forgets it everywhere.
    void forgetSource(SysSource* source);
    void addChannel(SysChannel* channel);
    void removeChannel(SysChannel* channel);
    void addTimer(SysTimerSource* timer);
    void removeTimer(SysTimerSource* timer);
    std::size_t channelCount() const { return m_channels.size(); }

    // --- Enabling ----------------------------------------------------------

    /// Enables all sources (`only` empty and `enableAll`) or exactly those
    /// in `only`, remembering the flags it changes; answers the mark that
    /// popEnabled() restores them with. Scopes nest: each is popped before
    /// the one around it.
    std::size_t pushEnabled(SysSource* const* only, std::size_t count, bool enableAll);
    void popEnabled(std::size_t mark);

private:
    SysLoop();

    bool ensurePipe();
    void drainWakePipe();
    void handleSignals();
    void expireTimers();
    int nearestTimerMs(int timeoutMs) const;
    void setSourceEnabled(SysSource* source, bool enabled);
    static bool isTakable(const SysEvent& event, SysEventSet types);
    /// The oldest queued event that a take of `types` may have, or end().
    std::deque<SysEvent>::iterator findTakable(SysEventSet types);

    bool m_started = false;
    SysEventType m_requestedStop = SysNoEvent;
    int m_terminationSignal = 0;
    int m_wakeRead = -1;
    int m_wakeWrite = -1;
    std::uint64_t m_waitSteps = 0;

    // Taken from the front far more often than from anywhere else: a pass
    // usually takes the oldest event, and a deque drops it in constant time.
    std::deque<SysEvent> m_queue;
    std::vector<SysSource*> m_sources;
    std::vector<SysChannel*> m_channels;
    std::vector<SysTimerSource*> m_timers;

    // Reused by every wait step so that a pass allocates nothing once warm.
    std::vector<pollfd> m_pollFds;
    std::vector<SysChannel*> m_pollChannels;

    // The flags the open enabling scopes changed, with the value each had
    // before; each scope's entries begin at its mark.
    std::vector<std::pair<SysSource*, bool>> m_savedEnabled;
    std::size_t m_disabledCount = 0;
};

} // namespace quarn
