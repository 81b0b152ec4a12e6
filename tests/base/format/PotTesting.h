#pragma once

// Helpers for tests of the value formats: a structural equality that, unlike
// Pot::compare, tells an int from a bool or a double, and a readable form.

#include "base/format/SiPOFWriter.h"
#include "base/pot/Pot.h"
#include "base/pot/PotDict.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace quarn::testing {

inline std::string show(const Pot& value)
{
    std::string text;
    SiPOFWriter().append(value, text);
    return "<" + std::string(Pot::kindName(value.kind())) + "> " + text;
}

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

inline ::testing::AssertionResult isSameValue(const Pot& actual, const Pot& expected)
{
    if (sameValue(actual, expected))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got " << show(actual) << "\nwanted " << show(expected);
}

} // namespace quarn::testing
