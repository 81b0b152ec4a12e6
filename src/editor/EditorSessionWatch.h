#pragma once

#include "sys/loop/WorkHandler.h"

namespace quarn {

class ExternalEditorDispatcher;

/// Makes sure that a loop running "while the dispatcher is connected" sees
/// the session end. The end often comes inside a work turn: a call made
/// from the turn waits in a nested pass, which takes the event that ends
/// the session (the IDE's connection closing, the IDE's shutdown notice and
/// the stop it asks for) before the pass that gave the turn goes on to wait
/// for an event of its own, one that may never come. So this handler asks
/// for a turn in the pass in which isConnected() turned false, which keeps
/// that pass from waiting; the next pass asks for nothing.
///
/// Add it to the loop with System::addWorkHandler(); it leaves the loop when
/// destroyed.
class EditorSessionWatch : public WorkHandler {
    QUARN_OBJECT(EditorSessionWatch)

public:
    /// `dispatcher` is not owned; it owns this watch.
    explicit EditorSessionWatch(const ExternalEditorDispatcher* dispatcher = nullptr);
    ~EditorSessionWatch() override;

    /// Notes whether the dispatcher is connected as the pass begins.
    void Schedule() override;
    /// True when it was then and is no longer.
    bool TakePending() override;
    /// The turn has nothing to do: not waiting was the point.
    void HandleEvent(const SysEvent& event) override;

private:
    const ExternalEditorDispatcher* m_dispatcher;
    bool m_connectedAtPassStart = false;
};

} // namespace quarn
