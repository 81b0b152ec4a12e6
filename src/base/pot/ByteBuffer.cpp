/*
 * Manages one heap block with a capacity, a length and a position. Every growth goes through
 * reserve(), which rounds with roundedCapacity() and keeps the bytes up to the larger of length
 * and position. Copies duplicate the whole capacity; moves hand the block over and zero the
 * source.
 */
#include "base/pot/ByteBuffer.h"

#include <algorithm>
#include <cstring>

namespace quarn {

ByteBuffer::ByteBuffer(size_t capacity)
{
    reserve(capacity);
}

ByteBuffer::ByteBuffer(const void* bytes, size_t count)
{
    append(bytes, count);
}

ByteBuffer::ByteBuffer(const ByteBuffer& other)
{
    *this = other;
}

ByteBuffer& ByteBuffer::operator=(const ByteBuffer& other)
{
    if (this == &other)
        return *this;
    // Everything a reader may still look at travels: the valid bytes and
    // whatever lies before the read position.
    size_t kept = std::max(other.m_length, other.m_position);
    std::unique_ptr<char[]> data;
    size_t capacity = 0;
    if (other.m_capacity > 0) {
        capacity = other.m_capacity;
        data = std::make_unique<char[]>(capacity);
        std::memcpy(data.get(), other.m_data.get(), std::min(kept, capacity));
    }
    m_data = std::move(data);
    m_capacity = capacity;
    m_length = other.m_length;
    m_position = other.m_position;
    return *this;
}

ByteBuffer::ByteBuffer(ByteBuffer&& other) noexcept
    : m_data(std::move(other.m_data))
    , m_capacity(other.m_capacity)
    , m_length(other.m_length)
    , m_position(other.m_position)
{
    // The source is left empty but still usable.
    other.m_capacity = other.m_length = other.m_position = 0;
}

ByteBuffer& ByteBuffer::operator=(ByteBuffer&& other) noexcept
{
    if (this == &other)
        return *this;
    m_data = std::move(other.m_data);
    m_capacity = other.m_capacity;
    m_length = other.m_length;
    m_position = other.m_position;
    other.m_capacity = other.m_length = other.m_position = 0;
    return *this;
}

size_t ByteBuffer::roundedCapacity(size_t needed)
{
    // Small buffers grow in steps of 256 bytes, larger ones by pages.
    size_t step = needed < 1025 ? 256 : 4096;
    // Example: 300 needed rounds to 512, 1025 needed rounds to 4096, and 0 stays 0.
    return (needed + step - 1) / step * step;
}

std::string_view ByteBuffer::unread() const
{
    if (m_position >= m_length)
        return {};
    return {m_data.get() + m_position, m_length - m_position};
}

void ByteBuffer::reserve(size_t needed)
{
    if (needed <= m_capacity)
        return;
    size_t capacity = roundedCapacity(needed);
    auto data = std::make_unique<char[]>(capacity);
    // Capped at the old capacity because setPosition() may place the position past the allocated
    // bytes.
    size_t kept = std::min(std::max(m_length, m_position), m_capacity);
    if (kept > 0)
        std::memcpy(data.get(), m_data.get(), kept);
    m_data = std::move(data);
    m_capacity = capacity;
}

void ByteBuffer::setLength(size_t length)
{
    // A block from reserve() is zero-filled by make_unique<char[]>, so bytes never copied into it
    // read as zero.
    reserve(length);
    m_length = length;
}

void ByteBuffer::append(const void* bytes, size_t count)
{
    // A zero count returns before reserve(), so an empty append never allocates and never reads
    // from `bytes`, which may then be null.
    if (count == 0)
        return;
    reserve(m_length + count);
    std::memcpy(m_data.get() + m_length, bytes, count);
    m_length += count;
}

} // namespace quarn
