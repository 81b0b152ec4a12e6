#include "iac/IACHandler.h"

#include "base/object/Class.h"
#include "iac/IACServiceDispatcher.h"
#include "net/iacrecords/IACResult.h"

namespace quarn {

QUARN_REGISTER_CLASS(IACHandler, XMLRPCHandler);

IACHandler::IACHandler(IACServiceDispatcher* dispatcher) : m_dispatcher(dispatcher) {}

IACHandler::~IACHandler() = default;

Pot IACHandler::dispatchCall(const Pot& call)
{
    IACResult result;
    if (!m_dispatcher)
        return result;
    // The dispatcher may unregister itself (and so release this handler's
    // reference) while it serves the call; it stays alive until it returns.
    Ref<IACServiceDispatcher> protector = m_dispatcher;
    protector->dispatch(result, call);
    return result;
}

bool IACHandler::answerPlainCall(const XMLRPCCallView& call, std::string& body)
{
    if (!m_dispatcher)
        return false;
    // As in dispatchCall(): the dispatcher outlives its own unregistering.
    Ref<IACServiceDispatcher> protector = m_dispatcher;
    return protector->answerPlainCall(call, body);
}

} // namespace quarn
