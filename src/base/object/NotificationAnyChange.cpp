/*
 * Registers the run-time class of NotificationAnyChange, with NotificationObject as parent.
 */
#include "base/object/NotificationAnyChange.h"

#include "base/object/Class.h"

namespace quarn {

QUARN_REGISTER_CLASS(NotificationAnyChange, NotificationObject);

} // namespace quarn
