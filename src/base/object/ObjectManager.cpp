#include "base/object/ObjectManager.h"

#include "base/object/Class.h"
#include "base/object/ReferenceCounter.h"

namespace quarn {

ObjectManager& ObjectManager::instance()
{
    static ObjectManager* s_instance = new ObjectManager;
    return *s_instance;
}

ObjectManager::ObjectManager()
    : m_buckets(100)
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
    if (!cls || !cls->className() || findClass(cls->className()))
        return false;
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
    if (!object || !m_queued.insert(object).second)
        return;
    m_cleanup.push_back(object);
}

bool ObjectManager::isPendingCleanup(const Object* object) const
{
    return m_queued.contains(object);
}

std::size_t ObjectManager::runCleanup()
{
    // Disposing may queue more objects (a destructor handing its parts to
    // deleteLater): those belong to the next turn.
    std::vector<Object*> doomed;
    doomed.swap(m_cleanup);
    m_queued.clear();
    for (Object* object : doomed)
        dispose(object);
    return doomed.size();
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
