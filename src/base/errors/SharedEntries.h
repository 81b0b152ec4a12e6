#pragma once

#include "base/object/Ref.h"
#include "base/object/ReferenceCounter.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace quarn {

/// The shared body of a list handle: counted entries, each present once
/// (by identity), kept in the order they were added. The body holds one
/// reference on each entry and releases them all when it dies.
template <typename T>
class SharedEntries : public ReferenceCounter {
public:
    /// False (no change) for null or an entry already present.
    bool add(T* entry)
    {
        if (!entry || contains(entry))
            return false;
        m_entries.emplace_back(entry);
        return true;
    }
    bool contains(const T* entry) const
    {
        return std::any_of(m_entries.begin(), m_entries.end(),
                           [entry](const Ref<T>& held) { return held.get() == entry; });
    }
    std::size_t count() const { return m_entries.size(); }
    const std::vector<Ref<T>>& entries() const { return m_entries; }

protected:
    SharedEntries() { m_entries.reserve(10); }
    ~SharedEntries() override = default;

private:
    std::vector<Ref<T>> m_entries;
};

} // namespace quarn
