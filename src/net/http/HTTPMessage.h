#pragma once

#include "base/object/Object.h"
#include "base/pot/Pot.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quarn {

/// An HTTP message in memory: one dictionary holding the headers (names in
/// lower case, values texts or integers) and the parts of the start line
/// under pseudo-header names, and an optional body.
///
/// Only names of the fixed header tables are ever written; everything else in
/// the dictionary stays in memory only.
class HTTPMessage : public Object {
public:
    QUARN_OBJECT(HTTPMessage);

    /// Shares `headers` (a dictionary; changes go to a private copy) and
    /// takes the body.
    HTTPMessage(const Pot& headers, std::optional<std::string> body);
    ~HTTPMessage() override;

    HTTPMessage(const HTTPMessage&) = delete;
    HTTPMessage& operator=(const HTTPMessage&) = delete;

    const Pot& headers() const { return m_headers; }
    void setHeaders(const Pot& headers) { m_headers = headers; }

    /// The value of one header or pseudo-header; null when absent.
    Pot header(std::string_view name) const;
    void setHeader(std::string_view name, const Pot& value);
    void setHeader(const char* name, const Pot& value) { setHeader(std::string_view(name), value); }
    void setHeader(const Pot& name, const Pot& value);

    /// The body, or null when the message has none.
    const std::string* body() const { return m_body ? &*m_body : nullptr; }

    /// Replaces the body. A present body also sets "content-length" to its
    /// length in bytes (an integer) and "content-type" to `contentType`;
    /// with no body the headers stay as they are.
    void setBody(std::optional<std::string> body, std::string_view contentType);

    /// The head as it goes on the wire, ending with the empty line. The base
    /// gives the general-header lines only; requests and responses add their
    /// start line and their own header lists.
    virtual std::string headerText() const;

    /// Which of the two a message is, asked through its run-time class.
    bool isRequest() const;
    bool isResponse() const;

protected:
    /// Appends "name: value" CR LF for every name of `keys`, in that order,
    /// whose value is present and not null.
    void appendHeaderLines(std::string& text, std::span<const Pot> keys) const;
    /// Appends the start line made of three values and CR LF.
    void appendStartLine(std::string& text, const Pot& first, const Pot& second, const Pot& third) const;

private:
    Pot m_headers;
    std::optional<std::string> m_body;
};

} // namespace quarn
