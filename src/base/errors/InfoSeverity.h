/*
 * Declares the information severity, with its own name and code, reached only through the
 * instance() singleton.
 */
#pragma once

#include "base/errors/Severity.h"

namespace quarn {

/// "Information", code "I".
class InfoSeverity : public Severity {
public:
    QUARN_OBJECT(InfoSeverity);

    static const InfoSeverity* instance();
    const char* severityName() const override { return "Information"; }
    const char* code() const override { return "I"; }

protected:
    InfoSeverity() = default;
};

} // namespace quarn
