#pragma once

#include "base/object/RefCounted.h"

#include <memory>

namespace quarn {

class HTTPRequest;
class HTTPResponse;

/// Turns a request into a response, by the request's method. Registered on an
/// HTTPServer under a path; counted: the server's route holds a reference
/// while it is registered, and a connection holds another while the handler
/// serves its request (so the handler may be withdrawn during its own call).
/// Make one with `adoptRef(new ...)`.
class HTTPRequestHandler : public RefCounted {
public:
    QUARN_OBJECT(HTTPRequestHandler);

    HTTPRequestHandler();
    ~HTTPRequestHandler() override;

    /// Calls the operation of the request's "Method" (exact, case-sensitive
    /// names: "OPTIONS", "GET", "HEAD", "POST", "PUT", "DELETE", "TRACE",
    /// "CONNECT"). Any other method has no operation and gives null: the
    /// connection then sends no reply at all.
    virtual std::unique_ptr<HTTPResponse> handleRequest(const HTTPRequest& request);

    /// One operation per method. Each answers 501 "Not Implemented" here;
    /// null means no reply.
    virtual std::unique_ptr<HTTPResponse> doOptions(const HTTPRequest& request);
    virtual std::unique_ptr<HTTPResponse> doGet(const HTTPRequest& request);
    virtual std::unique_ptr<HTTPResponse> doHead(const HTTPRequest& request);
    virtual std::unique_ptr<HTTPResponse> doPost(const HTTPRequest& request);
    virtual std::unique_ptr<HTTPResponse> doPut(const HTTPRequest& request);
    virtual std::unique_ptr<HTTPResponse> doDelete(const HTTPRequest& request);
    virtual std::unique_ptr<HTTPResponse> doTrace(const HTTPRequest& request);
    virtual std::unique_ptr<HTTPResponse> doConnect(const HTTPRequest& request);
};

} // namespace quarn
