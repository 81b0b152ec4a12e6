#pragma once

#include <cstdint>

namespace quarn {

class Pot;

/// Gives an object its state back in Object::read(): the counterpart of
/// ObjectWriter. Absent fields read as the given default, so state written
/// without a field (Object omits zero flags) reads back the same.
class ObjectReader {
public:
    enum class Mode { Fields, ClassTagged };

    explicit ObjectReader(Mode mode = Mode::Fields) : m_mode(mode) {}
    virtual ~ObjectReader() = default;

    Mode mode() const { return m_mode; }
    bool isClassTagged() const { return m_mode == Mode::ClassTagged; }

    /// Moves to the fields of `className` in the class-tagged mode (false
    /// when that class wrote nothing, and then its fields read as absent);
    /// does nothing and answers true in the plain mode.
    virtual bool readClassTag(const char* className) = 0;
    virtual bool hasField(const char* field) const = 0;
    virtual int32_t readInt(const char* field, int32_t fallback = 0) const = 0;
    /// Null when absent.
    virtual Pot readPot(const char* field) const = 0;

private:
    Mode m_mode;
};

} // namespace quarn
