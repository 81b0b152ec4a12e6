#include "net/rpc/XMLRPCEnvelope.h"

#include "base/pot/Pot.h"
#include "net/xmlrpc/XMLRPCPotWriter.h"

namespace quarn::XMLRPCEnvelope {

namespace {

// Documents are built in a buffer that keeps its capacity from one document
// to the next, then copied out at their exact size: growing a fresh string
// by doubling copies a large document several times over and, past the
// allocator's trim threshold, faults its pages in anew on every message.
std::string& scratch()
{
    thread_local std::string buffer;
    buffer.clear();
    return buffer;
}

} // namespace

std::string call(std::string_view methodName, const Pot& params)
{
    std::string& body = scratch();
    body.append(CallStart);
    body.append(methodName);
    body.append(CallAfterMethodName);
    std::size_t count = params.isKind(PotKind::Array) ? params.size() : 0;
    if (count > 0) {
        XMLRPCPotWriter writer;
        body.append(ParamsOpen);
        for (std::size_t i = 0; i < count; ++i) {
            body.append(ParamOpen);
            writer.writeValue(params.at(i), body);
            body.append(ParamClose);
        }
        body.append(ParamsClose);
    }
    body.append(CallEnd);
    return body;
}

std::string response(const Pot& result)
{
    std::string& body = scratch();
    body.append(ResponseStart);
    if (!result.isNull()) {
        XMLRPCPotWriter writer;
        body.append(ParamOpen);
        writer.writeValue(result, body);
        body.append(ParamClose);
    }
    body.append(ResponseEnd);
    return body;
}

std::string fault(int32_t code, std::string_view text)
{
    std::string body;
    body.reserve(FaultStart.size() + FaultMiddle.size() + FaultEnd.size() + text.size() + 12);
    body.append(FaultStart);
    body.append(std::to_string(code));
    body.append(FaultMiddle);
    // The text often echoes what a peer sent (a method name it called):
    // escaped like every string value, so the document stays well formed.
    XMLRPCPotWriter().escape(text, body);
    body.append(FaultEnd);
    return body;
}

} // namespace quarn::XMLRPCEnvelope
