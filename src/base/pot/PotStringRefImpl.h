#pragma once

// Internal: includes the interpreter's headers.
#include "base/pot/PotRuntime.h"

namespace quarn {

/// Interpreter object that stands for a string without copying it: a
/// pointer to zero-terminated characters that it does not own (they must
/// outlive it). It compares and hashes like a string of the same bytes, so
/// it can look up a dictionary key. Values holding one read as null.
struct PotStringRefImpl {
    PyObject_HEAD const char* text;

    static bool ready();
    static PyTypeObject* type();
    static bool check(PyObject* object) { return Py_IS_TYPE(object, type()); }
    /// A new reference to `text` (not copied), or null with the error set.
    static PyObject* create(const char* text);
};

} // namespace quarn
