#pragma once

#include "base/format/PotWriter.h"

#include <string>

namespace quarn {

/// Writes a value in the text format: nested containers one entry a line,
/// indented by one tab per level; dictionary keys in ascending order.
///
/// Doubles are written in the interpreter's form, so one whose form has no
/// decimal point (1e+20, inf) reads back as something else; ERROR reads
/// back as the string "ERROR"; byte buffers, proxies and objects do not
/// read back at all.
class SiPOFWriter : public PotWriter {
public:
    QUARN_OBJECT(SiPOFWriter);

    using PotWriter::write;

    /// The line that marks a file of this format; a comment to the reader.
    static constexpr const char* Header = "//Any:AnyPrettyIO\n";

    SiPOFWriter() = default;

    /// The text of `value`, starting with Header when `withHeader` is set.
    PotString write(const Pot& value, bool withHeader = false) override;

    /// Appends the text of `value`, without header, to `out`.
    void append(const Pot& value, std::string& out);

private:
    void appendValue(const Pot& value, int depth, std::string& out);
    void appendEntries(const Pot& dict, int depth, std::string& out);

    std::string m_buffer;
};

} // namespace quarn
