#pragma once

// Internal: includes the interpreter's headers.
#include "base/pot/PotRuntime.h"

namespace quarn {

class Object;

/// Interpreter object of a "proxy" value: a framework object and whether
/// the value owns it. When the interpreter frees an owning proxy, the object
/// is deleted through its virtual destructor.
struct PotProxyImpl {
    PyObject_HEAD Object* object;
    bool owned;

    /// Makes the type known to the interpreter; false on failure.
    static bool ready();
    static PyTypeObject* type();
    static bool check(PyObject* object) { return Py_IS_TYPE(object, type()); }
    /// A new proxy (one reference), or null with the interpreter's error set.
    static PyObject* create(Object* object, bool owned);
};

} // namespace quarn
