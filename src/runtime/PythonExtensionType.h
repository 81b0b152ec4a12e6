#pragma once

// Internal: includes the interpreter's headers.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace quarn {

/// The type objects of the interpreter objects we define (values holding
/// bytes, framework objects or borrowed strings, and the scripts' object
/// wrappers): each a static type object, filled in once and readied each
/// time the interpreter comes up.
class PythonExtensionType {
public:
    /// Fills in `type` the first time (name, instance size, documentation,
    /// `dealloc` or, when null, one that only frees the memory, then what
    /// `more` adds) and readies it; true when the interpreter took it.
    static bool ready(PyTypeObject& type, const char* name, Py_ssize_t basicSize, const char* doc,
                      destructor dealloc = nullptr, void (*more)(PyTypeObject&) = nullptr);
};

} // namespace quarn
