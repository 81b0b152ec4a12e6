#pragma once

// Internal to the runtime, value and scripting layers: includes the
// interpreter's headers.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace quarn {

class Object;

/// The interpreter object that carries a framework object into scripts:
/// values holding one are of kind "object". It does not own the object;
/// whoever makes one keeps the object alive while scripts may reach it.
struct PythonObjectWrapper {
    PyObject_HEAD Object* object;

    static bool ready();
    static PyTypeObject* type();
    static bool check(PyObject* object) { return Py_IS_TYPE(object, type()); }
    /// A new wrapper (one reference), or null with the interpreter's error
    /// set.
    static PyObject* create(Object* object);
};

} // namespace quarn
