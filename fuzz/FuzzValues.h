#pragma once

// Shared by the fuzz targets: a structural comparison that tells kinds
// apart, and a stop that libFuzzer reports as a finding.

#include "base/pot/Pot.h"
#include "support/SameValue.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace quarn::fuzz {

[[noreturn]] inline void fail(const char* what)
{
    std::fprintf(stderr, "round trip broken: %s\n", what);
    std::abort();
}

inline void check(bool condition, const char* what)
{
    if (!condition)
        fail(what);
}

using quarn::testsupport::sameValue;

/// How many values writing `value` out in full visits, counting a shared
/// part each time it is met; stops counting past `limit`.
inline std::size_t expandedSize(const Pot& value, std::size_t limit)
{
    std::size_t count = 1;
    switch (value.kind()) {
    case PotKind::Array:
        for (std::size_t i = 0; i < value.size() && count <= limit; ++i)
            count += expandedSize(value.at(i), limit - count);
        return count;
    case PotKind::Dict:
    case PotKind::Frame: {
        PotDict pairs(value);
        std::size_t cursor = 0;
        Pot key;
        Pot entry;
        while (count <= limit && pairs.next(cursor, key, entry))
            count += 1 + expandedSize(entry, limit - count);
        return count;
    }
    default:
        return count;
    }
}

} // namespace quarn::fuzz
