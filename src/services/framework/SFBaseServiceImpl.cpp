/*
 * Gives every service implementation a name that drives its identity: hash, equality and ordering
 * all come from the name, and the hash is cached until setName changes it. The registering
 * constructor marks the object and hands it to the service factory, which owns it from then on.
 */
#include "services/framework/SFBaseServiceImpl.h"

#include "base/object/Class.h"
#include "services/framework/SFServiceFactory.h"

#include <cstdio>
#include <functional>
#include <string_view>

namespace quarn {

QUARN_REGISTER_CLASS(SFBaseServiceImpl, Object);

SFBaseServiceImpl::SFBaseServiceImpl(const PotString& name) : m_name(name) {}

SFBaseServiceImpl::SFBaseServiceImpl(const PotString& name, Registration) : m_name(name)
{
    // The flag is set before the factory sees the object, so isRegistered already holds when it
    // enters the list.
    setFlag(FlagRegistered);
    SFServiceFactory::instance().addPrototype(this);
}

void SFBaseServiceImpl::setName(const PotString& name)
{
    m_name = name;
    // Drops the cached hash so the next hash() follows the new name.
    m_hashKnown = false;
}

void SFBaseServiceImpl::printName() const
{
    std::fwrite(m_name.c_str(), 1, m_name.length(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

std::size_t SFBaseServiceImpl::hash() const
{
    if (!m_hashKnown) {
        m_hash = std::hash<std::string_view>()(m_name.view());
        m_hashKnown = true;
    }
    return m_hash;
}

bool SFBaseServiceImpl::isEqual(const Object* other) const
{
    // A null other is never equal, and the same object always is, without comparing names.
    return other == this || (other && compare(other) == 0);
}

int SFBaseServiceImpl::compare(const Object* other) const
{
    if (!other || !other->isKindOf<SFBaseServiceImpl>())
        return Object::compare(other);
    return m_name.compare(static_cast<const SFBaseServiceImpl*>(other)->m_name);
}

} // namespace quarn
