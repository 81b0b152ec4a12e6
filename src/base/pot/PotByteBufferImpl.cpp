/*
 * Defines the interpreter type whose objects own a heap ByteBuffer for a "bytebuffer" value. ready
 * registers the type, which stays zero until then. create moves a buffer into a new object, and
 * deallocBuffer deletes it when the object goes.
 */
#include "base/pot/PotByteBufferImpl.h"

#include "base/pot/ByteBuffer.h"
#include "runtime/PythonExtensionType.h"

#include <new>

namespace quarn {

namespace {

// Filled in by ready(); zero until then.
PyTypeObject s_bufferType{};

void deallocBuffer(PyObject* self)
{
    // The buffer goes first, since tp_free releases the memory holding its pointer.
    delete reinterpret_cast<PotByteBufferImpl*>(self)->buffer;
    Py_TYPE(self)->tp_free(self);
}

} // namespace

bool PotByteBufferImpl::ready()
{
    return PythonExtensionType::ready(s_bufferType, "quarn.PotByteBuffer", sizeof(PotByteBufferImpl),
                                      "Bytes held by a value.", deallocBuffer);
}

PyTypeObject* PotByteBufferImpl::type()
{
    return &s_bufferType;
}

PyObject* PotByteBufferImpl::create(ByteBuffer&& buffer)
{
    auto* object = PyObject_New(PotByteBufferImpl, &s_bufferType);
    if (object == nullptr)
        return nullptr;
    object->buffer = new (std::nothrow) ByteBuffer(std::move(buffer));
    if (object->buffer == nullptr) {
        // buffer is null here, so the dealloc this triggers deletes nothing.
        Py_DECREF(object);
        return PyErr_NoMemory();
    }
    return reinterpret_cast<PyObject*>(object);
}

} // namespace quarn
