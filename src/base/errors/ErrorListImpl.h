#pragma once

#include "base/errors/ErrorObject.h"
#include "base/errors/SharedEntries.h"

namespace quarn {

/// The shared body behind ErrorList handles.
class ErrorListImpl : public SharedEntries<ErrorObject> {
public:
    static Ref<ErrorListImpl> create() { return adoptRef(new ErrorListImpl); }

protected:
    ErrorListImpl() = default;
    ~ErrorListImpl() override = default;
};

} // namespace quarn
