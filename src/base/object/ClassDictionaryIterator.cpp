/*
 * Walks the object manager's class buckets in order, returning each entry of a chain before moving
 * on; m_bucket and m_index keep the position between calls.
 */
#include "base/object/ClassDictionaryIterator.h"

#include "base/object/ObjectManager.h"

namespace quarn {

ClassDictionaryIterator::ClassDictionaryIterator() : m_manager(ObjectManager::instance()) {}

const Class* ClassDictionaryIterator::next()
{
    while (m_bucket < m_manager.m_buckets.size()) {
        const auto& chain = m_manager.m_buckets[m_bucket];
        if (m_index < chain.size())
            return chain[m_index++];
        ++m_bucket;
        m_index = 0;
    }
    return nullptr;
}

} // namespace quarn
