#pragma once

#include <cstddef>
#include <cstdint>

namespace quarn {

/// A read or write request handed to a channel: bytes go to (or come from)
/// data[position .. size). The channel advances position; the buffer belongs
/// to whoever started the request and must outlive it.
struct SysRequest {
    std::uint8_t* data = nullptr;
    std::size_t size = 0;
    std::size_t position = 0;

    std::size_t remaining() const { return position < size ? size - position : 0; }
};

/// Which request of a channel or handler: the one that reads or the one
/// that writes.
enum class SysDirection { Read, Write };

} // namespace quarn
