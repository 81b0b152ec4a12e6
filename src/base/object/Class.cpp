/*
 * Gives run-time class objects their shared behaviour: constructing one enters it in the
 * ObjectManager, and the defaults here (no instance, abstract) hold until the registration macro's
 * metaclass overrides them.
 */
#include "base/object/Class.h"

#include "base/object/ObjectManager.h"
#include "base/pot/PotString.h"

namespace quarn {

QUARN_REGISTER_CLASS(Class, Object);

Class::Class(const char* name, const Class* parent) : m_name(name), m_parent(parent)
{
    ObjectManager::instance().registerClass(this);
}

Object* Class::newInstance() const
{
    return nullptr;
}

bool Class::isAbstract() const
{
    return true;
}

bool Class::inheritsFrom(const Class* other) const
{
    // Walks the parent chain up to the root, whose parent is null.
    for (const Class* cls = this; cls; cls = cls->m_parent) {
        if (cls == other)
            return true;
    }
    return false;
}

PotString Class::name() const
{
    return PotString(m_name);
}

} // namespace quarn
