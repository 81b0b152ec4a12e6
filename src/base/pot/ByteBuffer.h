#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

namespace quarn {

/// A growable run of bytes with a read position: the unit of reads and writes
/// of the event loop and the payload of "bytebuffer" values.
///
/// `length` counts the valid bytes from the start of `data`; `position` is how
/// far a reader has consumed them. Growing only happens when a needed size
/// exceeds the capacity: the new capacity is the size rounded up to a multiple
/// of 256 below 1025 bytes, otherwise to a multiple of 4096, and the bytes up
/// to the larger of length and position are kept.
class ByteBuffer {
public:
    ByteBuffer() = default;
    /// An empty buffer that can take `capacity` bytes without growing
    /// (rounded by the grow rule).
    explicit ByteBuffer(size_t capacity);
    ByteBuffer(const void* bytes, size_t count);
    ByteBuffer(const ByteBuffer& other);
    ByteBuffer& operator=(const ByteBuffer& other);
    ByteBuffer(ByteBuffer&& other) noexcept;
    ByteBuffer& operator=(ByteBuffer&& other) noexcept;
    ~ByteBuffer() = default;

    /// The capacity a grow to `needed` bytes chooses (the rule above).
    static size_t roundedCapacity(size_t needed);

    char* data() { return m_data.get(); }
    const char* data() const { return m_data.get(); }
    size_t capacity() const { return m_capacity; }
    size_t length() const { return m_length; }
    size_t position() const { return m_position; }

    /// Bytes that are valid: [0, length).
    std::string_view view() const { return {m_data.get(), m_length}; }
    /// Bytes not yet read: [position, length); empty when position >= length.
    std::string_view unread() const;

    /// Grows so that at least `needed` bytes fit; never shrinks.
    void reserve(size_t needed);
    /// Sets the count of valid bytes, growing first when it exceeds the
    /// capacity (as after a read into `data()`); bytes never written read
    /// as zero.
    void setLength(size_t length);
    void setPosition(size_t position) { m_position = position; }
    /// Appends `count` bytes behind the current length, growing as needed.
    void append(const void* bytes, size_t count);
    void append(std::string_view bytes) { append(bytes.data(), bytes.size()); }
    /// Forgets the content (length and position 0); the capacity stays.
    void clear() { m_length = m_position = 0; }

private:
    std::unique_ptr<char[]> m_data;
    size_t m_capacity = 0;
    size_t m_length = 0;
    size_t m_position = 0;
};

} // namespace quarn
