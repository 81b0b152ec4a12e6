#include "base/pot/PotReference.h"

#include "base/pot/PotRuntime.h"

namespace quarn {

PotReference PotReference::share(PyObject* object)
{
    Py_XINCREF(object);
    return adopt(object);
}

PotReference::PotReference(const PotReference& other) : m_object(other.m_object)
{
    Py_XINCREF(m_object);
}

PotReference& PotReference::operator=(const PotReference& other)
{
    // The new reference is taken before the old one goes: both may be the
    // same object.
    Py_XINCREF(other.m_object);
    reset(other.m_object);
    return *this;
}

PotReference& PotReference::operator=(PotReference&& other) noexcept
{
    if (this != &other)
        reset(other.release());
    return *this;
}

void PotReference::giveBack(PyObject* object)
{
    if (PotRuntime::alive())
        Py_DECREF(object);
}

} // namespace quarn
