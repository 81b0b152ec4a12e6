/*
 * Defines the base reaction, which accepts no error and does nothing, so findReaction() never
 * picks it; copy() returns a fresh base reaction.
 */
#include "base/errors/ErrorReaction.h"

#include "base/object/Class.h"

namespace quarn {

QUARN_REGISTER_CLASS(ErrorReaction, Object);

Ref<ErrorReaction> ErrorReaction::create()
{
    return adoptRef(new ErrorReaction);
}

bool ErrorReaction::accepts(const ErrorObject&)
{
    return false;
}

void ErrorReaction::react(ErrorObject&) {}

Ref<ErrorReaction> ErrorReaction::copy() const
{
    return adoptRef(new ErrorReaction(*this));
}

} // namespace quarn
