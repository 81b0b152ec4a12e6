#pragma once

#include <unordered_set>

namespace quarn {

class Object;

/// Brackets a burst of notifications so observers can defer their work to
/// its end.
///
/// While a batch is open, the first notification delivered to an observer
/// is preceded by a StartBatchNotification to that observer; closing the
/// outermost batch sends an EndBatchNotification to every observer that got
/// the start, in no particular order. Batches nest: only the outermost
/// close ends the batch. The two batch notifications have no sender.
///
/// A process-wide singleton made on first use and never freed.
class BatchNotificationManager {
public:
    static BatchNotificationManager& instance();

    void openBatch();
    /// Ignored without an open batch.
    void closeBatch();
    bool isActive() const { return m_depth > 0; }

    /// Called by the notification manager before each delivery to
    /// `observer`.
    void aboutToDeliver(Object* observer);
    /// Called when `observer` leaves the notification manager (a pair
    /// removed, or the object destroyed): it gets no end notification.
    void forget(Object* observer);

    bool isInBatch(const Object* observer) const { return m_observers.contains(const_cast<Object*>(observer)); }

private:
    BatchNotificationManager();
    BatchNotificationManager(const BatchNotificationManager&) = delete;
    BatchNotificationManager& operator=(const BatchNotificationManager&) = delete;

    int m_depth = 0;
    std::unordered_set<Object*> m_observers;
    // Observers still to receive the end of the batch being closed.
    std::unordered_set<Object*> m_ending;
};

} // namespace quarn
