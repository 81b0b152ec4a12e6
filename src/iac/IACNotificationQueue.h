#pragma once

#include "sys/loop/WorkHandler.h"

#include <cstddef>
#include <deque>
#include <memory>

namespace quarn {

class IACNotificationDispatcher;

/// The notifications on their way to remote observers. Each waits here
/// until a work turn, then goes out, oldest first, one per turn: the call
/// runs the loop nested, which a work turn may do and a destructor or a
/// notification send must not.
///
/// A process-wide work handler, made on first use and never destroyed.
class IACNotificationQueue : public WorkHandler {
public:
    QUARN_OBJECT(IACNotificationQueue);

    static IACNotificationQueue& instance();

    void post(std::unique_ptr<IACNotificationDispatcher> dispatcher);
    std::size_t pendingCount() const { return m_pending.size(); }

    bool TakePending() override;
    void HandleEvent(const SysEvent& event) override;

private:
    IACNotificationQueue();
    ~IACNotificationQueue() override;

    std::deque<std::unique_ptr<IACNotificationDispatcher>> m_pending;
};

} // namespace quarn
