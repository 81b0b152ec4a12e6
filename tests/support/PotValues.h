#pragma once

#include "base/pot/Pot.h"
#include "base/pot/PotArray.h"

#include <initializer_list>

namespace quarn::testsupport {

/// An array value written inline: arrayOf({1, "two", 3.0}).
inline PotArray arrayOf(std::initializer_list<Pot> values)
{
    PotArray array;
    for (const Pot& value : values)
        array.append(value);
    return array;
}

} // namespace quarn::testsupport
