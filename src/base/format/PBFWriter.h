#pragma once

#include "base/format/PBFObjectTable.h"
#include "base/format/PotWriter.h"

#include <string>

namespace quarn {

/// Writes a value in the binary format: a four-byte header (0xF1, 'Q', 0x01
/// on a little-endian machine or 0x03 on a big-endian one, 0xFF) and one
/// item. A string, array, dictionary or frame met a second time (the same
/// object) is written as a reference to its first item.
///
/// No byte of the stream is zero unless a string holds one, so it travels
/// as a zero-terminated text. Doubles keep six significant digits; ERROR
/// is written as null; byte buffers, proxies and objects are left out.
class PBFWriter : public PotWriter {
public:
    QUARN_OBJECT(PBFWriter);

    using PotWriter::write;

    PBFWriter() = default;

    /// The stream of `value`; `flag` is not used.
    PotString write(const Pot& value, bool flag = false) override;

private:
    void writeItem(const Pot& value);
    void writeString(std::string_view bytes);
    void writePairs(const Pot& dict);
    /// Writes a reference when `object` was written before and answers
    /// true; otherwise enters it and answers false.
    bool writeReference(const Pot& object);

    std::string m_buffer;
    PBFObjectTable m_table;
};

} // namespace quarn
