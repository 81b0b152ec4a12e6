#include "net/rpc/XMLRPCProxy.h"

#include "base/object/Class.h"
#include "base/pot/PotDict.h"
#include "base/pot/PotString.h"
#include "net/http/HTTPKeys.h"
#include "net/http/HTTPRequest.h"
#include "net/http/HTTPResponse.h"
#include "net/records/IACExecError.h"
#include "net/rpc/XMLRPCEnvelope.h"
#include "net/xmlrpc/XMLRPCPotReader.h"
#include "sys/System.h"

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
    while (state() == Connecting) {
        if (!System().waitFor(this, 0, -1))
            break;
    }
    if (state() != Connected)
        return IACExecError("Connection broken");

    std::string body = XMLRPCEnvelope::call(methodName, params);

    const HTTPKeys& keys = HTTPKeys::get();
    PotDict headers;
    headers.set(keys.method, Pot("POST"));
    headers.set(keys.uri, Pot(path));
    headers.set(keys.protocolVersion, Pot("HTTP/1.0"));
    headers.set(keys.host, Pot(hostName() + ":" + std::to_string(port())));
    headers.set(keys.contentType, Pot("text/xml"));
    headers.set(keys.contentLength, Pot(static_cast<int32_t>(body.size())));
    headers.set(keys.userAgent, Pot(ClientAgent));
    HTTPRequest request(headers, std::move(body));

    std::unique_ptr<HTTPResponse> response = sendRequestAndWait(request);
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
