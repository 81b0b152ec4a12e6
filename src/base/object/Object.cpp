/*
 * Implements the root class: its own class object, identity by address, flag handling across
 * copies and streams, and observer calls that forward to NotificationManager. The destructor ends
 * an object's part in the observer machinery: it sends NotificationSenderDied while still
 * registered, then leaves the manager. FlagObserved is treated as run-time state throughout:
 * copying, assignment, write and read drop it or keep the object's own bit, so only the manager's
 * pairs decide it.
 */
#include "base/object/Object.h"

#include "base/object/Class.h"
#include "base/object/NotificationAnyChange.h"
#include "base/object/NotificationManager.h"
#include "base/object/NotificationSenderDied.h"
#include "base/object/ObjectReader.h"
#include "base/object/ObjectWriter.h"
#include "base/pot/Pot.h"
#include "base/pot/PotString.h"

#include <functional>

namespace quarn {

namespace {

// The root has no parent, so it does not use QUARN_REGISTER_CLASS.
class ObjectMetaClass final : public Class {
public:
    ObjectMetaClass() : Class("Object", nullptr) {}
    Object* newInstance() const override { return new Object; }
    bool isAbstract() const override { return false; }
};

// Calling staticClass() here builds the root class object during static initialisation, before
// main().
[[maybe_unused]] const Class* const RegisteredObject = Object::staticClass();

} // namespace

const Class* Object::staticClass()
{
    // A function-local static is built on first call, so classes registered from other files reach
    // the root whatever the order of static initialisation.
    static const ObjectMetaClass s_class;
    return &s_class;
}

const Class* Object::classObject() const
{
    return staticClass();
}

Object::Object(const Object& other) : m_flags(other.m_flags & ~FlagObserved) {}

Object& Object::operator=(const Object& other)
{
    // Keeps this object's own FlagObserved and takes every other bit from `other`: this 0b010 and
    // other 0b101 give 0b111.
    m_flags = (other.m_flags & ~FlagObserved) | (m_flags & FlagObserved);
    return *this;
}

Object::~Object()
{
    if (!isObserved())
        return;
    // Observers hear of the death while this object is still registered,
    // so they can tell which of their sources it was.
    NotificationSenderDied died(this);
    NotificationManager::instance().send(this, died);
    clearFlag(FlagObserved);
    NotificationManager::instance().removeObject(this);
}

bool Object::isKindOf(const Class* cls) const
{
    if (!cls)
        return false;
    // The root matches every object without consulting the class chain.
    return cls == Object::staticClass() || classObject()->inheritsFrom(cls);
}

std::size_t Object::hash() const
{
    return std::hash<const Object*>()(this);
}

bool Object::isEqual(const Object* other) const
{
    return other == this || (other && compare(other) == 0);
}

int Object::compare(const Object* other) const
{
    // std::less gives a total order even for pointers to unrelated objects, which the built-in <
    // does not promise.
    std::less<const Object*> less;
    if (other == this)
        return 0;
    return less(this, other) ? -1 : 1;
}

bool Object::addObserver(Object* observer, std::source_location where)
{
    return addObserverAt(observer, where.file_name(), static_cast<int>(where.line()));
}

bool Object::addObserverAt(Object* observer, const char*, int)
{
    if (observer == this)
        return false;
    return NotificationManager::instance().addObserver(this, observer);
}

bool Object::removeObserver(Object* observer, std::source_location where)
{
    return removeObserverAt(observer, where.file_name(), static_cast<int>(where.line()));
}

bool Object::removeObserverAt(Object* observer, const char*, int)
{
    return NotificationManager::instance().removeObserver(this, observer);
}

void Object::send(const NotificationObject& notification)
{
    NotificationManager::instance().send(this, notification);
}

void Object::update(const NotificationObject&) {}

PotString Object::name() const
{
    return PotString();
}

Pot Object::value() const
{
    return Pot();
}

bool Object::isValid() const
{
    return true;
}

void Object::write(ObjectWriter& writer) const
{
    // An object whose only set bit is FlagObserved writes nothing, not even the tag; flags 3 are
    // written as 1.
    const uint32_t flags = m_flags & ~FlagObserved;
    if (flags == 0)
        return;
    if (writer.isClassTagged())
        writer.writeClassTag("Object");
    writer.writeInt("flags", static_cast<int32_t>(flags));
}

void Object::read(ObjectReader& reader)
{
    reader.readClassTag("Object");
    // A missing field gives 0, which clears every bit except this object's FlagObserved.
    const auto flags = static_cast<uint32_t>(reader.readInt("flags", 0));
    m_flags = (flags & ~FlagObserved) | (m_flags & FlagObserved);
}

Object* Object::clone() const
{
    return nullptr;
}

void Object::changed()
{
    NotificationAnyChange change(this);
    send(change);
}

} // namespace quarn
