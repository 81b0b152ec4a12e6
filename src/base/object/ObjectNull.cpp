/*
 * Registers ObjectNull, gives it a never-freed shared instance, and makes any two ObjectNull
 * objects equal whatever their addresses.
 */
#include "base/object/ObjectNull.h"

#include "base/object/Class.h"

namespace quarn {

QUARN_REGISTER_CLASS(ObjectNull, Object);

ObjectNull& ObjectNull::instance()
{
    static ObjectNull* s_instance = new ObjectNull;
    return *s_instance;
}

bool ObjectNull::isEqual(const Object* other) const
{
    return other && other->isKindOf<ObjectNull>();
}

} // namespace quarn
