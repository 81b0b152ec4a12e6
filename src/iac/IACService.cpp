#include "iac/IACService.h"

#include "base/object/Class.h"
#include "iac/IACServiceDispatcher.h"
#include "iac/IACServiceImpl.h"

namespace quarn {

QUARN_REGISTER_CLASS(IACService, SFBaseService);

PotString IACService::serviceName() const
{
    return "IAC";
}

IACServiceImpl* IACService::impl() const
{
    // Looked up on every use rather than kept: the working instance dies
    // when the services shut down, and a kept pointer would then dangle for
    // anything still reaching the service on the way out.
    SFBaseServiceImpl* found = implementation();
    if (found && found->isKindOf<IACServiceImpl>())
        return static_cast<IACServiceImpl*>(found);
    return nullptr;
}

bool IACService::start(std::string_view serviceName, int port) const
{
    IACServiceImpl* service = impl();
    return service && service->start(serviceName, port);
}

void IACService::stop() const
{
    if (IACServiceImpl* service = impl())
        service->stop();
}

std::string IACService::serverAddress() const
{
    IACServiceImpl* service = impl();
    return service ? service->serverAddress() : std::string();
}

bool IACService::addDispatcher(std::string_view name, IACServiceDispatcher* dispatcher) const
{
    IACServiceImpl* service = impl();
    return service && service->addDispatcher(name, dispatcher);
}

Ref<IACServiceDispatcher> IACService::removeDispatcher(std::string_view name) const
{
    IACServiceImpl* service = impl();
    return service ? service->removeDispatcher(name) : nullptr;
}

} // namespace quarn
