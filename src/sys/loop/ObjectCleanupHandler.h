#pragma once

#include "sys/loop/WorkHandler.h"

namespace quarn {

/// The work handler behind delete-later: it asks for a turn while the
/// object manager holds objects queued for disposal and disposes of them in
/// that turn, so an object handed over dies at the start of a later pass,
/// after the code that handed it over has returned. System adds one when it
/// is made.
///
/// Only the outermost pass disposes: a nested wait runs inside frames that
/// may still hold a queued object (a connection whose request is being
/// served, a handler in the middle of its call), so a nested pass asks for
/// no turn, and a turn given inside one is a programming error that debug
/// builds stop on.
class ObjectCleanupHandler : public WorkHandler {
public:
    QUARN_OBJECT(ObjectCleanupHandler);

    ObjectCleanupHandler();
    ~ObjectCleanupHandler() override;

    void Schedule() override;
    void HandleEvent(const SysEvent& event) override;
};

} // namespace quarn
