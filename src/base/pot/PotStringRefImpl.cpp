#include "base/pot/PotStringRefImpl.h"

#include "runtime/PythonExtensionType.h"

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
    return PythonExtensionType::ready(s_stringRefType, "quarn.PotStringRef", sizeof(PotStringRefImpl),
                                      "Characters borrowed from outside the interpreter.", nullptr,
                                      [](PyTypeObject& type) {
                                          type.tp_richcompare = richCompareStringRef;
                                          type.tp_hash = hashStringRef;
                                      });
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
