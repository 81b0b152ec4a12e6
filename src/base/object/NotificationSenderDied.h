#pragma once

#include "base/object/NotificationObject.h"

namespace quarn {

/// Sent to the observers of an object that is being destroyed, while it is
/// still registered; the sender must not be used after update() returns.
class NotificationSenderDied : public NotificationObject {
public:
    QUARN_OBJECT(NotificationSenderDied);

    explicit NotificationSenderDied(Object* sender = nullptr) : NotificationObject(sender) {}
};

} // namespace quarn
