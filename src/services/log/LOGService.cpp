#include "services/log/LOGService.h"

#include "base/object/Class.h"
#include "services/log/LOGServiceImpl.h"

namespace quarn {

QUARN_REGISTER_CLASS(LOGService, SFBaseService);

PotString LOGService::serviceName() const
{
    return "LOG";
}

void LOGService::log(int level, std::string_view category, std::string_view message) const
{
    // Looked up on every call rather than kept: the working instance is
    // deleted when the services shut down, and a kept pointer would then
    // dangle for anything still logging on the way out.
    SFBaseServiceImpl* impl = implementation();
    if (impl && impl->isKindOf<LOGServiceImpl>())
        static_cast<LOGServiceImpl*>(impl)->log(level, category, message);
}

} // namespace quarn
