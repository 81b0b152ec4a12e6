#pragma once

#include "base/format/PotReader.h"
#include "base/pot/Pot.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace quarn {

/// Reads the binary format written by PBFWriter.
///
/// The four header bytes are skipped unchecked; reading ends at a zero byte
/// where an item should start, or at the end of the text. Items land on a
/// value stack; containers collect what was pushed since they opened. A
/// stream cut short yields what the stack holds on top; an empty stack
/// yields null (with a note on standard error).
///
/// Hostile streams cannot hurt: lengths and indices are checked against
/// the input and the item table, an end that matches no open container is
/// skipped, a reference to a container that is still open (which would
/// make a value contain itself) pushes nothing, unknown tags are skipped,
/// and a stream nesting deeper than PotReader::MaxNesting ends there.
class PBFReader : public PotReader {
public:
    QUARN_OBJECT(PBFReader);

    using PotReader::read;

    PBFReader() = default;

    Pot read(const PotString& text, PotContext* context = nullptr) override;
    Pot read(std::string_view data, PotContext* context = nullptr);

private:
    struct TableEntry {
        Pot object;
        bool open = false;
    };
    struct StackEntry {
        Pot value;
        bool marker = false;
    };
    struct OpenContainer {
        Pot container;
        std::size_t tableIndex;
        uint8_t endTag;
    };

    /// Reads the item at the position and acts on it; false when reading
    /// must end.
    bool step();
    void open(Pot container, uint8_t endTag);
    void close(uint8_t endTag);
    bool openFrame();

    std::size_t readLength();
    Pot readString();
    Pot readDouble();
    /// The table entry that a reference item names, or null when it names
    /// none that may be used.
    const Pot* readReference();
    Pot readClassName();
    Pot pop();

    std::string_view m_data;
    std::size_t m_position = 0;
    PotContext* m_context = nullptr;
    std::vector<TableEntry> m_table;
    std::vector<StackEntry> m_values;
    std::vector<OpenContainer> m_containers;
};

} // namespace quarn
