/*
 * Gives ObjectString text semantics: hash() is the standard string-view hash of the text bytes,
 * and isEqual() is compare() equal to zero. compare() compares the texts of two ObjectString
 * holders and falls back to Object::compare for any other operand.
 */
#include "base/object/ObjectString.h"

#include "base/object/Class.h"
#include "base/pot/Pot.h"

#include <functional>

namespace quarn {

QUARN_REGISTER_CLASS(ObjectString, Object);

Pot ObjectString::value() const
{
    return Pot(m_text);
}

std::size_t ObjectString::hash() const
{
    return std::hash<std::string_view>{}(m_text.view());
}

bool ObjectString::isEqual(const Object* other) const
{
    return compare(other) == 0;
}

int ObjectString::compare(const Object* other) const
{
    if (other == nullptr || !other->isKindOf<ObjectString>())
        return Object::compare(other);
    return m_text.compare(static_cast<const ObjectString*>(other)->m_text);
}

} // namespace quarn
