#pragma once

// Internal: the total order and the hash behind Pot::compare and Pot::hash.
#include "base/pot/PotRuntime.h"

#include <cstdint>

namespace quarn {

class PotOrder {
public:
    /// -1, 0 or 1; never fails and never leaves an interpreter error. Null
    /// pointers are the empty handle.
    static int compare(PyObject* left, PyObject* right);
    /// Equal under `compare` means equal hash.
    static int64_t hash(PyObject* object);
};

} // namespace quarn
