#include "sys/SystemImpl.h"

#include <algorithm>
#include <cstdlib>

#include "scripting/PythonInterpreter.h"
#include "sys/exit/ExitFileRegistry.h"
#include "sys/loop/ObjectCleanupHandler.h"
#include "sys/loop/SysEvent.h"
#include "sys/loop/SysEventHandler.h"
#include "sys/loop/SysLoop.h"
#include "sys/loop/SysSource.h"
#include "sys/loop/WorkHandler.h"

namespace quarn {

namespace {

// Restores every source's enabled flag when a pass ends, whichever way.
class EnabledScope {
public:
    EnabledScope(SysSource* const* only, std::size_t count, bool enableAll)
        : m_loop(SysLoop::instance())
        , m_mark(m_loop.pushEnabled(only, count, enableAll))
    {
    }
    ~EnabledScope() { m_loop.popEnabled(m_mark); }
    EnabledScope(const EnabledScope&) = delete;
    EnabledScope& operator=(const EnabledScope&) = delete;

private:
    SysLoop& m_loop;
    std::size_t m_mark;
};

// The event a pass reports while a stop is requested; the stop's queued
// events go with it.
SysEvent takeRequestedStop(SysLoop& loop)
{
    SysEvent event;
    event.type = loop.requestedStop();
    loop.takeStopEvents();
    return event;
}

bool isIdleType(SysEventType type)
{
    return type == SysStop || type == SysQuit || type == SysMessage || type == SysTimeout;
}

} // namespace

SystemImpl& SystemImpl::instance()
{
    // Never destroyed: work handlers and sources may be destroyed during
    // static destruction and still come here to leave.
    static SystemImpl* s_impl = new SystemImpl;
    return *s_impl;
}

SystemImpl::SystemImpl() : m_lastActivity(Clock::now()), m_cleanupHandler(std::make_unique<ObjectCleanupHandler>())
{
    m_workHandlers.reserve(10);
    // Delete-later works from the first pass on, initialized or not.
    addWorkHandler(m_cleanupHandler.get());
}

bool SystemImpl::initialize(int argc, char** argv)
{
    if (m_initialized)
        return true;
    if (!PythonInterpreter().initialize(argc, argv))
        return false;
    if (!SysLoop::instance().start())
        return false;
    m_initialized = true;
    return true;
}

void SystemImpl::shutdown()
{
    if (!m_initialized)
        return;
    const int signal = SysLoop::instance().terminationSignal();
    SysLoop::instance().shutdown();
    ExitFileRegistry::removeAll();
    m_initialized = false;
    if (signal) {
        // A termination signal stopped the loop: the process ends with the
        // signal's number, through exit() so that at-exit work still runs.
        std::exit(signal);
    }
}

// --- One pass ----------------------------------------------------------------
//
// 1. Schedule() on every work handler whose EventMask() shares a type with
//    the pass's set (a set without SysWork, EventSets::AllButWork say,
//    gives no work turns).
// 2. A work event (SysWork) for each of them whose TakePending() says so.
// 3. A handler that asks again (TakePending() once more, when step 2 gave
//    any turn) makes the wait below non-blocking.
// 4. Take the oldest queued event in the set of an enabled source, waiting
//    up to the timeout for one.
// 5. Stop (SysStop) and quit (SysQuit) end the pass with false; anything
//    else goes to its source's owner.
//
// While a stop is requested (exit(), an interrupt, a termination signal) a
// pass gives no work turns and takes nothing else: it reports the stop at
// once. The outermost loop's pass that reports it lowers the request; the
// waits of synchronous operations leave it up, so every frame between them
// unwinds too. The outermost loop is the one whose pass is not inside
// another and gives work turns: a synchronous operation's wait gives none,
// even when nothing runs around it (a read before the main loop starts).

bool SystemImpl::dispatch(SysEventSet types, int timeoutMs, bool* wasIdle)
{
    EnabledScope scope(nullptr, 0, true);
    return pass(types, timeoutMs, wasIdle);
}

bool SystemImpl::waitFor(std::span<SysEventHandler* const> handlers, SysEventSet types, int timeoutMs)
{
    SysSource* sources[8];
    std::vector<SysSource*> many;
    SysSource** only = sources;
    if (handlers.size() > std::size(sources)) {
        many.resize(handlers.size());
        only = many.data();
    }
    std::size_t count = 0;
    for (SysEventHandler* handler : handlers) {
        if (handler && handler->source())
            only[count++] = handler->source();
    }
    EnabledScope scope(only, count, false);
    return pass(types, timeoutMs, nullptr);
}

bool SystemImpl::pass(SysEventSet types, int timeoutMs, bool* wasIdle)
{
    SysLoop& loop = SysLoop::instance();
    ++m_passDepth;
    struct DepthGuard {
        int& depth;
        ~DepthGuard() { --depth; }
    } depthGuard{m_passDepth};

    // A stop asked for before or during the work turns ends this pass.
    bool again = false;
    if (!loop.isStopRequested())
        again = giveWorkTurns(types);
    // Made in place: an event is large (two strings), and moving it once
    // more would cost about as much as taking it from the queue.
    SysEvent event = loop.isStopRequested() ? takeRequestedStop(loop) : loop.takeEvent(types, again ? 0 : timeoutMs);
    if (wasIdle)
        *wasIdle = isIdleType(event.type);
    if (event.type == SysStop || event.type == SysQuit) {
        m_stop = true;
        if (const int signal = loop.terminationSignal(); signal && event.type == SysStop)
            m_exitCode = signal;
        if (isOutermost(types))
            loop.acknowledgeStop();
        else
            loop.takeStopEvents();
        return false;
    }
    if (event.type != SysMessage && event.source)
        deliver(event);
    return true;
}

bool SystemImpl::isOutermost(SysEventSet types) const
{
    return m_passDepth == 1 && types.contains(SysWork);
}

bool SystemImpl::giveWorkTurns(SysEventSet types)
{
    if (m_workHandlers.empty())
        return false;
    ++m_walkDepth;
    // Handlers added during the walk are visited too; removed ones are null.
    for (std::size_t i = 0; i < m_workHandlers.size(); ++i) {
        if (WorkHandler* handler = m_workHandlers[i]; handler && handler->EventMask().intersects(types))
            handler->Schedule();
    }
    bool gaveTurn = false;
    for (std::size_t i = 0; i < m_workHandlers.size(); ++i) {
        WorkHandler* handler = m_workHandlers[i];
        if (!handler || !handler->EventMask().intersects(types) || !handler->TakePending())
            continue;
        SysEvent work;
        work.type = SysWork;
        handler->HandleEvent(work);
        gaveTurn = true;
    }
    // With no turn given nothing has run since every handler answered no,
    // so asking again would hear no again: the usual pass stops here.
    bool again = false;
    for (std::size_t i = 0; gaveTurn && i < m_workHandlers.size(); ++i) {
        WorkHandler* handler = m_workHandlers[i];
        if (handler && handler->EventMask().intersects(types) && handler->TakePending())
            again = true;
    }
    if (--m_walkDepth == 0 && m_needsCompaction)
        compactWorkHandlers();
    return again;
}

void SystemImpl::deliver(const SysEvent& event)
{
    SysEventHandler* owner = event.source->owner();
    if (!owner)
        return;
    // The handler may destroy itself (and the source) here: nothing of
    // either is touched afterwards.
    owner->HandleEvent(event);
    if (event.type != SysTimerExpired)
        m_lastActivity = Clock::now();
}

// --- Stopping and work handlers ------------------------------------------------

void SystemImpl::exit(int code)
{
    m_stop = true;
    m_exitCode = code;
    SysLoop::instance().requestStop(SysQuit);
}

void SystemImpl::addWorkHandler(WorkHandler* handler)
{
    if (!handler)
        return;
    if (std::find(m_workHandlers.begin(), m_workHandlers.end(), handler) != m_workHandlers.end())
        return;
    m_workHandlers.push_back(handler);
}

void SystemImpl::removeWorkHandler(WorkHandler* handler)
{
    auto it = std::find(m_workHandlers.begin(), m_workHandlers.end(), handler);
    if (it == m_workHandlers.end())
        return;
    if (m_walkDepth > 0) {
        *it = nullptr;
        m_needsCompaction = true;
        return;
    }
    m_workHandlers.erase(it);
}

void SystemImpl::compactWorkHandlers()
{
    std::erase(m_workHandlers, nullptr);
    m_needsCompaction = false;
}

} // namespace quarn
