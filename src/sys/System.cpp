/*
 * Forwards each call on a System handle to the one SystemImpl, which holds the flags, exit code,
 * work handlers and dispatch pass; only the termination signal is read from SysLoop directly.
 */
#include "sys/System.h"

#include "base/object/Class.h"
#include "sys/SystemImpl.h"
#include "sys/loop/SysLoop.h"

namespace quarn {

QUARN_REGISTER_CLASS(System, Object);

// The reference is bound once, so handles made anywhere share the same state; the first handle
// creates the SystemImpl.
System::System() : m_impl(SystemImpl::instance()) {}

System::~System() = default;

bool System::initialize(int argc, char** argv)
{
    return m_impl.initialize(argc, argv);
}

void System::shutdown()
{
    m_impl.shutdown();
}

bool System::isInitialized() const
{
    return m_impl.isInitialized();
}

bool System::dispatch(SysEventSet types, int timeoutMs, bool* wasIdle)
{
    return m_impl.dispatch(types, timeoutMs, wasIdle);
}

bool System::waitFor(SysEventHandler* handler, SysEventSet types, int timeoutMs)
{
    // Wraps the single handler in a one-element span over the parameter itself, valid for the
    // call; a null handler enables no source.
    return m_impl.waitFor(std::span<SysEventHandler* const>(&handler, 1), types, timeoutMs);
}

bool System::waitFor(std::span<SysEventHandler* const> handlers, SysEventSet types, int timeoutMs)
{
    return m_impl.waitFor(handlers, types, timeoutMs);
}

void System::exit(int code)
{
    m_impl.exit(code);
}

int System::terminationSignal() const
{
    // Read from SysLoop, which records the signal that asked to stop.
    return SysLoop::instance().terminationSignal();
}

int System::exitCode() const
{
    // Set by exit(), or by a pass to the signal's number when a termination signal stopped the
    // loop.
    return m_impl.exitCode();
}

bool System::isStopped() const
{
    return m_impl.isStopped();
}

void System::addWorkHandler(WorkHandler* handler)
{
    m_impl.addWorkHandler(handler);
}

void System::removeWorkHandler(WorkHandler* handler)
{
    m_impl.removeWorkHandler(handler);
}

} // namespace quarn
