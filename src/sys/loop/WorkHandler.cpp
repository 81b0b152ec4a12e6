/*
 * Gives the plain work handler a pending flag that Schedule() sets and TakePending() reads and
 * clears in one step, so each Schedule() yields at most one turn.
 */
#include "sys/loop/WorkHandler.h"

#include <utility>

#include "base/object/Class.h"
#include "sys/System.h"

namespace quarn {

QUARN_REGISTER_CLASS(WorkHandler, SysEventHandler);

WorkHandler::WorkHandler() = default;

WorkHandler::~WorkHandler()
{
    System().removeWorkHandler(this);
}

void WorkHandler::Schedule()
{
    m_pending = true;
}

bool WorkHandler::TakePending()
{
    return std::exchange(m_pending, false);
}

SysEventSet WorkHandler::EventMask() const
{
    return EventSets::Work;
}

} // namespace quarn
