#pragma once

#include "base/errors/ErrorSeverity.h"

namespace quarn {

/// "FatalError", code "F".
class FatalSeverity : public ErrorSeverity {
    QUARN_OBJECT(FatalSeverity)

public:
    static const FatalSeverity* instance();
    const char* severityName() const override { return "FatalError"; }
    const char* code() const override { return "F"; }

protected:
    FatalSeverity() = default;
};

} // namespace quarn
