#include "base/format/PBFObjectTable.h"

#include "base/format/PBFPrimes.h"

#include <cstdint>

namespace quarn {

namespace {

constexpr std::size_t InitialRoom = 4096;

} // namespace

PBFObjectTable::PBFObjectTable() : m_buckets(PBFPrimes::next(InitialRoom))
{
    m_objects.reserve(InitialRoom);
}

std::size_t PBFObjectTable::slotOf(PyObject* object) const
{
    // Objects are at least 8-byte aligned: drop the bits that never vary.
    auto key = reinterpret_cast<std::uintptr_t>(object) >> 3;
    std::size_t slot = key % m_buckets.size();
    while (m_buckets[slot].generation == m_generation && m_buckets[slot].object != object)
        slot = slot + 1 == m_buckets.size() ? 0 : slot + 1;
    return slot;
}

int32_t PBFObjectTable::findOrAdd(const Pot& object)
{
    PyObject* key = object.pyObject();
    std::size_t slot = slotOf(key);
    Bucket& bucket = m_buckets[slot];
    if (bucket.generation == m_generation)
        return bucket.index;

    bucket = {key, static_cast<int32_t>(m_objects.size()), m_generation};
    m_objects.push_back(object);
    if (m_objects.size() * 2 > m_buckets.size())
        grow();
    return -1;
}

void PBFObjectTable::grow()
{
    std::size_t count = PBFPrimes::next(m_buckets.size());
    // Past the prime table the count would stay put; keep growing anyway so
    // the table never fills up.
    if (count <= m_buckets.size())
        count = m_buckets.size() * 2 + 1;
    m_buckets.assign(count, Bucket{});
    m_generation = 1;
    for (std::size_t i = 0; i < m_objects.size(); ++i) {
        PyObject* key = m_objects[i].pyObject();
        m_buckets[slotOf(key)] = {key, static_cast<int32_t>(i), m_generation};
    }
}

void PBFObjectTable::clear()
{
    m_objects.clear();
    if (++m_generation == 0) {
        // After four billion writes the numbers wrap: wipe once for real.
        m_buckets.assign(m_buckets.size(), Bucket{});
        m_generation = 1;
    }
}

} // namespace quarn
