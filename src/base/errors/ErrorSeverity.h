#pragma once

#include "base/errors/Severity.h"

namespace quarn {

/// The default severity of a new error: "Error", code "E".
class ErrorSeverity : public Severity {
public:
    QUARN_OBJECT(ErrorSeverity);

    static const ErrorSeverity* instance();
    const char* severityName() const override { return "Error"; }
    const char* code() const override { return "E"; }

protected:
    ErrorSeverity() = default;
};

} // namespace quarn
