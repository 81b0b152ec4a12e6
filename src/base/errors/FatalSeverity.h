/*
 * Declares the fatal severity, an ErrorSeverity with its own name and code, reached only through
 * instance().
 */
#pragma once

#include "base/errors/ErrorSeverity.h"

namespace quarn {

/// "FatalError", code "F".
class FatalSeverity : public ErrorSeverity {
public:
    QUARN_OBJECT(FatalSeverity);

    static const FatalSeverity* instance();
    const char* severityName() const override { return "FatalError"; }
    const char* code() const override { return "F"; }

protected:
    FatalSeverity() = default;
};

} // namespace quarn
