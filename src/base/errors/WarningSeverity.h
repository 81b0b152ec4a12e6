/*
 * A Severity subclass that other code reaches through the static instance(); the protected default
 * constructor leaves construction to the class and its subclasses.
 */
#pragma once

#include "base/errors/Severity.h"

namespace quarn {

/// "Warning", code "W".
class WarningSeverity : public Severity {
public:
    QUARN_OBJECT(WarningSeverity);

    static const WarningSeverity* instance();
    const char* severityName() const override { return "Warning"; }
    const char* code() const override { return "W"; }

protected:
    WarningSeverity() = default;
};

} // namespace quarn
