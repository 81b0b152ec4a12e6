#pragma once

#include "base/pot/Pot.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

/// The headers and start-line pseudo-headers of one message as a small flat
/// table: names and texts are slices of one byte store (a parsed head is
/// copied there once and sliced), integers are kept as integers, and any
/// other value as the value itself. Names are found by comparing bytes; a
/// message has a handful of them, so a walk of the table beats hashing.
///
/// The table stands for the dictionary of a message's headers and makes it
/// on request (dictionary()): the same keys with the same values, in the
/// same order (the order of first setting; a later value of a name replaces
/// the earlier one where it stands).
class HTTPHeaderFields {
public:
    enum class Kind : std::uint8_t { Text, Int, Value };

    struct Field {
        // A name that lives as long as the program (the start line's names)
        // is not copied into the store.
        const char* staticName = nullptr;
        std::uint32_t nameAt = 0;
        std::uint32_t nameLength = 0;
        const char* staticText = nullptr;
        std::uint32_t textAt = 0;
        std::uint32_t textLength = 0;
        std::int32_t number = 0;
        // The name's length and its bit in the table's name mask, compared
        // first by a look-up: one comparison passes most other names.
        std::uint32_t nameKey = 0;
        Kind kind = Kind::Text;
        Pot value; // only for Kind::Value
    };

    HTTPHeaderFields() = default;

    /// Fills the table from a head (start line and header lines, without
    /// the empty line that ends it). Lines end at any CR or LF; empty lines
    /// are skipped. A status line ("HTTP/..." first) fills "ProtocolVersion",
    /// "StatusCode" (an integer) and "ReasonPhrase" (its first word only);
    /// any other start line fills "Method", "URI" and "ProtocolVersion".
    /// Header names are stored trimmed, in lower case and up to a NUL byte;
    /// values trimmed with their case kept; a later header of the same name
    /// replaces an earlier one where it stands; lines starting with a blank
    /// or tab continue the line before; lines without a colon are dropped.
    /// Never fails.
    void parse(std::string_view head);

    bool empty() const { return m_fields.empty(); }
    std::size_t size() const { return m_fields.size(); }
    const std::vector<Field>& fields() const { return m_fields; }

    std::string_view nameOf(const Field& field) const
    {
        return field.staticName ? std::string_view(field.staticName, field.nameLength)
                                : slice(field.nameAt, field.nameLength);
    }
    /// The bytes of a text field.
    std::string_view textOf(const Field& field) const
    {
        return field.staticText ? std::string_view(field.staticText, field.textLength)
                                : slice(field.textAt, field.textLength);
    }

    /// The field of exactly that name (as a dictionary key is found), or null.
    const Field* find(std::string_view name) const;
    /// The field whose name equals `name` apart from the case of ASCII
    /// letters, the last one set when several do; null when none does.
    const Field* findIgnoringCase(std::string_view name) const;

    /// The value of a field, as the dictionary holds it.
    Pot valueOf(const Field& field) const;
    /// The value of the field of that name; null when there is none.
    Pot at(std::string_view name) const;
    bool hasKey(std::string_view name) const { return find(name) != nullptr; }
    /// What at(name).asInt() gives, without making a value for a text.
    std::int32_t intOf(std::string_view name) const;
    /// What at(name).asString() gives, as bytes: a view of the table's own
    /// bytes for a text, else of `held`, which receives the converted text.
    std::string_view stringOf(std::string_view name, std::string& held) const;

    /// Sets a field as a dictionary's set() would: a null value removes it.
    /// A string value is kept as text, an integer as an integer.
    void set(std::string_view name, const Pot& value);
    void setText(std::string_view name, std::string_view text);
    void setInt(std::string_view name, std::int32_t number);
    /// The same for a name and a text that live as long as the program (the
    /// start line's names, constant texts): neither is copied.
    void setStaticText(std::string_view name, std::string_view text);
    void setStaticInt(std::string_view name, std::int32_t number);
    void remove(std::string_view name);

    /// A new dictionary of the fields.
    Pot dictionary() const;

    /// Fills the table from a dictionary whose keys are all texts and whose
    /// values are none of them null; false (and the table left empty) for
    /// any other value.
    bool assign(const Pot& dictionary);

private:
    std::string_view slice(std::uint32_t at, std::uint32_t length) const
    {
        return std::string_view(m_bytes.data() + at, length);
    }
    /// A name's Field::nameKey: its length above its slot in `m_slots`,
    /// which mixes the length with the first and last bytes (the names a
    /// message carries mostly get slots of their own).
    static std::uint32_t nameKey(std::string_view name)
    {
        if (name.empty())
            return 0;
        const auto first = static_cast<unsigned char>(name.front());
        const auto last = static_cast<unsigned char>(name.back());
        return static_cast<std::uint32_t>(name.size() << 6) | ((name.size() + first + (last << 3)) & (SlotCount - 1));
    }
    /// A new field of a name absent from the table.
    Field& addField(std::string_view name);
    /// Empties the table.
    void clearAll();
    /// Makes `m_slots` again from the fields, once they moved.
    void fillSlots();
    std::uint32_t store(std::string_view bytes);
    Field& fieldFor(std::string_view name);
    /// The field of a name that lives as long as the program.
    Field& fieldForStatic(std::string_view name);
    void parseStartLine(std::string_view line, std::uint32_t at);
    void storeLine(std::uint32_t at, std::uint32_t length);

    std::string m_bytes;
    std::vector<Field> m_fields;
    // For each slot of a name key: 0 while no field has a name of that
    // slot, else 1 + the index of the one field that has, or Crowded when
    // more have (or its index does not fit). Most look-ups are of names that
    // are absent (every header as it is read, the optional ones asked for)
    // or of one of a message's few names, and the slot answers them without
    // a walk of the table.
    static constexpr std::size_t SlotCount = 64;
    static constexpr std::uint8_t Crowded = 0xFF;
    std::uint8_t m_slots[SlotCount] = {};
};

} // namespace quarn
