/*
 * Queues notification dispatchers for one process-wide instance, which registers itself as a work
 * handler when first made; post() queues a dispatcher, and handle() sends it from a work turn.
 */
#include "iac/IACNotificationQueue.h"

#include "base/object/Class.h"
#include "iac/IACNotificationDispatcher.h"
#include "sys/System.h"

namespace quarn {

QUARN_REGISTER_CLASS(IACNotificationQueue, WorkHandler);

IACNotificationQueue& IACNotificationQueue::instance()
{
    // Made on first use and never deleted, so the handler stays registered with System for the
    // whole process.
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
    enqueue(std::move(dispatcher));
}

void IACNotificationQueue::handle(IACNotificationDispatcher& dispatcher)
{
    dispatcher.send();
}

} // namespace quarn
