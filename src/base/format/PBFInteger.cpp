/*
 * Encodes and decodes the binary format's integer items. append() picks the fewest big-endian
 * magnitude bytes, folds the byte count and sign into the tag, and moves inner zero bytes into a
 * mask. read() reverses this, putting a zero back wherever a mask bit is set.
 */
#include "base/format/PBFInteger.h"

namespace quarn::PBFInteger {

void append(int32_t value, std::string& out)
{
    if (value == 0) {
        out += static_cast<char>(Zero);
        return;
    }
    // The magnitude of INT32_MIN only fits unsigned.
    uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    // Example: 0x1234 is below 0x10000, so it takes two bytes, 0x12 then 0x34, under tag 0x05.
    int count = magnitude < 0x100u ? 1 : magnitude < 0x10000u ? 2 : magnitude < 0x1000000u ? 3 : 4;

    uint8_t bytes[4];
    uint8_t mask = 0;
    for (int i = 0; i < count; ++i) {
        // Example: 0x010000 gives count 3 and bytes 01 00 00, so the mask is 0x06 and the item is
        // 0x46 0x06 0x01.
        bytes[i] = static_cast<uint8_t>(magnitude >> (8 * (count - 1 - i)));
        if (i > 0 && bytes[i] == 0)
            mask |= static_cast<uint8_t>(1u << i);
    }

    uint8_t tag = static_cast<uint8_t>(FirstTag + count - 1);
    if (value < 0)
        tag |= FlagNegative;
    if (mask != 0)
        tag |= FlagMask;
    out += static_cast<char>(tag);
    if (mask != 0)
        out += static_cast<char>(mask);
    for (int i = 0; i < count; ++i) {
        if (i == 0 || bytes[i] != 0)
            out += static_cast<char>(bytes[i]);
    }
}

int32_t read(std::string_view data, std::size_t& position)
{
    auto nextByte = [&]() -> uint8_t { return position < data.size() ? static_cast<uint8_t>(data[position++]) : 0; };

    uint8_t tagByte = nextByte();
    uint8_t tag = tagByte & TagBits;
    // The Zero tag 0x03 lands here too: it is below FirstTag, so it reads as 0 after consuming
    // only its one byte.
    if (tag < FirstTag || tag > LastTag)
        return 0;

    int count = tag - FirstTag + 1;
    uint8_t mask = (tagByte & FlagMask) ? nextByte() : 0;
    uint32_t magnitude = 0;
    for (int i = 0; i < count; ++i) {
        uint8_t byte = (i > 0 && (mask & (1u << i))) ? 0 : nextByte();
        // Unsigned, so the high bytes of an over-long item shift out.
        magnitude = (magnitude << 8) | byte;
    }
    // The negation is unsigned, so a magnitude of 0x80000000 under the negative flag becomes
    // INT32_MIN.
    return static_cast<int32_t>((tagByte & FlagNegative) ? 0u - magnitude : magnitude);
}

} // namespace quarn::PBFInteger
