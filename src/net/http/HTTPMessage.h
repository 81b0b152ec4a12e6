#pragma once

#include "base/object/Object.h"
#include "base/pot/Pot.h"
#include "net/http/HTTPHeaderFields.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quarn {

/// An HTTP message in memory: its headers (names in lower case, values texts
/// or integers) and the parts of the start line under pseudo-header names,
/// and an optional body.
///
/// The headers are kept in a small flat table (HTTPHeaderFields); the
/// dictionary of them that headers() gives is made when first asked for and
/// follows every later change. A message given a dictionary that the table
/// cannot stand for (a frame, keys that are not texts) keeps that dictionary
/// instead.
///
/// Only names of the fixed header tables are ever written; everything else in
/// the dictionary stays in memory only.
class HTTPMessage : public Object {
public:
    QUARN_OBJECT(HTTPMessage);

    /// Takes the entries of `headers` (a dictionary; the caller's stays as it
    /// is) and the body.
    HTTPMessage(const Pot& headers, std::optional<std::string> body);
    /// Takes the table of a head that was read, and the body.
    HTTPMessage(HTTPHeaderFields fields, std::optional<std::string> body);
    ~HTTPMessage() override;

    HTTPMessage(const HTTPMessage&) = delete;
    HTTPMessage& operator=(const HTTPMessage&) = delete;

    /// The headers as a dictionary.
    const Pot& headers() const;
    void setHeaders(const Pot& headers);

    /// The value of one header or pseudo-header; null when absent.
    Pot header(std::string_view name) const;
    void setHeader(std::string_view name, const Pot& value);
    void setHeader(const char* name, const Pot& value) { setHeader(std::string_view(name), value); }
    void setHeader(const Pot& name, const Pot& value);
    /// setHeader() with a text or an integer, without making a value of it.
    void setHeaderText(std::string_view name, std::string_view text);
    /// setHeaderText() with a name and a text that live as long as the
    /// program (constants): the message keeps views of them, not copies.
    void setHeaderStaticText(std::string_view name, std::string_view text);
    void setHeaderInt(std::string_view name, std::int32_t number);

    /// True when the header holds a text; `text` then gets its bytes, valid
    /// until the message changes.
    bool textHeader(std::string_view name, std::string_view& text) const;
    /// What header(name).asString() reads, as bytes valid until the message
    /// changes; `held` keeps a text converted from another value.
    std::string_view headerString(std::string_view name, std::string& held) const;
    /// What header(name).asInt() reads.
    std::int32_t headerInt(std::string_view name) const;

    /// The body, or null when the message has none.
    const std::string* body() const { return m_body ? &*m_body : nullptr; }

    /// Replaces the body. A present body also sets "content-length" to its
    /// length in bytes (an integer) and "content-type" to `contentType`;
    /// with no body the headers stay as they are.
    void setBody(std::optional<std::string> body, std::string_view contentType);

    /// The head as it goes on the wire, ending with the empty line. The base
    /// gives the general-header lines only; requests and responses add their
    /// start line and their own header lists.
    std::string headerText() const;
    /// Appends headerText() to `text`: a sender writes the head into a
    /// buffer that it keeps from one message to the next.
    virtual void appendHeaderText(std::string& text) const;

    /// Which of the two a message is: each answers for itself.
    virtual bool isRequest() const { return false; }
    virtual bool isResponse() const { return false; }

protected:
    /// Appends "name: value" CR LF for every name of `names`, in that order,
    /// whose value is present and not null.
    void appendHeaderLines(std::string& text, std::span<const std::string_view> names) const;
    /// Appends the start line made of the texts of three headers and CR LF.
    void appendStartLine(std::string& text, std::string_view first, std::string_view second,
                         std::string_view third) const;

    /// The table of a message that keeps its headers in one (not one made
    /// with a dictionary that the table cannot stand for).
    HTTPHeaderFields& fields() { return m_fields; }
    const HTTPHeaderFields& fields() const { return m_fields; }
    /// Whether the table holds the headers (the dictionary otherwise).
    bool keepsTable() const { return !m_dictionary; }

private:
    void appendValue(std::string& text, const HTTPHeaderFields::Field& field) const;
    // Keeps `m_headers` as the one place of the headers from now on.
    void useDictionary();

    HTTPHeaderFields m_fields;
    // With `m_dictionary`, the headers; otherwise the dictionary made of
    // `m_fields` once asked for (null before).
    mutable Pot m_headers;
    bool m_dictionary = false;
    std::optional<std::string> m_body;
};

} // namespace quarn
