#pragma once

#include "base/errors/ErrorListImpl.h"
#include "base/errors/SharedListHandle.h"
#include "base/object/Object.h"

namespace quarn {

/// A handle on a shared list of errors (see SharedListHandle).
class ErrorList : public Object, public SharedListHandle<ErrorObject, ErrorListImpl> {
public:
    QUARN_OBJECT(ErrorList);

    ErrorList() = default;
    ErrorList(const ErrorList& other) = default;
    ErrorList& operator=(const ErrorList& other) = default;
    ~ErrorList() override;
};

} // namespace quarn
