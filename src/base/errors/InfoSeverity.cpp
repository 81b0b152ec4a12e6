#include "base/errors/InfoSeverity.h"

#include "base/object/Class.h"

namespace quarn {

QUARN_REGISTER_CLASS(InfoSeverity, Severity);

// Never freed: errors may refer to it until the very end of the process.
const InfoSeverity* InfoSeverity::instance()
{
    static const InfoSeverity* s_instance = new InfoSeverity;
    return s_instance;
}

} // namespace quarn
