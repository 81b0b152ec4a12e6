/*
 * Gives every error a default severity and builds its text, equality and copies from the
 * subclass's message() and cloneError(); findReaction() walks a reaction list, copying shared
 * reactions before asking them.
 */
#include "base/errors/ErrorObject.h"

#include "base/errors/ErrorList.h"
#include "base/errors/ErrorReaction.h"
#include "base/errors/ErrorReactionList.h"
#include "base/errors/Severities.h"
#include "base/object/Class.h"
#include "base/pot/PotString.h"

namespace quarn {

QUARN_REGISTER_CLASS(ErrorObject, Object);

// A new error starts with the default error severity; setSeverity() can replace it, and null is
// allowed.
ErrorObject::ErrorObject() : m_severity(&ErrorSeverity::instance()) {}

std::string ErrorObject::shortText() const
{
    // No separator: code "E" and message "disk full" give "Edisk full".
    return (m_severity ? m_severity->code() : "E") + message();
}

ErrorList ErrorObject::newErrorList() const
{
    return ErrorList();
}

bool ErrorObject::sameError(const ErrorObject& other) const
{
    return m_severity == other.m_severity && message() == other.message();
}

ErrorReactionList ErrorObject::newReactionList() const
{
    return ErrorReactionList();
}

Ref<ErrorReaction> ErrorObject::findReaction() const
{
    return findReaction(newReactionList());
}

Ref<ErrorReaction> ErrorObject::findReaction(const ErrorReactionList& reactions) const
{
    // The walk's own copy of the entries holds one reference on each
    // reaction and the list another; any more belong to other holders.
    const std::vector<Ref<ErrorReaction>> entries = reactions.entries();
    for (const Ref<ErrorReaction>& reaction : entries) {
        // Held only by the list, a reaction counts 2 and is asked itself; a count of 3 or more
        // means another holder, so a copy is asked.
        const bool shared = reaction->referenceCount() > 2;
        Ref<ErrorReaction> candidate = shared ? reaction->copy() : reaction;
        // A copy() that returns null skips that reaction.
        if (candidate && candidate->accepts(*this))
            return candidate;
    }
    return nullptr;
}

PotString ErrorObject::name() const
{
    if (!m_severity)
        return PotString(message());
    return PotString(std::string(m_severity->severityName()) + ": " + message());
}

bool ErrorObject::isEqual(const Object* other) const
{
    if (other == this)
        return true;
    if (!other || !other->isKindOf<ErrorObject>())
        return false;
    return sameError(static_cast<const ErrorObject&>(*other));
}

ErrorObject* ErrorObject::clone() const
{
    return cloneError().leakRef();
}

} // namespace quarn
