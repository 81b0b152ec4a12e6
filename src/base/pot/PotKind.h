#pragma once

#include <cstdint>

namespace quarn {

/// The twelve kinds of a `Pot`. The numbers are fixed: they are what the kind
/// test answers and what the kind constructor takes, and the formats write
/// them. A number outside 0..11 is no kind at all (type name "unknown tag").
enum class PotKind : int32_t {
    Error = 0,
    Null = 1,
    Bool = 2,
    Int = 3,
    Double = 4,
    String = 5,
    Array = 6,
    Dict = 7,
    Frame = 8,
    Proxy = 9,
    Object = 10,
    ByteBuffer = 11,
};

/// Last argument of every changing operation of `PotArray` and `PotDict`.
/// `No` (the default) changes a private copy when the value is shared;
/// `Yes` changes the shared object where it stands, so every `Pot` sharing
/// it sees the change.
enum class InPlace : bool { No = false, Yes = true };

} // namespace quarn
