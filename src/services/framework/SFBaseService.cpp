#include "services/framework/SFBaseService.h"

#include "base/object/Class.h"
#include "services/framework/SFErrorManager.h"
#include "services/framework/SFErrorObject.h"
#include "services/framework/SFServiceLookupStrategy.h"

namespace quarn {

QUARN_REGISTER_CLASS(SFBaseService, Object);

ErrorList SFBaseService::takeErrors() const
{
    return SFErrorManager::instance().takeErrors();
}

Ref<SFErrorObject> SFBaseService::makeError(const std::string& text) const
{
    return SFErrorObject::create(text, serviceName());
}

bool SFBaseService::check() const
{
    (void)serviceName();
    return true;
}

SFBaseServiceImpl* SFBaseService::implementation() const
{
    // One strategy for the process, renamed for each lookup. Never freed: it
    // holds an interpreter string, which must not be released after the
    // interpreter has ended.
    static SFServiceLookupStrategy* s_strategy = nullptr;
    if (!s_strategy)
        s_strategy = new SFServiceLookupStrategy(serviceName());
    else
        s_strategy->setName(serviceName());
    return s_strategy->lookup();
}

} // namespace quarn
