#pragma once

namespace quarn {

/// Marks a notification that opens a batch for its receiver (see
/// BatchNotificationManager); an observer can test for it with
/// dynamic_cast without knowing the notification's class.
class StartBatch {
public:
    virtual ~StartBatch() = default;
};

} // namespace quarn
