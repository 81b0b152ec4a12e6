#pragma once

#include <cstdint>

#include "sys/loop/SysEventHandler.h"
#include "sys/loop/SysEventSet.h"

namespace quarn {

/// Work done between events. Every pass of the loop whose set of types
/// shares one with EventMask() calls Schedule() on each work handler, then
/// hands a work event (SysWork) to each whose TakePending() answers true,
/// then, when any had a turn, asks TakePending() once more: a true answer
/// there (the handler asked for another turn) keeps the pass's wait from
/// blocking. A false answer must leave the state as it was: when no handler
/// had a turn, the first answers stand for the second asking.
///
/// The plain handler marks itself pending in Schedule(), so it runs once per
/// pass; subclasses answer TakePending() from their own state. Register with
/// System::addWorkHandler(); a handler leaves the loop when destroyed.
class WorkHandler : public SysEventHandler {
public:
    QUARN_OBJECT(WorkHandler);

    WorkHandler();
    ~WorkHandler() override;

    virtual void Schedule();
    /// Answers whether a turn is wanted and clears the wish.
    virtual bool TakePending();
    /// The passes that give this handler turns: EventSets::Work here.
    virtual SysEventSet EventMask() const;

private:
    bool m_pending = false;
};

} // namespace quarn
