#pragma once

#include "base/pot/Pot.h"
#include "net/http/HTTPConnection.h"

#include <memory>
#include <string>
#include <string_view>

namespace quarn {

class XMLRPCPotReader;

/// The client end of XML-RPC: one TCP connection to a peer, over which it
/// posts methodCall documents and waits, inside the event loop, for the
/// methodResponse. One exchange at a time.
class XMLRPCProxy : public HTTPConnection {
public:
    QUARN_OBJECT(XMLRPCProxy);

    static constexpr std::string_view DefaultPath = "/RPC2";
    static constexpr std::string_view ClientAgent = "Brackwell-Systems-XMLRPC/0.1";

    /// Unconnected; connect() before calling.
    XMLRPCProxy();
    /// Connects at once (resolving and connecting block; the connection is
    /// established by a later loop pass, which call() waits for).
    XMLRPCProxy(const std::string& host, int port);
    ~XMLRPCProxy() override;

    /// Calls `methodName` at `path` with the elements of `params` (an array)
    /// and returns the first parameter of the response (null when there is
    /// none). Runs the event loop nested while it waits (see
    /// HTTPConnection::sendRequestAndWait). Every failure comes back as an
    /// IACExecError record: "Connection broken" when there is no connection,
    /// "Connection broken or user interrupt" when it broke or the loop
    /// stopped while waiting, "HTTP status error" with the status as code for
    /// any status but 200, and a fault's string and code for a fault.
    ///
    /// A connection closed by an earlier abandoned call is opened again
    /// first. With a time limit set, connecting and the exchange together
    /// take at most that long; running out gives "No answer in time"
    /// and abandons the exchange.
    Pot call(std::string_view path, std::string_view methodName, const Pot& params);

    /// The time limit of each call in milliseconds; -1 (the default): none.
    void setCallTimeLimit(int milliseconds) { m_callTimeLimitMs = milliseconds; }
    int callTimeLimit() const { return m_callTimeLimitMs; }

private:
    int m_callTimeLimitMs = -1;
    // Kept between calls: a reader starts afresh with every document, and
    // making one compiles its tag pattern anew.
    std::unique_ptr<XMLRPCPotReader> m_reader;
};

} // namespace quarn
