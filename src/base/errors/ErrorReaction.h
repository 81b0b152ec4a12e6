#pragma once

#include "base/object/Object.h"
#include "base/object/Ref.h"
#include "base/object/ReferenceCounter.h"

namespace quarn {

class ErrorObject;

/// Something to do about an error of a certain kind, kept in an
/// ErrorReactionList. ErrorObject::findReaction() asks each reaction
/// whether it accepts the error; the caller then lets the chosen one
/// react(). The base accepts nothing and does nothing.
class ErrorReaction : public Object, public ReferenceCounter {
public:
    QUARN_OBJECT(ErrorReaction);

    static Ref<ErrorReaction> create();

    virtual bool accepts(const ErrorObject& error);
    virtual void react(ErrorObject& error);
    /// A fresh reaction of the same kind, for asking in place of a shared
    /// one; null when the reaction cannot be copied.
    virtual Ref<ErrorReaction> copy() const;

protected:
    ErrorReaction() = default;
    ErrorReaction(const ErrorReaction&) = default;
    ~ErrorReaction() override = default;
};

} // namespace quarn
