#pragma once

#include "base/object/Object.h"

namespace quarn {

class ErrorObject;

/// What the error manager does with each error reported to it.
class SFErrorHandler : public Object {
public:
    QUARN_OBJECT(SFErrorHandler);

    virtual void handle(const ErrorObject& error) = 0;
};

} // namespace quarn
