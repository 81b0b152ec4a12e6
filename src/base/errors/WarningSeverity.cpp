#include "base/errors/WarningSeverity.h"

#include "base/object/Class.h"

namespace quarn {

QUARN_REGISTER_CLASS(WarningSeverity, Severity);

// Never freed: errors may refer to it until the very end of the process.
const WarningSeverity* WarningSeverity::instance()
{
    static const WarningSeverity* s_instance = new WarningSeverity;
    return s_instance;
}

} // namespace quarn
