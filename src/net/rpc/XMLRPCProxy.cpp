#include "net/rpc/XMLRPCProxy.h"

#include "base/object/Class.h"
#include "base/pot/PotDict.h"
#include "base/pot/PotString.h"
#include "net/http/HTTPKeys.h"
#include "net/http/HTTPRequest.h"
#include "net/http/HTTPResponse.h"
#include "net/iacrecords/IACExecError.h"
#include "net/rpc/XMLRPCEnvelope.h"
#include "net/xmlrpc/XMLRPCPotReader.h"
#include "sys/System.h"

#include <chrono>
#include <string>

namespace quarn {

QUARN_REGISTER_CLASS(XMLRPCProxy, HTTPConnection);

XMLRPCProxy::XMLRPCProxy()
    : m_reader(std::make_unique<XMLRPCPotReader>())
{
}

XMLRPCProxy::XMLRPCProxy(const std::string& host, int port)
    : XMLRPCProxy()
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
    auto timedOut = [&] {
        return IACExecError("No answer in time");
    };

    if (isAbandoned() && state() == Unconnected)
        reconnect();
    while (state() == Connecting) {
        const int limit = leftMs();
        if (limit == 0) {
            // Given up like an exchange: the next call tries afresh.
            abandonExchange();
            return timedOut();
        }
        if (!System().waitFor(this, 0, limit))
            break;
    }
    if (state() != Connected)
        return IACExecError("Connection broken");

    std::string body = XMLRPCEnvelope::call(methodName, params);

    const HTTPKeys& keys = HTTPKeys::instance();
    PotDict headers;
    headers.set(keys.method, Pot("POST"));
    headers.set(keys.uri, Pot(path));
    headers.set(keys.protocolVersion, Pot("HTTP/1.0"));
    headers.set(keys.host, Pot(hostName() + ":" + std::to_string(port())));
    headers.set(keys.contentType, Pot("text/xml"));
    headers.set(keys.contentLength, Pot(static_cast<int32_t>(body.size())));
    headers.set(keys.userAgent, Pot(ClientAgent));
    HTTPRequest request(headers, std::move(body));

    std::unique_ptr<HTTPResponse> response = sendRequestAndWait(request, leftMs());
    if (!response && waitOutcome() == WaitOutcome::TimedOut)
        return timedOut();
    if (!response)
        return IACExecError("Connection broken or user interrupt");
    int status = response->statusCode();
    if (status != 200)
        return IACExecError("HTTP status error", status);

    Pot result;
    if (const std::string* text = response->body()) {
        result = m_reader->read(text->data(), text->size()).at(Pot("Params")).at(std::size_t{0});
    }
    static const Pot* faultCode = new Pot("faultCode");
    static const Pot* faultString = new Pot("faultString");
    if (result.hasKey(*faultCode))
        return IACExecError(result.at(*faultString).asString().view(), result.at(*faultCode).asInt());
    return result;
}

} // namespace quarn
