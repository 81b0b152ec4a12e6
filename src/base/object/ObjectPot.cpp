/*
 * Gives ObjectPot value semantics: hash() and compare() both delegate to the held Pot, isEqual()
 * is compare() equal to zero, and other operands fall back to Object::compare.
 */
#include "base/object/ObjectPot.h"

#include "base/object/Class.h"

namespace quarn {

QUARN_REGISTER_CLASS(ObjectPot, Object);

std::size_t ObjectPot::hash() const
{
    return static_cast<std::size_t>(m_value.hash());
}

bool ObjectPot::isEqual(const Object* other) const
{
    return compare(other) == 0;
}

int ObjectPot::compare(const Object* other) const
{
    if (other == nullptr || !other->isKindOf<ObjectPot>())
        return Object::compare(other);
    return m_value.compare(static_cast<const ObjectPot*>(other)->m_value);
}

} // namespace quarn
