/*
 * Defines the interpreter type behind proxy values: a `PotProxyImpl` holding a framework `Object`
 * pointer and an ownership flag. `ready` fills in the static type through `PythonExtensionType`,
 * with `deallocProxy` as its destructor. `create` makes instances only once the runtime constants
 * exist. When the interpreter frees a proxy that owns its object, the object is deleted.
 */
#include "base/pot/PotProxyImpl.h"

#include "base/object/Object.h"
#include "runtime/PythonExtensionType.h"

namespace quarn {

namespace {

// Filled in by ready(); zero until then.
PyTypeObject s_proxyType{};

void deallocProxy(PyObject* self)
{
    auto* proxy = reinterpret_cast<PotProxyImpl*>(self);
    // A non-owning proxy leaves its object to whoever owns it.
    if (proxy->owned && proxy->object != nullptr)
        delete proxy->object;
    Py_TYPE(self)->tp_free(self);
}

} // namespace

bool PotProxyImpl::ready()
{
    return PythonExtensionType::ready(s_proxyType, "quarn.PotProxy", sizeof(PotProxyImpl),
                                      "A framework object held by a value.", deallocProxy);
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
    // `PyObject_New` does not fill in the fields, so both are set right after allocation.
    auto* proxy = PyObject_New(PotProxyImpl, &s_proxyType);
    if (proxy == nullptr)
        return nullptr;
    proxy->object = object;
    proxy->owned = owned;
    return reinterpret_cast<PyObject*>(proxy);
}

} // namespace quarn
