#pragma once

#include "net/http/HTTPRequest.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace quarn {

/// The HTTP request that carries one methodCall: "POST" of `body` to `path`
/// at `host` (its "name:port" text), typed "text/xml".
///
/// The head is written straight from these parts, with the fields in the
/// order HTTPRequest's header lists give them (host, user-agent,
/// content-length, content-type), and no header table filled for them: a
/// call costs no lookups of names. Only the user agent is kept in the table,
/// because the connection adds its token to it before the head is written.
class XMLRPCCallRequest : public HTTPRequest {
public:
    QUARN_OBJECT(XMLRPCCallRequest);

    /// `path` must outlive the request; `agent` is the client's own.
    XMLRPCCallRequest(std::string_view path, std::string host, std::string_view agent, std::string body);

    void appendHeaderText(std::string& text) const override;

private:
    std::string_view m_path;
    std::string m_host;
    std::size_t m_length;
};

} // namespace quarn
