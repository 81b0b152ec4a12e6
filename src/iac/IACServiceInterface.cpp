/*
 * Answers calls to the session-control service by reading the call's "MethodName" and "Params" and
 * adding values to `result`. Every known method first adds true, then any value it asks for. The
 * interactive and silent flags and the service names come from the IACServiceImpl, while the
 * session and pid come from Properties. An unknown name sets an error instead.
 */
#include "iac/IACServiceInterface.h"

#include "base/object/Class.h"
#include "base/pot/PotArray.h"
#include "base/pot/PotDict.h"
#include "base/pot/PotString.h"
#include "iac/IACServiceImpl.h"
#include "net/iacrecords/IACExecError.h"
#include "net/iacrecords/IACResult.h"
#include "services/properties/Properties.h"
#include "sys/System.h"

#include <string>

namespace quarn {

QUARN_REGISTER_CLASS(IACServiceInterface, IACServiceDispatcher);

IACServiceInterface::IACServiceInterface(IACServiceImpl* service) : m_service(service) {}

IACServiceInterface::~IACServiceInterface() = default;

void IACServiceInterface::dispatch(IACResult& result, const Pot& call)
{
    const PotString method = call.at("MethodName").asString();
    const Pot params = call.at("Params");

    if (method == "List") {
        PotArray names;
        for (const std::string& name : m_service->dispatcherNames())
            names.append(Pot(name));
        result.addReturnValue(true);
        result.addReturnValue(names);
    } else if (method == "Status") {
        PotDict status;
        status.set("session", Properties().get("quarn::session"));
        result.addReturnValue(true);
        result.addReturnValue(status);
    } else if (method == "SetInteractiveMode") {
        // The new flag is the first entry of Params, read as a boolean; the setter methods add
        // only the leading true.
        m_service->setInteractiveMode(params.at(std::size_t{0}).asBool());
        result.addReturnValue(true);
    } else if (method == "GetInteractiveMode") {
        result.addReturnValue(true);
        result.addReturnValue(m_service->interactiveMode());
    } else if (method == "SetSilentMode") {
        m_service->setSilentMode(params.at(std::size_t{0}).asBool());
        result.addReturnValue(true);
    } else if (method == "GetSilentMode") {
        result.addReturnValue(true);
        result.addReturnValue(m_service->silentMode());
    } else if (method == "GetPid") {
        result.addReturnValue(true);
        result.addReturnValue(Properties().getInt("proc::pid", 0));
    } else if (method == "Quit") {
        // True is added before System().exit(0) is called, so it is already in the result when the
        // process is told to end.
        result.addReturnValue(true);
        System().exit(0);
    } else {
        // An unknown method adds no return value, only an error that quotes the method name.
        result.setError(IACExecError("Unknown method: " + method.str()));
    }
}

} // namespace quarn
