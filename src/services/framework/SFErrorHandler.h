#pragma once

#include "base/object/Object.h"

namespace quarn {

class ErrorObject;

/// What the error manager does with each error reported to it.
class SFErrorHandler : public Object {
    QUARN_OBJECT(SFErrorHandler)

public:
    virtual void handle(const ErrorObject& error) = 0;
};

} // namespace quarn
