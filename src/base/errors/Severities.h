#pragma once

#include "base/errors/Severity.h"

namespace quarn {

/// The default severity of a new error.
QUARN_SEVERITY_CLASS(ErrorSeverity, Severity, "Error", "E");
/// An error that ends the program; still an ErrorSeverity.
QUARN_SEVERITY_CLASS(FatalSeverity, ErrorSeverity, "FatalError", "F");
QUARN_SEVERITY_CLASS(WarningSeverity, Severity, "Warning", "W");
QUARN_SEVERITY_CLASS(InfoSeverity, Severity, "Information", "I");

} // namespace quarn
