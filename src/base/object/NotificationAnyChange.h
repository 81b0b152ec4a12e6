#pragma once

#include "base/object/NotificationObject.h"

namespace quarn {

/// Sent by Object::changed(): the sender's state has changed.
class NotificationAnyChange : public NotificationObject {
public:
    QUARN_OBJECT(NotificationAnyChange);

    explicit NotificationAnyChange(Object* sender = nullptr) : NotificationObject(sender) {}
};

} // namespace quarn
