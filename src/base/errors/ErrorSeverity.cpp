#include "base/errors/ErrorSeverity.h"

#include "base/object/Class.h"

namespace quarn {

QUARN_REGISTER_CLASS(ErrorSeverity, Severity);

// Never freed: errors may refer to it until the very end of the process.
const ErrorSeverity* ErrorSeverity::instance()
{
    static const ErrorSeverity* s_instance = new ErrorSeverity;
    return s_instance;
}

} // namespace quarn
