#pragma once

#include "base/object/NotificationObject.h"

namespace quarn {

/// Delivered, when the outermost batch closes, to every observer that got
/// a StartBatchNotification in it (see BatchNotificationManager). Has no
/// sender.
class EndBatchNotification : public NotificationObject {
public:
    QUARN_OBJECT(EndBatchNotification);

    EndBatchNotification() = default;
    std::string describe() const override;
};

} // namespace quarn
