#pragma once

#include "base/object/Object.h"
#include "base/object/Ref.h"
#include "base/object/ReferenceCounter.h"

#include <string>

namespace quarn {

class ErrorList;
class ErrorReaction;
class ErrorReactionList;
class Severity;

/// QUARN_REGISTER_CLASS for an error class, which also defines its raise()
/// and cloneError() from its copy constructor. Use once, in the class's
/// .cpp, inside the class's namespace; the class declares both under its
/// QUARN_OBJECT line:
///
///     QUARN_OBJECT(ClassName);
///     [[noreturn]] void raise() const override;
///     Ref<ErrorObject> cloneError() const override;
///
/// and supplies message() itself.
#define QUARN_REGISTER_ERROR_CLASS(ClassName, ParentName)                     \
    void ClassName::raise() const                                             \
    {                                                                         \
        throw ClassName(*this);                                               \
    }                                                                         \
    ::quarn::Ref<::quarn::ErrorObject> ClassName::cloneError() const          \
    {                                                                         \
        return ::quarn::adoptRef<::quarn::ErrorObject>(new ClassName(*this)); \
    }                                                                         \
    QUARN_REGISTER_CLASS(ClassName, ParentName)

/// An error as a shared object: a severity and a message supplied by the
/// subclass.
///
/// Reference counts (see ReferenceCounter): a new error carries one
/// reference, its maker's, which the maker adopts into a `Ref<ErrorObject>`
/// (or hands on: a handler, a list or a log that keeps the error holds a
/// reference of its own). The error dies with the last release. The
/// destructor is protected, so an error cannot live on the stack; raise()
/// throws a copy, which the exception machinery owns.
class ErrorObject : public Object, public ReferenceCounter {
public:
    QUARN_OBJECT(ErrorObject);

    /// The severity, never owned: one of the severity singletons, or null.
    const Severity* severity() const { return m_severity; }
    void setSeverity(const Severity* severity) { m_severity = severity; }

    /// Throws a copy of this error as an exception of its own class.
    [[noreturn]] virtual void raise() const = 0;
    /// A new error of the same class with the same fields and severity,
    /// carrying one reference (adopted by the returned handle).
    virtual Ref<ErrorObject> cloneError() const = 0;
    /// The error's own text.
    virtual std::string message() const = 0;

    /// The severity's code ("E" without a severity) directly followed by
    /// the message.
    virtual std::string shortText() const;
    virtual ErrorList newErrorList() const;
    /// Same severity object and equal messages.
    virtual bool sameError(const ErrorObject& other) const;
    /// An empty list here; a subclass that knows reactions to itself
    /// returns them.
    virtual ErrorReactionList newReactionList() const;
    /// The first reaction of newReactionList() that accepts this error, or
    /// null. A reaction that is shared (held elsewhere as well) is copied
    /// before it is asked, so what it records while deciding stays with
    /// this error.
    virtual Ref<ErrorReaction> findReaction() const;
    Ref<ErrorReaction> findReaction(const ErrorReactionList& reactions) const;

    /// The severity name, ": " and the message; the message alone without
    /// a severity.
    PotString name() const override;
    /// True for an ErrorObject for which sameError() holds.
    bool isEqual(const Object* other) const override;
    /// Object's copy: cloneError() handed over as a raw pointer with its
    /// one reference (dispose of it with ObjectManager::dispose()).
    ErrorObject* clone() const override;

protected:
    ErrorObject();
    ErrorObject(const ErrorObject& other) = default;
    ErrorObject& operator=(const ErrorObject& other) = default;
    ~ErrorObject() override = default;

private:
    const Severity* m_severity;
};

} // namespace quarn
