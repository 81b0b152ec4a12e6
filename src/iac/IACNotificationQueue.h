#pragma once

#include "sys/loop/WorkQueue.h"

#include <memory>

namespace quarn {

class IACNotificationDispatcher;

/// The notifications on their way to remote observers. Each waits here
/// until a work turn, then goes out, oldest first, one per turn: the call
/// runs the loop nested, which a work turn may do and a destructor or a
/// notification send must not.
///
/// A process-wide work handler, made on first use and never destroyed.
class IACNotificationQueue : public WorkQueue<IACNotificationDispatcher> {
public:
    QUARN_OBJECT(IACNotificationQueue);

    static IACNotificationQueue& instance();

    void post(std::unique_ptr<IACNotificationDispatcher> dispatcher);

protected:
    void handle(IACNotificationDispatcher& dispatcher) override;

private:
    IACNotificationQueue();
    ~IACNotificationQueue() override;
};

} // namespace quarn
