#pragma once

#include <cstdint>

namespace quarn {

class Pot;

/// Receives an object's state from Object::write(): named fields.
///
/// In the class-tagged mode each class announces itself with a tag before
/// its own fields (Object writes "Object" before "flags"), so a reader can
/// tell which class wrote which field; in the plain mode the fields of all
/// classes share one namespace.
class ObjectWriter {
public:
    enum class Mode { Fields, ClassTagged };

    explicit ObjectWriter(Mode mode = Mode::Fields) : m_mode(mode) {}
    virtual ~ObjectWriter() = default;

    Mode mode() const { return m_mode; }
    bool isClassTagged() const { return m_mode == Mode::ClassTagged; }

    /// Starts the fields of `className`; called in the class-tagged mode
    /// only.
    virtual void writeClassTag(const char* className) = 0;
    virtual void writeInt(const char* field, int32_t value) = 0;
    virtual void writePot(const char* field, const Pot& value) = 0;

private:
    Mode m_mode;
};

} // namespace quarn
