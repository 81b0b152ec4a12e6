#include "base/errors/ErrorList.h"

#include "base/object/Class.h"

namespace quarn {

QUARN_REGISTER_CLASS(ErrorList, Object);

ErrorList::ErrorList()
    : m_impl(ErrorListImpl::create())
{
}

ErrorList::ErrorList(const ErrorList& other)
    : Object(other)
    , m_impl(other.m_impl)
{
}

ErrorList& ErrorList::operator=(const ErrorList& other)
{
    Object::operator=(other);
    m_impl = other.m_impl;
    return *this;
}

ErrorList::~ErrorList() = default;

bool ErrorList::add(ErrorObject* entry)
{
    return m_impl->add(entry);
}

bool ErrorList::contains(const ErrorObject* entry) const
{
    return m_impl->contains(entry);
}

std::size_t ErrorList::count() const
{
    return m_impl->count();
}

std::vector<Ref<ErrorObject>> ErrorList::entries() const
{
    return m_impl->entries();
}

void ErrorList::clear()
{
    m_impl = ErrorListImpl::create();
}

} // namespace quarn
