/*
 * Registers Severity under Object; name() reports the severity name as a PotString.
 */
#include "base/errors/Severity.h"

#include "base/object/Class.h"
#include "base/pot/PotString.h"

namespace quarn {

QUARN_REGISTER_CLASS(Severity, Object);

PotString Severity::name() const
{
    return PotString(severityName());
}

} // namespace quarn
