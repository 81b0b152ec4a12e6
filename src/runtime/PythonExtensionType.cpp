#include "runtime/PythonExtensionType.h"

namespace quarn {

static void freeOnly(PyObject* self)
{
    Py_TYPE(self)->tp_free(self);
}

bool PythonExtensionType::ready(PyTypeObject& type, const char* name, Py_ssize_t basicSize, const char* doc,
                                destructor dealloc, void (*more)(PyTypeObject&))
{
    if (type.tp_name == nullptr) {
        // A static type object is never freed: it holds the one reference
        // that its static initialiser would have given it.
        Py_SET_REFCNT(reinterpret_cast<PyObject*>(&type), 1);
        type.tp_name = name;
        type.tp_basicsize = basicSize;
        type.tp_flags = Py_TPFLAGS_DEFAULT;
        type.tp_doc = doc;
        type.tp_dealloc = dealloc != nullptr ? dealloc : freeOnly;
        if (more != nullptr)
            more(type);
    }
    return PyType_Ready(&type) == 0;
}

} // namespace quarn
