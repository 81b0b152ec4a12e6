/*
 * Registers StartBatchNotification under NotificationObject and gives it a fixed banner as its
 * description.
 */
#include "base/object/StartBatchNotification.h"

#include "base/object/Class.h"

namespace quarn {

QUARN_REGISTER_CLASS(StartBatchNotification, NotificationObject);

std::string StartBatchNotification::describe() const
{
    return "\n******** StartBatchNotification ********\n";
}

} // namespace quarn
