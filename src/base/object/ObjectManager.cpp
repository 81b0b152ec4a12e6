/*
 * Keeps the class dictionary, a chained hash table keyed by hashName() of the class name, and the
 * deferred-disposal queue. deleteLater() and releaseLater() feed queue(), where m_queued drops
 * duplicates and m_cleanup keeps the order. runCleanup() later deletes or releases each entry and
 * then unmarks it.
 */
#include "base/object/ObjectManager.h"

#include "base/object/Class.h"
#include "base/object/ReferenceCounter.h"

namespace quarn {

ObjectManager& ObjectManager::instance()
{
    // Allocated and never deleted, so no exit-time destructor runs for the manager.
    static ObjectManager* s_instance = new ObjectManager;
    return *s_instance;
}

ObjectManager::ObjectManager() : m_buckets(100)
{
    m_queued.reserve(10);
}

uint32_t ObjectManager::hashName(std::string_view name)
{
    uint32_t h = 0;
    for (char c : name) {
        h = h * 16 + static_cast<unsigned char>(c);
        if (uint32_t g = h & 0xF0000000u)
            h = h ^ (g >> 24) ^ g;
    }
    return h;
}

bool ObjectManager::registerClass(const Class* cls)
{
    // A null class, a null name or a name already present is refused, so each name maps to one
    // class.
    if (!cls || !cls->className() || findClass(cls->className()))
        return false;
    // Example: with 100 buckets and 200 classes, the 201st class triggers grow() to 200 buckets
    // before it is placed, so the modulus below uses the new size.
    if (m_classCount + 1 > 2 * m_buckets.size())
        grow();
    m_buckets[hashName(cls->className()) % m_buckets.size()].push_back(cls);
    ++m_classCount;
    return true;
}

void ObjectManager::grow()
{
    std::vector<std::vector<const Class*>> buckets(m_buckets.size() * 2);
    for (const auto& chain : m_buckets) {
        for (const Class* cls : chain)
            buckets[hashName(cls->className()) % buckets.size()].push_back(cls);
    }
    m_buckets.swap(buckets);
}

const Class* ObjectManager::findClass(std::string_view name) const
{
    for (const Class* cls : m_buckets[hashName(name) % m_buckets.size()]) {
        if (name == cls->className())
            return cls;
    }
    return nullptr;
}

Object* ObjectManager::createInstance(std::string_view name) const
{
    const Class* cls = findClass(name);
    return cls ? cls->newInstance() : nullptr;
}

void ObjectManager::deleteLater(Object* object)
{
    if (object)
        queue(Doomed{object, nullptr});
}

void ObjectManager::releaseLater(const ReferenceCounter* counted)
{
    if (counted)
        queue(Doomed{nullptr, counted});
}

void ObjectManager::queue(Doomed doomed)
{
    // The set insert tells whether the key is new; only then is the entry appended, so a pointer
    // queued twice is disposed of once.
    if (m_queued.insert(doomed.key()).second)
        m_cleanup.push_back(doomed);
}

bool ObjectManager::isPendingCleanup(const Object* object) const
{
    return m_queued.contains(object);
}

bool ObjectManager::isPendingCleanup(const ReferenceCounter* counted) const
{
    return m_queued.contains(counted);
}

std::size_t ObjectManager::runCleanup()
{
    // Walked by index: a destructor may queue more (they land behind the
    // batch and wait for the next call), which may move the vector.
    const std::size_t batch = m_cleanup.size();
    for (std::size_t i = 0; i < batch; ++i) {
        const Doomed doomed = m_cleanup[i];
        if (doomed.owned)
            delete doomed.owned;
        else
            doomed.counted->release();
        // Erased only after disposal, so a destructor above that queues this same pointer again
        // finds it still marked and is ignored.
        m_queued.erase(doomed.key());
    }
    m_cleanup.erase(m_cleanup.begin(), m_cleanup.begin() + static_cast<std::ptrdiff_t>(batch));
    return batch;
}

void ObjectManager::dispose(Object* object)
{
    if (!object)
        return;
    if (auto* counted = dynamic_cast<ReferenceCounter*>(object)) {
        counted->release();
        return;
    }
    delete object;
}

} // namespace quarn
