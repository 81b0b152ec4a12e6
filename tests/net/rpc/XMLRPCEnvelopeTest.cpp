/*
 * Checks, byte for byte, the text XMLRPCEnvelope builds for calls, responses and faults. Also
 * checks how an XMLRPCHandler decodes a POST into a call for its subclass and turns the subclass's
 * return value into a response body. FixedHandler records the call it receives and returns a
 * preset value, so each case can choose what dispatchCall gives and then compare the whole HTTP
 * response. Error records, the ERROR value and fault frames become fault documents. Null, plain
 * values and other frames become a params response.
 */
#include "net/rpc/XMLRPCEnvelope.h"
#include "net/rpc/XMLRPCHandler.h"

#include "base/pot/PotArray.h"
#include "base/pot/PotDict.h"
#include "base/pot/PotFrame.h"
#include "base/pot/PotString.h"
#include "net/http/HTTPRequest.h"
#include "net/http/HTTPResponse.h"
#include "net/iacrecords/IACExecError.h"
#include "net/xmlrpc/XMLRPCPotReader.h"

#include <gtest/gtest.h>

#include <string>

namespace quarn {
namespace {

TEST(XMLRPCEnvelopeTest, CallWithParamsByteForByte)
{
    PotArray params;
    params.append(42);
    params.append("a<b&c");
    // Params are written in order, and in each string the < and & are escaped as entities.
    EXPECT_EQ(XMLRPCEnvelope::call("Echo", params),
              "<?xml version=\"1.0\"?><methodCall><methodName>Echo</methodName><params>"
              "<param><value><int>42</int></value></param>"
              "<param><value><string>a&lt;b&amp;c</string></value></param>"
              "</params></methodCall>");
}

TEST(XMLRPCEnvelopeTest, CallWithoutParamsHasNoParamsElement)
{
    const std::string expected = "<?xml version=\"1.0\"?><methodCall><methodName>GetPid</methodName></methodCall>";
    // An empty array and a null Pot both give a call with no params element at all.
    EXPECT_EQ(XMLRPCEnvelope::call("GetPid", PotArray()), expected);
    EXPECT_EQ(XMLRPCEnvelope::call("GetPid", Pot()), expected);
}

TEST(XMLRPCEnvelopeTest, TheMethodNameIsNotEscapedAndTheFaultTextIs)
{
    // The method name is copied raw, so a < in it stays as written. Fault text has <, & and >
    // escaped, while the quotes are left alone.
    EXPECT_EQ(XMLRPCEnvelope::call("a<b", PotArray()),
              "<?xml version=\"1.0\"?><methodCall><methodName>a<b</methodName></methodCall>");
    EXPECT_EQ(XMLRPCEnvelope::fault(4, "x<y & \"z\">"),
              "<?xml version=\"1.0\"?><methodResponse><fault><value><struct><member><name>faultCode</name>"
              "<value><int>4</int></value></member><member><name>faultString</name><value><string>"
              "x&lt;y &amp; \"z\"&gt;</string></value></member></struct></value></fault></methodResponse>");
}

TEST(XMLRPCEnvelopeTest, ResponsesWithAndWithoutResult)
{
    // A null result gives an empty params element rather than one param.
    EXPECT_EQ(XMLRPCEnvelope::response(Pot()),
              "<?xml version=\"1.0\"?><methodResponse><params></params></methodResponse>");
    // Booleans are written as 1 or 0 inside a boolean element.
    EXPECT_EQ(XMLRPCEnvelope::response(Pot(true)), "<?xml version=\"1.0\"?><methodResponse><params>"
                                                   "<param><value><boolean>1</boolean></value></param>"
                                                   "</params></methodResponse>");
}

// Answers with whatever the test put in `result`, and keeps the call.
class FixedHandler : public XMLRPCHandler {
public:
    Pot dispatchCall(const Pot& call) override
    {
        received = call;
        return result;
    }
    Pot result;
    Pot received;
};

// Builds a bare HTTP/1.0 POST to /Service that carries the given body.
std::unique_ptr<HTTPRequest> postOf(const std::string& body)
{
    PotDict headers;
    headers.set("Method", "POST");
    headers.set("URI", "/Service");
    headers.set("ProtocolVersion", "HTTP/1.0");
    return std::make_unique<HTTPRequest>(headers, body);
}

std::string faultOf(int code, const std::string& text)
{
    return XMLRPCEnvelope::fault(code, text);
}

TEST(XMLRPCHandlerTest, ResultsAndTheirBodies)
{
    PotFrame withMessage(IACExecError::ClassName);
    withMessage.set("Message", "no such file");
    withMessage.set("Code", 7);
    PotFrame bare(IACExecError::ClassName);
    PotFrame xmlrpcError("XMLRPCError");
    xmlrpcError.set("faultCode", 12);
    xmlrpcError.set("faultString", "raised");
    PotFrame record("IACResult");
    record.set("ReturnValues", PotArray());

    struct Case {
        const char* label;
        const char* method;
        Pot result;
        std::string body;
    };
    // An error record's message gets the called method's name and "() : " in front. A bare record
    // falls back to code 1 and "method specific error". The ERROR value uses that same text with
    // no method prefix. An XMLRPCError frame passes its own code and string through. Any other
    // frame is sent as a struct whose _frame_ member names its class.
    const Case cases[] = {
        {"error record", "Open", withMessage, faultOf(7, "Open() : no such file")},
        {"error record defaults", "GetPid", bare, faultOf(1, "GetPid() : method specific error")},
        {"error record made by the class", "Open", IACExecError("gone", 3), faultOf(3, "Open() : gone")},
        {"ERROR value", "Open", Pot::error(), faultOf(1, "method specific error")},
        {"fault record", "Open", xmlrpcError, faultOf(12, "raised")},
        {"null", "Open", Pot(), "<?xml version=\"1.0\"?><methodResponse><params></params></methodResponse>"},
        {"plain value", "Open", Pot(5),
         "<?xml version=\"1.0\"?><methodResponse><params><param><value><int>5</int></value></param>"
         "</params></methodResponse>"},
        {"other frame", "Open", record,
         "<?xml version=\"1.0\"?><methodResponse><params><param><value><struct><member><name>_frame_</name>"
         "<value><string>IACResult</string></value></member><member><name>ReturnValues</name><value><array><data>"
         "</data></array></value></member></struct></value></param></params></methodResponse>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        FixedHandler handler;
        handler.result = c.result;
        // Each request calls the case's method with no params, and the handler answers with the
        // preset result whatever it receives.
        auto request = postOf(XMLRPCEnvelope::call(c.method, PotArray()));
        std::unique_ptr<HTTPResponse> response = handler.handleRequest(*request);
        ASSERT_NE(response, nullptr);
        EXPECT_EQ(handler.received.at(Pot("MethodName")), Pot(c.method));
        ASSERT_NE(response->body(), nullptr);
        EXPECT_EQ(*response->body(), c.body);
        // Whatever the result, faults included, the HTTP status is 200 and content-length matches
        // the body's size.
        EXPECT_EQ(response->headerText(), "HTTP/1.0 200 OK\r\n"
                                          "server: Brackwell-Systems-XMLRPC/0.1\r\n"
                                          "content-length: "
                                              + std::to_string(c.body.size())
                                              + "\r\n"
                                                "content-type: text/xml\r\n"
                                                "\r\n");
    }
}

TEST(XMLRPCHandlerTest, DecodedCallReachesTheSubclass)
{
    FixedHandler handler;
    PotArray params;
    params.append("x");
    params.append(3);
    auto request = postOf(XMLRPCEnvelope::call("Do", params));
    handler.handleRequest(*request);
    EXPECT_EQ(handler.received.at(Pot("MethodName")), Pot("Do"));
    // The params array reaches dispatchCall unchanged and in order.
    EXPECT_EQ(handler.received.at(Pot("Params")), static_cast<const Pot&>(params));
}

// A fault echoes the method name that was called: whatever the name holds,
// the answer is a document that reads back to the same text.
TEST(XMLRPCHandlerTest, AFaultEchoingTheMethodNameReadsBackWhole)
{
    FixedHandler handler;
    handler.result = IACExecError("Unknown method: No<such>&\"method\"");
    // The method name arrives escaped in the request and must reach the handler decoded.
    auto request = postOf("<?xml version=\"1.0\"?><methodCall><methodName>No&lt;such&gt;&amp;\"method\""
                          "</methodName></methodCall>");
    std::unique_ptr<HTTPResponse> response = handler.handleRequest(*request);
    EXPECT_EQ(handler.received.at(Pot("MethodName")), Pot("No<such>&\"method\""));
    ASSERT_NE(response, nullptr);
    ASSERT_NE(response->body(), nullptr);
    const std::string& body = *response->body();
    // The name appears twice in the fault string, once as the prefix and once inside the message.
    // Neither copy may be written unescaped.
    EXPECT_EQ(body.find("<such>"), std::string::npos) << body;
    // Reading the body back with the full reader places the fault struct at Params index 0. Its
    // fault string must equal the original text.
    const Pot fault = XMLRPCPotReader().read(body.data(), body.size()).at("Params").at(std::size_t{0});
    EXPECT_EQ(fault.at(XMLRPCEnvelope::FaultStringKey),
              Pot("No<such>&\"method\"() : Unknown method: No<such>&\"method\""));
}

TEST(XMLRPCHandlerTest, OnlyPostIsAnswered)
{
    FixedHandler handler;
    PotDict headers;
    headers.set("Method", "GET");
    // A GET without a body is refused with 501 and never reaches dispatchCall's parsing.
    HTTPRequest get(headers, std::nullopt);
    std::unique_ptr<HTTPResponse> response = handler.handleRequest(get);
    ASSERT_NE(response, nullptr);
    EXPECT_EQ(response->statusCode(), 501);
}

} // namespace
} // namespace quarn
