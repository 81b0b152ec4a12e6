#include "net/rpc/XMLRPCProxy.h"

#include "base/object/Class.h"
#include "base/pot/PotDict.h"
#include "base/pot/PotString.h"
#include "net/http/HTTPResponse.h"
#include "net/iacrecords/IACExecError.h"
#include "net/rpc/XMLRPCCallRequest.h"
#include "net/rpc/XMLRPCEnvelope.h"
#include "net/xmlrpc/XMLRPCPotReader.h"
#include "sys/System.h"

#include <chrono>
#include <string>

namespace quarn {

QUARN_REGISTER_CLASS(XMLRPCProxy, HTTPConnection);

XMLRPCProxy::XMLRPCProxy() : m_reader(std::make_unique<XMLRPCPotReader>()) {}

XMLRPCProxy::XMLRPCProxy(const std::string& host, int port) : XMLRPCProxy()
{
    connect(host, port);
}

XMLRPCProxy::~XMLRPCProxy() = default;

Pot XMLRPCProxy::call(std::string_view path, std::string_view methodName, const Pot& params)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    auto leftMs = [&]() -> int {
        if (m_callTimeLimitMs < 0)
            return -1;
        const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
        return spent >= m_callTimeLimitMs ? 0 : static_cast<int>(m_callTimeLimitMs - spent);
    };
    auto timedOut = [&] { return IACExecError("No answer in time"); };

    if (isAbandoned() && state() == Unconnected)
        reconnect();
    while (state() == Connecting) {
        const int limit = leftMs();
        if (limit == 0) {
            // Given up like an exchange: the next call tries afresh.
            abandonExchange();
            return timedOut();
        }
        if (!System().waitFor(this, EventSets::AllButWork, limit)) {
            // Given up for a stop: still to be opened again by the next call.
            abandonExchange();
            return IACExecError("Connection broken");
        }
    }
    if (state() != Connected)
        return IACExecError("Connection broken");

    // The head is written straight from its parts when the request goes
    // out (see XMLRPCCallRequest), with no header table filled for it.
    XMLRPCCallRequest request(path, hostName() + ":" + std::to_string(port()), ClientAgent,
                              XMLRPCEnvelope::call(methodName, params));

    std::unique_ptr<HTTPResponse> response = sendRequestAndWait(request, leftMs());
    if (!response && waitOutcome() == WaitOutcome::TimedOut)
        return timedOut();
    if (!response)
        return IACExecError("Connection broken or user interrupt");
    int status = response->statusCode();
    if (status != 200)
        return IACExecError("HTTP status error", status);

    Pot result;
    if (const std::string* text = response->body())
        result = m_reader->readFirstParam(*text);
    // The fault's keys are looked for in every answer: made once.
    static const Pot* const s_faultCode = new Pot(XMLRPCEnvelope::FaultCodeKey);
    static const Pot* const s_faultString = new Pot(XMLRPCEnvelope::FaultStringKey);
    if (result.hasKey(*s_faultCode))
        return IACExecError(result.at(*s_faultString).asString().view(), result.at(*s_faultCode).asInt());
    return result;
}

} // namespace quarn
