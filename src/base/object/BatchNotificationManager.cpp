#include "base/object/BatchNotificationManager.h"

#include "base/object/EndBatchNotification.h"
#include "base/object/Object.h"
#include "base/object/StartBatchNotification.h"

namespace quarn {

BatchNotificationManager& BatchNotificationManager::instance()
{
    static BatchNotificationManager* s_instance = new BatchNotificationManager;
    return *s_instance;
}

BatchNotificationManager::BatchNotificationManager()
{
    m_observers.reserve(20);
}

void BatchNotificationManager::openBatch()
{
    ++m_depth;
}

void BatchNotificationManager::closeBatch()
{
    if (m_depth == 0 || --m_depth > 0)
        return;
    // Each end notification may remove or destroy observers, or even open a
    // new batch: the waiting observers move to their own set, taken out one
    // at a time, and forget() during update() reaches them there.
    m_ending.merge(m_observers);
    m_observers.clear();
    EndBatchNotification end;
    while (!m_ending.empty()) {
        auto it = m_ending.begin();
        Object* observer = *it;
        m_ending.erase(it);
        observer->update(end);
    }
}

void BatchNotificationManager::aboutToDeliver(Object* observer)
{
    if (m_depth == 0 || !m_observers.insert(observer).second)
        return;
    StartBatchNotification start;
    observer->update(start);
}

void BatchNotificationManager::forget(Object* observer)
{
    m_observers.erase(observer);
    m_ending.erase(observer);
}

} // namespace quarn
