#include "base/pot/PotProxyImpl.h"

#include "base/object/Object.h"

namespace quarn {

namespace {

// Filled in by ready(); zero until then.
PyTypeObject s_proxyType{};

void deallocProxy(PyObject* self)
{
    auto* proxy = reinterpret_cast<PotProxyImpl*>(self);
    if (proxy->owned && proxy->object != nullptr)
        delete proxy->object;
    Py_TYPE(self)->tp_free(self);
}

} // namespace

bool PotProxyImpl::ready()
{
    if (s_proxyType.tp_name == nullptr) {
        Py_SET_REFCNT(reinterpret_cast<PyObject*>(&s_proxyType), 1);
        s_proxyType.tp_name = "quarn.PotProxy";
        s_proxyType.tp_basicsize = sizeof(PotProxyImpl);
        s_proxyType.tp_flags = Py_TPFLAGS_DEFAULT;
        s_proxyType.tp_doc = "A framework object held by a value.";
        s_proxyType.tp_dealloc = deallocProxy;
    }
    return PyType_Ready(&s_proxyType) == 0;
}

PyTypeObject* PotProxyImpl::type()
{
    return &s_proxyType;
}

PyObject* PotProxyImpl::create(Object* object, bool owned)
{
    // The type is registered when the interpreter comes up.
    if (PotRuntime::constants() == nullptr)
        return nullptr;
    auto* proxy = PyObject_New(PotProxyImpl, &s_proxyType);
    if (proxy == nullptr)
        return nullptr;
    proxy->object = object;
    proxy->owned = owned;
    return reinterpret_cast<PyObject*>(proxy);
}

} // namespace quarn
