/*
 * Defines the list body that ErrorReactionList handles share; construction goes only through
 * create(), which adopts the new body's initial reference.
 */
#pragma once

#include "base/errors/ErrorReaction.h"
#include "base/errors/SharedEntries.h"

namespace quarn {

/// The shared body behind ErrorReactionList handles.
class ErrorReactionListImpl : public SharedEntries<ErrorReaction> {
public:
    static Ref<ErrorReactionListImpl> create() { return adoptRef(new ErrorReactionListImpl); }

protected:
    ErrorReactionListImpl() = default;
    ~ErrorReactionListImpl() override = default;
};

} // namespace quarn
