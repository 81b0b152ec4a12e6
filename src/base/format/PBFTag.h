#pragma once

#include <cstdint>

namespace quarn {

/// Item tags of the binary format (the low six bits of an item's first
/// byte). Integers are described in PBFInteger.
namespace PBFTag {
constexpr uint8_t Null = 0x01;
constexpr uint8_t Bool = 0x02;
constexpr uint8_t True = 0x82;
constexpr uint8_t Double = 0x0c;
constexpr uint8_t String = 0x0e;
constexpr uint8_t ArrayStart = 0x0f;
constexpr uint8_t ArrayEnd = 0x10;
constexpr uint8_t DictStart = 0x11;
constexpr uint8_t DictEnd = 0x12;
constexpr uint8_t FrameStart = 0x13;
constexpr uint8_t FrameEnd = 0x14;
constexpr uint8_t Reference = 0x17;
constexpr uint8_t Bits = 0x3f;

/// The stream's four header bytes come before the one item.
constexpr int HeaderSize = 4;
} // namespace PBFTag

} // namespace quarn
