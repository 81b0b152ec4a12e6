#include "base/pot/PotStringRefImpl.h"

#include <cstring>
#include <string_view>

namespace quarn {

namespace {

// Filled in by ready(); zero until then.
PyTypeObject s_stringRefType{};

std::string_view refText(PyObject* self)
{
    const char* text = reinterpret_cast<PotStringRefImpl*>(self)->text;
    return text != nullptr ? std::string_view(text) : std::string_view();
}

PyObject* richCompareStringRef(PyObject* self, PyObject* other, int op)
{
    std::string_view left = refText(self);
    std::string_view right;
    if (PotStringRefImpl::check(other))
        right = refText(other);
    else if (PyUnicode_Check(other))
        right = PotRuntime::stringBytes(other);
    else
        Py_RETURN_NOTIMPLEMENTED;
    int order = left.compare(right);
    Py_RETURN_RICHCOMPARE(order, 0, op);
}

Py_hash_t hashStringRef(PyObject* self)
{
    // The interpreter hashes a one-byte string over its bytes; hashing the
    // same bytes the same way finds the string's dictionary slot.
    std::string_view text = refText(self);
    return _Py_HashBytes(text.data(), static_cast<Py_ssize_t>(text.size()));
}

} // namespace

bool PotStringRefImpl::ready()
{
    if (s_stringRefType.tp_name == nullptr) {
        Py_SET_REFCNT(reinterpret_cast<PyObject*>(&s_stringRefType), 1);
        s_stringRefType.tp_name = "quarn.PotStringRef";
        s_stringRefType.tp_basicsize = sizeof(PotStringRefImpl);
        s_stringRefType.tp_flags = Py_TPFLAGS_DEFAULT;
        s_stringRefType.tp_doc = "Characters borrowed from outside the interpreter.";
        s_stringRefType.tp_dealloc = [](PyObject* self) { Py_TYPE(self)->tp_free(self); };
        s_stringRefType.tp_richcompare = richCompareStringRef;
        s_stringRefType.tp_hash = hashStringRef;
    }
    return PyType_Ready(&s_stringRefType) == 0;
}

PyTypeObject* PotStringRefImpl::type()
{
    return &s_stringRefType;
}

PyObject* PotStringRefImpl::create(const char* text)
{
    // The type is registered when the interpreter comes up.
    if (PotRuntime::constants() == nullptr)
        return nullptr;
    auto* object = PyObject_New(PotStringRefImpl, &s_stringRefType);
    if (object == nullptr)
        return nullptr;
    object->text = text;
    return reinterpret_cast<PyObject*>(object);
}

} // namespace quarn
