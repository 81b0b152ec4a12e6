/*
 * Registers ObjectInt and gives it number semantics: isEqual() rests on compare(), which orders
 * two ObjectInt holders by number and hands any other operand to Object::compare.
 */
#include "base/object/ObjectInt.h"

#include "base/object/Class.h"
#include "base/pot/Pot.h"

namespace quarn {

QUARN_REGISTER_CLASS(ObjectInt, Object);

Pot ObjectInt::value() const
{
    return Pot(m_number);
}

bool ObjectInt::isEqual(const Object* other) const
{
    return compare(other) == 0;
}

int ObjectInt::compare(const Object* other) const
{
    if (other == nullptr || !other->isKindOf<ObjectInt>())
        return Object::compare(other);
    int32_t theirs = static_cast<const ObjectInt*>(other)->m_number;
    // Compares rather than subtracts, so values near the 32-bit limits cannot overflow the result.
    return m_number < theirs ? -1 : (m_number > theirs ? 1 : 0);
}

} // namespace quarn
