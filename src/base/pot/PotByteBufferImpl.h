#pragma once

// Internal: includes the interpreter's headers.
#include "base/pot/PotRuntime.h"

namespace quarn {

class ByteBuffer;

/// Interpreter object of a "bytebuffer" value; owns its buffer.
struct PotByteBufferImpl {
    PyObject_HEAD ByteBuffer* buffer;

    static bool ready();
    static PyTypeObject* type();
    static bool check(PyObject* object) { return Py_IS_TYPE(object, type()); }
    /// A new value taking over `buffer`, or null with the error set.
    static PyObject* create(ByteBuffer&& buffer);
};

} // namespace quarn
