/*
 * Defines the script type that carries a framework object pointer: ready() fills in and readies
 * one static type record, and create() allocates instances of that record holding the pointer.
 */
#include "scripting/PythonObjectWrapper.h"

namespace quarn {

namespace {

// Filled in by ready(); zero until then.
PyTypeObject s_wrapperType{};

} // namespace

bool PythonObjectWrapper::ready()
{
    // The fields are set on the first call only; later calls just repeat PyType_Ready.
    if (s_wrapperType.tp_name == nullptr) {
        Py_SET_REFCNT(reinterpret_cast<PyObject*>(&s_wrapperType), 1);
        s_wrapperType.tp_name = "quarn.Object";
        s_wrapperType.tp_basicsize = sizeof(PythonObjectWrapper);
        s_wrapperType.tp_flags = Py_TPFLAGS_DEFAULT;
        s_wrapperType.tp_doc = "A framework object seen from a script.";
        // Frees only the wrapper's own memory; the wrapped object is left untouched.
        s_wrapperType.tp_dealloc = [](PyObject* self) { Py_TYPE(self)->tp_free(self); };
    }
    return PyType_Ready(&s_wrapperType) == 0;
}

PyTypeObject* PythonObjectWrapper::type()
{
    return &s_wrapperType;
}

PyObject* PythonObjectWrapper::create(Object* object)
{
    auto* wrapper = PyObject_New(PythonObjectWrapper, &s_wrapperType);
    if (wrapper == nullptr)
        return nullptr;
    wrapper->object = object;
    return reinterpret_cast<PyObject*>(wrapper);
}

} // namespace quarn
