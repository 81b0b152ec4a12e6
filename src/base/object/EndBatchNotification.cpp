/*
 * Registers EndBatchNotification under NotificationObject and gives it a fixed banner as its
 * description.
 */
#include "base/object/EndBatchNotification.h"

#include "base/object/Class.h"

namespace quarn {

QUARN_REGISTER_CLASS(EndBatchNotification, NotificationObject);

std::string EndBatchNotification::describe() const
{
    return "\n******** EndBatchNotification ********\n";
}

} // namespace quarn
