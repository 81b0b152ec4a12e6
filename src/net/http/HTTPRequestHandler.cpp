/*
 * Hands a request to one virtual operation, chosen by matching its "Method" header exactly against
 * a fixed table of eight method names. Every operation here answers 501 through one shared helper,
 * so a subclass overrides only the methods it serves. A method outside the table yields null
 * rather than a response.
 */
#include "net/http/HTTPRequestHandler.h"

#include "base/object/Class.h"
#include "base/pot/PotString.h"
#include "net/http/HTTPKeys.h"
#include "net/http/HTTPRequest.h"
#include "net/http/HTTPResponse.h"

#include <string>
#include <string_view>

namespace quarn {

QUARN_REGISTER_CLASS(HTTPRequestHandler, RefCounted);

HTTPRequestHandler::HTTPRequestHandler() = default;
HTTPRequestHandler::~HTTPRequestHandler() = default;

std::unique_ptr<HTTPResponse> HTTPRequestHandler::handleRequest(const HTTPRequest& request)
{
    using Operation = std::unique_ptr<HTTPResponse> (HTTPRequestHandler::*)(const HTTPRequest&);
    struct Entry {
        std::string_view method;
        Operation operation;
    };
    // Calling through these member pointers still dispatches virtually, so a subclass's override
    // of doGet runs for "GET".
    static constexpr Entry Operations[] = {
        {"OPTIONS", &HTTPRequestHandler::doOptions}, {"GET", &HTTPRequestHandler::doGet},
        {"HEAD", &HTTPRequestHandler::doHead},       {"POST", &HTTPRequestHandler::doPost},
        {"PUT", &HTTPRequestHandler::doPut},         {"DELETE", &HTTPRequestHandler::doDelete},
        {"TRACE", &HTTPRequestHandler::doTrace},     {"CONNECT", &HTTPRequestHandler::doConnect},
    };
    std::string held;
    // held lives until the call ends, so method stays valid through the loop even if headerString
    // returns a view into held.
    const std::string_view method = request.headerString(HTTPKeys::Method, held);
    for (const Entry& entry : Operations) {
        if (method == entry.method)
            return (this->*entry.operation)(request);
    }
    // Any other name gives null; lowercase "get" matches nothing.
    return nullptr;
}

namespace {

// Builds a new response on each call, because the caller takes ownership of it.
std::unique_ptr<HTTPResponse> notImplemented()
{
    return std::make_unique<HTTPResponse>(HTTPStatus::NotImplemented);
}

} // namespace

std::unique_ptr<HTTPResponse> HTTPRequestHandler::doOptions(const HTTPRequest&)
{
    return notImplemented();
}
std::unique_ptr<HTTPResponse> HTTPRequestHandler::doGet(const HTTPRequest&)
{
    return notImplemented();
}
std::unique_ptr<HTTPResponse> HTTPRequestHandler::doHead(const HTTPRequest&)
{
    return notImplemented();
}
std::unique_ptr<HTTPResponse> HTTPRequestHandler::doPost(const HTTPRequest&)
{
    return notImplemented();
}
std::unique_ptr<HTTPResponse> HTTPRequestHandler::doPut(const HTTPRequest&)
{
    return notImplemented();
}
std::unique_ptr<HTTPResponse> HTTPRequestHandler::doDelete(const HTTPRequest&)
{
    return notImplemented();
}
std::unique_ptr<HTTPResponse> HTTPRequestHandler::doTrace(const HTTPRequest&)
{
    return notImplemented();
}
std::unique_ptr<HTTPResponse> HTTPRequestHandler::doConnect(const HTTPRequest&)
{
    return notImplemented();
}

} // namespace quarn
