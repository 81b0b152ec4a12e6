#pragma once

#include "base/object/ObjectWriter.h"
#include "base/pot/PotDict.h"

namespace quarn {

class Object;

/// Writes an object's state into a dictionary `Pot`: one key per field. In
/// the class-tagged mode each class's fields go into a dictionary of their
/// own under the class's name, e.g. {"Object": {"flags": 1},
/// "NotificationObjectSimple": {"kind": 3}}.
class ObjectStateWriter : public ObjectWriter {
public:
    explicit ObjectStateWriter(Mode mode = Mode::Fields);

    /// The state written so far.
    PotDict state() const;

    /// Convenience: the state of `object` in a fresh writer.
    static PotDict stateOf(const Object& object, Mode mode = Mode::Fields);

    void writeClassTag(const char* className) override;
    void writeInt(const char* field, int32_t value) override;
    void writePot(const char* field, const Pot& value) override;

private:
    void flushSection();

    PotDict m_state;
    // The open class section in the class-tagged mode, with its name.
    PotDict m_section;
    Pot m_sectionName;
};

} // namespace quarn
