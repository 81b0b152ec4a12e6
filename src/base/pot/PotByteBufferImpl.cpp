#include "base/pot/PotByteBufferImpl.h"

#include "base/pot/ByteBuffer.h"

#include <new>

namespace quarn {

namespace {

// Filled in by ready(); zero until then.
PyTypeObject s_bufferType{};

void deallocBuffer(PyObject* self)
{
    delete reinterpret_cast<PotByteBufferImpl*>(self)->buffer;
    Py_TYPE(self)->tp_free(self);
}

} // namespace

bool PotByteBufferImpl::ready()
{
    if (s_bufferType.tp_name == nullptr) {
        Py_SET_REFCNT(reinterpret_cast<PyObject*>(&s_bufferType), 1);
        s_bufferType.tp_name = "quarn.PotByteBuffer";
        s_bufferType.tp_basicsize = sizeof(PotByteBufferImpl);
        s_bufferType.tp_flags = Py_TPFLAGS_DEFAULT;
        s_bufferType.tp_doc = "Bytes held by a value.";
        s_bufferType.tp_dealloc = deallocBuffer;
    }
    return PyType_Ready(&s_bufferType) == 0;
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
        Py_DECREF(object);
        return PyErr_NoMemory();
    }
    return reinterpret_cast<PyObject*>(object);
}

} // namespace quarn
