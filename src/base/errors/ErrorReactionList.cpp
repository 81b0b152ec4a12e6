#include "base/errors/ErrorReactionList.h"

#include "base/object/Class.h"

namespace quarn {

QUARN_REGISTER_CLASS(ErrorReactionList, Object);

ErrorReactionList::ErrorReactionList()
    : m_impl(ErrorReactionListImpl::create())
{
}

ErrorReactionList::ErrorReactionList(const ErrorReactionList& other)
    : Object(other)
    , m_impl(other.m_impl)
{
}

ErrorReactionList& ErrorReactionList::operator=(const ErrorReactionList& other)
{
    Object::operator=(other);
    m_impl = other.m_impl;
    return *this;
}

ErrorReactionList::~ErrorReactionList() = default;

bool ErrorReactionList::add(ErrorReaction* entry)
{
    return m_impl->add(entry);
}

bool ErrorReactionList::contains(const ErrorReaction* entry) const
{
    return m_impl->contains(entry);
}

std::size_t ErrorReactionList::count() const
{
    return m_impl->count();
}

std::vector<Ref<ErrorReaction>> ErrorReactionList::entries() const
{
    return m_impl->entries();
}

void ErrorReactionList::clear()
{
    m_impl = ErrorReactionListImpl::create();
}

} // namespace quarn
