#pragma once

// A structural equality for values: unlike Pot::compare it tells an int from
// a bool or a double. Shared by the format tests and the fuzz targets, so it
// needs nothing but the value layer.

#include "base/pot/Pot.h"
#include "base/pot/PotDict.h"

#include <cstddef>

namespace quarn::testsupport {

/// Same kinds all the way down, equal scalars, equal class names, the same
/// keys with the same values.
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

} // namespace quarn::testsupport
