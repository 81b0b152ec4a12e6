/*
 * Registers the run-time class of NotificationSenderDied, with NotificationObject as parent.
 */
#include "base/object/NotificationSenderDied.h"

#include "base/object/Class.h"

namespace quarn {

QUARN_REGISTER_CLASS(NotificationSenderDied, NotificationObject);

} // namespace quarn
