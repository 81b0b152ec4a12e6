#pragma once

// Shared by the fuzz targets: a structural comparison that tells kinds
// apart, and a stop that libFuzzer reports as a finding.

#include "base/pot/Pot.h"
#include "base/pot/PotDict.h"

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

/// Same kinds all the way down, equal scalars, the same keys with the same
/// values. Values from the text reader share nothing, so this never walks
/// a shared part twice.
inline bool sameValue(const Pot& a, const Pot& b)
{
    if (a.kind() != b.kind())
        return false;
    switch (a.kind()) {
    case PotKind::Array:
        if (a.size() != b.size())
            return false;
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (!sameValue(a.at(i), b.at(i)))
                return false;
        }
        return true;
    case PotKind::Dict:
    case PotKind::Frame: {
        if (a.size() != b.size())
            return false;
        PotDict pairs(a);
        std::size_t cursor = 0;
        Pot key;
        Pot entry;
        while (pairs.next(cursor, key, entry)) {
            if (!b.hasKey(key) || !sameValue(entry, b.at(key)))
                return false;
        }
        return true;
    }
    default:
        return a == b;
    }
}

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
