#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quarn {

/// The integer items of the binary format.
///
/// Zero is the byte 0x03. Any other value is a tag 0x04..0x07 (1 to 4
/// magnitude bytes), with 0x80 set for a negative number, followed by the
/// magnitude from its most significant byte. Zero bytes other than the
/// first are left out and listed in a mask byte (the tag then carries 0x40):
/// bit 0x02 for the second byte, 0x04 for the third, 0x08 for the fourth.
/// So no integer item ever holds a zero byte.
namespace PBFInteger {

constexpr uint8_t Zero = 0x03;
constexpr uint8_t FlagNegative = 0x80;
constexpr uint8_t FlagMask = 0x40;
constexpr uint8_t TagBits = 0x3f;
/// Tags 0x04..0x0B carry 1..8 magnitude bytes; only 4 are ever written, and
/// a reader keeps the low 32 bits of longer ones.
constexpr uint8_t FirstTag = 0x04;
constexpr uint8_t LastTag = 0x0b;

void append(int32_t value, std::string& out);

/// True when the tag bits of `byte` start an integer item (0x03..0x0B).
inline bool isIntegerTag(uint8_t byte)
{
    uint8_t tag = byte & TagBits;
    return tag >= Zero && tag <= LastTag;
}

/// Decodes the integer item at `position` in `data` and moves `position`
/// past it. A byte that the item would need beyond the end of `data` reads
/// as zero, so a truncated item never reads outside `data`.
int32_t read(std::string_view data, std::size_t& position);

} // namespace PBFInteger

} // namespace quarn
