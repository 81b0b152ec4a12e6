#pragma once

#include "base/pot/Pot.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quarn {

/// The binary writer's table of objects already written: the identity of
/// each interpreter object maps to the index of its first item.
///
/// Open addressing over a prime number of buckets, starting at the first
/// prime above 4096 and growing to the next prime when half full. Each
/// entry holds a reference to its object, so an object that dies during a
/// write cannot hand its address to a newcomer. clear() is cheap: buckets
/// carry the number of the write that filled them, and an older number
/// reads as empty.
class PBFObjectTable {
public:
    PBFObjectTable();

    /// The index of `object` when it is in the table; otherwise enters it
    /// under the next index and answers -1.
    int32_t findOrAdd(const Pot& object);

    std::size_t size() const { return m_objects.size(); }
    std::size_t bucketCount() const { return m_buckets.size(); }

    /// Forgets every entry and releases their references.
    void clear();

private:
    struct Bucket {
        PyObject* object = nullptr;
        int32_t index = 0;
        uint32_t generation = 0;
    };

    std::size_t slotOf(PyObject* object) const;
    void grow();

    std::vector<Bucket> m_buckets;
    std::vector<Pot> m_objects;
    uint32_t m_generation = 1;
};

} // namespace quarn
