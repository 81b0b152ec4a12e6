#pragma once

#include <cstddef>
#include <cstdint>
#include <source_location>

namespace quarn {

class Class;
class NotificationObject;
class ObjectReader;
class ObjectWriter;
class Pot;
class PotString;

/// Declares the run-time class of a framework class: staticClass(),
/// classObject(), and the class object `<Name>MetaClass` as a friend, so a
/// class with a protected default constructor can still be made by name.
/// It only declares and leaves the access as it was: put it right under the
/// `public:` that opens the class body, followed by a semicolon, and put
/// QUARN_REGISTER_CLASS (see Class.h) in the class's .cpp, which defines
/// what it declares.
#define QUARN_OBJECT(ClassName)                         \
    static const ::quarn::Class* staticClass();         \
    const ::quarn::Class* classObject() const override; \
    friend class ClassName##MetaClass

/// The root of the framework's classes.
///
/// Each object has a run-time class object (see Class), a 32-bit word of
/// flag bits and can take part in observer pairs: any object can observe any
/// other and receives, through update(), the notifications that the other
/// send()s. The pairs live in the NotificationManager; an object that takes
/// part in one carries the flag FlagObserved.
///
/// Destroying an object that takes part in observer pairs first tells its
/// observers with a NotificationSenderDied, then leaves the manager, so no
/// observer is left holding a pointer to it.
///
/// Copies get the flags of the original without FlagObserved: observer
/// pairs belong to the object, not to its value.
class Object {
public:
    /// Registered with the notification manager; never written or read.
    static constexpr uint32_t FlagObserved = 2;

    Object() = default;
    Object(const Object& other);
    Object& operator=(const Object& other);
    virtual ~Object();

    static const Class* staticClass();

    /// True when `cls` is Object's class, this object's class or one of its
    /// ancestors.
    virtual bool isKindOf(const Class* cls) const;
    template <typename T>
    bool isKindOf() const
    {
        return isKindOf(T::staticClass());
    }

    /// The class object of the dynamic type.
    virtual const Class* classObject() const;

    /// The object's address.
    virtual std::size_t hash() const;
    /// Same object, or `other` is not null and compare() gives 0.
    virtual bool isEqual(const Object* other) const;
    /// By address: 0, -1 or 1.
    virtual int compare(const Object* other) const;

    /// Makes `observer` receive what this object sends. Refused (false) for
    /// the object itself, a null observer and a pair already present. The
    /// caller's source position is kept for diagnostics only.
    virtual bool addObserver(Object* observer, std::source_location where = std::source_location::current());
    virtual bool addObserverAt(Object* observer, const char* file, int line);
    /// Ends the pair; false when it did not exist. Safe inside a send.
    virtual bool removeObserver(Object* observer, std::source_location where = std::source_location::current());
    virtual bool removeObserverAt(Object* observer, const char* file, int line);

    /// Delivers `notification` to every observer of this object, in the
    /// order they were added. Observers may add and remove observers, send,
    /// and destroy objects (this one included) from within update(); an
    /// observer added during the send does not receive it.
    virtual void send(const NotificationObject& notification);
    /// Receives each notification sent by an observed object. Does nothing
    /// here.
    virtual void update(const NotificationObject& notification);

    /// Empty here.
    virtual PotString name() const;
    /// Null here.
    virtual Pot value() const;
    virtual bool isValid() const;

    /// Writes the flags (without FlagObserved) when they are non-zero; in
    /// the writer's class-tagged mode the tag "Object" comes first.
    virtual void write(ObjectWriter& writer) const;
    /// Reads "flags" (0 when absent); this object's own FlagObserved stays
    /// as it is, whatever was read.
    virtual void read(ObjectReader& reader);
    /// A new copy made from this object's state, owned by the caller; null
    /// here (objects are not copyable by default).
    virtual Object* clone() const;

    /// Sends a NotificationAnyChange with this object as the sender.
    void changed();
    bool isObserved() const { return hasFlag(FlagObserved); }

    uint32_t flags() const { return m_flags; }
    void setFlags(uint32_t flags) { m_flags = flags; }
    bool hasFlag(uint32_t bits) const { return (m_flags & bits) != 0; }
    void setFlag(uint32_t bits) { m_flags |= bits; }
    void clearFlag(uint32_t bits) { m_flags &= ~bits; }

private:
    uint32_t m_flags = 0;
};

} // namespace quarn
