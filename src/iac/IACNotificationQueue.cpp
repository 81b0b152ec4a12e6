#include "iac/IACNotificationQueue.h"

#include "base/object/Class.h"
#include "iac/IACNotificationDispatcher.h"
#include "sys/System.h"
#include "sys/loop/SysEvent.h"

namespace quarn {

QUARN_REGISTER_CLASS(IACNotificationQueue, WorkHandler);

IACNotificationQueue& IACNotificationQueue::instance()
{
    static IACNotificationQueue* s_queue = new IACNotificationQueue;
    return *s_queue;
}

IACNotificationQueue::IACNotificationQueue()
{
    System().addWorkHandler(this);
}

IACNotificationQueue::~IACNotificationQueue() = default;

void IACNotificationQueue::post(std::unique_ptr<IACNotificationDispatcher> dispatcher)
{
    if (dispatcher)
        m_pending.push_back(std::move(dispatcher));
}

bool IACNotificationQueue::TakePending()
{
    return !m_pending.empty();
}

void IACNotificationQueue::HandleEvent(const SysEvent& event)
{
    if (event.type != SysWork) {
        WorkHandler::HandleEvent(event);
        return;
    }
    if (m_pending.empty())
        return;
    std::unique_ptr<IACNotificationDispatcher> next = std::move(m_pending.front());
    m_pending.pop_front();
    next->send();
}

} // namespace quarn
