#include "net/rpc/XMLRPCHandler.h"

#include "base/object/Class.h"
#include "base/pot/PotDict.h"
#include "base/pot/PotFrame.h"
#include "base/pot/PotString.h"
#include "net/http/HTTPKeys.h"
#include "net/http/HTTPRequest.h"
#include "net/http/HTTPResponse.h"
#include "net/iacrecords/IACExecError.h"
#include "net/rpc/XMLRPCEnvelope.h"
#include "net/xmlrpc/XMLRPCPotReader.h"

#include <string>

namespace quarn {

QUARN_REGISTER_CLASS(XMLRPCHandler, HTTPRequestHandler);

namespace {

bool isFrameOf(const Pot& value, std::string_view className)
{
    return value.kind() == PotKind::Frame && PotFrame(value).className().asString().view() == className;
}

} // namespace

XMLRPCHandler::XMLRPCHandler()
    : m_reader(std::make_unique<XMLRPCPotReader>())
{
}

XMLRPCHandler::~XMLRPCHandler() = default;

std::string XMLRPCHandler::responseBody(const Pot& call, const Pot& result)
{
    if (isFrameOf(result, IACExecError::ClassName)) {
        const Pot& messageKey = IACExecError::messageKey();
        const Pot& codeKey = IACExecError::codeKey();
        static const Pot* methodNameKey = new Pot("MethodName");
        std::string text(call.at(*methodNameKey).asString().view());
        text.append("() : ");
        if (result.hasKey(messageKey))
            text.append(result.at(messageKey).asString().view());
        else
            text.append(DefaultFaultText);
        int32_t code = result.hasKey(codeKey) ? result.at(codeKey).asInt() : IACExecError::DefaultCode;
        return XMLRPCEnvelope::fault(code, text);
    }
    if (result.isError())
        return XMLRPCEnvelope::fault(1, DefaultFaultText);
    if (isFrameOf(result, "XMLRPCError")) {
        static const Pot* faultCode = new Pot(FaultCodeKey);
        static const Pot* faultString = new Pot(FaultStringKey);
        return XMLRPCEnvelope::fault(result.at(*faultCode).asInt(), result.at(*faultString).asString().view());
    }
    return XMLRPCEnvelope::response(result);
}

std::unique_ptr<HTTPResponse> XMLRPCHandler::doPost(const HTTPRequest& request)
{
    Pot call = PotDict();
    if (const std::string* body = request.body()) {
        call = m_reader->read(body->data(), body->size());
    }
    Pot result = dispatchCall(call);

    auto response = std::make_unique<HTTPResponse>(HTTPStatus::OK);
    response->setHeader(HTTPKeys::instance().server, Pot(ServerAgent));
    response->setBody(responseBody(call, result), "text/xml");
    return response;
}

} // namespace quarn
