#pragma once

#include "base/format/PotWriter.h"

#include <string>
#include <string_view>

namespace quarn {

class Pot;

/// Writes a value as XML-RPC `<value>` markup, with no white space between
/// tags.
///
/// Only string values are escaped ("&", "<" and ">"); member names are
/// written as they are. A frame becomes a struct whose first member
/// "_frame_" holds its class name. Null, ERROR, proxy and object values
/// write nothing at all, so a null array element or member leaves no trace.
class XMLRPCPotWriter : public PotWriter {
public:
    QUARN_OBJECT(XMLRPCPotWriter);

    using PotWriter::write;

    XMLRPCPotWriter() = default;

    /// The markup of `value` (kept until the next write); `flag` is not
    /// used.
    PotString write(const Pot& value, bool flag = false) override;

    /// Appends the markup of one value to `out`.
    virtual void writeValue(const Pot& value, std::string& out);
    std::string writeValue(const Pot& value);

    /// Appends `text` with "&" as "&amp;", "<" as "&lt;" and ">" as "&gt;".
    virtual void escape(std::string_view text, std::string& out);
    std::string escape(std::string_view text);

private:
    void writeMembers(const Pot& dict, std::string& out);

    std::string m_buffer;
};

} // namespace quarn
