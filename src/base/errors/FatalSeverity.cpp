#include "base/errors/FatalSeverity.h"

#include "base/object/Class.h"

namespace quarn {

QUARN_REGISTER_CLASS(FatalSeverity, ErrorSeverity);

// Never freed: errors may refer to it until the very end of the process.
const FatalSeverity* FatalSeverity::instance()
{
    static const FatalSeverity* s_instance = new FatalSeverity;
    return s_instance;
}

} // namespace quarn
