/*
 * Serves XML-RPC posts. doPost() reads the body, either through a call view for plain calls or
 * through the full reader. It passes the call to the subclass's dispatchCall() and turns the
 * result into a response or fault body with responseBody(). The answer is always sent with status
 * 200 and a "text/xml" body.
 */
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
#include "net/xmlrpc/XMLRPCCallView.h"
#include "net/xmlrpc/XMLRPCPotReader.h"

#include <string>

namespace quarn {

QUARN_REGISTER_CLASS(XMLRPCHandler, HTTPRequestHandler);

namespace {

bool isFrameOf(const Pot& value, std::string_view className)
{
    // Anything but a frame, or a frame of another class, fails the test.
    return value.kind() == PotKind::Frame && PotFrame(value).className().asString().view() == className;
}

} // namespace

XMLRPCHandler::XMLRPCHandler() : m_reader(std::make_unique<XMLRPCPotReader>()) {}

XMLRPCHandler::~XMLRPCHandler() = default;

std::string XMLRPCHandler::responseBody(const Pot& call, const Pot& result)
{
    // For example, method "getValue" with message "busy" and code 5 gives fault 5 with the text
    // "getValue() : busy".
    if (isFrameOf(result, IACExecError::ClassName)) {
        std::string text(call.at("MethodName").asString().view());
        text.append("() : ");
        if (result.hasKey(IACExecError::MessageKey))
            text.append(result.at(IACExecError::MessageKey).asString().view());
        else
            text.append(DefaultFaultText);
        int32_t code =
            result.hasKey(IACExecError::CodeKey) ? result.at(IACExecError::CodeKey).asInt() : IACExecError::DefaultCode;
        return XMLRPCEnvelope::fault(code, text);
    }
    // The error value with no record behind it always gives code 1 and the default text.
    if (result.isError())
        return XMLRPCEnvelope::fault(1, DefaultFaultText);
    // The record's own fault code and string are passed through without the method name.
    if (isFrameOf(result, "XMLRPCError")) {
        return XMLRPCEnvelope::fault(result.at(XMLRPCEnvelope::FaultCodeKey).asInt(),
                                     result.at(XMLRPCEnvelope::FaultStringKey).asString().view());
    }
    return XMLRPCEnvelope::response(result);
}

bool XMLRPCHandler::answerPlainCall(const XMLRPCCallView&, std::string&)
{
    // Returning false sends every plain call through dispatchCall().
    return false;
}

std::unique_ptr<HTTPResponse> XMLRPCHandler::doPost(const HTTPRequest& request)
{
    const std::string* body = request.body();
    std::string answer;
    // Most calls are plain: seen in place, they may be answered without a
    // value made for them, and otherwise give their values without a second
    // reading. A view of its own for each request: a nested request comes
    // while this one is served.
    XMLRPCCallView view;
    // A body the view cannot read as a plain call is decoded in full by the kept reader instead.
    if (body && view.read(*body)) {
        if (!answerPlainCall(view, answer)) {
            const Pot call = view.call();
            answer = responseBody(call, dispatchCall(call));
        }
    } else {
        // With no body, an empty dictionary stands in as the call, so dispatchCall() still runs.
        const Pot call = body ? m_reader->read(body->data(), body->size()) : Pot(PotDict());
        answer = responseBody(call, dispatchCall(call));
    }

    // Faults are sent with status OK too; only the body tells them apart.
    auto response = std::make_unique<HTTPResponse>(HTTPStatus::OK);
    response->setHeaderStaticText(HTTPKeys::Server, ServerAgent);
    response->setBody(std::move(answer), "text/xml");
    return response;
}

} // namespace quarn
