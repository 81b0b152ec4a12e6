#pragma once

#include "base/errors/ErrorReactionListImpl.h"
#include "base/errors/SharedListHandle.h"
#include "base/object/Object.h"

namespace quarn {

/// A handle on a shared list of reactions (see SharedListHandle).
class ErrorReactionList : public Object, public SharedListHandle<ErrorReaction, ErrorReactionListImpl> {
public:
    QUARN_OBJECT(ErrorReactionList);

    ErrorReactionList() = default;
    ErrorReactionList(const ErrorReactionList& other) = default;
    ErrorReactionList& operator=(const ErrorReactionList& other) = default;
    ~ErrorReactionList() override;
};

} // namespace quarn
