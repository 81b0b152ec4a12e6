#pragma once

// Helpers for tests of the value formats: a structural equality that, unlike
// Pot::compare, tells an int from a bool or a double, and a readable form.

#include "base/format/SiPOFWriter.h"
#include "base/pot/Pot.h"
#include "base/pot/PotDict.h"
#include "support/SameValue.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace quarn::testsupport {

inline std::string show(const Pot& value)
{
    std::string text;
    SiPOFWriter().append(value, text);
    return "<" + std::string(Pot::kindName(value.kind())) + "> " + text;
}

inline ::testing::AssertionResult isSameValue(const Pot& actual, const Pot& expected)
{
    if (sameValue(actual, expected))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got " << show(actual) << "\nwanted " << show(expected);
}

} // namespace quarn::testsupport
