#pragma once

#include "base/object/NotificationObject.h"
#include "base/object/StartBatch.h"

namespace quarn {

/// Delivered to an observer before the first notification it receives
/// inside a batch (see BatchNotificationManager). Has no sender.
class StartBatchNotification : public NotificationObject, public StartBatch {
public:
    QUARN_OBJECT(StartBatchNotification);

    StartBatchNotification() = default;
    std::string describe() const override;
};

} // namespace quarn
