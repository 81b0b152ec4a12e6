#pragma once

#include "base/object/Object.h"

#include <type_traits>

namespace quarn {

/// A run-time class object: the class's name, its parent and a way to make
/// a fresh instance. Each framework class has exactly one, of the class
/// `<Name>MetaClass`, made by QUARN_REGISTER_CLASS when the program starts
/// and entered in the ObjectManager's class dictionary under its name.
/// Class objects live for the whole process.
///
/// Every layer's library is linked whole (see quarn_library in the build),
/// so each class of the layers a program links is entered, whether or not
/// anything else in its .cpp is used.
class Class : public Object {
public:
    QUARN_OBJECT(Class);

    /// A fresh instance owned by the caller, or null for an abstract class
    /// or one without a default constructor. An instance of a class that
    /// counts references comes with one reference (see ReferenceCounter);
    /// ObjectManager::dispose() ends either kind correctly.
    virtual Object* newInstance() const;
    const char* className() const { return m_name; }
    virtual bool isAbstract() const;
    /// Null at the root (Object).
    const Class* parent() const { return m_parent; }

    /// True when this class is `other` or derives from it.
    bool inheritsFrom(const Class* other) const;

    /// The class name.
    PotString name() const override;

protected:
    /// Enters the class in the class dictionary; a name already present
    /// keeps its first class.
    Class(const char* name, const Class* parent);

private:
    const char* m_name;
    const Class* m_parent;
};

namespace detail {

// Made by name only through a default constructor the metaclass can reach;
// anything else (abstract, or needing arguments) gives null.
template <typename T, typename Access>
Object* newInstanceOf()
{
    if constexpr (std::is_abstract_v<T>)
        return nullptr;
    else if constexpr (Access::template canMake<T>())
        return Access::template make<T>();
    else
        return nullptr;
}

} // namespace detail

} // namespace quarn

/// Defines `<ClassName>MetaClass` and what QUARN_OBJECT declares (the
/// class's staticClass() and classObject()), and registers the class by name
/// before main() runs. Use once, in the class's .cpp, inside the class's
/// namespace; an error class uses QUARN_REGISTER_ERROR_CLASS instead (see
/// ErrorObject.h).
#define QUARN_REGISTER_CLASS(ClassName, ParentName)                                       \
    class ClassName##MetaClass final : public ::quarn::Class {                            \
    public:                                                                               \
        ClassName##MetaClass() : ::quarn::Class(#ClassName, ParentName::staticClass()) {} \
        ::quarn::Object* newInstance() const override                                     \
        {                                                                                 \
            return ::quarn::detail::newInstanceOf<ClassName, ClassName##MetaClass>();     \
        }                                                                                 \
        bool isAbstract() const override { return std::is_abstract_v<ClassName>; }        \
        template <typename T>                                                             \
        static constexpr bool canMake()                                                   \
        {                                                                                 \
            return requires                                                               \
            {                                                                             \
                new T();                                                                  \
            };                                                                            \
        }                                                                                 \
        template <typename T>                                                             \
        static ::quarn::Object* make()                                                    \
        {                                                                                 \
            return new T();                                                               \
        }                                                                                 \
    };                                                                                    \
    const ::quarn::Class* ClassName::staticClass()                                        \
    {                                                                                     \
        static const ClassName##MetaClass s_class;                                        \
        return &s_class;                                                                  \
    }                                                                                     \
    const ::quarn::Class* ClassName::classObject() const                                  \
    {                                                                                     \
        return staticClass();                                                             \
    }                                                                                     \
    [[maybe_unused]] static const ::quarn::Class* const Registered##ClassName = ClassName::staticClass()
