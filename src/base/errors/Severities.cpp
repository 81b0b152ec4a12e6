#include "base/errors/Severities.h"

#include "base/object/Class.h"

// Each severity's class object and its single instance, never freed: errors
// may refer to a severity until the very end of the process.
#define QUARN_DEFINE_SEVERITY(ClassName, ParentName)        \
    QUARN_REGISTER_CLASS(ClassName, ParentName);            \
    const ClassName& ClassName::instance()                  \
    {                                                       \
        static const ClassName* s_instance = new ClassName; \
        return *s_instance;                                 \
    }

namespace quarn {

QUARN_DEFINE_SEVERITY(ErrorSeverity, Severity)
QUARN_DEFINE_SEVERITY(FatalSeverity, ErrorSeverity)
QUARN_DEFINE_SEVERITY(WarningSeverity, Severity)
QUARN_DEFINE_SEVERITY(InfoSeverity, Severity)

} // namespace quarn
