/*
 * Holds the one static type object for wrappers of framework objects. ready() fills it in through
 * PythonExtensionType and readies it, and create() makes instances of it, so create() relies on
 * ready() having succeeded.
 */
#include "runtime/PythonObjectWrapper.h"

#include "runtime/PythonExtensionType.h"

namespace quarn {

namespace {

// Filled in by ready(); zero until then.
PyTypeObject s_wrapperType{};

} // namespace

bool PythonObjectWrapper::ready()
{
    return PythonExtensionType::ready(s_wrapperType, "quarn.Object", sizeof(PythonObjectWrapper),
                                      "A framework object seen from a script.");
}

PyTypeObject* PythonObjectWrapper::type()
{
    return &s_wrapperType;
}

PyObject* PythonObjectWrapper::create(Object* object)
{
    // PyObject_New leaves the `object` field unset, so it is assigned right below; only the
    // pointer is stored, not ownership.
    auto* wrapper = PyObject_New(PythonObjectWrapper, &s_wrapperType);
    if (wrapper == nullptr)
        return nullptr;
    wrapper->object = object;
    return reinterpret_cast<PyObject*>(wrapper);
}

} // namespace quarn
