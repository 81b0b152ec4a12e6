#pragma once

#include "base/pot/Pot.h"
#include "net/http/HTTPRequestHandler.h"

#include <memory>
#include <string_view>

namespace quarn {

class XMLRPCCallView;
class XMLRPCPotReader;

/// The server end of XML-RPC: registered on an HTTPServer path, it decodes a
/// posted methodCall, hands it to dispatchCall() and answers with the result
/// or a fault. Every answer, faults included, travels with status 200.
class XMLRPCHandler : public HTTPRequestHandler {
public:
    QUARN_OBJECT(XMLRPCHandler);

    static constexpr std::string_view ServerAgent = "Brackwell-Systems-XMLRPC/0.1";
    /// The message of an error record that carries none, and of the ERROR
    /// value.
    static constexpr std::string_view DefaultFaultText = "method specific error";

    XMLRPCHandler();
    ~XMLRPCHandler() override;

    /// Decodes the body (no body: an empty call), dispatches it and answers
    /// (a plain call may be answered by answerPlainCall() instead):
    /// an "IACExecError" record as the fault "<Method>() : <Message>" with its
    /// "Code" (1 when absent); the ERROR value as fault 1 "method specific
    /// error"; an "XMLRPCError" record as the fault of its "faultCode" and
    /// "faultString"; anything else as the one result (none for null).
    std::unique_ptr<HTTPResponse> doPost(const HTTPRequest& request) override;

    /// Runs the call {"MethodName": text, "Params": array} and returns its
    /// result. The event loop may run nested in here.
    virtual Pot dispatchCall(const Pot& call) = 0;

    /// Answers a plain call (see XMLRPCCallView) by writing the response
    /// body into `body`, exactly what dispatchCall() and responseBody()
    /// would give; false (with `body` left alone) leaves the call to them.
    /// Answers nothing by default.
    virtual bool answerPlainCall(const XMLRPCCallView& call, std::string& body);

    /// The response body for `result` of the call `call`.
    static std::string responseBody(const Pot& call, const Pot& result);

private:
    // Kept between requests (a reader starts afresh with every document);
    // a nested request may use it again, as the outer one is read by then.
    std::unique_ptr<XMLRPCPotReader> m_reader;
};

} // namespace quarn
